// The periodic timers: intervals from the settings, and what each tick does in each state of the
// main window, driven by a timer source that only moves when the test says so.
#include "shell/PeriodicTimers.h"

#include "util/Error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rd {
namespace {

// Records what the timers ask of the window. The flags steer each query, the counters count
// receives and checks, and calls logs every action as "kind:argument" so one vector comparison
// checks both order and content.
class FakeHost : public TimerHost {
public:
    bool modal = false, composer = false, hidden = false, active = false, circularShown = true;
    bool newCirculars = false, newBoards = false, stalled = false, admin = false;
    bool receiveThrows = false;
    int receives = 0, boardChecks = 0, stalledChecks = 0;
    std::vector<std::string> calls;
    std::function<void()> duringQuestion;

    bool ModalFormActive() override { return modal; }
    bool ComposerActive() override { return composer; }
    bool MainWindowHidden() override { return hidden; }
    bool MainWindowActive() override { return active; }
    bool CircularBoardShown() override { return circularShown; }
    // Reports two new circulars when newCirculars is set. That count, with
    // NewestUnconfirmedSubject, produces circularNotice below.
    int ReceiveCirculars() override
    {
        ++receives;
        if (receiveThrows)
            throw Error("受信に失敗しました。");
        return newCirculars ? 2 : 0;
    }
    std::string NewestUnconfirmedSubject() override { return "会議のお知らせ"; }
    void ShowStatus(const std::string& text) override { calls.push_back("status:" + text); }
    bool CheckNewArrivals() override
    {
        ++boardChecks;
        return newBoards;
    }
    bool HasStalledCirculars() override
    {
        ++stalledChecks;
        return stalled;
    }
    bool HasAdminRights() override { return admin; }
    void BringMainToFront() override { calls.push_back("front"); }
    void ShowView(bool circular) override { calls.push_back(circular ? "view:回覧板" : "view:掲示板"); }
    void SelectFolder(const std::string& f) override { calls.push_back("folder:" + f); }
    void ShowMainNormal() override { calls.push_back("normal"); }
    void BackupLocalData(const std::string& f) override { calls.push_back("backup:" + f); }
    void BackupBoards(const std::string& f) override { calls.push_back("boards:" + f); }
    void NotifyNewArrivals(const std::string& list) override { calls.push_back("notify:" + list); }
};

// Answers a question and, while it is open, lets the test tick another timer.
class QuestionFace : public ScriptedInteraction {
public:
    // Runs once each time a message is shown, before the scripted answer is taken. This is how a
    // test fires a second tick while the first one's dialog is still open.
    std::function<void()> whileOpen;
    Answer Message(MessageKind kind, const std::string& text, Buttons buttons) override
    {
        if (whileOpen)
            whileOpen();
        return ScriptedInteraction::Message(kind, text, buttons);
    }
};

class PeriodicTimersTest : public ::testing::Test {
protected:
    // TPeriodicTimers takes references to the four members above it, so they must be declared
    // before timers to be constructed first.
    PeriodicTimersTest() : timers(settings, host, source, face) {}
    UserSettings settings;
    FakeHost host;
    ManualTimerSource source;
    QuestionFace face;
    TPeriodicTimers timers;

    void Advance(long long ms)
    {
        // Moves the fake clock and delivers each tick that falls due to the timers, as a real
        // timer callback would.
        source.Advance(ms, [this](TimerKind kind) { timers.Tick(kind); });
    }
};

TEST_F(PeriodicTimersTest, IntervalsAndSwitchesComeFromTheSettingsOnlyWhenApplied)
{
    settings.TimerReceive = settings.TimerBackup = settings.TimerStopCheck = true;
    settings.ReceiveTime = 3;
    settings.BackupTime = 2;
    settings.StopCheckTime = 45;
    for (TimerKind k : {TimerKind::Receive, TimerKind::Backup, TimerKind::Stalled})
        EXPECT_FALSE(source.Running(k));
    // Until this call no timer runs, despite the switches in the settings (the loop above checks
    // this).
    timers.ApplyTimerSettings();
    // Receive and stalled intervals are minutes and backup is hours: 3 × 60000 = 180000, 2 ×
    // 3600000 = 7200000, and 45 × 60000 = 2700000.
    EXPECT_EQ(source.Interval(TimerKind::Receive), 180000);
    EXPECT_EQ(source.Interval(TimerKind::Backup), 7200000);
    EXPECT_EQ(source.Interval(TimerKind::Stalled), 2700000);
    // A large number of hours does not overflow.
    settings.BackupTime = 999999999;
    settings.TimerStopCheck = false;
    timers.ApplyTimerSettings();
    // 999999999 × 3600000 ≈ 3.6e15 ms, far past 32 bits, so the product has to be formed in 64
    // bits.
    EXPECT_EQ(source.Interval(TimerKind::Backup), 999999999LL * 3600000LL);
    // Switching the flag off and applying again stops a timer that was running.
    EXPECT_FALSE(source.Running(TimerKind::Stalled));
}

TEST_F(PeriodicTimersTest, ReceiveFiresEveryIntervalAndAnIntervalOfZeroNeverFires)
{
    settings.TimerReceive = true;
    settings.ReceiveTime = 2;
    timers.ApplyTimerSettings();
    // With a 2-minute interval the first tick is due at 120000 ms: nothing at 119999, one tick at
    // 120000.
    Advance(119999);
    EXPECT_EQ(host.receives, 0);
    Advance(1);
    EXPECT_EQ(host.receives, 1);
    // Ten more minutes hold five more 2-minute ticks: 1 + 5 = 6.
    Advance(10LL * 60000);
    EXPECT_EQ(host.receives, 6);

    // Zero and negative intervals leave the timers stopped even with their switches on and a
    // backup folder set. A year of simulated time yields no receive, check or backup.
    for (int zero : {0, -5}) {
        settings.ReceiveTime = zero;
        settings.StopCheckTime = zero;
        settings.BackupTime = zero;
        settings.TimerStopCheck = settings.TimerBackup = true;
        settings.RelaydeskBackupDir = "/backup";
        timers.ApplyTimerSettings();
        host.receives = 0;
        Advance(365LL * 24 * 3600000);
        EXPECT_EQ(host.receives, 0);
        EXPECT_EQ(host.stalledChecks, 0);
        EXPECT_TRUE(host.calls.empty());
    }
}

TEST_F(PeriodicTimersTest, ReceiveTickRules)
{
    struct Case {
        const char* name;
        bool modal, composer, hidden, circularShown, newCirculars, newBoards, receiveDisp, messageOpen;
        int receives, boardChecks;
        std::string question; // the list in the question; empty: none
    };
    const Case cases[] = {
        // name                                   modal  comp   hidden shownCB newC   newB   disp   open  recv chk
        // question
        {"hidden, new circulars", false, false, true, false, true, false, true, false, 1, 1, "回覧板"},
        {"hidden, new boards", false, false, true, false, false, true, true, false, 1, 1, "掲示板"},
        {"hidden, both", false, false, true, false, true, true, true, false, 1, 1, "回覧板,掲示板"},
        {"hidden, nothing new", false, false, true, false, false, false, true, false, 1, 1, ""},
        {"modal window open", true, false, true, false, true, true, true, false, 0, 0, ""},
        {"composer active", false, true, true, false, true, true, true, false, 0, 0, ""},
        {"ReceiveDisp off: received silently", false, false, true, false, true, true, false, false, 1, 1, ""},
        {"a question is open", false, false, true, false, true, false, true, true, 1, 1, ""},
        {"circular board shown, new circular", false, false, false, true, true, false, true, false, 1, 1, ""},
        // A shown window is told without a question (see ShownWindowsAreToldWithoutAQuestion).
        {"circular board shown, new boards", false, false, false, true, true, true, true, false, 1, 1, ""},
        {"boards shown, new circular", false, false, false, false, true, false, true, false, 1, 0, ""},
        {"boards shown, boards not asked", false, false, false, false, true, true, true, false, 1, 0, ""},
        {"boards shown, nothing new", false, false, false, false, false, true, true, false, 1, 0, ""},
    };
    // Each case builds its own host, settings, face and timers, so no state carries over between
    // cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        h.modal = c.modal;
        h.composer = c.composer;
        h.hidden = c.hidden;
        h.circularShown = c.circularShown;
        h.newCirculars = c.newCirculars;
        h.newBoards = c.newBoards;
        UserSettings s;
        s.ReceiveDisp = c.receiveDisp;
        // Tray notification is off so that host.calls stays free of notify entries in this table.
        s.TrayNotify = false;
        ScriptedInteraction f;
        ManualTimerSource src;
        TPeriodicTimers t(s, h, src, f);
        if (c.messageOpen) {
            // The stalled question is open while the receive tick comes.
            h.stalled = true;
            QuestionFace q;
            TPeriodicTimers outer(s, h, src, q);
            // Clears itself before firing the receive tick, so a message shown during that tick
            // cannot re-enter it.
            q.whileOpen = [&] {
                q.whileOpen = nullptr;
                outer.ReceiveTimerTimer();
            };
            // The stalled tick's question is the open message under which the receive tick runs.
            outer.StopCheckTimerTimer();
            // Only one message was shown, so the receive tick under the open question received but
            // asked nothing of its own.
            EXPECT_EQ(q.shown.size(), 1u); // only the stalled question
            EXPECT_EQ(h.receives, c.receives);
            continue;
        }
        t.ReceiveTimerTimer();
        EXPECT_EQ(h.receives, c.receives);
        EXPECT_EQ(h.boardChecks, c.boardChecks);
        if (c.question.empty()) {
            EXPECT_TRUE(f.shown.empty());
        } else {
            ASSERT_EQ(f.shown.size(), 1u);
            EXPECT_EQ(f.shown[0].text, "新着情報があります。表示しますか？\r\n【" + c.question + "】");
            EXPECT_EQ(f.shown[0].kind, MessageKind::Information);
            EXPECT_EQ(f.shown[0].buttons, Buttons::OkCancel);
        }
        // Whatever the case, no question is left marked open once the tick returns.
        EXPECT_FALSE(t.MessageOpen());
    }
}

// Built from FakeHost: the count 2 comes from ReceiveCirculars and the bracketed subject from
// NewestUnconfirmedSubject.
const std::string circularNotice = "新着の回覧板が2件あります。\r\n【会議のお知らせ】";

TEST_F(PeriodicTimersTest, OkOnTheQuestionShowsWhatIsNew)
{
    struct Case {
        bool newCirculars;
        Answer answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        // The window sits in the tray: it comes out only on OK.
        {true, Answer::Ok, {"notify:" + circularNotice, "view:回覧板", "folder:未確認", "normal"}},
        {false, Answer::Ok, {"notify:掲示板に新着情報があります。", "view:掲示板", "normal"}},
        {true, Answer::Cancel, {"notify:" + circularNotice}},
    };
    for (const Case& c : cases) {
        // Assigning a fresh FakeHost keeps the reference held by timers valid while resetting its
        // counters and log.
        host = FakeHost{};
        host.hidden = true;
        host.newCirculars = c.newCirculars;
        host.newBoards = !c.newCirculars;
        settings.ReceiveDisp = true;
        settings.TimerReceive = true;
        timers.ApplyTimerSettings();
        face.QueueAnswer(c.answer);
        timers.ReceiveTimerTimer();
        EXPECT_EQ(host.calls, c.calls);
        // Answering the question, OK or Cancel, leaves the receive timer running.
        EXPECT_TRUE(source.Running(TimerKind::Receive));
    }
}

TEST_F(PeriodicTimersTest, ShownWindowsAreToldWithoutAQuestion)
{
    settings.ReceiveDisp = true;
    struct Case {
        const char* name;
        bool hidden, active, circularShown, newCirculars, newBoards, trayNotify;
        std::vector<std::string> calls; // a hidden window is asked (face.shown) without coming out
    };
    const Case cases[] = {
        {"hidden", true, false, false, true, false, true, {"notify:" + circularNotice}},
        {"hidden, notification off", true, false, false, true, false, false, {}},
        {"behind other windows", false, false, true, true, false, true, {"notify:" + circularNotice}},
        {"behind, boards shown", false, false, false, true, false, true, {"notify:" + circularNotice}},
        {"behind, both",
         false,
         false,
         true,
         true,
         true,
         true,
         {"notify:" + circularNotice + "\r\n掲示板に新着情報があります。"}},
        {"behind, notification off", false, false, true, true, false, false, {}},
        {"active: the list and its status", false, true, true, true, false, true, {}},
        {"active, new boards", false, true, true, false, true, true, {"status:掲示板に新着情報があります。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host = FakeHost{};
        host.hidden = c.hidden;
        host.active = c.active;
        host.circularShown = c.circularShown;
        host.newCirculars = c.newCirculars;
        host.newBoards = c.newBoards;
        settings.TrayNotify = c.trayNotify;
        // The answers are cleared after each tick. When no question was asked, the queued Cancel
        // would otherwise remain and answer the next case.
        face.shown.clear();
        face.QueueAnswer(Answer::Cancel);
        timers.ReceiveTimerTimer();
        face.answers.clear();
        EXPECT_EQ(host.calls, c.calls);
        // Only a hidden window is asked; a visible one is told by notification or status text
        // alone.
        EXPECT_EQ(face.shown.size(), c.hidden ? 1u : 0u);
    }
}

TEST_F(PeriodicTimersTest, ACancelledQuestionWaitsForMoreCirculars)
{
    settings.ReceiveDisp = true;
    settings.TrayNotify = false;
    host.hidden = true;
    host.newCirculars = true;
    face.QueueAnswer(Answer::Cancel);
    timers.ReceiveTimerTimer();
    ASSERT_EQ(face.shown.size(), 1u);
    // Board news alone does not bring it back; more circulars do.
    host.newCirculars = false;
    host.newBoards = true;
    // After a Cancel, news of boards alone does not ask again.
    timers.ReceiveTimerTimer();
    EXPECT_EQ(face.shown.size(), 1u);
    host.newCirculars = true;
    face.QueueAnswer(Answer::Cancel);
    // New circulars raise the question once more, so a second message is shown.
    timers.ReceiveTimerTimer();
    EXPECT_EQ(face.shown.size(), 2u);
}

TEST_F(PeriodicTimersTest, ReceivingGoesOnWhileTheQuestionIsOpenAndAfterAFailure)
{
    settings.ReceiveDisp = true;
    settings.TimerReceive = true;
    timers.ApplyTimerSettings();
    host.hidden = true;
    host.newCirculars = true;
    // The question is a modal window: a tick under it still receives and asks nothing more.
    bool runningWhileOpen = false, openWhileOpen = false, thrown = false;
    // Runs inside the receive question. It fires a nested tick with the host reporting a modal
    // form, then throws to test the failure path. The thrown flag makes the later call for the
    // error box return at once.
    face.whileOpen = [&] {
        if (thrown)
            return; // the error box that reports it
        thrown = true;
        runningWhileOpen = source.Running(TimerKind::Receive);
        openWhileOpen = timers.MessageOpen();
        host.modal = true;
        // The question itself is modal, so this nested tick still receives (receives reaches 2)
        // without asking again.
        timers.ReceiveTimerTimer();
        host.modal = false;
        throw Error("表示に失敗しました。");
    };
    timers.ReceiveTimerTimer();
    EXPECT_TRUE(runningWhileOpen);
    EXPECT_TRUE(openWhileOpen);
    EXPECT_EQ(host.receives, 2);
    EXPECT_TRUE(source.Running(TimerKind::Receive));
    // The open-question state is reset even though the question ended by throwing.
    EXPECT_FALSE(timers.MessageOpen());
    // The failure is shown as an error.
    ASSERT_FALSE(face.shown.empty());
    EXPECT_EQ(face.shown.back().text, "表示に失敗しました。");
    EXPECT_EQ(face.shown.back().kind, MessageKind::Error);

    // A receive that fails ends the tick with its error; the timer keeps running.
    face.whileOpen = nullptr;
    face.shown.clear();
    host.receiveThrows = true;
    // The error from ReceiveCirculars is caught in the tick and shown as the only message.
    timers.ReceiveTimerTimer();
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].text, "受信に失敗しました。");
    EXPECT_TRUE(source.Running(TimerKind::Receive));
}

TEST_F(PeriodicTimersTest, StalledTickRules)
{
    struct Case {
        const char* name;
        bool modal, stalled;
        Answer answer;
        int checks;
        std::vector<std::string> calls;
        bool asked;
        // Defaults to a visible window, so only the tray cases set it.
        bool hidden = false;
    };
    const Case cases[] = {
        {"stalled, OK", false, true, Answer::Ok, 1, {"front", "view:回覧板", "folder:回覧中", "normal"}, true},
        {"stalled, Cancel", false, true, Answer::Cancel, 1, {"front"}, true},
        {"in the tray, OK", false, true, Answer::Ok, 1, {"view:回覧板", "folder:回覧中", "normal"}, true, true},
        {"in the tray, Cancel", false, true, Answer::Cancel, 1, {}, true, true},
        {"nothing stalled", false, false, Answer::Ok, 1, {}, false},
        {"modal window open", true, true, Answer::Ok, 0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHost h;
        h.modal = c.modal;
        h.stalled = c.stalled;
        h.hidden = c.hidden;
        UserSettings s;
        s.TimerStopCheck = true;
        ScriptedInteraction f;
        f.QueueAnswer(c.answer);
        ManualTimerSource src;
        TPeriodicTimers t(s, h, src, f);
        t.ApplyTimerSettings();
        t.StopCheckTimerTimer();
        EXPECT_EQ(h.stalledChecks, c.checks);
        EXPECT_EQ(h.calls, c.calls);
        EXPECT_EQ(f.shown.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(f.shown[0].text, "止まっている回覧板があります。回覧中の回覧板を表示しますか？");
        }
        // Every outcome, including a skipped tick, leaves the stalled timer running.
        EXPECT_TRUE(src.Running(TimerKind::Stalled));
    }
}

TEST_F(PeriodicTimersTest, WhileTheReceiveQuestionIsOpenAStalledTickShowsNothing)
{
    settings.ReceiveDisp = true;
    host.hidden = true;
    host.newCirculars = true;
    host.stalled = true;
    // Fires the stalled tick while the receive question is open; the stalled question must not
    // appear on top of it.
    face.whileOpen = [&] {
        face.whileOpen = nullptr;
        timers.StopCheckTimerTimer();
    };
    timers.ReceiveTimerTimer();
    // Only the receive question was shown, listing just circulars.
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].text, "新着情報があります。表示しますか？\r\n【回覧板】");
}

TEST_F(PeriodicTimersTest, BackupTickCopiesIntoTheConfiguredFolders)
{
    struct Case {
        std::string local, boards;
        bool admin;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"/b/rd", "/b/wb", true, {"backup:/b/rd", "boards:/b/wb"}},
        {"/b/rd", "/b/wb", false, {"backup:/b/rd"}},
        {"", "/b/wb", true, {"boards:/b/wb"}},
        {"", "", true, {}},
    };
    for (const Case& c : cases) {
        host = FakeHost{};
        host.admin = c.admin;
        host.modal = true; // the backup does not wait for dialogs
        settings.RelaydeskBackupDir = c.local;
        settings.KeijiBackupDir = c.boards;
        timers.BackupTimerTimer();
        EXPECT_EQ(host.calls, c.calls);
        // The backup tick never asks anything, even with a modal form reported.
        EXPECT_TRUE(face.shown.empty());
    }
}

} // namespace
} // namespace rd
