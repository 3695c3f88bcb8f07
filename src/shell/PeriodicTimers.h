#pragma once
// The three timers of the main window: the receive check, the backup and the stalled-circular
// check, with their tick rules. What a tick needs of the windows, the circular board, the boards
// and the backup goes through TimerHost; the timers themselves through TimerSource, so tests
// drive ticks by hand and never wait.
#include "store/DataFolders.h"
#include "util/Interaction.h"

#include <functional>
#include <string>

namespace rd {

enum class TimerKind { Receive, Backup, Stalled };

namespace timertext {
inline constexpr const char* kCircularBoard = "回覧板";
inline constexpr const char* kBoards = "掲示板";
// "新着情報があります。表示しますか？\r\n【" + list + "】"
std::string NewArrivals(const std::string& list);
// The desktop notification: "新着の回覧板がN件あります。" with the newest subject in 【】 on the
// next line, and/or "掲示板に新着情報があります。".
std::string Notice(int circulars, const std::string& newestSubject, bool boards);
// The status bar of an active window when a board changed (new circulars are counted by the
// circular board's own status text).
inline constexpr const char* kBoardNews = "掲示板に新着情報があります。";
inline constexpr const char* kStalled = "止まっている回覧板があります。回覧中の回覧板を表示しますか？";
} // namespace timertext

// Where the ticks come from. Set tells the state of one timer: its interval and whether it runs.
// A timer whose interval is 0 or less never fires, whatever it is told.
class TimerSource {
public:
    virtual ~TimerSource() = default;
    virtual void Set(TimerKind kind, long long intervalMs, bool running) = 0;
};

// What the ticks ask of the program.
class TimerHost {
public:
    virtual ~TimerHost() = default;
    virtual bool ModalFormActive() = 0;
    // The active window is a composer.
    virtual bool ComposerActive() = 0;
    virtual bool MainWindowHidden() = 0;
    // The main window is the active window (shown, in front, with the keyboard).
    virtual bool MainWindowActive() { return false; }
    virtual bool CircularBoardShown() = 0;
    // Receives the own user box; the number of new circulars.
    virtual int ReceiveCirculars() = 0;
    // The subject of the newest circular of 未確認 (empty when none).
    virtual std::string NewestUnconfirmedSubject() { return {}; }
    // A text in the main window's status bar.
    virtual void ShowStatus(const std::string& text) {}
    // The board frame: whether a displayed board changed on the server.
    virtual bool CheckNewArrivals() = 0;
    virtual bool HasStalledCirculars() = 0;
    virtual bool HasAdminRights() = 0;
    virtual void BringMainToFront() = 0;
    virtual void ShowView(bool circularBoard) = 0;
    virtual void SelectFolder(const std::string& folder) = 0;
    virtual void ShowMainNormal() = 0;
    virtual void BackupLocalData(const std::string& folder) = 0;
    virtual void BackupBoards(const std::string& folder) = 0;
    // A desktop notification through the tray icon (when there is a tray); clicking it shows the
    // main window at 未確認.
    virtual void NotifyNewArrivals(const std::string& text) {}
};

// A source that fires only when told to: Advance moves its own time on and runs every tick due.
class ManualTimerSource : public TimerSource {
public:
    void Set(TimerKind kind, long long intervalMs, bool running) override;
    // Runs `tick` for every firing due within the next `ms` milliseconds, in time order.
    void Advance(long long ms, const std::function<void(TimerKind)>& tick);
    long long Interval(TimerKind kind) const { return state_[Index(kind)].interval; }
    bool Running(TimerKind kind) const { return state_[Index(kind)].running; }

private:
    struct State {
        long long interval = 0;
        bool running = false;
        long long due = 0;
    };
    static int Index(TimerKind kind) { return static_cast<int>(kind); }
    State state_[3];
    long long now_ = 0;
};

class TPeriodicTimers {
public:
    TPeriodicTimers(const UserSettings& settings, TimerHost& host, TimerSource& source, Interaction& face);

    // The three intervals and switches from the current settings. All timers are off before the
    // first call.
    void ApplyTimerSettings();

    // The tick handlers. An error ends the tick (shown as an error box); a timer switched off
    // for a question runs again in every case. Receiving goes on while the receive question is
    // open, and a shown window is told of arrivals without a question: a notification when it is
    // not the active window, its status bar when it is.
    void ReceiveTimerTimer();
    void BackupTimerTimer();
    void StopCheckTimerTimer();
    void Tick(TimerKind kind);

    // True while the receive or stalled question is shown.
    bool MessageOpen() const { return messageOpen_; }

private:
    void ReceiveTick();
    void StalledTick();
    void SetRunning(TimerKind kind, bool running);

    const UserSettings& settings_;
    TimerHost& host_;
    TimerSource& source_;
    Interaction& face_;
    bool messageOpen_ = false;
    // The receive question was cancelled: not asked again until more circulars arrive.
    bool declined_ = false;
    long long interval_[3] = {0, 0, 0};
    bool enabled_[3] = {false, false, false};
};

} // namespace rd
