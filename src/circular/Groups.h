#pragma once
// The user's circular groups (cb_sendgroup.gbd and its members in cb_sendgroup_user.gbd) and
// the rows of the recipient list, produced for the windows that show them.
#include "circular/FolderNames.h"
#include "store/Table.h"

#include <string>
#include <vector>

namespace rd {

// The GroupName of every group record from the first, in table order: entry i is record i + 1.
std::vector<std::string> FillGroupCombo(TMemTable& groups);
// The UserName of every member record the member table shows (the current group's members when
// it is a detail of the group table), in table order.
std::vector<std::string> FillGroupMembers(TMemTable& members);
// The GroupID a new group gets: the highest GroupID plus 1, or 0 for the first group.
long long NextGroupID(TMemTable& groups);

// One row per record of `recipients` (standing as the detail of one circular, in route order):
// the confirmed mark, the 1-based position, name, comment, CheckDate as stored and whether it
// was delivered. Empty when `show` is false or the table is closed. The table's position is
// kept.
std::vector<RecipientRow> FillRecipientList(TMemTable& recipients, bool show);

// "順次回覧板" for a sequential circular, else "一斉回覧板".
std::string KindText(bool sequential);

} // namespace rd
