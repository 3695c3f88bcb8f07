/*
 * Tests the circular table helpers on in-memory tables built from the schema and bound to paths
 * that are never written. CopyRecords is checked for the key it uses per table kind, for replacing
 * against appending, and for moving records out of the source. AllConfirmed is compared with its
 * one-pass index, built both from a filtered, master-linked table and from a saved file. Also
 * covered: UserBoxPath's refusals, and the rows built for group combos, group members and
 * recipient lists.
 */
#include "circular/CircularTables.h"
#include "circular/Groups.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace rd {
namespace {

// An open, empty table of a kind, bound to a file of that name (never written).
std::unique_ptr<TMemTable> Kind(const char* name, const std::string& boundName = {})
{
    // Fields come from the schema for `name`. The bound file name matters because CopyRecords
    // treats a target bound to another name as having no key, as the last KeysPerTargetKind case
    // shows.
    auto t = std::make_unique<TMemTable>(schema::FieldsOf(name));
    t->SetFileName("/nonexistent/" + (boundName.empty() ? std::string(name) : boundName));
    return t;
}

void Add(TMemTable& t, const std::vector<std::pair<const char*, Variant>>& values)
{
    // One posted record per call. Fields not listed stay null.
    t.Append();
    for (const auto& [f, v] : values)
        t.FieldByName(f).SetValue(v);
    t.Post();
}

TEST(CopyRecordsTest, HeaderWithKnownGbidReplacesEveryFieldIncludingReadCheck)
{
    auto source = Kind(schema::kHeader), target = Kind(schema::kHeader);
    // The gbids differ only in letter case, yet they match: one record remains, and it takes the
    // source's spelling.
    Add(*target, {{"gbid", "20240501090000ABC"}, {"Subject", "old"}, {"ReadCheck", true}, {"SendUserID", "x"}});
    Add(*source, {{"gbid", "20240501090000abc"}, {"Subject", "new"}, {"ReadCheck", false}});
    CopyRecords(*source, *target, {.currentOnly = true});
    ASSERT_EQ(target->RecordCount(), 1);
    target->First();
    EXPECT_EQ(target->FieldByName(field::kGbid).AsString(), "20240501090000abc");
    EXPECT_EQ(target->FieldByName(field::kSubject).AsString(), "new");
    EXPECT_FALSE(target->FieldByName(field::kReadCheck).AsBoolean());
    EXPECT_TRUE(target->FieldByName(field::kSendUserID).IsNull()); // a missing value stays missing
    // Without removeFromSource, the source keeps its record.
    EXPECT_EQ(source->RecordCount(), 1);
}

TEST(CopyRecordsTest, RecipientRecordOverwritesCommentAndCheckDateEvenWithEmptyValues)
{
    auto source = Kind(schema::kSendUser), target = Kind(schema::kSendUser);
    Add(*target,
        {{"gbid", "g"}, {"SendSeq", 2}, {"SendUserID", "b"}, {"Comment", "済"}, {"CheckDate", "2024/05/01 10:00:00"}});
    Add(*target, {{"gbid", "g"}, {"SendSeq", 1}, {"SendUserID", "a"}});
    // Matched on gbid and SendSeq, with gbid in any case. Comment and CheckDate, absent from the
    // source, overwrite the target's values with empty text.
    Add(*source, {{"gbid", "G"}, {"SendSeq", 2}, {"SendUserID", "b"}, {"KairanFlg", true}});
    CopyRecords(*source, *target, {});
    ASSERT_EQ(target->RecordCount(), 2);
    ASSERT_TRUE(target->Locate(field::kGbidSendSeq, {Variant("g"), Variant(2)}, true));
    EXPECT_EQ(target->FieldByName(field::kComment).AsString(), "");
    EXPECT_EQ(target->FieldByName(field::kCheckDate).AsString(), "");
    EXPECT_TRUE(target->FieldByName(field::kKairanFlg).AsBoolean());
}

TEST(CopyRecordsTest, KeysPerTargetKind)
{
    struct Case {
        const char* kind;
        const char* boundName;
        std::vector<std::pair<const char*, Variant>> existing, incoming;
        int expectedCount;
    };
    // The apostrophe case shows the path being matched as plain text.
    const std::vector<Case> cases = {
        // same gbid and path (with an apostrophe): replaced
        {schema::kAddFile,
         schema::kAddFile,
         {{"gbid", "g"}, {"FileName", "//s/d/it's.txt"}},
         {{"gbid", "G"}, {"FileName", "//s/d/it's.txt"}},
         1},
        // another path of the same circular: added
        {schema::kAddFile,
         schema::kAddFile,
         {{"gbid", "g"}, {"FileName", "//s/d/a.txt"}},
         {{"gbid", "g"}, {"FileName", "//s/d/b.txt"}},
         2},
        // Bcc by gbid and user ID, ignoring case
        {schema::kSendUserBcc,
         schema::kSendUserBcc,
         {{"gbid", "g"}, {"SendUserID", "X"}},
         {{"gbid", "g"}, {"SendUserID", "x"}},
         1},
        // a target bound to a file of another name gets every record as new
        {schema::kHeader, "copy_of_header.gbd", {{"gbid", "g"}}, {{"gbid", "g"}}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " -> " + c.boundName);
        auto source = Kind(c.kind), target = Kind(c.kind, c.boundName);
        Add(*target, c.existing);
        Add(*source, c.incoming);
        CopyRecords(*source, *target, {});
        EXPECT_EQ(target->RecordCount(), c.expectedCount);
    }
}

TEST(CopyRecordsTest, CurrentOnlyWithRemoveMovesExactlyOneRecord)
{
    auto source = Kind(schema::kHeader), target = Kind(schema::kHeader);
    for (const char* g : {"g1", "g2", "g3"})
        Add(*source, {{"gbid", g}});
    // Locate makes g2 current. currentOnly copies just that record, and removeFromSource deletes
    // it from the source.
    ASSERT_TRUE(source->Locate(field::kGbid, {Variant("g2")}, false));
    CopyRecords(*source, *target, {.removeFromSource = true, .currentOnly = true});
    EXPECT_EQ(target->RecordCount(), 1);
    target->First();
    EXPECT_EQ(target->FieldByName(field::kGbid).AsString(), "g2");
    EXPECT_EQ(source->RecordCount(), 2);
    EXPECT_FALSE(source->Locate(field::kGbid, {Variant("g2")}, false));
}

TEST(CopyRecordsTest, RemoveAllTakesOnlyWhatTheFilterShows)
{
    auto source = Kind(schema::kAddFile), target = Kind(schema::kAddFile);
    Add(*source, {{"gbid", "g1"}, {"FileName", "//s/a"}});
    Add(*source, {{"gbid", "g2"}, {"FileName", "//s/b"}});
    Add(*source, {{"gbid", "g1"}, {"FileName", "//s/c"}});
    // The filter shows g1's two records. Both move, and g2's stays in the source.
    source->SetFilter("gbid='g1'");
    source->SetFiltered(true);
    CopyRecords(*source, *target, {.removeFromSource = true});
    // The filter is cleared before counting, so RecordCount sees every remaining record.
    ClearFilter(*source);
    EXPECT_EQ(target->RecordCount(), 2);
    ASSERT_EQ(source->RecordCount(), 1);
    source->First();
    EXPECT_EQ(source->FieldByName(field::kGbid).AsString(), "g2");
}

TEST(AllConfirmedTest, EmptyOrMissingCheckDateCountsAsUnconfirmed)
{
    auto recipients = Kind(schema::kSendUser);
    // A table with no recipient records counts as all confirmed.
    EXPECT_TRUE(AllConfirmed(*recipients)); // no recipient records
    // AllConfirmed leaves a filter on, so it is cleared before each Add.
    ClearFilter(*recipients);
    Add(*recipients, {{"gbid", "g"}, {"SendSeq", 1}, {"CheckDate", "2024/05/01 10:00:00"}});
    EXPECT_TRUE(AllConfirmed(*recipients));
    ClearFilter(*recipients);
    Add(*recipients, {{"gbid", "g"}, {"SendSeq", 2}, {"CheckDate", ""}});
    EXPECT_FALSE(AllConfirmed(*recipients));
    EXPECT_TRUE(recipients->Filtered()); // left for the caller to clear
    ClearFilter(*recipients);
    EXPECT_EQ(recipients->RecordCount(), 2);
}

// The one-pass index gives AllConfirmed's answer for every circular, whatever the view of the
// recipient table: a master link, a filter, deleted records, no records, case differences.
TEST(AllConfirmedTest, IndexAgreesWithTheCheckPerCircular)
{
    auto header = Kind(schema::kHeader);
    auto recipients = Kind(schema::kSendUser);
    // Seven circulars, each standing for one case in the comment above.
    for (const char* g : {"all", "one-open", "none", "empty-text", "deleted-open", "Case", "case"})
        Add(*header, {{"gbid", g}});
    Add(*recipients, {{"gbid", "all"}, {"SendSeq", 1}, {"CheckDate", "2024/05/01 10:00:00"}});
    Add(*recipients, {{"gbid", "all"}, {"SendSeq", 2}, {"CheckDate", "2024/05/02 10:00:00"}});
    Add(*recipients, {{"gbid", "one-open"}, {"SendSeq", 1}, {"CheckDate", "2024/05/01 10:00:00"}});
    Add(*recipients, {{"gbid", "one-open"}, {"SendSeq", 2}});
    Add(*recipients, {{"gbid", "empty-text"}, {"SendSeq", 1}, {"CheckDate", ""}});
    Add(*recipients, {{"gbid", "deleted-open"}, {"SendSeq", 1}, {"CheckDate", "2024/05/01 10:00:00"}});
    Add(*recipients, {{"gbid", "deleted-open"}, {"SendSeq", 2}});
    // Delete removes the current record, the just-added SendSeq 2 without a check date, so
    // "deleted-open" ends up all confirmed.
    recipients->Delete(); // the open one
    Add(*recipients, {{"gbid", "Case"}, {"SendSeq", 1}});
    Add(*recipients, {{"gbid", "case"}, {"SendSeq", 1}, {"CheckDate", "2024/05/01 10:00:00"}});
    recipients->SetFilter("SendSeq=1"); // a view the index must not depend on

    // The index is built while the filter is on. The filter is then cleared and the table linked
    // to the header, so the per-header AllConfirmed sees that circular's recipients.
    const AllConfirmedIndex index(*recipients);
    recipients->SetFilter("");
    recipients->SetIndexFieldNames(field::kGbidSendSeq);
    recipients->SetMasterSource(header.get());
    recipients->SetMasterFields(field::kGbid);
    for (header->First(); !header->Eof(); header->Next()) {
        const std::string gbid = header->FieldByName(field::kGbid).AsString();
        SCOPED_TRACE(gbid);
        // The linked-view result is the reference. Its filter is cleared afterwards because
        // AllConfirmed leaves one on.
        const bool expected = AllConfirmed(*recipients);
        ClearFilter(*recipients);
        EXPECT_EQ(index.AllConfirmed(gbid), expected);
    }
    recipients->SetMasterSource(nullptr);
    EXPECT_TRUE(index.AllConfirmed("all"));
    EXPECT_FALSE(index.AllConfirmed("one-open"));
    EXPECT_TRUE(index.AllConfirmed("deleted-open"));
    // The index keys gbids exactly: "Case" has an open recipient, while "case" is confirmed.
    EXPECT_FALSE(index.AllConfirmed("Case"));
    EXPECT_TRUE(index.AllConfirmed("case"));

    // The same from the saved table file, read without building a table.
    std::string folder = (std::filesystem::temp_directory_path() / "rdconfirmed.XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the string's own buffer is passed.
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string path = folder + "/" + schema::kSendUser;
    recipients->SaveToFile(path);
    const AllConfirmedIndex fromFile = AllConfirmedIndex::OfFile(path);
    for (const char* g : {"all", "one-open", "none", "empty-text", "deleted-open", "Case", "case"})
        EXPECT_EQ(fromFile.AllConfirmed(g), index.AllConfirmed(g)) << g;
    std::filesystem::remove_all(folder);
    // After the folder is removed, OfFile passes on the load's Error.
    EXPECT_THROW(AllConfirmedIndex::OfFile(path), Error); // gone: the load's error
}

TEST(UserBoxPathTest, RefusesIDsThatNameAnotherPlace)
{
    TDataFolders folders("/tmp/rd-none/");
    folders.SetServerDataPath("/srv/data");
    // A valid ID gives the server data path, the circular folder, the ID, and a trailing "/".
    EXPECT_EQ(UserBoxPath(folders, "abc"), "/srv/data/回覧板/abc/");
    // Each of these throws: the empty ID, the dot names, either separator, and the characters
    // listed.
    for (const char* bad :
         {"", ".", "..", "a/b", "a\\b", "a:b", "a,b", "a;b", "a*", "a?", "a\"b", "a<b", "a>b", "a|b"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(UserBoxPath(folders, bad), Error);
    }
}

TEST(GroupsTest, RowsOfGroupsMembersAndRecipients)
{
    auto groups = Kind(schema::kSendGroup);
    EXPECT_TRUE(FillGroupCombo(*groups).empty());
    // NextGroupID is 0 on an empty table. With IDs 0 and 3 it returns 4, one past the largest.
    // Duplicate names are both listed.
    EXPECT_EQ(NextGroupID(*groups), 0);
    Add(*groups, {{"GroupID", 0}, {"GroupName", "営業"}});
    Add(*groups, {{"GroupID", 3}, {"GroupName", "営業"}});
    EXPECT_EQ(FillGroupCombo(*groups), (std::vector<std::string>{"営業", "営業"}));
    EXPECT_EQ(NextGroupID(*groups), 4);

    auto members = Kind(schema::kSendGroupUser);
    Add(*members, {{"GroupID", 0}, {"UserID", "a"}, {"UserName", "甲"}});
    Add(*members, {{"GroupID", 3}, {"UserID", "b"}, {"UserName", "乙"}});
    // Linked to the groups table. Last() makes group 3 current, so only its member is listed.
    members->SetIndexFieldNames(field::kGroupID);
    members->SetMasterSource(groups.get());
    members->SetMasterFields(field::kGroupID);
    groups->Last();
    EXPECT_EQ(FillGroupMembers(*members), (std::vector<std::string>{"乙"}));
    members->SetMasterSource(nullptr);

    auto recipients = Kind(schema::kSendUser);
    Add(*recipients, {{"gbid", "g"},
                      {"SendSeq", 1},
                      {"SendUserName", "甲"},
                      {"Comment", "了解"},
                      {"CheckDate", "2024/05/01 10:00:00"},
                      {"KairanFlg", true}});
    Add(*recipients, {{"gbid", "g"}, {"SendSeq", 2}, {"SendUserName", "乙"}});
    // The recipient with a check date, comment and KairanFlg gets image 0 and delivered; the other
    // gets image -1. position follows SendSeq.
    auto rows = FillRecipientList(*recipients, true);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].image, 0);
    EXPECT_EQ(rows[0].position, 1);
    EXPECT_EQ(rows[0].comment, "了解");
    EXPECT_TRUE(rows[0].delivered);
    EXPECT_EQ(rows[1].image, -1);
    EXPECT_EQ(rows[1].position, 2);
    EXPECT_FALSE(rows[1].delivered);
    // A false second argument gives no rows, and so does a default-built table.
    EXPECT_TRUE(FillRecipientList(*recipients, false).empty());
    TMemTable closed;
    EXPECT_TRUE(FillRecipientList(closed, true).empty());

    // true and false map to the two circular kind names.
    EXPECT_EQ(KindText(true), "順次回覧板");
    EXPECT_EQ(KindText(false), "一斉回覧板");
}

} // namespace
} // namespace rd
