// The backup and restore commands in the main window: connected and enabled for the users they
// are offered to, run from the menu, the progress window with its cancel button, and that the
// progress window is gone before the result message. With RELAYDESK_SCREENSHOTS set to a folder,
// pictures of the progress windows and the result messages are saved there.
#include "shell/SessionScript.h"

#include "settings/ui/BackupForms.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtInteraction.h"
#include "store/UserTable.h"
#include "util/ui/WindowOps.h"
#include "util/Paths.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>
#include <memory>

using namespace rd;

namespace {

struct LoggedIn {
    test::SessionFixture f;
    // Each LoggedIn builds its own fixture and session, so no case sees users, folders or messages
    // from another.
    std::unique_ptr<TGBDM> session;

    // Sets the administrator's password and adds two users, one with the last AddUser flag true
    // and one with it false, then logs in as the given id. The login answer is queued before Start
    // so the login prompt takes it, and qFatal stops the whole test run if the login does not
    // succeed.
    explicit LoggedIn(const char* id, const char* password)
    {
        TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
        f.AddUser("デモ商事/総務部/", "tanaka", "田中 一郎", "pw", true);
        f.AddUser("デモ商事/営業部/", "sato", "佐藤 次郎", "pw", false);
        session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({id, password});
        if (session->Start(false) != SessionStart::LoggedIn)
            qFatal("login failed");
    }
};

// Hands out queued folder paths in order and returns no folder once the queue is empty. Both
// organisation chart file pickers always answer with no file.
struct FolderAnswers : BackupDialogs {
    std::deque<std::string> paths;
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override
    {
        if (paths.empty())
            return std::nullopt;
        std::string p = paths.front();
        paths.pop_front();
        return p;
    }
    std::optional<std::string> SaveOrgChartFile() override { return std::nullopt; }
    std::optional<std::string> OpenOrgChartFile() override { return std::nullopt; }
};

// Read on every call, so an empty or unset variable turns every picture off.
QString Shots()
{
    return qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
}

// The window's own dialogs with the folders answered by the test; with screenshots on, a picture
// of the progress window half-way.
struct ScriptedQtDialogs : QtBackupDialogs {
    using QtBackupDialogs::QtBackupDialogs;
    std::deque<std::string> paths;
    QString shotName;
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override
    {
        if (paths.empty())
            return std::nullopt;
        std::string p = paths.front();
        paths.pop_front();
        return p;
    }
    // With screenshots off, the window's own callback is returned unchanged. With them on, the
    // wrapper first forwards each call and then takes one picture at the first call that is at
    // least half-way: done 5 of total 10 gives 10 >= 10. Clearing shotName keeps it to one picture
    // per case, and Progress() is checked because there may be no window to grab.
    CopyProgress BeginCopy(bool restore) override
    {
        CopyProgress inner = QtBackupDialogs::BeginCopy(restore);
        if (Shots().isEmpty())
            return inner;
        // Captures this, so the dialogs object must outlive every copy of the returned callback.
        return [this, inner](std::size_t done, std::size_t total) {
            const bool go = inner(done, total);
            if (!shotName.isEmpty() && done * 2 >= total && Progress()) {
                Progress()->show();
                // Spins the event loop so the freshly shown window has painted before it is
                // grabbed.
                QTest::qWait(100);
                Progress()->grab().save(Shots() + QStringLiteral("/") + shotName);
                shotName.clear();
            }
            return go;
        };
    }
};

// Answers every message box with its default button once it has stood for a while (longer than
// the progress window's delay), noting its text and whether it was the active window then and no
// progress window stood anywhere.
struct BoxAnswerer {
    // What one answered box looked like at the moment it was clicked.
    struct Seen {
        QString text;
        bool active;
        bool progressShown;
    };
    std::vector<Seen> seen;
    QString shotName;
    QTimer timer;
    QPointer<QMessageBox> box;
    QElapsedTimer since;

    // The 50 ms timer only fires while some event loop runs, which includes the loop each modal
    // message box runs, so boxes opened inside trigger() still get answered.
    BoxAnswerer()
    {
        timer.setInterval(50);
        QObject::connect(&timer, &QTimer::timeout, [this] { Poll(); });
        timer.start();
    }
    // Takes the last visible message box among the top-level widgets and notes whether any visible
    // progress dialog stands beside it. A newly seen box only starts the clock; it is answered on
    // a later poll once it has stood for twice kShowAfterMs. A progress window that was still
    // waiting out its own delay therefore has time to appear and be recorded in progressShown.
    void Poll()
    {
        QMessageBox* current = nullptr;
        bool progress = false;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible())
                continue;
            if (auto* b = qobject_cast<QMessageBox*>(w))
                current = b;
            if (qobject_cast<QProgressDialog*>(w))
                progress = true;
        }
        if (!current)
            return;
        if (current != box) {
            box = current;
            since.start();
            return;
        }
        if (since.elapsed() < qint64{2} * QtBackupDialogs::kShowAfterMs)
            return;
        // active is true only when this box is the application's active modal widget, not merely
        // visible.
        seen.push_back({box->text(), QApplication::activeModalWidget() == box, progress});
        if (!Shots().isEmpty())
            box->grab().save(Shots() + QStringLiteral("/") + shotName + QString::number(seen.size()) +
                             QStringLiteral(".png"));
        // Clicking the default button ends the box's exec. Clearing box makes the next box start
        // its own clock. The QPointer goes null if the box is destroyed between polls.
        box->defaultButton()->click();
        box = nullptr;
    }
};

} // namespace

class BackupFormsTest : public QObject {
    Q_OBJECT
private slots:
    // Three users: the one added with the flag false, the one added with it true, and the
    // administrator. The Relaydesk backup and restore are expected for all three, the board
    // commands for the last two, and the organisation chart commands only for the administrator.
    void commandsAreEnabledForTheUsersTheyAreOfferedTo()
    {
        struct Case {
            const char* id;
            const char* password;
            bool boards, org;
        } cases[] = {
            {"sato", "pw", false, false}, {"tanaka", "pw", true, false}, {"Administrator", "kolve", true, true}};
        for (const Case& c : cases) {
            LoggedIn s(c.id, c.password);
            TMainForm form(*s.session, s.f.face, false);
            FolderAnswers dialogs;
            AttachBackupCommands(form, *s.session, s.f.face, dialogs);
            QVERIFY(form.CommandEnabled(MainCommand::BackupRelaydesk));
            QVERIFY(form.CommandEnabled(MainCommand::RestoreRelaydesk));
            QCOMPARE(form.CommandEnabled(MainCommand::BackupBoard), c.boards);
            QCOMPARE(form.CommandEnabled(MainCommand::RestoreBoard), c.boards);
            QCOMPARE(form.CommandEnabled(MainCommand::BackupOrgChart), c.org);
            QCOMPARE(form.CommandEnabled(MainCommand::RestoreOrgChart), c.org);
        }
    }

    void theMenuItemRunsTheBackup()
    {
        LoggedIn s("sato", "pw");
        TMainForm form(*s.session, s.f.face, false);
        FolderAnswers dialogs;
        AttachBackupCommands(form, *s.session, s.f.face, dialogs);
        // Queued so the single BrowseFolder call from the backup command answers with this folder.
        const std::string target = s.f.dir / "backup";
        dialogs.paths = {target};
        // Cleared so the comparison below sees only messages from the backup, and exactly one of
        // them.
        s.f.face.shown.clear();
        form.MenuAction(MainCommand::BackupRelaydesk)->trigger();
        QCOMPARE(s.f.face.Texts(), std::vector<std::string>{backup_texts::kBackedUp});
        QVERIFY(FolderExists(target + "/回覧板"));
        QVERIFY(FolderExists(target + "/掲示板"));
    }

    // Uses the real Qt interaction and dialogs, with the form shown, so real modal boxes and the
    // real progress window run as they would in the program.
    void theProgressWindowIsGoneBeforeTheResult()
    {
        LoggedIn s("tanaka", "pw");
        TMainForm form(*s.session, s.f.face, false);
        form.show();
        QtInteraction face;
        ScriptedQtDialogs dialogs(&form);
        AttachBackupCommands(form, *s.session, face, dialogs);
        const std::string local = s.session->Folders().LocalDataFolder();
        const std::string backup = s.f.dir / "rd";
        // A backup of the local data made first, so the restore case has a folder to restore from.
        QVERIFY(BackupLocalData(s.session->Folders(), backup));
        // Five board files on the server make the board backup report progress more than once. The
        // last of them is checked at the end.
        for (int i = 0; i < 5; ++i)
            test::ScratchFolder::Put(s.f.server + "掲示板/掲示" + std::to_string(i) + ".txt", "掲示\r\n");

        struct Case {
            MainCommand command;
            std::string folder;
            std::vector<QString> texts; // the question, then the result
            const char* shot;
        } cases[] = {
            {MainCommand::RestoreRelaydesk,
             backup,
             {DisplayText(backup_texts::kConfirmRestore), DisplayText(backup_texts::kRestoredRestart)},
             "restore"},
            {MainCommand::BackupBoard, s.f.dir / "kb", {DisplayText(backup_texts::kBackedUp)}, "backup-boards"},
        };
        for (const Case& c : cases) {
            // A fresh answerer per case starts with an empty record. Its timer stops when it goes
            // out of scope at the end of the iteration.
            BoxAnswerer answers;
            answers.shotName = QString::fromLatin1(c.shot) + QStringLiteral("-message");
            dialogs.shotName = QString::fromLatin1(c.shot) + QStringLiteral("-progress.png");
            dialogs.paths = {c.folder};
            // From an event loop, as the window runs its menu: what is deferred to that loop stays
            // pending while a message box runs its own.
            QEventLoop loop;
            // The trigger is posted to this loop and runs to completion inside it, including every
            // modal box it opens. quit() is only reached after trigger() returns.
            QTimer::singleShot(0, &loop, [&] {
                form.MenuAction(c.command)->trigger();
                loop.quit();
            });
            loop.exec();
            // The restore case sees its confirmation and then the result; the board backup sees
            // only its result.
            QCOMPARE(answers.seen.size(), c.texts.size());
            for (std::size_t i = 0; i < c.texts.size(); ++i) {
                QCOMPARE(answers.seen[i].text, c.texts[i]);
                QVERIFY2(answers.seen[i].active, qPrintable(answers.seen[i].text));
                QVERIFY2(!answers.seen[i].progressShown, qPrintable(answers.seen[i].text));
            }
            // After the command the dialogs hold no progress window at all, not just a hidden one.
            QVERIFY(!dialogs.Progress());
            QTest::qWait(2 * QtBackupDialogs::kShowAfterMs); // nothing comes back afterwards
            for (QWidget* w : QApplication::topLevelWidgets())
                QVERIFY(!(qobject_cast<QProgressDialog*>(w) && w->isVisible()));
        }
        QVERIFY(FileExists(s.f.dir / "kb/掲示4.txt"));
    }

    // Needs no session: the Qt dialogs are driven directly through their progress callback.
    void progressWindowCancels()
    {
        QWidget parent;
        parent.resize(500, 300);
        QtBackupDialogs dialogs(&parent);
        // true asks for the restore variant, which the title check below relies on.
        CopyProgress progress = dialogs.BeginCopy(true);
        QProgressDialog* window = dialogs.Progress();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("BackupProgressDialog"));
        QCOMPARE(window->windowTitle(), QStringLiteral("復元"));
        // The callback answers true while not cancelled; total sets the maximum and done sets the
        // value.
        QVERIFY(progress(0, 10));
        QVERIFY(progress(3, 10));
        QCOMPARE(window->maximum(), 10);
        QCOMPARE(window->value(), 3);
        auto* cancel = window->findChild<QPushButton*>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("キャンセル"));
        const QByteArray shots = qgetenv("RELAYDESK_SCREENSHOTS");
        if (!shots.isEmpty()) {
            window->show();
            QTest::qWait(100);
            window->grab().save(QString::fromLocal8Bit(shots) + QStringLiteral("/backup-progress.png"));
        }
        cancel->click();
        // After the cancel button, the next report answers false.
        QVERIFY(!progress(4, 10));
        // EndCopy removes the window; later reports find nothing to cancel and answer true.
        dialogs.EndCopy();
        QVERIFY(!dialogs.Progress());
        QVERIFY(progress(5, 10)); // nothing left to cancel
    }
};

QTEST_MAIN(BackupFormsTest)
#include "BackupFormsTest.moc"
