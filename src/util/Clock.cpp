/*
 * Serves the local time, pauses and a monotonic millisecond count, each of which can be replaced
 * by a function set at run time. Now and Sleep copy the installed function while holding the one
 * shared mutex and call it after the lock is released, so a replacement can itself call the
 * setters without deadlocking. While a sleeper is set, Steady moves forward only as Sleep is
 * called, so a test's sleeper controls every time-out built on it.
 */
#include "util/Clock.h"

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

namespace rd {

namespace {
std::mutex& Guard()
{
    static std::mutex m;
    return m;
}
std::function<LocalDateTime()>& NowSource()
{
    static std::function<LocalDateTime()> source;
    return source;
}
std::function<void(std::chrono::milliseconds)>& Sleeper()
{
    static std::function<void(std::chrono::milliseconds)> sleeper;
    return sleeper;
}
// Never reset, not even when a sleeper is replaced or cleared, so Steady reports the total over
// every sleeper set since start.
std::atomic<long long> sleptMs{0}; // through a set sleeper

LocalDateTime SystemNow()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The reentrant POSIX form fills the caller's tm rather than a shared static one.
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0, so both are shifted to calendar numbers here.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}
} // namespace

LocalDateTime Clock::Now()
{
    std::function<LocalDateTime()> source;
    {
        std::lock_guard lock(Guard());
        source = NowSource();
    }
    return source ? source() : SystemNow();
}

void Clock::SetNowSource(std::function<LocalDateTime()> source)
{
    std::lock_guard lock(Guard());
    NowSource() = std::move(source);
}

void Clock::Sleep(std::chrono::milliseconds duration)
{
    std::function<void(std::chrono::milliseconds)> sleeper;
    {
        std::lock_guard lock(Guard());
        sleeper = Sleeper();
    }
    if (sleeper) {
        sleptMs += duration.count();
        sleeper(duration);
    } else {
        std::this_thread::sleep_for(duration);
    }
}

void Clock::SetSleeper(std::function<void(std::chrono::milliseconds)> sleeper)
{
    std::lock_guard lock(Guard());
    Sleeper() = std::move(sleeper);
}

std::chrono::milliseconds Clock::Steady()
{
    bool fake = false;
    {
        std::lock_guard lock(Guard());
        fake = static_cast<bool>(Sleeper());
    }
    if (fake)
        return std::chrono::milliseconds(sleptMs.load());
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace rd
