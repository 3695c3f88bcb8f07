/*
 * Carries the tick rules of the three main-window timers, plus a timer source driven by hand.
 * TPeriodicTimers keeps each timer's interval and switch and pushes them to a TimerSource. On each
 * tick it asks TimerHost about the windows and the data before it receives, backs up or asks the
 * user through Interaction. The receive and stalled ticks share messageOpen_, so only one of their
 * questions is open at a time. ManualTimerSource replays the firings in time order as Advance
 * moves its clock on.
 */
#include "shell/PeriodicTimers.h"

#include "circular/Folders.h"

#include <exception>

namespace rd {

namespace timertext {
std::string NewArrivals(const std::string& list)
{
    return "新着情報があります。表示しますか？\r\n【" + list + "】";
}

std::string Notice(int circulars, const std::string& newestSubject, bool boards)
{
    std::string text;
    // With no circulars, the count line and the subject are left out; with an empty subject, only
    // the count line appears.
    if (circulars > 0) {
        text = "新着の回覧板が" + std::to_string(circulars) + "件あります。";
        if (!newestSubject.empty())
            text += "\r\n【" + newestSubject + "】";
    }
    if (boards)
        text += std::string(text.empty() ? "" : "\r\n") + kBoardNews;
    return text;
}
} // namespace timertext

// ---------------------------------------------------------------------------------------------

void ManualTimerSource::Set(TimerKind kind, long long intervalMs, bool running)
{
    State& s = state_[Index(kind)];
    // A timer that is started or given a new interval counts its interval from now.
    if (running && (!s.running || s.interval != intervalMs))
        s.due = now_ + intervalMs;
    // A running timer that is Set again with the same interval keeps its due time, so repeated
    // ApplyTimerSettings calls do not push its firing back.
    s.interval = intervalMs;
    s.running = running;
}

void ManualTimerSource::Advance(long long ms, const std::function<void(TimerKind)>& tick)
{
    const long long end = now_ + ms;
    for (;;) {
        int next = -1;
        for (int i = 0; i < 3; ++i) {
            const State& s = state_[i];
            // The earliest due timer among those running with a positive interval fires first.
            // Because the comparison is strict, a tie goes to the lower index: Receive, then
            // Backup, then Stalled.
            if (s.running && s.interval > 0 && s.due <= end && (next < 0 || s.due < state_[next].due))
                next = i;
        }
        if (next < 0)
            break;
        State& s = state_[next];
        // now_ is moved to the firing before the tick runs. A tick that stops and restarts its own
        // timer, as the stalled tick does, therefore restarts it from this firing time.
        now_ = s.due;
        s.due += s.interval;
        tick(static_cast<TimerKind>(next));
    }
    // Example: with interval 100, Advance(250) from 0 fires at 100 and 200, and leaves now_ at 250
    // with the next firing due at 300.
    now_ = end;
}

// ---------------------------------------------------------------------------------------------

TPeriodicTimers::TPeriodicTimers(const UserSettings& settings, TimerHost& host, TimerSource& source, Interaction& face)
    : settings_(settings), host_(host), source_(source), face_(face)
{
    // Each timer is told to stop with interval 0, so nothing fires before ApplyTimerSettings.
    for (TimerKind kind : {TimerKind::Receive, TimerKind::Backup, TimerKind::Stalled})
        source_.Set(kind, 0, false);
}

void TPeriodicTimers::ApplyTimerSettings()
{
    // Receive and stall checks are set in minutes and backup in hours, converted to milliseconds:
    // a ReceiveTime of 5 gives 300000.
    const struct {
        TimerKind kind;
        long long interval;
        bool enabled;
    } timers[] = {
        {TimerKind::Receive, settings_.ReceiveTime * 60000LL, settings_.TimerReceive},
        {TimerKind::Backup, settings_.BackupTime * 3600000LL, settings_.TimerBackup},
        {TimerKind::Stalled, settings_.StopCheckTime * 60000LL, settings_.TimerStopCheck},
    };
    for (const auto& t : timers) {
        const int i = static_cast<int>(t.kind);
        interval_[i] = t.interval;
        enabled_[i] = t.enabled;
        // The source is told to run only when the switch is on and the interval is positive; the
        // switch is stored either way.
        source_.Set(t.kind, t.interval, t.enabled && t.interval > 0);
    }
}

void TPeriodicTimers::SetRunning(TimerKind kind, bool running)
{
    const int i = static_cast<int>(kind);
    enabled_[i] = running;
    // Uses the interval from the last ApplyTimerSettings, so a call made before it leaves the
    // timer stopped at interval 0.
    source_.Set(kind, interval_[i], running && interval_[i] > 0);
}

void TPeriodicTimers::Tick(TimerKind kind)
{
    switch (kind) {
    case TimerKind::Receive:
        ReceiveTimerTimer();
        break;
    case TimerKind::Backup:
        BackupTimerTimer();
        break;
    case TimerKind::Stalled:
        StopCheckTimerTimer();
        break;
    }
}

void TPeriodicTimers::ReceiveTimerTimer()
{
    try {
        ReceiveTick();
    } catch (const std::exception& e) {
        // Any error thrown by a host call ends the tick with a report; ReceiveTick's guard still
        // clears messageOpen_ as the error passes.
        face_.Fail(e.what());
    }
}

void TPeriodicTimers::ReceiveTick()
{
    // Our own question is modal too; receiving goes on under it, nothing else is asked.
    if ((host_.ModalFormActive() && !messageOpen_) || host_.ComposerActive())
        return;
    // Circulars are received before anything else is decided, so they are fetched even when no
    // notice or question follows.
    const int received = host_.ReceiveCirculars();
    bool circulars = received > 0;
    // New circulars lift an earlier Cancel, so the question can be asked again.
    if (circulars)
        declined_ = false;
    const bool hidden = host_.MainWindowHidden();
    const bool circularShown = !hidden && host_.CircularBoardShown();
    // Boards are checked only when the window is in the tray or shows the circular board; the &&
    // also keeps CheckNewArrivals from being called otherwise.
    bool boards = (hidden || circularShown) && host_.CheckNewArrivals();
    if (!circulars && !boards)
        return;
    const auto notify = [&] {
        // TrayNotify off silences only the notification; the status text and the question do not
        // depend on it.
        if (settings_.TrayNotify)
            host_.NotifyNewArrivals(
                timertext::Notice(received, circulars ? host_.NewestUnconfirmedSubject() : std::string(), boards));
    };

    if (!hidden) {
        // A shown window is not interrupted by a question: behind other windows a notification
        // tells, in front its status bar (the circular board counts what arrived).
        if (!host_.MainWindowActive())
            notify();
        else if (boards)
            host_.ShowStatus(timertext::kBoardNews);
        return;
    }
    notify();
    // The question follows the notification and needs ReceiveDisp. It is skipped while a question
    // is open, and after a Cancel until new circulars arrive.
    if (!settings_.ReceiveDisp || messageOpen_ || declined_)
        return;

    messageOpen_ = true;
    struct Restore {
        bool& open;
        // The destructor clears messageOpen_ on every way out of the question, a thrown error
        // included.
        ~Restore() { open = false; }
    } restore{messageOpen_};
    std::string list;
    if (circulars)
        list = timertext::kCircularBoard;
    if (boards)
        list += std::string(list.empty() ? "" : ",") + timertext::kBoards;
    // Only a window in the tray is asked; it comes out only on OK: キャンセル leaves it where it was.
    if (face_.Info(timertext::NewArrivals(list), Buttons::OkCancel) != Answer::Ok) {
        declined_ = true;
        return;
    }
    declined_ = false;
    // Circulars take the window to the circular board at 未確認; boards alone show the board view.
    host_.ShowView(circulars);
    if (circulars)
        host_.SelectFolder(folder::kUnconfirmed);
    host_.ShowMainNormal();
}

void TPeriodicTimers::BackupTimerTimer()
{
    // Results are ignored and nothing is shown; an error still ends the tick with its report.
    try {
        if (!settings_.RelaydeskBackupDir.empty())
            host_.BackupLocalData(settings_.RelaydeskBackupDir);
        // Board backup needs admin rights as well as a folder; an error in the local backup skips
        // the board backup.
        if (host_.HasAdminRights() && !settings_.KeijiBackupDir.empty())
            host_.BackupBoards(settings_.KeijiBackupDir);
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

void TPeriodicTimers::StopCheckTimerTimer()
{
    try {
        StalledTick();
    } catch (const std::exception& e) {
        face_.Fail(e.what());
    }
}

void TPeriodicTimers::StalledTick()
{
    // Any modal form, or either question already open, keeps this tick quiet.
    if (host_.ModalFormActive() || !host_.HasStalledCirculars() || messageOpen_)
        return;
    messageOpen_ = true;
    // The timer is stopped while the question waits. Restore turns it back on and clears
    // messageOpen_ however the tick ends, through SetRunning, which also sets enabled_.
    SetRunning(TimerKind::Stalled, false);
    struct Restore {
        TPeriodicTimers& t;
        ~Restore()
        {
            t.SetRunning(TimerKind::Stalled, true);
            t.messageOpen_ = false;
        }
    } restore{*this};
    // A shown window is brought forward before the question; a hidden one stays in the tray unless
    // the answer is OK.
    if (!host_.MainWindowHidden())
        host_.BringMainToFront();
    if (face_.Info(timertext::kStalled, Buttons::OkCancel) != Answer::Ok)
        return;
    host_.ShowView(true);
    host_.SelectFolder(folder::kCirculating);
    host_.ShowMainNormal();
}

} // namespace rd
