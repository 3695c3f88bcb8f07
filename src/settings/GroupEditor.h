#pragma once
// The edits of the user's circular groups (cb_sendgroup.gbd and its members in
// cb_sendgroup_user.gbd), as the group page of the user settings dialog and the command-line
// client make them: the entry at index i is the group table's record i + 1. The tables are loaded
// from their files, changed in memory and written back only by Save; Discard drops every change.
#include "circular/CircularBoard.h"
#include "store/Table.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class Interaction;

namespace grouptext {
inline constexpr const char* kNewTitle = "回覧板グループ作成";
inline constexpr const char* kRenameTitle = "回覧板グループ名変更";
inline constexpr const char* kNamePrompt = "グループ名を入力してください。";
inline constexpr const char* kDeleteAsk = "選択しているグループを削除します。よろしいですか？";
} // namespace grouptext

// The recipient picker for a group's members: shown with these users preselected (its group
// page hidden); the chosen users in order on OK, nothing on Cancel.
using MemberPicker = std::function<std::optional<std::vector<RecipientEntry>>(const std::vector<RecipientEntry>&)>;

class TGroupEditor {
public:
    TGroupEditor(std::string groupPath, std::string memberPath);

    // Reads both files (plainly); throws rd::Error when one cannot be read.
    void Load();
    // Commits the changes and writes both files; throws rd::Error when one cannot be written
    // (the changes stay in memory).
    void Save();
    // Drops every change since Load.
    void Discard();

    int Count();
    std::vector<std::string> Names();
    long long GroupID(int index);
    // The members of group `index`, in table order.
    std::vector<RecipientEntry> Members(int index);
    // The index of every group with this exact name.
    std::vector<int> Find(const std::string& name);

    // A new group named as typed, with the members chosen in the picker; nothing when the name
    // is empty without its blanks or the picker is cancelled. Returns the new group's index.
    std::optional<int> Add(const std::string& typedName, const MemberPicker& pick);
    // The picker with the group's members; on OK they are replaced by the chosen ones.
    bool EditMembers(int index, const MemberPicker& pick);
    void SetMembers(int index, const std::vector<RecipientEntry>& members);
    // Stores the trimmed name; false (nothing changes) when it is empty.
    bool Rename(int index, const std::string& typedName);
    // Asks "選択しているグループを削除します。よろしいですか？" (Yes/No); on Yes removes the group and
    // its members and returns the index to select now (-1 when no group is left).
    std::optional<int> Delete(int index, Interaction& face);

    TMemTable& Groups() { return groups_; }
    TMemTable& GroupMembers() { return members_; }

private:
    void GoTo(int index);
    void DeleteMembers(long long groupID);
    void AppendMembers(long long groupID, const std::vector<RecipientEntry>& members);

    std::string groupPath_, memberPath_;
    TMemTable groups_, members_;
};

} // namespace rd
