// The assembled windows of a logged-in session: both panels sit in the main window, every
// command the user is offered is connected, and "一斉回覧板作成" opens one composer.
#include "shell/SessionScript.h"

#include "board/ui/WBFrame.h"
#include "circular/ui/CBMainFrame.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/QtSessionPrompts.h"
#include "shell/ui/SplashForm.h"
#include "store/UserTable.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <memory>

using namespace rd;

class AssemblyTest : public QObject {
    Q_OBJECT
private slots:
    void everyOfferedCommandIsConnectedOnce()
    {
        test::SessionFixture f;
        TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
        f.AddUser("デモ商事/総務部/", "tanaka", "田中 一郎", "pw", true);
        auto session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({"tanaka", "pw"});
        QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
        QtSessionPrompts prompts(f.face, nullptr);
        {
            TAssembly windows(*session, f.face, prompts, false);
            TMainForm& main = windows.Main();
            QCOMPARE(main.Circular(), static_cast<CircularPanel*>(&windows.CircularBoard()));
            QCOMPARE(main.Board(), static_cast<BoardPanel*>(&windows.BulletinBoard()));

            for (int c = int(MainCommand::ShowCircular); c <= int(MainCommand::About); ++c) {
                const auto command = MainCommand(c);
                QAction* menu = main.MenuAction(command);
                if (!menu || !menu->isVisible() || command == MainCommand::HomePage)
                    continue;
                QVERIFY2(menu->isEnabled(), qPrintable(menu->text()));
            }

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
};

QTEST_MAIN(AssemblyTest)
#include "AssemblyTest.moc"
