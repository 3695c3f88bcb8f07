/*
 * Turns the group, member and recipient tables into the plain lists that the windows fill from.
 * Each function walks the table's current view from the first record and goes back to the
 * bookmarked record afterwards. Group names and member names are single columns. NextGroupID scans
 * for the highest GroupID. Recipient rows carry a 1-based position counted in table order.
 */
#include "circular/Groups.h"
#include "store/Fields.h"

#include <algorithm>

namespace rd {

namespace {
std::vector<std::string> Column(TMemTable& table, const char* field)
{
    std::vector<std::string> values;
    // A closed table yields an empty list.
    if (!table.Active())
        return values;
    const Bookmark mark = table.GetBookmark();
    for (table.First(); !table.Eof(); table.Next())
        values.push_back(table.FieldByName(field).AsString());
    // The old position is restored only when the bookmark is set; otherwise the cursor stays past
    // the last record.
    if (mark)
        table.GotoBookmark(mark);
    return values;
}
} // namespace

std::vector<std::string> FillGroupCombo(TMemTable& groups)
{
    return Column(groups, field::kGroupName);
}

std::vector<std::string> FillGroupMembers(TMemTable& members)
{
    return Column(members, field::kUserName);
}

long long NextGroupID(TMemTable& groups)
{
    if (!groups.Active())
        return 0;
    const Bookmark mark = groups.GetBookmark();
    long long next = 0;
    for (groups.First(); !groups.Eof(); groups.Next())
        next = std::max(next, groups.FieldByName(field::kGroupID).AsInteger() + 1);
    if (mark)
        groups.GotoBookmark(mark);
    return next;
}

std::vector<RecipientRow> FillRecipientList(TMemTable& recipients, bool show)
{
    std::vector<RecipientRow> rows;
    if (!show || !recipients.Active())
        return rows;
    const Bookmark mark = recipients.GetBookmark();
    int position = 0;
    for (recipients.First(); !recipients.Eof(); recipients.Next()) {
        RecipientRow row;
        row.checkDate = recipients.FieldByName(field::kCheckDate).AsString();
        // Any non-empty CheckDate gives image 0, the confirmed mark; an empty one gives -1.
        row.image = row.checkDate.empty() ? -1 : 0;
        // The position counts the records the table shows, so it matches route order only while
        // the table is linked and ordered that way.
        row.position = ++position;
        row.name = recipients.FieldByName(field::kSendUserName).AsString();
        row.comment = recipients.FieldByName(field::kComment).AsString();
        row.delivered = recipients.FieldByName(field::kKairanFlg).AsBoolean();
        rows.push_back(std::move(row));
    }
    if (mark)
        recipients.GotoBookmark(mark);
    return rows;
}

std::string KindText(bool sequential)
{
    return sequential ? "順次回覧板" : "一斉回覧板";
}

} // namespace rd
