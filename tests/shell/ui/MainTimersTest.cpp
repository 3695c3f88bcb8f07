// The main window's periodic timers and user settings command: a receive tick on a hidden window
// asks, shows the circular board with 未確認 and tells the tray; OK in the settings dialog
// applies the timers and writes every setting even when one write fails; the tray follows a
// restarted taskbar. Ticks are driven by hand through a manual timer source.
#include "shell/SessionScript.h"

#include "shell/PeriodicTimers.h"
#include "shell/ui/MainForm.h"
#include "shell/ui/TaskForm.h"
#include "util/Error.h"
#include "util/Ini.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>

using namespace rd;

namespace {

// A stub circular panel that records selected folders, counts SettingsChanged calls and can throw
// an Error from them on demand.
struct Circular : CircularPanel {
    QWidget w;
    std::vector<std::string> selected;
    int settingsChanged = 0;
    bool failSignature = false;
    QWidget* Widget() override { return &w; }
    void SelectFolder(const std::string& name) override { selected.push_back(name); }
    void SettingsChanged() override
    {
        ++settingsChanged;
        if (failSignature)
            throw Error("署名を保存できませんでした。");
    }
};

// A stub board panel that logs each call by name in order and reports editing and new arrivals
// from its flags.
struct Board : BoardPanel {
    QWidget w;
    bool editing = false, arrivals = false;
    std::vector<std::string> calls;
    QWidget* Widget() override { return &w; }
    bool IsEditing() override { return editing; }
    void RefreshLocalCopies() override { calls.push_back("refresh"); }
    void BuildTabs() override { calls.push_back("tabs"); }
    void UpdateAllBoards() override { calls.push_back("update"); }
    void SaveDisplayList() override { calls.push_back("save"); }
    bool CheckNewArrivals() override { return arrivals; }
};

struct Session {
    test::SessionFixture f;
    std::unique_ptr<TGBDM> session;
    Session()
    {
        // Added without the rights argument, and no Administrator password is written for these
        // tests.
        f.AddUser("会社/総務部/", "sato", "佐藤 次郎", "pw");
        session = std::make_unique<TGBDM>(f.folders, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({"sato", "pw"});
        if (session->Start(false) != SessionStart::LoggedIn)
            qFatal("login failed");
    }
};

} // namespace

class MainTimersTest : public QObject {
    Q_OBJECT
private slots:
    void receiveTickOnAHiddenWindowAsksAndShowsUnconfirmed()
    {
        Session s;
        // Set before the form is built and the timer source installed, so the receive timer is
        // already running at the check below.
        s.f.folders.User.ReceiveDisp = true;
        s.f.folders.User.TimerReceive = true;
        TMainForm form(*s.session, s.f.face, false);
        ManualTimerSource source;
        form.SetTimerSource(source);
        QVERIFY(source.Running(TimerKind::Receive));
        Circular circular;
        form.SetCircularPanel(&circular);
        int receives = 0;
        // Reports success only on the first call, since ++receives == 1 holds just once.
        form.SetReceiveNow([&] { return ++receives == 1; });
        QSignalSpy notices(&form, &TMainForm::NewArrivalsNotice);
        // Switches to the boards while the window stays hidden, so the tick has to change both.
        form.ShowView(false);
        QVERIFY(!form.isVisible());

        // Advancing 60000 ms hands each due timer kind to the form's Tick; no answer is queued,
        // yet the window comes up.
        source.Advance(60000, [&](TimerKind k) { form.Timers().Tick(k); });
        QCOMPARE(receives, 1);
        QCOMPARE(QString::fromStdString(s.f.face.shown.back().text),
                 QStringLiteral("新着情報があります。表示しますか？\r\n【回覧板】"));
        QVERIFY(form.isVisible());
        QVERIFY(form.CircularShown());
        // The 未確認 folder is selected exactly once.
        QCOMPARE(circular.selected, (std::vector<std::string>{"未確認"}));
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("新着の回覧板が1件あります。"));
        // The receive timer keeps running after its tick.
        QVERIFY(source.Running(TimerKind::Receive));

        // Shown with the circular board and nothing else new: the list already shows it.
        const auto asked = s.f.face.shown.size();
        receives = 0;
        form.SetReceiveNow([&] { return true; });
        source.Advance(60000, [&](TimerKind k) { form.Timers().Tick(k); });
        QCOMPARE(s.f.face.shown.size(), asked);
        form.SetCircularPanel(nullptr);
    }

    void theQuestionLeavesAWindowInTheTrayHiddenUnlessAnsweredOk()
    {
        // Each answer gets a fresh session and form, so the first run's state does not carry into
        // the second.
        for (Answer answer : {Answer::Cancel, Answer::Ok}) {
            Session s;
            s.f.folders.User.ReceiveDisp = true;
            s.f.folders.User.TimerReceive = true;
            TMainForm form(*s.session, s.f.face, false);
            ManualTimerSource source;
            form.SetTimerSource(source);
            Circular circular;
            form.SetCircularPanel(&circular);
            form.SetReceiveNow([] { return true; });
            s.f.face.QueueAnswer(answer);
            source.Advance(60000, [&](TimerKind k) { form.Timers().Tick(k); });
            QCOMPARE(QString::fromStdString(s.f.face.shown.back().text),
                     QStringLiteral("新着情報があります。表示しますか？\r\n【回覧板】"));
            // Only Ok brings the window up; Cancel leaves it hidden in the tray.
            QCOMPARE(form.isVisible(), answer == Answer::Ok);
            form.SetCircularPanel(nullptr);
        }
    }

    void userSettingsCommandAppliesAndWritesEverything()
    {
        Session s;
        TMainForm form(*s.session, s.f.face, false);
        ManualTimerSource source;
        form.SetTimerSource(source);
        Circular circular;
        Board board;
        form.SetCircularPanel(&circular);
        form.SetBoardPanel(&board);
        // The command stays disabled until a settings dialog is set.
        QVERIFY(!form.CommandEnabled(MainCommand::UserSettings));
        bool ok = true;
        int shown = 0;
        // The dialog stub edits the stop-check settings as a user would and returns ok to say OK
        // or Cancel.
        form.SetUserSettingsDialog([&] {
            ++shown;
            s.f.folders.User.TimerStopCheck = true;
            s.f.folders.User.StopCheckTime = 30;
            return ok;
        });
        QVERIFY(form.CommandEnabled(MainCommand::UserSettings));

        // Refused while the boards are shown and one is being edited.
        form.ShowView(false);
        board.calls.clear();
        board.editing = true;
        // Refused while a shown board is being edited: the dialog never opens and the warning is
        // the last message.
        form.MenuAction(MainCommand::UserSettings)->trigger();
        QCOMPARE(shown, 0);
        QCOMPARE(QString::fromStdString(s.f.face.shown.back().text),
                 QStringLiteral(
                     "保存されていない掲示板があります。\r\nユーザー設定は全ての掲示板を保存してから行ってください。"));
        board.editing = false;

        // Cancel changes nothing.
        ok = false;
        form.UserSettingsCommand();
        QCOMPARE(shown, 1);
        // After Cancel the Stalled timer is not started and the boards are not touched.
        QVERIFY(!source.Running(TimerKind::Stalled));
        QVERIFY(board.calls.empty());

        // OK: timers, boards, user.ini, display list, signature, even after one failure.
        ok = true;
        circular.failSignature = true;
        form.UserSettingsCommand();
        QVERIFY(source.Running(TimerKind::Stalled));
        // StopCheckTime is in minutes: 30 becomes 30 × 60000 = 1800000 ms.
        QCOMPARE(source.Interval(TimerKind::Stalled), 30 * 60000LL);
        // The boards are refreshed, their tabs rebuilt, all updated and the display list saved, in
        // this order.
        QCOMPARE(board.calls, (std::vector<std::string>{"refresh", "tabs", "update", "save"}));
        QCOMPARE(IniFile(s.f.folders.UserIniPath()).ReadString("CircleBord", "StopCheckTime"), std::string("30"));
        QCOMPARE(circular.settingsChanged, 1);
        // The signature Error is shown last, after user.ini and the rest were already written.
        QCOMPARE(QString::fromStdString(s.f.face.shown.back().text), QStringLiteral("署名を保存できませんでした。"));
        form.SetCircularPanel(nullptr);
        form.SetBoardPanel(nullptr);
    }

    void trayFollowsTheTaskbar()
    {
        Session s;
        TMainForm form(*s.session, s.f.face, false);
        TTaskForm tray(form, s.f.face);
        // The taskbar went away: a hidden window could not be reached, so it comes back minimized.
        form.hide();
        // Losing the tray marks it unavailable and shows the hidden window again.
        tray.TrayAvailabilityChanged(false);
        QVERIFY(!form.TrayAvailable());
        QVERIFY(form.isVisible());
        // It came back: the icon is registered anew and the window may hide again.
        tray.TrayAvailabilityChanged(true);
        QVERIFY(form.TrayAvailable());
        // Back again, the tray icon is visible once more.
        QVERIFY(tray.TrayIcon()->isVisible());
        // No result is checked; the call must simply return while the icon is shown.
        tray.ShowNewArrivals(QStringLiteral("新着情報があります。\n【回覧板】"));
        form.SetQuitting(true);
    }
};

QTEST_MAIN(MainTimersTest)
#include "MainTimersTest.moc"
