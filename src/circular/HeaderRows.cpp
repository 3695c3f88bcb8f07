#include "circular/HeaderRows.h"
#include "store/Fields.h"

namespace rd {

namespace {

// Calls visit(gbid, record) for each record of the table's view, leaving the cursor where it was.
template <typename Visit>
void ForEachRecord(TMemTable& table, Visit visit)
{
    const Bookmark mark = table.GetBookmark();
    TField gbid = table.FieldByName(field::kGbid);
    for (table.First(); !table.Eof(); table.Next())
        visit(gbid.Value());
    if (mark != 0)
        table.GotoBookmark(mark);
}

} // namespace

std::unordered_set<std::string> CircularsWithRecords(TMemTable& detail)
{
    std::unordered_set<std::string> present;
    ForEachRecord(detail, [&](const Variant& gbid) { present.insert(gbid.AsString()); });
    return present;
}

std::unordered_map<std::string, std::string> LatestCheckDates(TMemTable& recipients)
{
    std::unordered_map<std::string, std::string> latest;
    TField checkDate = recipients.FieldByName(field::kCheckDate);
    ForEachRecord(recipients, [&](const Variant& gbid) {
        const Variant date = checkDate.Value();
        const std::string_view text = date.TextView();
        if (text.empty())
            return;
        // The stored form orders chronologically as plain text.
        std::string& last = latest[gbid.AsString()];
        if (text > last)
            last = std::string(text);
    });
    return latest;
}

} // namespace rd
