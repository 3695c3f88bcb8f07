// The circular group edits of the user settings dialog and the command-line client: new IDs,
// names as typed or trimmed, members through the picker, deletion, and nothing written before
// Save.
#include "settings/GroupEditor.h"

#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Interaction.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Each test starts from empty group and group-member tables in a scratch folder and an editor
// already loaded from them, so group IDs begin at 0.
class GroupEditorTest : public ::testing::Test {
protected:
    GroupEditorTest()
    {
        // An empty table with each schema's fields is written first, so that Load reads two
        // existing tables with no rows.
        for (const char* name : {schema::kSendGroup, schema::kSendGroupUser})
            TMemTable(schema::FieldsOf(name)).SaveToFile(dir / name);
        editor.Load();
    }

    // The returned picker never asks anyone: it answers with `chosen`, and when `shown` is given
    // it records the preselection the editor opened it with, so a test can check which members
    // were offered.
    MemberPicker Picks(std::vector<RecipientEntry> chosen, std::vector<RecipientEntry>* shown = nullptr)
    {
        return [chosen,
                shown](const std::vector<RecipientEntry>& preselected) -> std::optional<std::vector<RecipientEntry>> {
            if (shown)
                *shown = preselected;
            return chosen;
        };
    }
    // Returning nullopt is how a picker reports cancellation, which Add and EditMembers must treat
    // as no change.
    static std::optional<std::vector<RecipientEntry>> Cancelled(const std::vector<RecipientEntry>&)
    {
        return std::nullopt;
    }

    // Reads the group table from disk without the editor, so a test sees only what Save has
    // written; rows come back in table order as (ID, name).
    std::vector<std::pair<long long, std::string>> StoredGroups()
    {
        TMemTable t;
        TFileDataSet(t).LoadPlain(dir / schema::kSendGroup);
        std::vector<std::pair<long long, std::string>> rows;
        for (t.First(); !t.Eof(); t.Next())
            rows.emplace_back(t.FieldByName(field::kGroupID).AsInteger(), t.FieldByName(field::kGroupName).AsString());
        return rows;
    }

    test::ScratchFolder dir;
    TGroupEditor editor{dir / schema::kSendGroup, dir / schema::kSendGroupUser};
    ScriptedInteraction face;
    // Fixed recipients reused both as picker results and as the expected member lists.
    const RecipientEntry a{"a", "甲"}, b{"b", "乙"}, c{"c", "丙"};
};

TEST_F(GroupEditorTest, NewGroupsTakeTheNextIDAndTheNameAsTyped)
{
    // On an empty table, Add's result here equals both the new position and the new ID, starting
    // at 0; the name keeps its surrounding spaces, unlike Rename.
    EXPECT_EQ(editor.Add(" 営業 ", Picks({a, b})), 0);
    EXPECT_EQ(editor.Add("総務", Picks({c})), 1);
    EXPECT_EQ(editor.Add("営業", Picks({})), 2); // names need not be unique
    EXPECT_EQ(editor.Names(), (std::vector<std::string>{" 営業 ", "総務", "営業"}));
    EXPECT_EQ(editor.GroupID(0), 0);
    EXPECT_EQ(editor.GroupID(2), 2);
    EXPECT_EQ(editor.Members(0), (std::vector<RecipientEntry>{a, b}));
    EXPECT_EQ(editor.Members(1), (std::vector<RecipientEntry>{c}));
    // Find compares whole names, so " 営業 " at index 0 does not match and only index 2 does.
    EXPECT_EQ(editor.Find("営業"), (std::vector<int>{2}));

    // A blank name or a cancelled picker adds nothing.
    EXPECT_EQ(editor.Add(" 　", Picks({a})), std::nullopt);
    EXPECT_EQ(editor.Add("企画", Cancelled), std::nullopt);
    EXPECT_EQ(editor.Count(), 3);
}

TEST_F(GroupEditorTest, MembersAreReplacedInThePickersOrder)
{
    editor.Add("営業", Picks({a, b}));
    editor.Add("総務", Picks({c}));
    std::vector<RecipientEntry> shown;
    // The picker is opened with the current members preselected, and its answer replaces them in
    // its own order; group 1 keeps its members.
    EXPECT_TRUE(editor.EditMembers(0, Picks({c, a}, &shown)));
    EXPECT_EQ(shown, (std::vector<RecipientEntry>{a, b}));
    EXPECT_EQ(editor.Members(0), (std::vector<RecipientEntry>{c, a}));
    EXPECT_EQ(editor.Members(1), (std::vector<RecipientEntry>{c}));
    // A cancelled picker gives false and leaves the members set just before.
    EXPECT_FALSE(editor.EditMembers(0, Cancelled));
    EXPECT_EQ(editor.Members(0), (std::vector<RecipientEntry>{c, a}));
}

TEST_F(GroupEditorTest, RenameTrimsAndRefusesBlank)
{
    editor.Add("営業", Picks({a}));
    // Rename trims both ASCII and full-width spaces, which Add does not.
    EXPECT_TRUE(editor.Rename(0, "  営業一課　"));
    EXPECT_EQ(editor.Names(), (std::vector<std::string>{"営業一課"}));
    // A name that trims to nothing is refused and the old name stays.
    EXPECT_FALSE(editor.Rename(0, "   "));
    EXPECT_EQ(editor.Names(), (std::vector<std::string>{"営業一課"}));
}

TEST_F(GroupEditorTest, DeleteAsksRemovesMembersAndSelectsANeighbour)
{
    editor.Add("一", Picks({a}));
    editor.Add("二", Picks({b}));
    editor.Add("三", Picks({c}));
    // Answering No makes Delete return nullopt and remove nothing; exactly one Yes/No question is
    // shown.
    face.QueueAnswer(Answer::No);
    EXPECT_EQ(editor.Delete(1, face), std::nullopt);
    EXPECT_EQ(editor.Count(), 3);
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].text, "選択しているグループを削除します。よろしいですか？");
    EXPECT_EQ(face.shown[0].buttons, Buttons::YesNo);

    // With no further answer queued the deletions go through; Delete returns the index to select
    // next: the same index when an entry follows, the one before when the last entry went, and -1
    // when none remain.
    EXPECT_EQ(editor.Delete(1, face), 1); // the entry at the former index
    EXPECT_EQ(editor.Names(), (std::vector<std::string>{"一", "三"}));
    EXPECT_EQ(editor.Delete(1, face), 0); // the last entry
    EXPECT_EQ(editor.Delete(0, face), -1);
    EXPECT_EQ(editor.Count(), 0);
}

TEST_F(GroupEditorTest, DeletingTheHighestIDReusesItWithoutItsOldMembers)
{
    editor.Add("一", Picks({a}));
    editor.Add("二", Picks({b}));
    editor.Delete(1, face);
    // After the highest ID (1) is deleted the next group gets 1 again, and only the newly picked
    // member is stored under it.
    EXPECT_EQ(editor.Add("新", Picks({c})), 1);
    EXPECT_EQ(editor.GroupID(1), 1);
    EXPECT_EQ(editor.Members(1), (std::vector<RecipientEntry>{c}));
}

TEST_F(GroupEditorTest, NothingIsWrittenBeforeSaveAndDiscardDropsEverything)
{
    editor.Add("一", Picks({a}));
    // Group 0 is saved; the later add and rename live in memory until the next Save, so the file
    // still holds only {0, "一"}.
    editor.Save();
    editor.Add("二", Picks({b}));
    editor.Rename(0, "壱");
    EXPECT_EQ(StoredGroups(), (std::vector<std::pair<long long, std::string>>{{0, "一"}}));
    // Discard returns to the last saved state, dropping both the added group and the rename.
    editor.Discard();
    EXPECT_EQ(editor.Names(), (std::vector<std::string>{"一"}));
    editor.Rename(0, "壱");
    editor.Save();
    EXPECT_EQ(StoredGroups(), (std::vector<std::pair<long long, std::string>>{{0, "壱"}}));
    // A second editor on the same files shows that Save wrote the members as well as the names.
    TGroupEditor again(dir / schema::kSendGroup, dir / schema::kSendGroupUser);
    again.Load();
    EXPECT_EQ(again.Members(0), (std::vector<RecipientEntry>{a}));
}

} // namespace
} // namespace rd
