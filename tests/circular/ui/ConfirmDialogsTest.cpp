// Confirming, forwarding and changing the route in the window: the main window's commands are
// enabled by the folder and selection, the confirmation dialog, the forwarding question and the
// route change dialog show the core's texts and their answers reach the other users' boxes.
// With RELAYDESK_SCREENSHOTS=<folder> the three dialogs are also saved there as pictures.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/ui/CBMainFrame.h"
#include "circular/ui/FrameControls.h"
#include "circular/ui/FrameSession.h"
#include "circular/ui/HeaderListModel.h"
#include "circular/ui/CircularCommandsUi.h"
#include "circular/ui/ReadCheckForm.h"
#include "circular/ui/RouteChangeForm.h"
#include "shell/SessionScript.h"
#include "shell/ui/Assembly.h"
#include "shell/ui/MainForm.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "support/OtherClient.h"
#include "util/Paths.h"
#include "util/ui/SortListView.h"
#include "support/WidgetLookup.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using namespace rd;

namespace {

using test::OtherClient;

// Saves only when the variable is set, as <name>.png in that folder.
void Shot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("RELAYDESK_SCREENSHOTS");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Runs `step` on the next modal dialog once it shows (polling, since the command that opens it
// does not return meanwhile).
void OnModal(std::function<void(QWidget*)> step)
{
    // The lambda holds its own shared_ptr, so the function outlives OnModal, and each retry
    // schedules a copy of it.
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [step, poll] {
        QWidget* w = QApplication::activeModalWidget();
        // The step runs once, on the first poll that finds a visible modal widget. Until then it
        // retries every 20 ms with no limit.
        if (w && w->isVisible()) {
            step(w);
            return;
        }
        QTimer::singleShot(20, *poll);
    };
    QTimer::singleShot(20, *poll);
}

} // namespace

// Unlike the search test, the frame here comes from InstallCircularBoard rather than being built
// and attached by hand.
class ConfirmDialogsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::SessionFixture> fx;
    std::unique_ptr<TGBDM> session;
    std::unique_ptr<TMainForm> main;
    TCBMainFrame* frame = nullptr;

    void Start()
    {
        fx = std::make_unique<test::SessionFixture>();
        session = test::LogInTaroOfThree(*fx);
        QVERIFY(session);
        main = std::make_unique<TMainForm>(*session, fx->face, false);
        // The returned frame is not owned by the test, and cleanup leaves it to the window.
        frame = InstallCircularBoard(*main, *session, fx->face);
        QVERIFY(test::ShowMainWindow(*main));
    }

    // Selects the row whose GbidRole matches gbid, or the only row when the folder has just one.
    // If neither holds, nothing is selected.
    void Select(const QString& folderName, const std::string& gbid)
    {
        frame->SelectFolder(folderName.toStdString());
        for (int i = 0; i < test::HeaderRowCount(frame); ++i) {
            if (test::HeaderIndex(frame, i).data(THeaderListModel::GbidRole).toString().toStdString() == gbid ||
                test::HeaderRowCount(frame) == 1) {
                test::SelectHeaderRow(frame, i);
                return;
            }
        }
    }

private slots:
    // The folder models are freed before the window, session and fixture are dropped in reverse
    // order of creation.
    void cleanup()
    {
        if (main)
            main->Circular()->FreeFolderModels();
        main.reset();
        session.reset();
        fx.reset();
    }

    void confirmForwardAndRouteChangeFromTheQuestion()
    {
        Start();
        OtherClient hanako(fx->dir / "hanako/", fx->server, "hanako", "佐藤花子");
        // The leading true makes this circular go in order: taro first, then jiro, as the
        // "sequential" reason below and the forwarding question both expect.
        const std::string gbid =
            hanako.Send({true, {{"taro", "山田太郎"}, {"jiro", "鈴木次郎"}}, "出張報告書の回覧", "本文", {}});
        main->MenuAction(MainCommand::Receive)->trigger();
        QCOMPARE(frame->FolderCount("未確認"), 1);
        Select(QStringLiteral("未確認"), gbid);
        QVERIFY(main->CircularToolAction(MainCommand::Confirm)->isEnabled());
        QVERIFY2(!main->CircularToolAction(MainCommand::ConfirmClear)->isEnabled(), "sequential");
        // A recipient cannot change the route; the author test below shows the author can.
        QVERIFY(!main->CircularToolAction(MainCommand::ChangeRoute)->isEnabled());

        // Each nested step sets its own flag, so the check after the trigger proves the whole
        // chain of dialogs ran.
        bool sawDialog = false, sawQuestion = false, sawRoute = false, askedAgain = false;
        // Each OnModal is registered just before the click that opens the next dialog, so its poll
        // finds that new dialog. The whole chain runs while the Confirm trigger is still blocked.
        OnModal([&](QWidget* w) {
            auto* form = qobject_cast<TReadCheckForm*>(w);
            QVERIFY(form);
            sawDialog = true;
            QCOMPARE(form->windowTitle(), QStringLiteral("確認チェック"));
            QCOMPARE(test::Control<QPushButton>(form, "OkBtn")->text(), QStringLiteral("確認"));
            QCOMPARE(test::Control<QLabel>(form, "SubjectLabel")->text(), QStringLiteral("出張報告書の回覧"));
            QCOMPARE(test::Control<QLabel>(form, "UserLabel")->text(), QStringLiteral("山田太郎"));
            // The default comment is replaced, so the text stored for jiro can only have come from
            // this dialog.
            QCOMPARE(test::Control<QLineEdit>(form, "CommentEdit")->text(), QStringLiteral("確認しました。"));
            Shot(form, QStringLiteral("confirm-dialog"));
            test::Control<QLineEdit>(form, "CommentEdit")->setText(QStringLiteral("拝見しました。"));
            OnModal([&](QWidget* q) {
                auto* box = qobject_cast<QMessageBox*>(q);
                QVERIFY(box);
                sawQuestion = true;
                QCOMPARE(box->text(), QStringLiteral("次に鈴木次郎さんに送付します。"));
                // Without a close button the question can only be answered by its own buttons.
                QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
                Shot(box, QStringLiteral("forward-question"));
                OnModal([&](QWidget* r) {
                    auto* route = qobject_cast<TCBRouteChangeForm*>(r);
                    QVERIFY(route);
                    sawRoute = true;
                    QCOMPARE(test::Control<QLabel>(route, "TitlePanel")->text(), QStringLiteral("次の宛先"));
                    QCOMPARE(test::Control<QLineEdit>(route, "NextNameEdit")->text(), QStringLiteral("鈴木次郎"));
                    QCOMPARE(test::Control<QPushButton>(route, "SendBtn")->text(), QStringLiteral("次の宛先に送付"));
                    QCOMPARE(test::Control<TSortListView>(route, "UserListView")->topLevelItemCount(), 2);
                    // Cancelling the route change asks the forwarding question again, and its
                    // default button then sends the circular on to jiro.
                    test::Control<QPushButton>(route, "CancelBtn")->click();
                    OnModal([&](QWidget* again) {
                        auto* box2 = qobject_cast<QMessageBox*>(again);
                        QVERIFY(box2);
                        askedAgain = true;
                        box2->defaultButton()->click(); // "送 付"
                    });
                });
                box->escapeButton()->click(); // "ルート変更"
            });
            test::Control<QPushButton>(form, "OkBtn")->click();
        });
        main->MenuAction(MainCommand::Confirm)->trigger();
        QVERIFY(sawDialog && sawQuestion && sawRoute && askedAgain);
        // Once confirmed, the circular has left taro's 未確認.
        QCOMPARE(frame->FolderCount("未確認"), 0);
        OtherClient jiro(fx->dir / "jiro/", fx->server, "jiro", "鈴木次郎");
        QCOMPARE(jiro.board->ReceiveCirculars(), 1);
        TMemTable r;
        // Jiro's copy of the send-user table carries taro's row with the edited comment, which
        // shows the answer got through the server.
        TFileDataSet(r).LoadPlain(jiro.folders.LocalCircularFolder() + schema::kSendUser);
        QVERIFY(r.Locate(rd::field::kSendUserID, {Variant(std::string("taro"))}, false));
        QCOMPARE(QString::fromStdString(r.FieldByName(rd::field::kComment).AsString()),
                 QStringLiteral("拝見しました。"));
    }

    void authorMarksTheWaitingRecipientAbsent()
    {
        Start();
        // Taro is the author here, waiting on hanako first, so in 回覧中 he may change the route but
        // has nothing to confirm.
        OutboxCircular c{true, {{"hanako", "佐藤花子"}, {"jiro", "鈴木次郎"}}, "備品購入の稟議", "本文", {}};
        const std::string gbid = frame->Board().SaveToOutbox(c);
        QVERIFY(frame->Board().SendOutbox(gbid));
        Select(QStringLiteral("回覧中"), gbid);
        QVERIFY(main->CircularToolAction(MainCommand::ChangeRoute)->isEnabled());
        QVERIFY(!main->CircularToolAction(MainCommand::Confirm)->isEnabled());
        bool shown = false;
        OnModal([&](QWidget* w) {
            auto* route = qobject_cast<TCBRouteChangeForm*>(w);
            QVERIFY(route);
            shown = true;
            // For the author the dialog is about the recipient now waiting, so it opens with
            // hanako and a save button.
            QCOMPARE(test::Control<QLabel>(route, "TitlePanel")->text(), QStringLiteral("現在の宛先"));
            QCOMPARE(test::Control<QLineEdit>(route, "NextNameEdit")->text(), QStringLiteral("佐藤花子"));
            QCOMPARE(test::Control<QPushButton>(route, "SendBtn")->text(), QStringLiteral("変更を保存"));
            // Marking hanako absent writes a cancellation note naming taro on her row. It also
            // moves the next recipient to jiro and turns the button into a send.
            test::Control<QPushButton>(route, "FuzaiBtn")->click();
            QCOMPARE(test::Control<TSortListView>(route, "UserListView")->topLevelItem(0)->text(3),
                     QStringLiteral("不在のためキャンセル：山田太郎"));
            QCOMPARE(test::Control<QLineEdit>(route, "NextNameEdit")->text(), QStringLiteral("鈴木次郎"));
            QCOMPARE(test::Control<QPushButton>(route, "SendBtn")->text(), QStringLiteral("次の宛先に送付"));
            Shot(route, QStringLiteral("route-change-dialog"));
            test::Control<QPushButton>(route, "SendBtn")->click(); // the question is answered OK by the script
        });
        main->CircularToolAction(MainCommand::ChangeRoute)->trigger();
        QVERIFY(shown);
        // The script's face recorded the forwarding question, which shows it was asked even though
        // no dialog was driven.
        QVERIFY(fx->face.Saw("鈴木次郎さんに送付します。"));
        OtherClient jiro(fx->dir / "jiro/", fx->server, "jiro", "鈴木次郎");
        QCOMPARE(jiro.board->ReceiveCirculars(), 1);
        // No lock file is left on the server for this circular after the route change sends it.
        QVERIFY(!FileExists(fx->server + "回覧板/" + gbid + ".lock"));
    }
};

QTEST_MAIN(ConfirmDialogsTest)
#include "ConfirmDialogsTest.moc"
