// The main window's shell: menus and toolbars, which commands each kind of user is offered,
// unbuilt commands disabled, the two views, closing to the tray, the layout in form.ini, and the
// tray window. With RELAYDESK_SCREENSHOTS set to a folder, pictures of the window are saved there.
#include "shell/SessionScript.h"

#include "shell/ui/MainForm.h"
#include "shell/ui/SplashForm.h"
#include "shell/ui/TaskForm.h"
#include "store/QuickGuide.h"
#include "store/UserTable.h"
#include "util/Paths.h"
#include "util/Ini.h"
#include "util/ui/WindowOps.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <QToolBar>

#include <memory>

using namespace rd;

namespace {

// Plain is a user without rights, Rights a user with administrator rights, Administrator the
// built-in account.
enum class Kind { Plain, Rights, Administrator };

// A logged-in session of one kind of user.
struct LoggedIn {
    // Declared before session, so the session is destroyed first; it was built from the fixture's
    // folders, face, prompts and credentials.
    test::SessionFixture f;
    std::unique_ptr<TGBDM> session;

    explicit LoggedIn(Kind kind)
    {
        // Gives the built-in Administrator the password that its login below supplies.
        TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
        f.AddUser("デモ商事/総務部/", "tanaka", "田中 一郎", "pw", true);
        // The trailing true and false decide which added user has administrator rights and which
        // does not.
        f.AddUser("デモ商事/営業部/", "sato", "佐藤 次郎", "pw", false);
        session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
        // Plain logs in the user without rights, Rights the one with them, Administrator the
        // built-in account.
        const char* id = kind == Kind::Plain ? "sato" : kind == Kind::Rights ? "tanaka" : "Administrator";
        f.prompts.logins.push_back({id, kind == Kind::Administrator ? "kolve" : "pw"});
        if (session->Start(false) != SessionStart::LoggedIn)
            qFatal("login failed");
    }
};

// Does nothing unless RELAYDESK_SCREENSHOTS is set; otherwise shows the widget, waits 200 ms for
// it to paint and saves the grab as dir/name.
void Shoot(QWidget& w, const char* name)
{
    const QByteArray dir = qgetenv("RELAYDESK_SCREENSHOTS");
    if (dir.isEmpty())
        return;
    w.show();
    QTest::qWait(200);
    w.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

// Separators are listed as "-" so the expected lists show where each separator falls between the
// items.
QStringList MenuTexts(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void menusHaveTheirItemsInOrder()
    {
        LoggedIn s(Kind::Administrator);
        TMainForm form(*s.session, s.f.face, false);
        QStringList titles;
        for (QAction* a : form.menuBar()->actions())
            titles << a->text();
        // The ampersand in each title marks the menu's keyboard mnemonic letter.
        QCOMPARE(titles,
                 (QStringList{QStringLiteral("ファイル(&F)"), QStringLiteral("回覧板(&R)"),
                              QStringLiteral("掲示板(&K)"), QStringLiteral("設定(&O)"), QStringLiteral("ヘルプ(&H)")}));
        QCOMPARE(MenuTexts(form.MenuOf(QStringLiteral("ファイル(&F)"))),
                 (QStringList{QStringLiteral("回覧板表示"), QStringLiteral("掲示板表示"), QStringLiteral("-"),
                              QStringLiteral("バックアップ"), QStringLiteral("復元"), QStringLiteral("-"),
                              QStringLiteral("終了")}));
        QCOMPARE(MenuTexts(form.MenuOf(QStringLiteral("回覧板(&R)"))),
                 (QStringList{QStringLiteral("送受信"), QStringLiteral("送信箱から送信"), QStringLiteral("受信"),
                              QStringLiteral("-"), QStringLiteral("一斉回覧板作成"), QStringLiteral("順次回覧板作成"),
                              QStringLiteral("再編集"), QStringLiteral("-"), QStringLiteral("回覧板確認"),
                              QStringLiteral("回覧板確認クリア"), QStringLiteral("-"), QStringLiteral("回覧板を削除"),
                              QStringLiteral("-"), QStringLiteral("回覧板印刷"), QStringLiteral("-"),
                              QStringLiteral("添付ファイルパス変更")}));
        QCOMPARE(
            MenuTexts(form.MenuOf(QStringLiteral("ヘルプ(&H)"))),
            (QStringList{QStringLiteral("クイック操作ガイド"), QStringLiteral("-"), QStringLiteral("製品ホームページ"),
                         QStringLiteral("-"), QStringLiteral("バージョン情報")}));
        QCOMPARE(form.MenuAction(MainCommand::SendReceive)->shortcut(), QKeySequence(QStringLiteral("Ctrl+M")));
        QCOMPARE(form.MenuAction(MainCommand::NewBroadcast)->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        QCOMPARE(form.MenuAction(MainCommand::NewSequential)->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
        QCOMPARE(form.MenuAction(MainCommand::Confirm)->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
        QCOMPARE(form.MenuAction(MainCommand::InsertDate)->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
        QCOMPARE(form.MenuAction(MainCommand::SaveCurrentBoard)->shortcut(), QKeySequence(QStringLiteral("Ctrl+S")));

        QStringList hints;
        // Tooltips are compared rather than texts because some buttons carry a shorter text, as
        // the two compose buttons below show.
        for (QAction* a : form.CircularToolBar()->actions())
            hints << (a->isSeparator() ? QStringLiteral("|") : a->toolTip());
        QCOMPARE(hints,
                 (QStringList{QStringLiteral("|"), QStringLiteral("掲示板を表示"), QStringLiteral("|"),
                              QStringLiteral("送受信"), QStringLiteral("送信箱から送信"), QStringLiteral("受信"),
                              QStringLiteral("|"), QStringLiteral("一斉回覧板作成"), QStringLiteral("順次回覧板作成"),
                              QStringLiteral("回覧板再編集"), QStringLiteral("回覧板を削除"),
                              QStringLiteral("回覧板確認"), QStringLiteral("回覧板確認クリア"),
                              QStringLiteral("ルート変更"), QStringLiteral("回覧板を印刷"), QStringLiteral("|"),
                              QStringLiteral("ユーザー設定"), QStringLiteral("システム設定")}));
        QCOMPARE(form.CircularToolAction(MainCommand::NewBroadcast)->text(), QStringLiteral("一斉回覧"));
        QCOMPARE(form.CircularToolAction(MainCommand::NewSequential)->text(), QStringLiteral("順次回覧"));
        QStringList boardHints;
        for (QAction* a : form.BoardToolBar()->actions())
            boardHints << (a->isSeparator() ? QStringLiteral("|") : a->toolTip());
        QCOMPARE(boardHints, (QStringList{QStringLiteral("|"), QStringLiteral("回覧板を表示"),
                                          QStringLiteral("選択掲示板を保存"), QStringLiteral("全ての掲示板を保存"),
                                          QStringLiteral("|"), QStringLiteral("選択掲示板の最新情報を表示"),
                                          QStringLiteral("全ての掲示板の最新情報を表示"), QStringLiteral("|"),
                                          QStringLiteral("日付挿入"), QStringLiteral("|"),
                                          QStringLiteral("ユーザー設定"), QStringLiteral("システム設定")}));
        Shoot(form, "main-window-administrator.png");
    }

    // Runs the test once per row; the kind travels as an int because Kind is not registered as a
    // Qt metatype.
    void eachKindOfUserIsOfferedItsCommands_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("plain user") << int(Kind::Plain);
        QTest::newRow("administrator rights") << int(Kind::Rights);
        QTest::newRow("built-in Administrator") << int(Kind::Administrator);
    }
    void eachKindOfUserIsOfferedItsCommands()
    {
        QFETCH(int, kind);
        LoggedIn s(static_cast<Kind>(kind));
        TMainForm form(*s.session, s.f.face, false);
        // Only the built-in account counts as admin here, while rights holds for both the Rights
        // and Administrator kinds.
        const bool admin = kind == int(Kind::Administrator);
        const bool rights = kind != int(Kind::Plain);
        QCOMPARE(form.MenuAction(MainCommand::OrgChart)->isVisible(), admin);
        QCOMPARE(form.MenuAction(MainCommand::AdministratorPassword)->isVisible(), admin);
        QCOMPARE(form.MenuAction(MainCommand::BackupOrgChart)->isVisible(), admin);
        QCOMPARE(form.MenuAction(MainCommand::RestoreOrgChart)->isVisible(), admin);
        // Changing one's own password is offered to everyone except the built-in Administrator,
        // who gets AdministratorPassword instead.
        QCOMPARE(form.MenuAction(MainCommand::ChangePassword)->isVisible(), !admin);
        QCOMPARE(form.MenuAction(MainCommand::BoardSettings)->isVisible(), rights);
        QCOMPARE(form.MenuAction(MainCommand::CommonSettings)->isVisible(), rights);
        QCOMPARE(form.MenuAction(MainCommand::BackupBoard)->isVisible(), rights);
        QCOMPARE(form.MenuAction(MainCommand::RestoreBoard)->isVisible(), rights);
        // DirectorySettings stays hidden for all three kinds, while SystemSettings and
        // BackupRelaydesk show for all of them.
        QVERIFY(!form.MenuAction(MainCommand::DirectorySettings)->isVisible());
        QVERIFY(form.MenuAction(MainCommand::SystemSettings)->isVisible());
        QVERIFY(form.MenuAction(MainCommand::BackupRelaydesk)->isVisible());
        if (kind == int(Kind::Plain))
            Shoot(form, "main-window-user.png");
    }

    void unbuiltCommandsAreShownDisabledUntilConnected()
    {
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        // Commands whose feature has not been connected are visible but disabled.
        for (MainCommand c : {MainCommand::SendReceive, MainCommand::NewBroadcast, MainCommand::UserSettings,
                              MainCommand::BackupRelaydesk, MainCommand::InsertDate}) {
            QVERIFY(form.MenuAction(c)->isVisible());
            QVERIFY(!form.MenuAction(c)->isEnabled());
        }
        QVERIFY(!form.CircularToolAction(MainCommand::ChangeRoute)->isEnabled());
        // These work from the start, without any ConnectCommand call.
        for (MainCommand c : {MainCommand::SystemSettings, MainCommand::ChangePassword, MainCommand::About,
                              MainCommand::ShowBoard, MainCommand::Exit, MainCommand::QuickGuide})
            QVERIFY(form.MenuAction(c)->isEnabled());

        int runs = 0;
        // Connecting enables both the menu and the toolbar action, and both run the same handler,
        // so the two triggers count 2.
        form.ConnectCommand(MainCommand::SendReceive, [&] { ++runs; });
        QVERIFY(form.MenuAction(MainCommand::SendReceive)->isEnabled());
        QVERIFY(form.CircularToolAction(MainCommand::SendReceive)->isEnabled());
        form.CircularToolAction(MainCommand::SendReceive)->trigger();
        form.MenuAction(MainCommand::SendReceive)->trigger();
        QCOMPARE(runs, 2);
        // Disabled again, the action's trigger no longer runs the handler and the count stays at
        // 2.
        form.SetCommandEnabled(MainCommand::SendReceive, false);
        form.MenuAction(MainCommand::SendReceive)->trigger();
        QCOMPARE(runs, 2);

        // A failing command shows its error and the window goes on.
        form.ConnectCommand(MainCommand::Receive, [] { throw std::runtime_error("受信に失敗しました。"); });
        form.MenuAction(MainCommand::Receive)->trigger();
        QVERIFY(s.f.face.Saw("受信に失敗しました。"));

        // Hidden commands stay hidden when their feature connects.
        form.ConnectCommand(MainCommand::OrgChart, [&] { ++runs; });
        QVERIFY(!form.MenuAction(MainCommand::OrgChart)->isVisible());
        form.MenuAction(MainCommand::OrgChart)->trigger();
        QCOMPARE(runs, 2);
        // Nothing pretends to receive or compose before those features are wired.
        QVERIFY(!form.CanReceive());
        QVERIFY(!form.ReceiveNow());
        // No result is checked; the call must simply return without throwing while composing is
        // unconnected.
        form.ComposeFromParams("Subject=x");
    }

    void viewsSwitchMenusAndTheDeleteKey()
    {
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        // The window starts in the circular view, with only the circular menu enabled.
        QVERIFY(form.CircularShown());
        QVERIFY(form.MenuOf(QStringLiteral("回覧板(&R)"))->menuAction()->isEnabled());
        QVERIFY(!form.MenuOf(QStringLiteral("掲示板(&K)"))->menuAction()->isEnabled());
        QCOMPARE(form.MenuAction(MainCommand::Delete)->shortcut(), QKeySequence(Qt::Key_Delete));
        int deletes = 0;
        form.ConnectCommand(MainCommand::Delete, [&] { ++deletes; });

        form.MenuAction(MainCommand::ShowBoard)->trigger();
        QVERIFY(!form.CircularShown());
        QVERIFY(!form.MenuOf(QStringLiteral("回覧板(&R)"))->menuAction()->isEnabled());
        QVERIFY(form.MenuOf(QStringLiteral("掲示板(&K)"))->menuAction()->isEnabled());
        // With the boards shown the Delete key is no longer bound to the delete command.
        QVERIFY(form.MenuAction(MainCommand::Delete)->shortcut().isEmpty());
        form.MenuAction(MainCommand::Delete)->trigger(); // its menu is off with the boards shown
        QCOMPARE(deletes, 0);

        // The board toolbar's own ShowCircular action switches back, and Delete works again.
        form.BoardToolAction(MainCommand::ShowCircular)->trigger();
        QVERIFY(form.CircularShown());
        form.MenuAction(MainCommand::Delete)->trigger();
        QCOMPARE(deletes, 1);
    }

    void switchingBackAsksTheBoardsToSave()
    {
        // A stub panel: ConfirmSaveEditing counts each question and returns the answer set by the
        // test; UpdateAllBoards counts refreshes.
        struct Board : BoardPanel {
            QWidget w;
            bool answer = false;
            int asked = 0, updates = 0;
            QWidget* Widget() override { return &w; }
            bool ConfirmSaveEditing() override { return ++asked, answer; }
            void UpdateAllBoards() override { ++updates; }
        };
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        Board board;
        form.SetBoardPanel(&board);
        // Showing the boards refreshes them once through UpdateAllBoards.
        form.ShowView(false);
        QCOMPARE(board.updates, 1);
        // The stub answers false, so switching back is refused and the boards stay shown.
        form.ShowView(true); // cancelled
        QVERIFY(!form.CircularShown());
        board.answer = true;
        form.ShowView(true);
        QVERIFY(form.CircularShown());
        // One question per attempt to switch back: the refused one and the accepted one.
        QCOMPARE(board.asked, 2);
        // The stub is declared after the form and so destroyed first; detaching it leaves the form
        // without a pointer to it.
        form.SetBoardPanel(nullptr);
    }

    void demoModeMarksTheCaption()
    {
        LoggedIn s(Kind::Plain);
        // The third constructor argument turns demo mode on, which appends デモ to the title.
        TMainForm demo(*s.session, s.f.face, true);
        QCOMPARE(demo.windowTitle(), QStringLiteral("Relaydesk デモ"));
        TMainForm normal(*s.session, s.f.face, false);
        QCOMPARE(normal.windowTitle(), QStringLiteral("Relaydesk"));
        QCOMPARE(normal.objectName(), QStringLiteral("TMainForm"));
    }

    void closingGoesToTheTrayExceptForTheAdministrator()
    {
        {
            LoggedIn s(Kind::Plain);
            TMainForm form(*s.session, s.f.face, false);
            QSignalSpy exit(&form, &TMainForm::ExitRequested);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            form.MenuAction(MainCommand::Exit)->trigger();
            // For a plain user Exit only hides the window; ExitRequested is not emitted.
            QVERIFY(!form.isVisible());
            QCOMPARE(exit.count(), 0);
            form.ShowFromTray();
            QVERIFY(form.isVisible());
            // Closing the window also just hides it, still without ExitRequested.
            form.close();
            QVERIFY(!form.isVisible());
            QCOMPARE(exit.count(), 0);
        }
        {
            LoggedIn s(Kind::Administrator);
            TMainForm form(*s.session, s.f.face, false);
            QSignalSpy exit(&form, &TMainForm::ExitRequested);
            form.show();
            // For the built-in Administrator Exit asks to end the program once.
            form.MenuAction(MainCommand::Exit)->trigger();
            QCOMPARE(exit.count(), 1);
        }
    }

    void withoutATrayTheWindowMinimizesAndSaysSoOnce()
    {
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        form.SetTrayAvailable(false);
        QSignalSpy exit(&form, &TMainForm::ExitRequested);
        form.show();
        // Closed twice, the window minimizes each time but the tray message about タスクトレイ is shown
        // only once.
        form.close();
        form.close();
        QCOMPARE(s.f.face.shown.size(), size_t(1));
        QVERIFY(s.f.face.shown[0].text.find("タスクトレイ") != std::string::npos);
        QCOMPARE(exit.count(), 0);
        // "終了" is then the way out.
        form.MenuAction(MainCommand::Exit)->trigger();
        QCOMPARE(exit.count(), 1);
    }

    void layoutKeepsTheNormalGeometry()
    {
        LoggedIn s(Kind::Plain);
        const QRect normal(40, 50, 700, 600);
        {
            TMainForm form(*s.session, s.f.face, false);
            form.setGeometry(normal);
            form.show();
            QVERIFY(QTest::qWaitForWindowExposed(&form));
            // Maximized before saving, so the test proves the saved size is the normal 700 by 600
            // geometry, not the maximized one.
            form.showMaximized();
            QTest::qWait(50);
            // Saving also hides the window.
            form.SaveWindowLayout();
            QVERIFY(!form.isVisible());
        }
        // Read after the form is destroyed, from the form.ini path of the user's folders.
        IniFile ini(s.f.folders.FormIniPath());
        QCOMPARE(ini.ReadInteger("Main", "Width", 0), 700);
        QCOMPARE(ini.ReadInteger("Main", "Height", 0), 600);
        // A new form restores the saved size on construction.
        TMainForm again(*s.session, s.f.face, false);
        QCOMPARE(again.geometry().size(), normal.size());
    }

    void trayMenuAndInstanceMessageBringTheWindowBack()
    {
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        TTaskForm tray(form, s.f.face);
        QCOMPARE(tray.windowTitle(), QStringLiteral("Relaydesk"));
        QCOMPARE(tray.TrayIcon()->toolTip(), QStringLiteral("Relaydesk"));
        QStringList items;
        for (QAction* a : tray.PopupMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QCOMPARE(items, (QStringList{QStringLiteral("回覧板表示"), QStringLiteral("掲示板表示"), QStringLiteral("-"),
                                     QStringLiteral("終了")}));
        QVERIFY(!form.isVisible());
        // Only identifier 1 brings the window back; the payload does not matter.
        tray.OnInstanceMessage(2, QByteArray("OPEN", 5)); // another identifier: ignored
        QVERIFY(!form.isVisible());
        tray.OnInstanceMessage(1, QByteArray("anything", 9));
        QVERIFY(form.isVisible());
        form.hide();
        // The board item shows the window with the boards, the circular item with the circular
        // board.
        tray.WBMenuClick();
        QVERIFY(form.isVisible());
        QVERIFY(!form.CircularShown());
        tray.CBMenuClick();
        QVERIFY(form.CircularShown());

        // "終了" writes the layout and ends the program for every user.
        QVERIFY(!QFileInfo::exists(QString::fromStdString(s.f.folders.FormIniPath())));
        QSignalSpy closing(&tray, &TTaskForm::ProgramClosing);
        tray.ExitMenuClick();
        QCOMPARE(closing.count(), 1);
        QVERIFY(!form.isVisible());
        QVERIFY(QFileInfo::exists(QString::fromStdString(s.f.folders.FormIniPath())));
        form.close(); // the window now really closes
    }

    void secondStartWhileADialogIsOpenBringsTheDialogUp()
    {
        LoggedIn s(Kind::Plain);
        TMainForm form(*s.session, s.f.face, false);
        TTaskForm tray(form, s.f.face);
        QDialog dialog;
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        QVERIFY(IsModalFormActive());
        dialog.showMinimized();
        // Double-clicking the tray icon leaves a minimized modal dialog minimized.
        tray.TrayIconDblClick(); // the tray icon leaves a modal dialog alone
        QVERIFY(dialog.isMinimized());
        // The instance message restores the modal dialog instead and keeps the main window hidden.
        tray.OnInstanceMessage(1, QByteArray("OPEN", 5));
        QVERIFY(!dialog.isMinimized());
        QVERIFY(dialog.isVisible());
        QVERIFY(!form.isVisible()); // the main window does not open behind the dialog
    }

    void helpOpensTheServersQuickGuideAndTheConfiguredHomePage()
    {
        LoggedIn s(Kind::Plain);
        // A local address stands in for the web page, so the test opens nothing.
        s.f.folders.ProductHomePage = "/nonexistent/relaydesk-home.html";
        // A server data folder whose guide was removed, so nothing is opened either.
        RemoveFile(s.f.server + kQuickGuideFile);
        {
            TMainForm form(*s.session, s.f.face, false);
            form.MenuAction(MainCommand::QuickGuide)->trigger();
            form.MenuAction(MainCommand::HomePage)->trigger();
            // Two failure messages in order: the guide path under the server folder, then the
            // configured home page.
            QCOMPARE(s.f.face.Texts(),
                     (std::vector<std::string>{kShellOpenFailed + s.f.server + "QuickGuide/index.html",
                                               kShellOpenFailed + s.f.folders.ProductHomePage}));
        }
        // Without an address the command is shown but does nothing.
        s.f.folders.ProductHomePage.clear();
        TMainForm form(*s.session, s.f.face, false);
        QVERIFY(form.MenuAction(MainCommand::HomePage)->isVisible());
        // With an empty address the command is visible but disabled, which is why the assembly
        // test skips HomePage.
        QVERIFY(!form.MenuAction(MainCommand::HomePage)->isEnabled());
    }

    void aboutBoxShowsTheVersion()
    {
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("バージョン情報"));
        auto* label = box.findChild<QLabel*>(QStringLiteral("VersionLabel"));
        QVERIFY(label);
        // RELAYDESK_VERSION must expand to a string literal, since it is joined to "Version " at
        // compile time.
        QCOMPARE(label->text(), QStringLiteral("Version " RELAYDESK_VERSION));
        Shoot(box, "about-box.png");
    }
};

QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
