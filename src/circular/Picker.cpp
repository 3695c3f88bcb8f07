/*
 * Implements the recipient picker: Show empties the selection, the models and the tree, then
 * rebuilds the tree either from the directory callback or from the user table. It then maps the
 * caller's list onto the new models by UserID and, when DispGroup is set, reloads the groups.
 * selection_ holds raw pointers into models_, so every rebuild clears it first. The add operations
 * append with a per-model duplicate check. Delete, AllDelete and Move refuse entries below
 * DeleteOkIndex or SeqOkIndex and report them through face_.
 */
#include "circular/Picker.h"

#include "store/FileDataSet.h"
#include "store/Table.h"
#include "util/Interaction.h"
#include "util/Text.h"
#include "store/Fields.h"

#include <algorithm>

namespace rd {

std::string pickertext::CannotDelete(const std::string& notes)
{
    // notes is the comma-joined list of "[name さん]" pieces that Delete collects.
    return "回覧者に登録済の" + notes + "を削除することはできません。";
}

std::string pickertext::CannotMove(const std::string& name)
{
    return "回覧板送付済みのため[" + name + "さん]を移動することはできません。";
}

// Two passes: the groups in table order, then each member row goes to the first group with its
// GroupID by linear search, so the cost is groups times members. A member whose GroupID has no
// group row is dropped.
std::vector<TRecipientGroup> ReadRecipientGroups(TMemTable& groups, TMemTable& members)
{
    std::vector<TRecipientGroup> out;
    for (groups.First(); !groups.Eof(); groups.Next()) {
        TRecipientGroup g;
        g.GroupID = groups.FieldByName(field::kGroupID).AsInteger();
        g.GroupName = groups.FieldByName(field::kGroupName).AsString();
        out.push_back(std::move(g));
    }
    for (members.First(); !members.Eof(); members.Next()) {
        long long id = members.FieldByName(field::kGroupID).AsInteger();
        std::string user = members.FieldByName(field::kUserID).AsString();
        // a member belongs to the first group with its GroupID, as the detail link shows it
        auto g = std::find_if(out.begin(), out.end(), [&](auto& x) { return x.GroupID == id; });
        if (g != out.end())
            g->MemberIDs.push_back(user);
    }
    return out;
}

// Only stores the list and resets the indexes; the selection follows it only when FillSelection
// runs.
void TRecipientPicker::SetSelectedList(const std::vector<TSectionModel>& list)
{
    callerList_ = list;
    DeleteOkIndex = 0;
    SeqOkIndex = 0;
    SameUserMode = false;
}

// Copies carry UserName and UserID only; every other field of the entries keeps its default.
std::vector<TSectionModel> TRecipientPicker::SelectedList() const
{
    std::vector<TSectionModel> out;
    for (TSectionModel* m : selection_) {
        TSectionModel entry;
        entry.UserName = m->UserName;
        entry.UserID = m->UserID;
        out.push_back(std::move(entry));
    }
    return out;
}

void TRecipientPicker::BuildTree(TMemTable& userTable)
{
    selection_.clear(); // its entries point into the models about to be freed
    BuildOrgTree(userTable, tree_, models_);
}

void TRecipientPicker::BuildTree(const std::vector<TDirectoryUser>& directoryUsers)
{
    selection_.clear();
    BuildOrgTree(directoryUsers, tree_, models_);
}

// Each caller entry takes the first model with its UserID; entries the tree does not know are
// dropped. There is no duplicate check here, so a caller list [A, B, A] gives a selection [A, B,
// A].
void TRecipientPicker::FillSelection()
{
    selection_.clear();
    for (const TSectionModel& entry : callerList_) {
        auto m = std::find_if(models_.begin(), models_.end(), [&](auto& x) { return x->UserID == entry.UserID; });
        if (m != models_.end())
            selection_.push_back(m->get());
    }
}

void TRecipientPicker::Show(const Sources& sources)
{
    bool unreachable = false; // said once; later failures follow from it
    auto report = [&](const std::exception& e) {
        if (unreachable)
            return;
        // Without a serverReachable callback, each failure is shown with its own text. Once the
        // callback reports the server unreachable, this failure and every later one in this Show
        // stay silent.
        if (!sources.serverReachable || sources.serverReachable())
            face_.Fail(e.what());
        else
            unreachable = true;
    };
    try {
        // The selection goes first because its pointers refer to the models cleared next.
        selection_.clear();
        models_.clear();
        tree_.Clear();
        if (sources.directoryUsers) {
            BuildTree(sources.directoryUsers());
        } else {
            TMemTable users;
            LoadUserTable(sources.userTablePath, users);
            BuildTree(users);
        }
    } catch (const std::exception& e) {
        report(e);
    }
    // Runs even when building the tree threw, so the selection then holds only entries matching
    // whatever models exist.
    FillSelection();
    if (DispGroup) {
        // Cleared before loading, so a failed load leaves no groups rather than the previous ones.
        groups_.clear();
        try {
            TMemTable groups, members;
            TFileDataSet(groups).LoadPlain(sources.groupTablePath);
            TFileDataSet(members).LoadPlain(sources.groupMemberTablePath);
            groups_ = ReadRecipientGroups(groups, members);
        } catch (const std::exception& e) {
            report(e);
        }
    }
}

// An out-of-range index gives an empty list, and member IDs without a model are skipped.
std::vector<TSectionModel*> TRecipientPicker::GroupMembers(int index) const
{
    std::vector<TSectionModel*> out;
    if (index < 0 || index >= static_cast<int>(groups_.size()))
        return out;
    for (const std::string& id : groups_[static_cast<std::size_t>(index)].MemberIDs) {
        auto m = std::find_if(models_.begin(), models_.end(), [&](auto& x) { return x->UserID == id; });
        if (m != models_.end())
            out.push_back(m->get());
    }
    return out;
}

bool TRecipientPicker::AddSelection(TSectionModel* model)
{
    // Duplicates are judged by model pointer, not UserID; with SameUserMode the same model may be
    // appended again.
    if (!SameUserMode && std::find(selection_.begin(), selection_.end(), model) != selection_.end())
        return false;
    selection_.push_back(model);
    return true;
}

// Returns how many were actually appended; a user under two selected nodes counts once unless
// SameUserMode is on.
int TRecipientPicker::AddNodes(const std::vector<const TOrgNode*>& nodes)
{
    int added = 0;
    for (const TOrgNode* node : nodes) {
        std::vector<TSectionModel*> users;
        TOrgTree::CollectUsers(node, users);
        for (TSectionModel* m : users)
            added += AddSelection(m) ? 1 : 0;
    }
    return added;
}

int TRecipientPicker::AddModels(const std::vector<TSectionModel*>& models)
{
    int added = 0;
    for (TSectionModel* m : models)
        added += AddSelection(m) ? 1 : 0;
    return added;
}

void TRecipientPicker::AllAdd(int groupIndex)
{
    if (groupIndex < 0 || groupIndex >= static_cast<int>(groups_.size()))
        return;
    // Replaces the whole selection rather than appending to it.
    selection_ = GroupMembers(groupIndex);
}

void TRecipientPicker::Delete(const std::vector<int>& highlighted)
{
    std::vector<int> rows = highlighted;
    std::sort(rows.begin(), rows.end());
    // Sorted and deduplicated, then walked from the highest row, so each erase leaves the lower
    // rows in place. With rows {3, 1}, erasing 1 first would shift the entry at 3 to 2. Fixed
    // names are therefore collected bottom to top.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::string notes;
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        int i = *it;
        if (i < 0 || i >= static_cast<int>(selection_.size()))
            continue;
        if (i < DeleteOkIndex)
            AppendWithSeparator(notes, "[" + selection_[static_cast<std::size_t>(i)]->UserName + "さん]", ",");
        else
            selection_.erase(selection_.begin() + i);
    }
    if (!notes.empty())
        face_.Info(pickertext::CannotDelete(notes));
}

void TRecipientPicker::AllDelete()
{
    // A single fixed entry blocks the whole clear; nothing is removed then.
    if (DeleteOkIndex <= 0)
        selection_.clear();
    else
        face_.Info(pickertext::kCannotDeleteAll);
}

// The index must already be in range; Move checks that before calling.
bool TRecipientPicker::CanMove(int index)
{
    if (index < SeqOkIndex) {
        face_.Info(pickertext::CannotMove(selection_[static_cast<std::size_t>(index)]->UserName));
        return false;
    }
    return true;
}

// With SeqOkIndex 2 and four entries, Move(2, -1) is refused because target 1 is fixed, and 2 is
// returned. Move(2, +1) swaps entries 2 and 3 and returns 3. The current entry is checked first,
// so when both are fixed only one message appears.
int TRecipientPicker::Move(int current, int step)
{
    int last = static_cast<int>(selection_.size()) - 1;
    int target = current + step;
    if (current < 0 || current > last || target < 0 || target > last)
        return current;
    if (!CanMove(current) || !CanMove(target))
        return current;
    std::swap(selection_[static_cast<std::size_t>(current)], selection_[static_cast<std::size_t>(target)]);
    return target;
}

std::string TRecipientPicker::LineText(int index, const std::string& name)
{
    // Index 0 with "A" gives "1" followed by a full-width space and "A".
    return std::to_string(index + 1) + "　" + name;
}

} // namespace rd
