// The stalled test: the latest of send time and confirmations, measured against the fixed clock.
#include "circular/Stalled.h"

#include "util/Clock.h"
#include "util/Error.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Each test runs against one fixed "now" (12:00:00 on the day the cases use), so every case's age
// in minutes is exact.
class StalledTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Clock::SetNowSource([] { return LocalDateTime{2024, 5, 10, 12, 0, 0}; });
    }
    // Removes the fixed source again after each test, so that moment does not carry over into
    // other tests.
    void TearDown() override { Clock::SetNowSource({}); }
};

TEST_F(StalledTest, ComparesTheLatestDateWithStopTime)
{
    struct Case {
        const char* name;
        std::string created;
        std::vector<std::string> checks;
        int stopTime;
        bool stalled;
    };
    // Worked example: 10:00:30 is 119.5 minutes before now and is expected stalled at stop time
    // 120, so half minutes round up. 10:00:31 is 119 min 29 s and is not stalled. Empty
    // confirmation strings are ignored, the latest date wins, and a future date is never stalled,
    // even at stop time 0.
    const Case cases[] = {
        {"sent 120 minutes ago", "2024/05/10 10:00:00", {"", ""}, 120, true},
        {"sent 119 minutes ago", "2024/05/10 10:01:00", {""}, 120, false},
        {"119.5 minutes round up to 120", "2024/05/10 10:00:30", {}, 120, true},
        {"119 min 31 s round up", "2024/05/10 10:00:29", {}, 120, true},
        {"119 min 29 s round down", "2024/05/10 10:00:31", {}, 120, false},
        {"recent confirmation wins over an old send",
         "2024/05/07 12:00:00",
         {"2024/05/08 09:00:00", "2024/05/10 11:30:00", ""},
         120,
         false},
        {"all confirmations old", "2024/05/07 12:00:00", {"2024/05/08 09:00:00"}, 120, true},
        {"send date in the future", "2024/05/11 12:00:00", {}, 120, false},
        {"confirmation in the future", "2024/05/01 12:00:00", {"2024/06/01 00:00:00"}, 120, false},
        {"future with stop time 0 is still not stalled", "2024/05/10 12:01:00", {}, 0, false},
        {"stop time 0 and now", "2024/05/10 12:00:00", {}, 0, true},
        {"empty send date, confirmation counts", "", {"2024/05/10 09:00:00"}, 120, true},
    };
    // The streamed name labels any failing case.
    for (const auto& c : cases)
        EXPECT_EQ(IsStalled(c.created, c.checks, c.stopTime), c.stalled) << c.name;
}

TEST_F(StalledTest, AnUnreadableDateIsAFailure)
{
    // An empty send date with only empty confirmations leaves no date to compare, and that is
    // expected to throw like unreadable text.
    EXPECT_THROW(IsStalled("", {"", ""}, 120), Error);
    EXPECT_THROW(IsStalled("yesterday", {}, 120), Error);
}

} // namespace
} // namespace rd
