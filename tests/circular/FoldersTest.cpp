// The frame's rules: drops between folders, the header list's icons, bold marks and counts, the
// selection kept across a refresh, the detail view and the command state.
#include "FoldersTestFixture.h"

#include "circular/Folders.h"
#include "store/FileOps.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <set>

namespace rd {
namespace {

using testing_folders::Circular;
using testing_folders::LocalFolders;
namespace f = folder;

// Walks every ordered pair of tree nodes, with the empty name standing for the root, and compares
// AcceptsDrop with the rule built below; a false first argument means the drag did not start in
// the header list, and then nothing is accepted.
TEST(FolderRulesTest, DropsOnlyBetweenThePairsAndToOrFromTheTrash)
{
    const std::set<std::pair<std::string, std::string>> pairs = {
        {f::kCirculating, f::kCirculated}, {f::kUnconfirmed, f::kConfirmed}, {f::kOutbox, f::kSent}};
    std::vector<std::string> nodes = {""}; // the root
    for (const auto& info : CircularFolders())
        nodes.push_back(info.name);
    for (const auto& shown : nodes) {
        for (const auto& target : nodes) {
            // Neither end may be the root and the ends must differ; then the trash accepts from
            // and gives to any folder, and otherwise only the three pairs pass, in either
            // direction, so circulating to circulated and back pass while unconfirmed to
            // circulating does not.
            bool expected = !shown.empty() && !target.empty() && shown != target &&
                            (shown == f::kTrash || target == f::kTrash || pairs.count({shown, target}) ||
                             pairs.count({target, shown}));
            EXPECT_EQ(AcceptsDrop(true, shown, target), expected) << shown << " -> " << target;
            EXPECT_FALSE(AcceptsDrop(false, shown, target)) << "not from the header list";
        }
    }
    EXPECT_FALSE(AcceptsDrop(true, f::kUnconfirmed, f::kCirculating));
    EXPECT_FALSE(AcceptsDrop(true, f::kOutbox, f::kCirculating));
    EXPECT_TRUE(AcceptsDrop(true, f::kTrash, f::kOutbox));
}

TEST(FolderRulesTest, TreeFoldersImagesAndCounters)
{
    const auto& all = CircularFolders();
    std::vector<std::string> names;
    for (const auto& info : all)
        names.push_back(info.name);
    // The folder list holds exactly these seven names in this fixed order; the drop loop above and
    // the test fixture both walk it.
    EXPECT_EQ(names, (std::vector<std::string>{"未確認", "確認済", "回覧中", "回覧済", "送信", "送信済", "ごみ箱"}));
    // Only three folders carry a count, and the root's empty name is never counted.
    EXPECT_TRUE(IsCountedFolder("未確認"));
    EXPECT_TRUE(IsCountedFolder("回覧中"));
    EXPECT_TRUE(IsCountedFolder("送信"));
    EXPECT_FALSE(IsCountedFolder("確認済"));
    EXPECT_FALSE(IsCountedFolder(""));
    // The trash shows the same image selected or not, while the sent folder has its own selected
    // image.
    EXPECT_EQ(FindCircularFolder("ごみ箱")->image, 7);
    EXPECT_EQ(FindCircularFolder("ごみ箱")->selectedImage, 7);
    EXPECT_EQ(FindCircularFolder("送信済")->selectedImage, 6);
    // A zero count gives no text at all rather than "(0)", and the root gives an empty status line
    // whatever the count.
    EXPECT_EQ(FolderCountText(0), "");
    EXPECT_EQ(FolderCountText(12), "(12)");
    EXPECT_EQ(FolderStatusText("回覧中", 3), "[回覧中] - 3件");
    EXPECT_EQ(FolderStatusText("", 3), "");
    // Circulated and sent open the recipients page; the other folders tested open the content
    // page.
    EXPECT_EQ(DetailPageFor("送信済"), DetailPage::Recipients);
    EXPECT_EQ(DetailPageFor("回覧済"), DetailPage::Recipients);
    EXPECT_EQ(DetailPageFor("未確認"), DetailPage::Content);
    EXPECT_EQ(DetailPageFor("ごみ箱"), DetailPage::Content);
    // The caption is the last path part, and with a trailing slash it is the name of the directory
    // before that slash.
    EXPECT_EQ(AttachmentCaption("//srv/share/dir/報告.pdf"), "報告.pdf");
    EXPECT_EQ(AttachmentCaption("//srv/share/dir/"), "dir");
}

// Read from the cases: -1 is no icon; waiting with attachments gives 0, all confirmed gives 1
// without attachments and 2 with them; in circulating, stalled gives 3 (confirmed, no attachments)
// or 4 (attachments, unconfirmed) while an unstalled one gets -1 even if confirmed; in circulated,
// stalled alone earns nothing.
TEST(FolderRulesTest, HeaderImageIndex)
{
    struct Case {
        const char* folder;
        bool files, stalled, confirmed;
        int image;
    };
    const Case cases[] = {
        {"未確認", false, false, false, -1}, {"未確認", true, false, false, 0},  {"確認済", false, false, true, 1},
        {"送信済", true, false, true, 2},    {"回覧中", false, true, true, 3},   {"回覧中", true, true, false, 4},
        {"回覧中", false, false, true, -1},  {"回覧済", false, true, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            HeaderImageIndex(c.folder, {.hasAttachments = c.files, .stalled = c.stalled, .allConfirmed = c.confirmed}),
            c.image)
            << c.folder << c.files << c.stalled << c.confirmed;
}

class ShownFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Now is pinned to one instant so the stall judgments below give the same answer on every
        // run.
        Clock::SetNowSource([] { return LocalDateTime{2024, 5, 10, 12, 0, 0}; });
        user.loginID = "me";
        user.stopTime = 120;
    }
    // Clears the pinned time so it does not carry into later tests.
    void TearDown() override { Clock::SetNowSource({}); }

    LocalFolders local;
    FolderUser user;
};

// Records are added out of date order; rows must come back sorted by creation date, newest first:
// 05/03, 05/02, 05/01.
TEST_F(ShownFolderTest, FillsNewestFirstWithIconsAndBoldUnread)
{
    local.Add(f::kUnconfirmed, {.gbid = "20240501090000a",
                                .created = "2024/05/01 09:00:00",
                                .files = {"//srv/s/a.txt"},
                                .recipients = {{"me", ""}}});
    local.Add(f::kUnconfirmed, {.gbid = "20240503090000a",
                                .created = "2024/05/03 09:00:00",
                                .read = true,
                                .recipients = {{"me", "2024/05/03 10:00:00"}}});
    local.Add(f::kUnconfirmed, {.gbid = "20240502090000a", .created = "2024/05/02 09:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    auto rows = shown.Rows(user);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].gbid, "20240503090000a");
    EXPECT_EQ(rows[1].gbid, "20240502090000a");
    EXPECT_EQ(rows[2].gbid, "20240501090000a");
    EXPECT_EQ(rows[0].image, 1) << "all confirmed";
    EXPECT_EQ(rows[1].image, 1) << "no recipient records counts as all confirmed";
    EXPECT_EQ(rows[2].image, 0) << "attachments, not confirmed";
    // Bold marks the unread rows: only the record added with read set is plain.
    EXPECT_FALSE(rows[0].bold);
    EXPECT_TRUE(rows[1].bold);
    EXPECT_TRUE(rows[2].bold);
    // Subject and author are the fixture's defaults.
    EXPECT_EQ(rows[2].subject, "件名");
    EXPECT_EQ(rows[2].author, "作成者");
    EXPECT_EQ(rows[2].createDate, "2024/05/01 09:00:00");
}

TEST_F(ShownFolderTest, StalledIconOnlyInCirculatingAndNeverBoldElsewhere)
{
    // With now at 12:00 on 05/10 and stopTime 120, this nine-day-old sequential circular with both
    // recipients waiting is expected to stall, and the one created at 11:30 that day is not.
    const Circular old{.gbid = "20240501090000a",
                       .created = "2024/05/01 09:00:00",
                       .sequential = true,
                       .files = {"//srv/s/a.txt"},
                       .recipients = {{"b", ""}, {"c", ""}}};
    const Circular fresh{.gbid = "20240510113000a", .created = "2024/05/10 11:30:00", .recipients = {{"b", ""}}};
    for (const char* folderName : {f::kCirculating, f::kCirculated}) {
        local.Add(folderName, old);
        local.Add(folderName, fresh);
    }
    TShownFolder shown(local.local);
    shown.Show(f::kCirculating);
    auto rows = shown.Rows(user);
    ASSERT_EQ(rows.size(), 2u);
    // The newer circular sorts first; it is not stalled, has no attachments and is not all
    // confirmed, so it gets no icon.
    EXPECT_EQ(rows[0].image, -1);
    EXPECT_EQ(rows[1].image, 4) << "stalled with attachments";
    // Neither folder ever shows bold, though every record was added unread.
    EXPECT_FALSE(rows[0].bold || rows[1].bold);
    shown.Show(f::kCirculated);
    rows = shown.Rows(user);
    // In circulated the same stalled circular falls back to the plain attachment icon.
    EXPECT_EQ(rows[1].image, 0) << "stalled marks only in 回覧中";
    EXPECT_FALSE(rows[0].bold || rows[1].bold);
}

TEST_F(ShownFolderTest, SelectingMarksReadAndTheMarkIsSavedAtTheNextReload)
{
    local.Add(f::kUnconfirmed, {.gbid = "20240501090000a", .created = "2024/05/01 09:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    // Select finds the gbid ignoring case and returns the detail; in the unconfirmed folder it
    // also marks the circular read.
    ASSERT_TRUE(shown.Select("20240501090000A").has_value()) << "lookup ignores case";
    EXPECT_FALSE(shown.Rows(user)[0].bold) << "the bold goes at once";
    // The mark is held in memory, and the header file still says unread until another Show.
    EXPECT_FALSE(local.ReadCheck(f::kUnconfirmed, "20240501090000a")) << "pending until reload";
    // Meanwhile a receive files another circular into the same folder: the mark must not
    // overwrite it.
    local.Add(f::kUnconfirmed, {.gbid = "20240509090000b", .created = "2024/05/09 09:00:00"});
    // Showing another folder writes the pending mark; the record added after the list was loaded
    // must still be in the file afterwards.
    shown.Show(f::kConfirmed);
    EXPECT_TRUE(local.ReadCheck(f::kUnconfirmed, "20240501090000a"));
    EXPECT_EQ(local.Gbids(f::kUnconfirmed).size(), 2u);
    shown.Show(f::kUnconfirmed);
    auto rows = shown.Rows(user);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].bold) << "the new one is unread";
    EXPECT_FALSE(rows[1].bold) << "the mark survives a reload";
}

// Destroying the shown folder at the end of the block writes the mark that Select left pending.
TEST_F(ShownFolderTest, MarksAreWrittenWhenTheProgramEnds)
{
    local.Add(f::kConfirmed, {.gbid = "g1", .created = "2024/05/01 09:00:00"});
    {
        TShownFolder shown(local.local);
        shown.Show(f::kConfirmed);
        shown.Select("g1");
    }
    EXPECT_TRUE(local.ReadCheck(f::kConfirmed, "g1"));
}

// One failing write makes Show throw, yet the new folder is shown anyway and the mark stays
// pending; the next Show, even of the folder already shown, retries it.
TEST_F(ShownFolderTest, MarksThatCannotBeWrittenWaitAndDoNotBlockOtherFolders)
{
    local.Add(f::kUnconfirmed, {.gbid = "g1", .created = "2024/05/01 09:00:00"});
    local.Add(f::kConfirmed, {.gbid = "g2", .created = "2024/05/01 09:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kUnconfirmed);
    shown.Select("g1");
    {
        FaultyFileOps faulty;
        // Only the first file write fails, which here is the pending mark's.
        faulty.FailWrite(1);
        ScopedFileOps scoped(faulty);
        EXPECT_ANY_THROW(shown.Show(f::kConfirmed));
    }
    EXPECT_EQ(shown.Folder(), f::kConfirmed) << "the other folder is shown all the same";
    EXPECT_EQ(shown.Rows(user).size(), 1u);
    EXPECT_TRUE(shown.HasPendingMarks());
    EXPECT_FALSE(local.ReadCheck(f::kUnconfirmed, "g1"));
    shown.Show(f::kConfirmed);
    EXPECT_FALSE(shown.HasPendingMarks());
    EXPECT_TRUE(local.ReadCheck(f::kUnconfirmed, "g1"));
}

// Only the read folders take marks: selecting in circulating still returns the detail but leaves
// nothing pending, and an unknown gbid returns nothing.
TEST_F(ShownFolderTest, SelectingOutsideTheReadFoldersMarksNothing)
{
    local.Add(f::kCirculating, {.gbid = "g1", .created = "2024/05/10 11:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kCirculating);
    ASSERT_TRUE(shown.Select("g1"));
    EXPECT_FALSE(shown.HasPendingMarks());
    EXPECT_FALSE(shown.Select("nope").has_value());
}

// IndexOf finds a row by exact gbid, so a caller can reselect after a refresh: g1, the oldest, is
// row 1 of two and becomes row 2 once g3 is added; a case difference or an empty gbid gives -1.
TEST_F(ShownFolderTest, SelectionKeptAcrossRefreshWhileTheCircularStays)
{
    local.Add(f::kOutbox, {.gbid = "g1", .created = "2024/05/01 09:00:00"});
    local.Add(f::kOutbox, {.gbid = "g2", .created = "2024/05/02 09:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kOutbox);
    EXPECT_EQ(TShownFolder::IndexOf(shown.Rows(user), "g1"), 1);
    local.Add(f::kOutbox, {.gbid = "g3", .created = "2024/05/03 09:00:00"});
    shown.Show(f::kOutbox);
    auto rows = shown.Rows(user);
    EXPECT_EQ(TShownFolder::IndexOf(rows, "g1"), 2);
    EXPECT_EQ(TShownFolder::IndexOf(rows, "G1"), -1) << "exact comparison";
    EXPECT_EQ(TShownFolder::IndexOf(rows, ""), -1);
}

TEST_F(ShownFolderTest, RootEmptiesTheList)
{
    local.Add(f::kOutbox, {.gbid = "g1", .created = "2024/05/01 09:00:00"});
    TShownFolder shown(local.local);
    shown.Show(f::kOutbox);
    // The empty name shows the root, which closes the list: no rows and no selection.
    shown.Show("");
    EXPECT_FALSE(shown.IsOpen());
    EXPECT_TRUE(shown.Rows(user).empty());
    EXPECT_FALSE(shown.Select("g1").has_value());
}

TEST_F(ShownFolderTest, CountsIncludeReadCirculars)
{
    local.Add(f::kUnconfirmed, {.gbid = "g1", .created = "2024/05/01 09:00:00", .read = true});
    local.Add(f::kUnconfirmed, {.gbid = "g2", .created = "2024/05/01 09:00:01"});
    TShownFolder shown(local.local);
    // The count covers read and unread circulars alike, and an empty folder counts 0.
    EXPECT_EQ(shown.CountFolder(f::kUnconfirmed), 2);
    EXPECT_EQ(shown.CountFolder(f::kTrash), 0);
}

// Remark, forwarder name and send date are the fixture's values, which it fills only for
// sequential circulars.
TEST_F(ShownFolderTest, DetailShowsHeaderAttachmentsAndRecipientsInRouteOrder)
{
    local.Add(f::kCirculating, {.gbid = "g1",
                                .created = "2024/05/01 09:00:00",
                                .subject = "会議",
                                .sequential = true,
                                .files = {"//srv/s/a.txt", "//srv/s/b.txt"},
                                .recipients = {{"b", "2024/05/02 10:00:00"}, {"c", ""}}});
    TShownFolder shown(local.local);
    shown.Show(f::kCirculating);
    auto d = shown.Select("g1");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->subject, "会議");
    EXPECT_EQ(d->remark, "本文\r\n二行目");
    EXPECT_TRUE(d->sequential);
    EXPECT_EQ(d->sendUserName, "転送者");
    EXPECT_EQ(d->sendDate, "2024/05/01 08:00:00");
    EXPECT_EQ(d->attachments, (std::vector<std::string>{"//srv/s/a.txt", "//srv/s/b.txt"}));
    ASSERT_EQ(d->recipients.size(), 2u);
    // Positions follow the route from 1; a confirmed recipient has image 0 and a waiting one -1
    // with an empty check date; the fixture flags only the first entry of a sequential route, and
    // only that one is expected delivered.
    EXPECT_EQ(d->recipients[0].position, 1);
    EXPECT_EQ(d->recipients[0].image, 0);
    EXPECT_EQ(d->recipients[0].comment, "確認しました。");
    EXPECT_TRUE(d->recipients[0].delivered);
    EXPECT_EQ(d->recipients[1].position, 2);
    EXPECT_EQ(d->recipients[1].image, -1);
    EXPECT_EQ(d->recipients[1].checkDate, "");
    EXPECT_FALSE(d->recipients[1].delivered);
}

// In confirmed, a broadcast naming the user's ID exactly among its recipients sets the first two
// flags, while a case-different ID or a sequential circular sets only the first; in circulating, a
// sequential circular sets only the fourth when its author ID matches the login ID even in another
// case, or for an admin; outbox and sent set the third with no selection.
TEST_F(ShownFolderTest, CommandState)
{
    local.Add(
        f::kConfirmed,
        {.gbid = "bc", .created = "2024/05/01 09:00:00", .recipients = {{"x", ""}, {"me", "2024/05/02 09:00:00"}}});
    local.Add(f::kConfirmed,
              {.gbid = "bcMe", .created = "2024/05/01 09:00:01", .recipients = {{"ME", "2024/05/02 09:00:00"}}});
    local.Add(f::kConfirmed, {.gbid = "seq",
                              .created = "2024/05/01 09:00:02",
                              .sequential = true,
                              .recipients = {{"me", "2024/05/02 09:00:00"}}});
    local.Add(f::kCirculating, {.gbid = "mine",
                                .created = "2024/05/01 09:00:03",
                                .authorID = "Me",
                                .sequential = true,
                                .recipients = {{"x", ""}}});
    local.Add(f::kCirculating,
              {.gbid = "theirs", .created = "2024/05/01 09:00:04", .sequential = true, .recipients = {{"x", ""}}});
    local.Add(f::kCirculating,
              {.gbid = "bcast", .created = "2024/05/01 09:00:05", .authorID = "me", .recipients = {{"x", ""}}});
    TShownFolder shown(local.local);
    shown.Show(f::kConfirmed);
    EXPECT_EQ(shown.Commands("", user), CommandState{});
    EXPECT_EQ(shown.Commands("bc", user), (CommandState{true, true, false, false}));
    EXPECT_EQ(shown.Commands("bcMe", user), (CommandState{true, false, false, false})) << "exact ID";
    EXPECT_EQ(shown.Commands("seq", user), (CommandState{true, false, false, false}));
    shown.Show(f::kCirculating);
    EXPECT_EQ(shown.Commands("mine", user), (CommandState{false, false, false, true}));
    EXPECT_EQ(shown.Commands("theirs", user), CommandState{});
    EXPECT_EQ(shown.Commands("bcast", user), CommandState{});
    FolderUser admin = user;
    admin.hasAdminRights = true;
    EXPECT_EQ(shown.Commands("theirs", admin), (CommandState{false, false, false, true}));
    for (const char* out : {f::kOutbox, f::kSent}) {
        shown.Show(out);
        EXPECT_EQ(shown.Commands("", user), (CommandState{false, false, true, false})) << out;
    }
}

} // namespace
} // namespace rd
