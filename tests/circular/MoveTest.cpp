// Moving circulars between local folders: headers and attachments move, recipients stay, and a
// circular never leaves the shown folder unless the target holds it.
#include "FoldersTestFixture.h"

#include "circular/Move.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "util/Error.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace rd {
namespace {

using testing_folders::LocalFolders;
namespace f = folder;

// g1 and g2 have attachments and a recipient while g3 has neither, so the shared recipient table
// holds two records.
class MoveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        local.Add(
            f::kUnconfirmed,
            {.gbid = "g1", .created = "2024/05/01 09:00:00", .files = {"//s/a", "//s/b"}, .recipients = {{"me", ""}}});
        local.Add(f::kUnconfirmed,
                  {.gbid = "g2", .created = "2024/05/02 09:00:00", .files = {"//s/c"}, .recipients = {{"me", ""}}});
        local.Add(f::kUnconfirmed, {.gbid = "g3", .created = "2024/05/03 09:00:00"});
    }
    LocalFolders local;
};

TEST_F(MoveTest, MovesHeadersAndAttachmentsOfTheSelectedOnly)
{
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    shown.Select("g1"); // a pending read mark travels with the circular
    // The selection names G1 in another case and still moves g1; the result lists the gbids as
    // stored.
    auto moved = MoveSelected(shown, {"G1", "g3"}, f::kConfirmed);
    EXPECT_EQ(moved, (std::vector<std::string>{"g1", "g3"}));
    EXPECT_EQ(local.Gbids(f::kUnconfirmed), (std::vector<std::string>{"g2"}));
    EXPECT_EQ(local.Gbids(f::kConfirmed), (std::vector<std::string>{"g1", "g3"}));
    EXPECT_EQ(local.Gbids(f::kUnconfirmed, schema::kAddFile), (std::vector<std::string>{"g2"}));
    // Both attachment records of g1 move with it.
    EXPECT_EQ(local.Gbids(f::kConfirmed, schema::kAddFile), (std::vector<std::string>{"g1", "g1"}));
    // The read mark left pending by Select is written with the moved record.
    EXPECT_TRUE(local.ReadCheck(f::kConfirmed, "g1"));
    EXPECT_FALSE(local.ReadCheck(f::kConfirmed, "g3"));
    TMemTable recipients;
    recipients.LoadFromFile(local.local + schema::kSendUser);
    EXPECT_EQ(recipients.RecordCount(), 2) << "recipient records are shared and stay";
    EXPECT_FALSE(shown.IsOpen()) << "the caller shows the folder again";
}

TEST_F(MoveTest, ReplacesACopyTheTargetAlreadyHolds)
{
    // The trash already holds an older g2 under another subject; after the move it holds one g2,
    // and it is the moved copy.
    local.Add(f::kTrash, {.gbid = "g2", .created = "2024/04/01 09:00:00", .subject = "古い"});
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    MoveSelected(shown, {"g2"}, f::kTrash);
    EXPECT_EQ(local.Gbids(f::kTrash), (std::vector<std::string>{"g2"}));
    shown.Show(f::kTrash);
    auto rows = shown.Rows({});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].subject, "件名");
}

TEST_F(MoveTest, NothingLeavesTheShownFolderWhenTheTargetCannotBeRead)
{
    // Deleting the target's header table makes the move throw, and the source must keep all three
    // circulars.
    std::filesystem::remove(local.HeaderPath(f::kConfirmed));
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    EXPECT_ANY_THROW(MoveSelected(shown, {"g1"}, f::kConfirmed));
    EXPECT_EQ(local.Gbids(f::kUnconfirmed).size(), 3u);
}

TEST_F(MoveTest, NothingLeavesTheShownFolderWhenTheTargetCannotBeWritten)
{
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    {
        FaultyFileOps faulty;
        faulty.FailWrite(1); // the first write is the target's
        ScopedFileOps scoped(faulty);
        // The throw must be an Error, and neither the source headers, its attachments nor the
        // target may change.
        EXPECT_THROW(MoveSelected(shown, {"g1", "g2"}, f::kTrash), Error); // the failure is reported
    }
    EXPECT_EQ(local.Gbids(f::kUnconfirmed).size(), 3u);
    EXPECT_EQ(local.Gbids(f::kUnconfirmed, schema::kAddFile).size(), 3u);
    EXPECT_TRUE(local.Gbids(f::kTrash).empty());
}

} // namespace
} // namespace rd
