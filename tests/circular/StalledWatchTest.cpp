// The stalled watch over the user's 回覧中: which sequential circulars count, measured against the
// fixed clock, and failures that answer false.
#include "EngineFixture.h"

#include "circular/Stalled.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

namespace rd::enginetest {
namespace {

class StalledWatchTest : public EngineTest {
protected:
    StalledWatchTest() : office({{"author", "作成者"}, {"a", "甲"}, {"b", "乙"}}) {}

    bool Stalled(const std::string& id, bool self = true, int stopTime = 120)
    {
        TDataFolders& f = *office.Login(id).folders;
        f.User.StopCheckSelf = self;
        f.User.StopTime = stopTime;
        return HasStalledCirculars(f);
    }
    static constexpr int kMinute = 60;
    Office office;
};

TEST_F(StalledWatchTest, ASequentialCircularWithoutConfirmationForStopTimeIsReported)
{
    EXPECT_FALSE(Stalled("author")); // an empty 回覧中
    ASSERT_FALSE(office.Send("author", true, {"a", "b"}).empty());
    clock.Advance(119 * kMinute);
    EXPECT_FALSE(Stalled("author"));
    clock.Advance(1 * kMinute);
    EXPECT_TRUE(Stalled("author"));
    EXPECT_FALSE(Stalled("author", true, 121));
}

TEST_F(StalledWatchTest, ARecentConfirmationKeepsItMoving)
{
    const std::string gbid = office.Send("author", true, {"a", "b"});
    ASSERT_FALSE(gbid.empty());
    clock.Advance(3 * 60 * kMinute);
    office.Login("a").board->ReceiveCirculars();
    office.ConfirmAndForward("a", gbid);
    clock.Advance(1 * kMinute);
    office.Login("author").board->ReceiveCirculars();
    EXPECT_FALSE(Stalled("author"));
    clock.Advance(119 * kMinute);
    EXPECT_TRUE(Stalled("author"));
}

TEST_F(StalledWatchTest, StopCheckSelfLimitsTheWatchToTheUsersOwnAndBroadcastsNeverCount)
{
    ASSERT_FALSE(office.Send("author", true, {"a"}).empty());
    ASSERT_FALSE(office.Send("a", false, {"author"}).empty());
    clock.Advance(5 * 60 * kMinute);
    office.Login("a").board->ReceiveCirculars();
    office.Login("author").board->ReceiveCirculars();
    // a holds the author's sequential circular: counted only when not limited to his own.
    EXPECT_FALSE(Stalled("a", true));
    EXPECT_TRUE(Stalled("a", false));
    // a's own broadcast in the author's 回覧中 and in his own never counts.
    ASSERT_FALSE(office.Send("a", false, {"b"}).empty());
    clock.Advance(5 * 60 * kMinute);
    EXPECT_TRUE(Stalled("author", true));
    office.Login("b").board->ReceiveCirculars();
    EXPECT_FALSE(Stalled("b", false));
}

TEST_F(StalledWatchTest, AFailureAnswersFalseAndShowsNothing)
{
    ASSERT_FALSE(office.Send("author", true, {"a"}).empty());
    clock.Advance(5 * 60 * kMinute);
    Client& c = office.Login("author");
    ASSERT_TRUE(Stalled("author"));
    // A recipient table that another program holds.
    {
        HeldTable held(office.Local("author", "", schema::kSendUser));
        EXPECT_FALSE(Stalled("author"));
    }
    EXPECT_TRUE(Stalled("author"));
    // A send date that cannot be read.
    {
        HeldTable header(office.Local("author", folder::kCirculating, schema::kHeader));
        header->First();
        header->Edit();
        header->FieldByName(field::kCreateDate).SetAsString("昨日");
        header->Post();
        header.Save();
    }
    EXPECT_FALSE(Stalled("author"));
    // A missing file.
    std::filesystem::remove(office.Local("author", folder::kCirculating, schema::kHeader));
    EXPECT_FALSE(Stalled("author"));
    EXPECT_TRUE(c.face.shown.empty());
}

} // namespace
} // namespace rd::enginetest
