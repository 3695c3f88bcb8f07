// The recipient picker's rules: which users a choice adds, in which order, and which entries a
// route change keeps fixed.
#include "circular/Picker.h"

#include "store/Schema.h"
#include "store/Table.h"
#include "util/Interaction.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// 本社 / 総務部 (山田, 庶務課 (佐藤), 田中) / 営業部 (鈴木)
void FillChart(TMemTable& t)
{
    // Each chart row is a section path ending in a slash plus a user ID; rows without an ID are
    // sections, and a user's name shown in the picker is the last part of its path.
    auto add = [&](std::string path, std::string id) {
        t.Append();
        t.FieldByName(field::kSectionPath).SetAsString(path);
        t.FieldByName(field::kUserID).SetAsString(id);
        t.Post();
    };
    add("", "Administrator");
    add("本社/", "");
    add("本社/総務部/", "");
    add("本社/総務部/山田/", "yamada");
    add("本社/総務部/庶務課/", "");
    add("本社/総務部/庶務課/佐藤/", "sato");
    add("本社/総務部/田中/", "tanaka");
    add("本社/営業部/", "");
    add("本社/営業部/鈴木/", "suzuki");
}

// Returns the first node in display order with this text, or null.
const TOrgNode* Find(TOrgTree& tree, const std::string& text)
{
    for (TOrgNode* n : tree.DisplayOrder())
        if (n->Text == text)
            return n;
    return nullptr;
}

TSectionModel Entry(std::string id, std::string name = "")
{
    TSectionModel m;
    m.UserID = std::move(id);
    m.UserName = std::move(name);
    return m;
}

class PickerTest : public ::testing::Test {
protected:
    // SameUserMode is set after SetSelectedList because writing the list resets it; FillSelection
    // then matches the list against the tree just built from the chart.
    void Show(std::vector<TSectionModel> list, bool sameUser = false)
    {
        TMemTable users(schema::FieldsOf(schema::kUser));
        FillChart(users);
        picker.SetSelectedList(list);
        picker.SameUserMode = sameUser;
        picker.BuildTree(users);
        picker.FillSelection();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> out;
        for (auto& e : picker.SelectedList())
            out.push_back(e.UserName);
        return out;
    }
    ScriptedInteraction face;
    TRecipientPicker picker{face};
};

TEST_F(PickerTest, SectionAddsEveryUserBelowItInTreeOrder)
{
    Show({});
    picker.AddNodes({Find(picker.Tree(), "本社")});
    // A section adds every user beneath it in chart order, so 佐藤 inside 庶務課 comes before 田中.
    EXPECT_EQ(Names(), (std::vector<std::string>{"山田", "佐藤", "田中", "鈴木"}));
}

TEST_F(PickerTest, WithoutSameUserModeASecondAdditionIsIgnored)
{
    Show({Entry("sato")});
    picker.AddNodes({Find(picker.Tree(), "鈴木"), Find(picker.Tree(), "総務部"), Find(picker.Tree(), "鈴木")});
    // 佐藤 is already listed and 鈴木 is picked twice; both repeats are dropped without a message, and
    // the rest keep the order of the choice.
    EXPECT_EQ(Names(), (std::vector<std::string>{"佐藤", "鈴木", "山田", "田中"}));
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(PickerTest, WithSameUserModeTheSameUserIsAddedTwice)
{
    Show({Entry("sato"), Entry("sato")}, true);
    picker.AddNodes({Find(picker.Tree(), "佐藤")});
    // With SameUserMode a third 佐藤 joins the two already listed.
    EXPECT_EQ(Names(), (std::vector<std::string>(3, "佐藤")));
    // The line number is the zero-based index plus one.
    EXPECT_EQ(TRecipientPicker::LineText(2, "佐藤"), "3　佐藤");
}

TEST_F(PickerTest, RecipientsMissingFromTheChartDisappear)
{
    // gone is not in the chart and YAMADA differs from yamada in case, so only 鈴木 stays.
    Show({Entry("suzuki", "old name"), Entry("gone", "退職者"), Entry("YAMADA")});
    auto list = picker.SelectedList();
    ASSERT_EQ(list.size(), 1u);                  // IDs compare exactly
    EXPECT_EQ(list[0], Entry("suzuki", "鈴木")); // the chart's name, no password or flag
}

TEST_F(PickerTest, WritingTheListResetsTheProtection)
{
    // Writing any list, even an empty one, sets both indexes to 0 and turns SameUserMode off.
    picker.DeleteOkIndex = 2;
    picker.SeqOkIndex = 3;
    picker.SameUserMode = true;
    picker.SetSelectedList({});
    EXPECT_EQ(picker.DeleteOkIndex, 0);
    EXPECT_EQ(picker.SeqOkIndex, 0);
    EXPECT_FALSE(picker.SameUserMode);
}

TEST_F(PickerTest, GroupsListOnlyMembersInTheChartAndAllAddReplaces)
{
    TMemTable groups(schema::FieldsOf(schema::kSendGroup));
    TMemTable members(schema::FieldsOf(schema::kSendGroupUser));
    auto group = [&](int id, std::string name) {
        groups.Append();
        groups.FieldByName(field::kGroupID).SetAsInteger(id);
        groups.FieldByName(field::kGroupName).SetAsString(name);
        groups.Post();
    };
    auto member = [&](int id, std::string user) {
        members.Append();
        members.FieldByName(field::kGroupID).SetAsInteger(id);
        members.FieldByName(field::kUserID).SetAsString(user);
        members.Post();
    };
    group(3, "営業");
    group(0, "総務");
    member(0, "tanaka");
    member(3, "suzuki");
    member(0, "gone");
    member(0, "yamada");
    Show({Entry("sato")});
    picker.SetGroups(ReadRecipientGroups(groups, members));
    // The member gone is not in the chart and is left out; index 1 is the second group appended.
    ASSERT_EQ(picker.Groups().size(), 2u);
    EXPECT_EQ(picker.Groups()[1].GroupName, "総務");
    auto shown = picker.GroupMembers(1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->UserName, "田中");
    EXPECT_EQ(shown[1]->UserName, "山田");

    // AllAdd replaces the list: 佐藤 and the 山田 just added give way to the group's members in group
    // order.
    picker.AddModels({shown[1]});
    picker.AllAdd(1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"田中", "山田"}));
    // AllAddEnabled gives true for a true argument only while DeleteOkIndex is 0.
    EXPECT_TRUE(picker.AllAddEnabled(true));
    EXPECT_FALSE(picker.AllAddEnabled(false));
    picker.DeleteOkIndex = 1;
    EXPECT_FALSE(picker.AllAddEnabled(true));
}

TEST_F(PickerTest, FixedEntriesStayOnDelete)
{
    Show({Entry("yamada"), Entry("sato"), Entry("tanaka"), Entry("suzuki")});
    picker.DeleteOkIndex = 2;
    // With DeleteOkIndex 2 the first two entries are fixed: only 鈴木 goes, and one message names
    // both refused entries, the higher index first.
    picker.Delete({3, 0, 1});
    EXPECT_EQ(Names(), (std::vector<std::string>{"山田", "佐藤", "田中"}));
    EXPECT_EQ(face.Texts(),
              std::vector<std::string>{"回覧者に登録済の[佐藤さん],[山田さん]を削除することはできません。"});

    face.shown.clear();
    // Fixed entries block AllDelete completely; with the index back at 0 it empties the list.
    picker.AllDelete();
    EXPECT_EQ(Names().size(), 3u);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{pickertext::kCannotDeleteAll});
    picker.DeleteOkIndex = 0;
    picker.AllDelete();
    EXPECT_TRUE(Names().empty());
}

TEST_F(PickerTest, MovesRespectSeqOkIndexAndTheEnds)
{
    Show({Entry("yamada"), Entry("sato"), Entry("tanaka"), Entry("suzuki")});
    // A move past either end, or from index -1, returns the index unchanged and shows no message.
    EXPECT_EQ(picker.Move(0, -1), 0); // first up: nothing
    EXPECT_EQ(picker.Move(3, +1), 3); // last down: nothing
    EXPECT_EQ(picker.Move(-1, +1), -1);
    EXPECT_TRUE(face.shown.empty());

    picker.SeqOkIndex = 2;
    // With SeqOkIndex 2, index 2 may not move onto index 1, and the message names the fixed entry
    // 佐藤.
    EXPECT_EQ(picker.Move(2, -1), 2); // onto a fixed place
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"回覧板送付済みのため[佐藤さん]を移動することはできません。"});
    face.shown.clear();
    EXPECT_EQ(picker.Move(1, +1), 1); // a fixed entry: one box, about itself
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"回覧板送付済みのため[佐藤さん]を移動することはできません。"});
    // An unfixed entry moves normally and the new index is returned.
    EXPECT_EQ(picker.Move(2, +1), 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"山田", "佐藤", "鈴木", "田中"}));
}

} // namespace
} // namespace rd
