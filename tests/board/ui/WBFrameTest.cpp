// The board frame in the main window: tabs of the display list, bold updated tabs, "*" on edited
// ones, the board commands, leaving the board view with edits, and the board settings dialog.
// With RELAYDESK_SCREENSHOTS=<folder> it saves pictures of the board view and the dialog there.
#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "board/ui/BoardConflictForm.h"
#include "board/ui/WBFrame.h"
#include "board/ui/WBSettingForm.h"
#include "shell/SessionScript.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "util/Codec.h"
#include "util/Paths.h"
#include "util/ui/QtText.h"
#include "support/WidgetLookup.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace rd;

// Each test slot calls Start to build a new fixture, session, main form and board frame, and
// cleanup destroys them after every slot, so no board state, queued answer or recorded message
// carries over from one test to the next.
class WBFrameTest : public QObject {
    Q_OBJECT

private:
    // Holds the fake user store, queued prompts, folders and the `face` message recorder. The
    // session and form are built from references to its members, so cleanup resets it last.
    std::unique_ptr<test::SessionFixture> fx;
    // Passed by reference to the main form and the board frame, so cleanup resets `main` before
    // this.
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TMainForm> main;
    // Set from InstallBulletinBoard and never deleted here. Cleanup sets it back to null after
    // `main` is gone.
    TWBFrame* frame = nullptr;

    // Server path of a board: the fixture's server root, the board folder, then the name with
    // ".txt". It reads `fx`, so it can only be called after Start has made the fixture.
    std::string ServerFile(const std::string& name) const { return fx->server + "掲示板/" + name + ".txt"; }
    void PutServer(const std::string& name, const std::string& text)
    {
        // Server boards are held in CP932, so the UTF-8 text is converted before the write. Tests
        // read it back the other way with Cp932ToUtf8.
        WriteBoardUnderHold(ServerFile(name), Utf8ToCp932(text));
    }

    // `localFiles` (given the local board folder) writes the user's own board files as an
    // earlier run left them, instead of the display list and copies made here.
    void Start(bool admin = true, const std::vector<std::string>& display = {"お知らせ", "予定表", "雑談", "廃止"},
               const std::function<void(const std::string&)>& localFiles = {})
    {
        // A new fixture on each call, so `admin` decides whether the single user "taro" is an
        // administrator in this test.
        fx = std::make_unique<test::SessionFixture>();
        fx->AddUser("会社/総務部/", "taro", "山田太郎", "pw", admin);
        // Queued before session->Start so that the login prompt is answered with the user just
        // added.
        fx->prompts.logins.push_back({"taro", "pw"});
        // Three boards get server files. The default display list's fourth name has none, and that
        // is what gives tab 3 its read-only deleted notice.
        PutServer("お知らせ", "【2024年12月02日(月) 09時15分00秒 佐藤花子】\r\n年末の大掃除は27日です。\r\n");
        PutServer("予定表", "12/24 部会\r\n12/27 大掃除\r\n");
        PutServer("雑談", "");
        session = std::make_unique<TGBDM>(fx->folders, fx->face, fx->prompts, &fx->credentials);
        // Start(false) must end in a completed login. Both sides are cast to int so QCOMPARE
        // compares plain numbers.
        QCOMPARE(int(session->Start(false)), int(SessionStart::LoggedIn));
        // With `localFiles` the test writes the local board folder itself, and the copies are not
        // refreshed and the tabs are not rebuilt below, so the tabs show exactly what those files
        // hold.
        if (localFiles)
            localFiles(session->Folders().LocalBoardFolder());
        else
            SaveDisplayList(session->Folders(), display);
        // The form is built only once the local board files exist, and then the board frame is
        // installed into it.
        main = std::make_unique<TMainForm>(*session, fx->face, false);
        frame = InstallBulletinBoard(*main, *session, fx->face);
        if (!localFiles) {
            // A new user's local copies are made by the user settings dialog; here at once.
            frame->RefreshLocalCopies();
            // Tabs are built after the copies are refreshed, so each tab reads a local copy that
            // is already there.
            frame->BuildTabs();
        }
        // A fixed size, and waiting until the window is exposed, keep the grab() pictures the same
        // between runs and make the widgets visible for the isVisible and key-click checks.
        main->resize(760, 560);
        main->show();
        QVERIFY(QTest::qWaitForWindowExposed(main.get()));
        // false selects the board view. leavingTheBoardViewWithEditsAsks switches to the circular
        // view with ShowView(true).
        main->ShowView(false);
    }

    // Editor of tab i; tabs follow the display-list order.
    QPlainTextEdit* Editor(int i) { return frame->Editor(i); }
    // The caption of tab i, which carries the "*" mark of an edited board.
    QString Caption(int i) { return frame->PageGroup()->tabText(i); }

private slots:
    // Called after every test slot. It destroys in reverse build order: the form, then the
    // session, then the fixture.
    void cleanup()
    {
        main.reset();
        session.reset();
        fx.reset();
        frame = nullptr;
    }

    // Four display names give four pages. Page widgets are named by index (TS1 for index 1), and
    // the name without a server file opens read-only with the deleted notice.
    void tabsFollowTheDisplayList()
    {
        Start();
        QTabWidget* pages = main->findChild<QTabWidget*>(QStringLiteral("PageGroup"));
        QVERIFY(pages);
        QCOMPARE(pages->count(), 4);
        QCOMPARE(pages->widget(1)->objectName(), QStringLiteral("TS1"));
        QCOMPARE(Caption(0), QStringLiteral("お知らせ"));
        QVERIFY(Editor(0)->toPlainText().contains(QStringLiteral("年末の大掃除")));
        QVERIFY(Editor(3)->isReadOnly());
        QCOMPARE(Editor(3)->toPlainText(),
                 QStringLiteral("サーバーから削除されました。\nユーザー設定から、掲示板を削除してください。"));
        QVERIFY(main->MenuAction(MainCommand::SaveCurrentBoard)->isEnabled());
        // `face.shown` records every box shown. Empty means the start raised no message.
        QVERIFY(fx->face.shown.empty());
    }

    void typingMarksTheTabAndCtrlSSavesIt()
    {
        Start();
        Editor(0)->setFocus();
        Editor(0)->moveCursor(QTextCursor::End);
        Editor(0)->insertPlainText(QStringLiteral("了解です"));
        // Any edit appends "*" to the caption.
        QCOMPARE(Caption(0), QStringLiteral("お知らせ*"));
        // Inserting the date is an edit too, so the mark stays.
        main->MenuAction(MainCommand::InsertDate)->trigger();
        QCOMPARE(Caption(0), QStringLiteral("お知らせ*"));
        // Saving writes the server file and clears the mark. The stored text has the typed words
        // directly followed by a bracketed stamp that ends with the user's display name from
        // AddUser and CRLF.
        main->MenuAction(MainCommand::SaveCurrentBoard)->trigger();
        QCOMPARE(Caption(0), QStringLiteral("お知らせ"));
        const std::string stored = Cp932ToUtf8(ReadWholeFile(ServerFile("お知らせ")));
        QVERIFY(stored.find("了解です【") != std::string::npos);
        QVERIFY(stored.find(" 山田太郎】\r\n") != std::string::npos);
        // On failure, QVERIFY2 prints the first shown message.
        QVERIFY2(fx->face.shown.empty(), fx->face.shown.empty() ? "" : fx->face.shown.front().text.c_str());
    }

    void leavingTheBoardViewWithEditsAsks()
    {
        Start();
        // One typed key is enough to make tab 0 edited.
        QTest::keyClicks(Editor(0), QStringLiteral("x"));
        // Answers are queued before ShowView(true) asks. Cancel keeps the board view.
        fx->face.QueueAnswer(Answer::Cancel);
        main->ShowView(true);
        QVERIFY(!main->CircularShown());
        QCOMPARE(fx->face.Texts().back(), std::string("編集中の掲示板があります。保存しますか？"));
        // No (don't save) lets the switch to the circular view go ahead.
        fx->face.QueueAnswer(Answer::No);
        main->ShowView(true);
        QVERIFY(main->CircularShown());
    }

    void boardSettingsAreRefusedWhileEditingAndCreateBoards()
    {
        Start();
        QTest::keyClicks(Editor(1), QStringLiteral("x"));
        // With tab 1 unsaved, the settings command is refused with a box instead of opening the
        // dialog.
        main->MenuAction(MainCommand::BoardSettings)->trigger();
        QCOMPARE(fx->face.Texts().back(),
                 std::string(
                     "保存されていない掲示板があります。\r\n掲示板設定は全ての掲示板を保存してから行ってください。"));
        // With a No answer queued, ConfirmSaveEditing returns true, and the test then opens the
        // settings dialog directly.
        fx->face.QueueAnswer(Answer::No);
        QVERIFY(frame->ConfirmSaveEditing());

        TWBSettingForm dlg(*session, fx->face);
        // Replaces the name prompt, so Add creates this name without asking.
        dlg.askName = [] { return std::optional<std::string>("新しい掲示板"); };
        // The zero-delay timer runs once dlg.exec() has entered its modal loop, so the clicks
        // happen inside the open dialog. The list holds the three boards that PutServer wrote.
        QTimer::singleShot(0, &dlg, [&] {
            QCOMPARE(test::Control<QListWidget>(&dlg, "FileListBox")->count(), 3);
            test::Control<QPushButton>(&dlg, "AddBtn")->click();
            test::Control<QPushButton>(&dlg, "OKBtn")->click();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        // Accepting the dialog creates the new board's file on the server.
        QVERIFY(FileExists(ServerFile("新しい掲示板")));
    }

    // The saver sees both versions before anything is written; Cancel keeps his text, both keeps
    // both.
    void aConflictIsShownBeforeAnythingIsWritten()
    {
        Start();
        // Makes tab 1 current, so the save command acts on it.
        frame->PageGroup()->setCurrentIndex(1);
        Editor(1)->setPlainText(QStringLiteral("12/24 部会\n12/27 大掃除（午後から）\n"));
        // The server file changes after the local edit, so the saver's text and the server's text
        // now disagree on the same line.
        PutServer("予定表", "12/24 部会\r\n12/27 大掃除は中止\r\n");
        const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        // The same dialog check runs twice. Cancel comes first, so the Both pass starts from what
        // Cancel left: the editor text is kept and the server file is unchanged.
        for (const char* button : {"CancelBtn", "BothBtn"}) {
            bool shown = false;
            // Queued before trigger(), it runs inside the conflict dialog's modal loop and finds
            // the dialog as the active modal widget. `shown` proves that the dialog appeared at
            // all.
            QTimer::singleShot(0, this, [&] {
                auto* dlg = qobject_cast<TBoardConflictForm*>(QApplication::activeModalWidget());
                QVERIFY(dlg);
                shown = true;
                QVERIFY(dlg->findChild<QPlainTextEdit*>(QStringLiteral("MineEdit"))
                            ->toPlainText()
                            .contains(QStringLiteral("大掃除（午後から）")));
                QVERIFY(dlg->findChild<QPlainTextEdit*>(QStringLiteral("ServerEdit"))
                            ->toPlainText()
                            .contains(QStringLiteral("大掃除は中止")));
                if (!dir.isEmpty())
                    dlg->grab().save(dir + QStringLiteral("/board-conflict.png"));
                dlg->findChild<QPushButton*>(QString::fromLatin1(button))->click();
            });
            main->MenuAction(MainCommand::SaveCurrentBoard)->trigger();
            QVERIFY(shown);
            const std::string stored = Cp932ToUtf8(ReadWholeFile(ServerFile("予定表")));
            // Cancel leaves the server file untouched, keeps the editor text, and keeps the "*"
            // mark.
            if (std::string(button) == "CancelBtn") {
                QCOMPARE(stored, std::string("12/24 部会\r\n12/27 大掃除は中止\r\n"));
                QCOMPARE(Editor(1)->toPlainText(), QStringLiteral("12/24 部会\n12/27 大掃除（午後から）\n"));
                QCOMPARE(Caption(1), QStringLiteral("予定表*"));
            } else {
                QCOMPARE(stored, std::string("12/24 部会\r\n12/27 大掃除は中止\r\n12/27 大掃除（午後から）\r\n"));
                QCOMPARE(Editor(1)->toPlainText(), Q(stored).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
                QCOMPARE(Caption(1), QStringLiteral("予定表"));
            }
        }
        QVERIFY(fx->face.shown.empty());
    }

    void anEmptyPaneSaysHowToShowBoards()
    {
        // An empty display list gives no tabs, only a hint label that names the display and
        // settings commands.
        Start(true, {});
        auto* hint = main->findChild<QLabel*>(QStringLiteral("EmptyHintLabel"));
        QVERIFY(hint && hint->isVisible());
        QVERIFY(hint->text().contains(QStringLiteral("掲示板表示")));
        QVERIFY(hint->text().contains(QStringLiteral("掲示板設定")));
        const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        if (!dir.isEmpty()) {
            // The short wait lets pending paints finish before the picture is grabbed.
            QTest::qWait(50);
            main->grab().save(dir + QStringLiteral("/board-empty.png"));
        }
    }

    void unreadableLocalFilesNeverStopTheStart()
    {
        // A display list with a line that is not Shift-JIS (a lone lead byte), and a local copy
        // with bytes CP932 refuses: the start reports the list, the copy's tab shows a read-only
        // notice naming the file, the other boards work, and a refresh repairs the copy.
        const std::string broken = "12/24 \x80\xA0\xFD\r\n\x82";
        // The callback writes the list and the copies in place of SaveDisplayList and
        // RefreshLocalCopies. The third board named in the list gets no local copy at all.
        Start(true, {}, [&](const std::string& boards) {
            test::ScratchFolder::Put(boards + "wb_disp.gbd",
                                     Utf8ToCp932("お知らせ\r\n") + "\x82\r\n" + Utf8ToCp932("予定表\r\n雑談\r\n"));
            test::ScratchFolder::Put(boards + "お知らせ.txt", ReadWholeFile(ServerFile("お知らせ")));
            test::ScratchFolder::Put(boards + "予定表.txt", broken);
        });
        const std::string list = session->Folders().LocalBoardFolder() + "wb_disp.gbd";
        // The first box is an Error that names the display list's full path.
        QVERIFY(!fx->face.shown.empty());
        QCOMPARE(int(fx->face.shown[0].kind), int(MessageKind::Error));
        QVERIFY(fx->face.shown[0].text.find(list) != std::string::npos);
        // Three pages: the unreadable line is dropped, and the names before and after it are kept.
        QCOMPARE(frame->PageGroup()->count(), 3);
        QVERIFY(Editor(0)->toPlainText().contains(QStringLiteral("年末の大掃除")));
        const QString local = QString::fromStdString(session->Folders().LocalBoardFolder() + "予定表.txt");
        QVERIFY(Editor(1)->isReadOnly());
        QVERIFY(Editor(1)->toPlainText().startsWith(QStringLiteral("この掲示板のローカルコピーを読み込めません。")));
        QVERIFY(Editor(1)->toPlainText().contains(local));
        // The tab of the unreadable copy is bold, like an updated board.
        QVERIFY(frame->Board().TabBold(1));

        // Shown as it stands (without the fetch that selecting the tab does).
        frame->PageGroup()->blockSignals(true);
        frame->PageGroup()->setCurrentIndex(1);
        frame->PageGroup()->blockSignals(false);
        const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        if (!dir.isEmpty()) {
            QTest::qWait(50);
            main->grab().save(dir + QStringLiteral("/board-unreadable.png"));
        }
        // Updating the current board (tab 1) fetches it from the server. The editor gets the
        // server text, becomes editable, and the local copy ends up byte-equal to the server file.
        main->MenuAction(MainCommand::UpdateCurrentBoard)->trigger();
        QCOMPARE(Editor(1)->toPlainText(), QStringLiteral("12/24 部会\n12/27 大掃除\n"));
        QVERIFY(!Editor(1)->isReadOnly());
        QCOMPARE(ReadWholeFile(local.toStdString()), ReadWholeFile(ServerFile("予定表")));
    }

    void updatedTabIsBoldAndScreenshots()
    {
        Start();
        PutServer("予定表", "12/24 部会\r\n12/27 大掃除\r\n12/28 仕事納め\r\n");
        // CheckNewArrivals returns true when a server board has changed, and the changed board's
        // tab becomes bold.
        QVERIFY(frame->CheckNewArrivals());
        QVERIFY(frame->Board().TabBold(1));
        // Tab 0 is edited so that the picture also shows the "*" mark.
        Editor(0)->insertPlainText(QStringLiteral("承知しました。"));
        const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
        // Without a screenshot folder the test ends here, after its checks.
        if (dir.isEmpty())
            return;
        QTest::qWait(50);
        main->grab().save(dir + QStringLiteral("/board-view.png"));
        // Tab 3 shows the deleted-board notice.
        frame->PageGroup()->setCurrentIndex(3);
        QTest::qWait(50);
        main->grab().save(dir + QStringLiteral("/board-deleted.png"));
        TWBSettingForm dlg(*session, fx->face);
        dlg.show();
        QTest::qWait(50);
        dlg.grab().save(dir + QStringLiteral("/board-settings.png"));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(WBFrameTest)
#include "WBFrameTest.moc"
