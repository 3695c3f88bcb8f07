#pragma once
// Local time, injectable: tests fix it to make gbid, dates and the stalled watch repeatable.
#include <chrono>
#include <functional>

namespace rd {

// A local date-time broken down; what every date-time text is made of.
struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    auto operator<=>(const LocalDateTime&) const = default;
};

class Clock {
public:
    // The current local time (the injected one when set).
    static LocalDateTime Now();
    // Replaces the source of the current time; an empty function restores the system clock.
    static void SetNowSource(std::function<LocalDateTime()> source);
    // Pauses the caller (real time); tests may replace it so that waits are instant.
    static void Sleep(std::chrono::milliseconds duration);
    static void SetSleeper(std::function<void(std::chrono::milliseconds)> sleeper);
    // A monotonic time for bounding waits: the system's steady clock, or, while a sleeper is set,
    // the total that Sleep has been asked to wait, so that a test's sleeper drives time-outs.
    static std::chrono::milliseconds Steady();
};

} // namespace rd
