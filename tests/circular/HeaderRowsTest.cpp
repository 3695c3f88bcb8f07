// The one-pass readings of the header list's detail tables agree with what the detail link
// shows per circular: exact gbids, an empty and a missing CheckDate both waiting, the latest
// confirmation per circular, and the cursor left where it stood.
#include "circular/HeaderRows.h"
#include "circular/CircularTables.h"
#include "store/Schema.h"

#include <gtest/gtest.h>

#include <optional>

using namespace rd;

namespace {

struct Rec {
    const char* gbid;
    std::optional<const char*> checkDate; // nothing: NULL
};

void AddRecipients(TMemTable& t, std::initializer_list<Rec> records)
{
    int seq = 0;
    for (const Rec& r : records) {
        t.Append();
        t.FieldByName(rd::field::kGbid).SetAsString(r.gbid);
        t.FieldByName(rd::field::kSendSeq).SetAsInteger(++seq);
        t.FieldByName(rd::field::kSendUserID).SetAsString("u" + std::to_string(seq));
        if (r.checkDate)
            t.FieldByName(rd::field::kCheckDate).SetAsString(*r.checkDate);
        t.Post();
    }
}

} // namespace

TEST(HeaderRowsTest, AwaitingConfirmationAndLatestCheckDatePerCircular)
{
    TMemTable t(schema::FieldsOf(schema::kSendUser));
    AddRecipients(t, {
                         {"g1", "2024/05/01 10:00:00"},
                         {"g1", "2024/05/02 09:00:00"},
                         {"g2", "2024/05/01 10:00:00"},
                         {"g2", ""},
                         {"g3", std::nullopt},
                         {"G1", std::nullopt}, // another circular: gbids compare exactly
                     });
    t.First();
    t.Next();
    const int recNo = t.RecNo();

    const AllConfirmedIndex confirmed(t);
    for (const char* gbid : {"g2", "g3", "G1"})
        EXPECT_FALSE(confirmed.AllConfirmed(gbid)) << gbid;
    EXPECT_TRUE(confirmed.AllConfirmed("g1"));
    EXPECT_TRUE(confirmed.AllConfirmed("g4")); // no recipient records
    const auto latest = LatestCheckDates(t);
    EXPECT_EQ(latest, (std::unordered_map<std::string, std::string>{{"g1", "2024/05/02 09:00:00"},
                                                                    {"g2", "2024/05/01 10:00:00"}}));
    EXPECT_EQ(CircularsWithRecords(t), (std::unordered_set<std::string>{"g1", "g2", "g3", "G1"}));
    EXPECT_EQ(t.RecNo(), recNo);
}
