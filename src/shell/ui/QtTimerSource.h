#pragma once
// The periodic timers on Qt timers: one QTimer per kind; a timer with no positive interval is
// stopped, and an interval longer than a QTimer can wait is cut to the longest one.
#include "shell/PeriodicTimers.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace rd {

class QtTimerSource : public QObject, public TimerSource {
    Q_OBJECT
public:
    explicit QtTimerSource(QObject* parent = nullptr);
    void Set(TimerKind kind, long long intervalMs, bool running) override;
    // Called on every timeout.
    std::function<void(TimerKind)> onTick;
    QTimer* Timer(TimerKind kind) { return &timers_[static_cast<int>(kind)]; }

private:
    QTimer timers_[3];
};

} // namespace rd
