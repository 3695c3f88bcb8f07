#pragma once
// The rules of the recipient picker: the organization chart and the user's circular groups on
// one side, the ordered selection (the route of a sequential circular) on the other. The route
// change protects the walked part of a route: entries before DeleteOkIndex may not be removed,
// entries before SeqOkIndex may not be moved.
#include "directory/OrgTree.h"

#include <functional>
#include <string>
#include <vector>

namespace rd {

class Interaction;
class TMemTable;

// One circular group with the IDs of its members, in table order.
struct TRecipientGroup {
    long long GroupID = 0;
    std::string GroupName;
    std::vector<std::string> MemberIDs;
};

// The groups of a group table and its member table, in table order.
std::vector<TRecipientGroup> ReadRecipientGroups(TMemTable& groups, TMemTable& members);

namespace pickertext {
std::string CannotDelete(const std::string& notes); // "回覧者に登録済の" + notes + "を削除することはできません。"
inline constexpr const char* kCannotDeleteAll = "削除することができない宛先が含まれているため、すべて削除できません。";
std::string CannotMove(const std::string& name); // "回覧板送付済みのため[" + name + "さん]を移動することはできません。"
} // namespace pickertext

class TRecipientPicker {
public:
    explicit TRecipientPicker(Interaction& face) : face_(face) {}

    // Published properties. Writing SelectedList resets the two indexes and SameUserMode, so a
    // caller sets those after it.
    bool DispGroup = true;
    int DeleteOkIndex = 0;
    int SeqOkIndex = 0;
    bool SameUserMode = false;
    void SetSelectedList(const std::vector<TSectionModel>& list);
    // The selection as new entries carrying UserName and UserID only, in selection order.
    std::vector<TSectionModel> SelectedList() const;

    // Where the picker reads from when it is shown.
    struct Sources {
        std::string userTablePath; // cb_user.gbd
        // Set when users come from the directory: its user list (may throw).
        std::function<std::vector<TDirectoryUser>()> directoryUsers;
        std::string groupTablePath;       // cb_sendgroup.gbd
        std::string groupMemberTablePath; // cb_sendgroup_user.gbd
        // An error is shown with its own text while the server data folder can be reached;
        // otherwise this check itself says that the server cannot be reached (once).
        std::function<bool()> serverReachable;
    };
    // Showing: rebuilds the tree, fills the selection from the caller's list, and reads the
    // groups when DispGroup. An error is shown with its own text; the rest is still filled.
    void Show(const Sources& sources);
    // The same steps one by one (tests, and Show itself).
    void BuildTree(TMemTable& userTable);
    void BuildTree(const std::vector<TDirectoryUser>& directoryUsers);
    void FillSelection();
    void SetGroups(std::vector<TRecipientGroup> groups) { groups_ = std::move(groups); }

    TOrgTree& Tree() { return tree_; }
    const std::vector<TRecipientGroup>& Groups() const { return groups_; }
    // The members of group `index` that the tree knows, as its models, in member order.
    std::vector<TSectionModel*> GroupMembers(int index) const;
    const std::vector<TSectionModel*>& Selection() const { return selection_; }

    // Appends one user unless it is already selected (same node) and SameUserMode is off.
    bool AddSelection(TSectionModel* model);
    // ">" on the tree: the selected nodes in the order of selection; a company or section adds
    // every user below it in tree order.
    int AddNodes(const std::vector<const TOrgNode*>& nodes);
    // ">" on the group page: the highlighted members, top to bottom.
    int AddModels(const std::vector<TSectionModel*>& models);
    // ">>" is offered only on the group page while no entry is fixed.
    bool AllAddEnabled(bool groupPage) const { return groupPage && DeleteOkIndex <= 0; }
    // ">>": the selection becomes all members of the group.
    void AllAdd(int groupIndex);
    // "<": removes the highlighted entries that are not fixed; tells about the fixed ones.
    void Delete(const std::vector<int>& highlighted);
    // "<<": empties the selection unless an entry is fixed.
    void AllDelete();
    // "▲" (-1) and "▼" (+1) on the current entry; returns the position now highlighted (the
    // same when nothing moved).
    int Move(int current, int step);

    // A line of the selection list: its position from 1, a full-width space, the name.
    static std::string LineText(int index, const std::string& name);

private:
    bool CanMove(int index);

    Interaction& face_;
    std::vector<TSectionModel> callerList_;
    TOrgTree tree_;
    TSectionModels models_;
    std::vector<TSectionModel*> selection_;
    std::vector<TRecipientGroup> groups_;
};

} // namespace rd
