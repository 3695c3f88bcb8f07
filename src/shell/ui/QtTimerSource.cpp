/*
 * Drives each timer kind with its own QTimer, indexed by the kind's integer value; every timeout
 * calls onTick with that kind when a callback is set.
 */
#include "shell/ui/QtTimerSource.h"

#include <climits>

namespace rd {

QtTimerSource::QtTimerSource(QObject* parent) : QObject(parent)
{
    for (int i = 0; i < 3; ++i) {
        const auto kind = static_cast<TimerKind>(i);
        timers_[i].setObjectName(i == 0   ? QStringLiteral("ReceiveTimer")
                                 : i == 1 ? QStringLiteral("BackupTimer")
                                          : QStringLiteral("StopCheckTimer"));
        connect(&timers_[i], &QTimer::timeout, this, [this, kind] {
            if (onTick)
                onTick(kind);
        });
    }
}

void QtTimerSource::Set(TimerKind kind, long long intervalMs, bool running)
{
    QTimer& t = timers_[static_cast<int>(kind)];
    if (!running || intervalMs <= 0) {
        t.stop();
        return;
    }
    const int interval = intervalMs > INT_MAX ? INT_MAX : static_cast<int>(intervalMs);
    // A running timer with the same interval is left alone, because restarting it would reset its
    // countdown.
    if (t.isActive() && t.interval() == interval)
        return;
    t.start(interval);
}

} // namespace rd
