/*
 * Splits a command text into the composer's subject, remark and file list. ParseComposeParams
 * takes one ';'-separated item at a time with SplitToken. A File item goes to ParseFileList, after
 * any pieces of a quoted name that held ';' are joined back together.
 */
#include "circular/ComposeParams.h"

#include "util/Text.h"

namespace rd {

namespace {

// Cuts the text after the first `marker` (the item with its first marker removed).
bool TakeAfter(const std::string& item, const std::string& marker, std::string& out)
{
    // The marker may stand anywhere in the item, and any text before it is kept: " Subject=x"
    // gives " x".
    auto pos = item.find(marker);
    if (pos == std::string::npos)
        return false;
    out = item.substr(0, pos) + item.substr(pos + marker.size());
    return true;
}

bool HasOpenQuote(const std::string& s)
{
    std::size_t n = 0;
    for (char c : s)
        if (c == '"')
            ++n;
    return n % 2 == 1;
}

} // namespace

ComposeParams ParseComposeParams(const std::string& commandText)
{
    ComposeParams p;
    std::string rest = commandText;
    while (!rest.empty()) {
        std::string item = SplitToken(rest, ";");
        if (item.empty())
            break;
        std::string value;
        // Subject is tested first, so an item holding both markers, such as "Remark=Subject=x", is
        // taken as a subject with the value "Remark=x".
        if (TakeAfter(item, "Subject=", value)) {
            p.Subject = value;
        } else if (TakeAfter(item, "Remark=", value)) {
            p.Remark = value;
        } else if (TakeAfter(item, "File=", value)) {
            // A quoted file name may hold ";": join the pieces until its quote closes.
            while (HasOpenQuote(value) && !rest.empty()) {
                // Example: File="a;b" arrives as the pieces File="a and b". The first piece leaves
                // one quote open, so the next piece is joined back on with ";".
                std::string more = SplitToken(rest, ";");
                value += ";" + more;
            }
            p.Files = ParseFileList(value);
        }
    }
    return p;
}

std::vector<std::string> ParseFileList(const std::string& list)
{
    std::vector<std::string> items;
    std::size_t i = 0;
    const std::size_t n = list.size();
    while (i < n) {
        while (i < n && list[i] == ' ')
            ++i;
        std::string item;
        // Inside a quoted item a doubled quote stands for one quote, and a single quote closes the
        // item. With "a""b" ,c the items are a"b and c, and the space after the closing quote is
        // dropped.
        if (i < n && list[i] == '"') {
            ++i;
            while (i < n) {
                if (list[i] == '"') {
                    if (i + 1 < n && list[i + 1] == '"') {
                        item += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += list[i++];
            }
            // Anything between the closing quote and the next comma is dropped.
            while (i < n && list[i] != ',')
                ++i;
        } else {
            while (i < n && list[i] != ',')
                item += list[i++];
            while (!item.empty() && item.back() == ' ')
                item.pop_back();
        }
        if (i < n && list[i] == ',')
            ++i;
        if (!item.empty())
            items.push_back(item);
    }
    return items;
}

} // namespace rd
