/*
 * Edits the circular groups and their members in two in-memory tables that are loaded from and
 * saved to plain files. A group's index i maps to record i + 1 of groups_, which GoTo selects.
 * Members belong to a group only through the group ID column. Every member change deletes all rows
 * carrying the group's ID and then appends the chosen users in order, and Delete removes the
 * members before the group row.
 */
#include "settings/GroupEditor.h"

#include "circular/Groups.h"
#include "store/FileDataSet.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "store/Fields.h"

namespace rd {

TGroupEditor::TGroupEditor(std::string groupPath, std::string memberPath)
    : groupPath_(std::move(groupPath)), memberPath_(std::move(memberPath))
{
}

void TGroupEditor::Load()
{
    // Groups are read before members, so when the group file throws, the member file is not read.
    TFileDataSet(groups_).LoadPlain(groupPath_);
    TFileDataSet(members_).LoadPlain(memberPath_);
}

void TGroupEditor::Save()
{
    TFileDataSet(groups_).SavePlain(groupPath_);
    TFileDataSet(members_).SavePlain(memberPath_);
}

void TGroupEditor::Discard()
{
    TFileDataSet(groups_).DiscardEdits();
    TFileDataSet(members_).DiscardEdits();
}

int TGroupEditor::Count()
{
    // A table that is not active counts as zero groups, so GoTo refuses every index until Load has
    // run.
    return groups_.Active() ? groups_.RecordCount() : 0;
}

std::vector<std::string> TGroupEditor::Names()
{
    // The names come in table order, which lets Find turn a position straight into an index.
    return FillGroupCombo(groups_);
}

void TGroupEditor::GoTo(int index)
{
    // Indexes run from 0 to Count() - 1; with 3 groups, index 3 or -1 throws.
    if (index < 0 || index >= Count())
        throw Error("グループがありません。");
    groups_.SetRecNo(index + 1);
}

long long TGroupEditor::GroupID(int index)
{
    GoTo(index);
    // The ID is read from the record that GoTo has just selected.
    return groups_.FieldByName(field::kGroupID).AsInteger();
}

std::vector<RecipientEntry> TGroupEditor::Members(int index)
{
    const long long id = GroupID(index);
    std::vector<RecipientEntry> list;
    // Scans every member row and keeps those with the group's ID, in table order.
    for (members_.First(); !members_.Eof(); members_.Next())
        if (members_.FieldByName(field::kGroupID).AsInteger() == id)
            list.push_back(
                {members_.FieldByName(field::kUserID).AsString(), members_.FieldByName(field::kUserName).AsString()});
    return list;
}

std::vector<int> TGroupEditor::Find(const std::string& name)
{
    std::vector<int> found;
    const auto names = Names();
    // The comparison is exact, so duplicate names give several indexes and an unknown name gives
    // none.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
            found.push_back(static_cast<int>(i));
    return found;
}

void TGroupEditor::DeleteMembers(long long groupID)
{
    members_.First();
    // Next runs only when a row is kept; after Delete the loop reads the current row again, until
    // Eof.
    while (!members_.Eof()) {
        if (members_.FieldByName(field::kGroupID).AsInteger() == groupID)
            members_.Delete();
        else
            members_.Next();
    }
}

void TGroupEditor::AppendMembers(long long groupID, const std::vector<RecipientEntry>& members)
{
    for (const auto& m : members) {
        // Each member is appended and posted on its own, in the order of the given list.
        members_.Append();
        members_.FieldByName(field::kGroupID).SetAsInteger(groupID);
        members_.FieldByName(field::kUserID).SetAsString(m.userID);
        members_.FieldByName(field::kUserName).SetAsString(m.userName);
        members_.Post();
    }
}

std::optional<int> TGroupEditor::Add(const std::string& typedName, const MemberPicker& pick)
{
    // A name that trims to nothing returns before any ID is taken or any picker is shown; the name
    // is stored as typed, untrimmed.
    if (TrimWide(typedName).empty())
        return std::nullopt;
    // The ID is taken before the picker, which opens with no one preselected.
    const long long id = NextGroupID(groups_);
    auto chosen = pick({});
    if (!chosen)
        return std::nullopt; // the new group is abandoned
    groups_.Append();
    groups_.FieldByName(field::kGroupID).SetAsInteger(id);
    groups_.FieldByName(field::kGroupName).SetAsString(typedName);
    groups_.Post();
    // Members left behind by a group of this number whose removal was not fully written must not
    // join the new group.
    DeleteMembers(id);
    AppendMembers(id, *chosen);
    return Count() - 1;
}

bool TGroupEditor::EditMembers(int index, const MemberPicker& pick)
{
    // The picker opens with the current members, and a cancel leaves them unchanged.
    auto chosen = pick(Members(index));
    if (!chosen)
        return false;
    SetMembers(index, *chosen);
    return true;
}

void TGroupEditor::SetMembers(int index, const std::vector<RecipientEntry>& members)
{
    const long long id = GroupID(index);
    DeleteMembers(id);
    AppendMembers(id, members);
}

bool TGroupEditor::Rename(int index, const std::string& typedName)
{
    const std::string name = TrimWide(typedName);
    if (name.empty())
        return false;
    GoTo(index);
    groups_.Edit();
    groups_.FieldByName(field::kGroupName).SetAsString(name);
    groups_.Post();
    return true;
}

std::optional<int> TGroupEditor::Delete(int index, Interaction& face)
{
    if (index < 0 || index >= Count())
        return std::nullopt;
    if (face.Info(grouptext::kDeleteAsk, Buttons::YesNo) != Answer::Yes)
        return std::nullopt;
    const long long id = GroupID(index);
    DeleteMembers(id);
    GoTo(index);
    groups_.Delete();
    const int left = Count();
    // With 3 groups, deleting index 2 leaves 2, so index 1 is selected; deleting index 0 selects
    // 0; removing the last group gives -1.
    return left == 0 ? -1 : (index < left ? index : left - 1);
}

} // namespace rd
