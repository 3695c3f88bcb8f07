// The assembled windows of a logged-in session: both panels sit in the main window, every
// command the user is offered is connected, and "一斉回覧板作成" opens one composer.
#include "shell/SessionScript.h"

#include "board/ui/WBFrame.h"
#include "circular/Compose.h"
#include "circular/ui/CBMainFrame.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SessionEnd.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/TaskForm.h"
#include "store/UserTable.h"
#include "util/Ini.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>

#include <memory>

using namespace rd;

namespace {

// The session of tanaka, an administrator, logged in on a fresh office; null when the login fails.
std::unique_ptr<TGBDM> TanakaLoggedIn(test::SessionFixture& f)
{
    // Writes a password for the built-in Administrator into the server's user table; the login
    // below uses the added user, not that account.
    TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    // The trailing true gives this user administrator rights, the same setup MainFormTest uses for
    // its Rights kind of user.
    f.AddUser("デモ商事/総務部/", "tanaka", "田中 一郎", "pw", true);
    auto session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
    // The scripted login is queued before Start, which takes its credentials from it; without an
    // entry Start cannot reach LoggedIn.
    f.prompts.logins.push_back({"tanaka", "pw"});
    if (session->Start(false) != SessionStart::LoggedIn)
        return nullptr;
    return session;
}

} // namespace

class AssemblyTest : public QObject {
    Q_OBJECT
private slots:
    void everyOfferedCommandIsConnectedOnce()
    {
        test::SessionFixture f;
        auto session = TanakaLoggedIn(f);
        QVERIFY(session);
        QtSessionPrompts prompts(f.face, nullptr);
        {
            // The windows live in an inner scope so they are destroyed before session.reset()
            // below, and never outlive the session they were built on.
            TAssembly windows(*session, f.face, prompts, false);
            TMainForm& main = windows.Main();
            // Pointers are compared after casting to the panel interfaces, so the main window must
            // hold exactly the assembly's own panels, not other instances.
            QCOMPARE(main.Circular(), static_cast<CircularPanel*>(&windows.CircularBoard()));
            QCOMPARE(main.Board(), static_cast<BoardPanel*>(&windows.BulletinBoard()));

            // Walks MainCommand by integer from ShowCircular to About inclusive, which relies on
            // every command lying between those two values.
            for (int c = int(MainCommand::ShowCircular); c <= int(MainCommand::About); ++c) {
                const auto command = MainCommand(c);
                QAction* menu = main.MenuAction(command);
                // Skipped are commands without a menu action, hidden ones not offered to this
                // user, and HomePage, which stays disabled when no home page address is
                // configured.
                if (!menu || !menu->isVisible() || command == MainCommand::HomePage)
                    continue;
                // The action's text is the failure message, so a failure names the command that
                // was left unconnected.
                QVERIFY2(menu->isEnabled(), qPrintable(menu->text()));
            }

            // One trigger must open exactly one visible InputKairanForm; a count of two would mean
            // the command was connected twice.
            main.MenuAction(MainCommand::NewBroadcast)->trigger();
            int composers = 0;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("InputKairanForm") && w->isVisible())
                    ++composers;
            QCOMPARE(composers, 1);
            main.Circular()->FreeFolderModels();
        }
        session.reset();
    }

    void exitAsksAboutTypedComposersAndCancelKeepsTheProgram()
    {
        test::SessionFixture f;
        auto session = TanakaLoggedIn(f);
        QVERIFY(session);
        QtSessionPrompts prompts(f.face, nullptr);
        {
            TAssembly windows(*session, f.face, prompts, false);
            bool closing = false;
            connect(&windows.Tray(), &TTaskForm::ProgramClosing, this, [&] { closing = true; });
            windows.Main().MenuAction(MainCommand::NewBroadcast)->trigger();
            // The QPointer turns null if the composer is deleted, so the check after the cancelled
            // close also catches a composer destroyed by it.
            QPointer<QWidget> composer;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == QStringLiteral("InputKairanForm") && w->isVisible())
                    composer = w;
            QVERIFY(composer);
            // A typed subject leaves the composer with unsaved input, which is what makes closing
            // the program ask the save question.
            composer->findChild<QLineEdit*>(QStringLiteral("SubjectEdit"))->setText(QStringLiteral("書きかけ"));

            // The answer is queued before CloseProgram, since the scripted face hands queued
            // answers to the questions it is shown.
            f.face.QueueAnswer(Answer::Cancel);
            windows.Tray().CloseProgram();
            QCOMPARE(f.face.Texts(), std::vector<std::string>{kSaveOnCloseText});
            QVERIFY(!closing);
            QVERIFY(composer && composer->isVisible());

            // Cleared so the next comparison sees only the question asked by the second close.
            f.face.shown.clear();
            // Answering No lets the close go on, so ProgramClosing is now emitted.
            f.face.QueueAnswer(Answer::No);
            windows.Tray().CloseProgram();
            QCOMPARE(f.face.Texts(), std::vector<std::string>{kSaveOnCloseText});
            QVERIFY(closing);
            windows.Main().Circular()->FreeFolderModels();
        }
        session.reset();
    }

    void aLogoutOrAStopSignalEndsTheProgramAsTheExitMenuDoes()
    {
        // The desktop's session manager ends the message loop at logout; SIGTERM and SIGHUP come
        // from outside. Each writes the layout and lets the built-in Administrator's session end
        // remove his local data.
        struct Case {
            const char* name;
            std::function<void()> end;
        };
        const Case cases[] = {
            {"SIGTERM", [] { ::raise(SIGTERM); }},
            {"SIGHUP", [] { ::raise(SIGHUP); }},
            {"logout", [] { QCoreApplication::quit(); }},
        };
        // Each case builds its own fixture, so the local folder removed by one ending does not
        // affect the next.
        for (const Case& c : cases) {
            test::SessionFixture f;
            TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
            auto session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
            f.prompts.logins.push_back({"Administrator", "kolve"});
            QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
            // The path is copied out now because the session that owns the folders is reset before
            // the final check.
            const std::string local = f.folders.LocalDataFolder();
            QtSessionPrompts prompts(f.face, nullptr);
            {
                TAssembly windows(*session, f.face, prompts, false);
                // Created on the heap with the tray; each of the three endings is then expected to
                // reach the tray's ProgramClosing.
                new TSessionEnd(windows.Tray());
                // The width 640 is what is read back from form.ini afterwards, proving the layout
                // was written on the way out.
                windows.Main().resize(640, 480);
                bool closing = false;
                connect(&windows.Tray(), &TTaskForm::ProgramClosing, this, [&] { closing = true; });
                QTimer never; // fails the case when the program does not end
                never.setSingleShot(true);
                // Exiting with 1 makes exec return 1, so the comparison below fails instead of the
                // test hanging for good.
                connect(&never, &QTimer::timeout, this, [] { QCoreApplication::exit(1); });
                never.start(10000);
                // A zero-delay shot runs the ending only once exec has started the loop, so the
                // signal or quit arrives inside the running program.
                QTimer::singleShot(0, this, c.end);
                QCOMPARE(QCoreApplication::exec(), 0);
                QVERIFY2(closing, c.name);
                QCOMPARE(IniFile(local + "form.ini").ReadInteger("Main", "Width", 0), 640LL);
                windows.Main().Circular()->FreeFolderModels();
            }
            session.reset();
            // Checked after the session is reset, since the local data folder is removed only when
            // the session ends.
            QVERIFY2(!FolderExists(local), c.name);
        }
    }
};

QTEST_MAIN(AssemblyTest)
#include "AssemblyTest.moc"
