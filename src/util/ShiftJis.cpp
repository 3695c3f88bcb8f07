/*
 * Byte-level Shift-JIS helpers that tell a real delimiter or space byte from the second byte of a
 * double-byte character. IsTrailByte decides this by counting the run of lead bytes just before a
 * position, and SplitToken and TrimWide ask it before they cut.
 */
#include "util/ShiftJis.h"

#include "util/Error.h"

namespace rd::sjis {

bool IsLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

bool IsTrailByte(std::string_view text, int position)
{
    if (position < 1 || static_cast<std::size_t>(position) > text.size())
        throw Error("Illegal Index");
    if (position == 1)
        return false;
    int leads = 0;
    // Lead-range bytes can also be trail bytes, so only the parity of the run decides: in 82 81 40
    // the 40 at position 3 follows two lead-range bytes, an even count, so it is a single byte.
    for (int i = position - 2; i >= 0 && IsLeadByte(static_cast<unsigned char>(text[static_cast<std::size_t>(i)])); --i)
        ++leads;
    return leads % 2 == 1;
}

std::string SplitToken(std::string& text, std::string_view delimiters)
{
    if (!text.empty() && !delimiters.empty()) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Positions are 1-based, hence i + 1; a delimiter such as 5C that is the second byte
            // of a double-byte character is passed over.
            if (delimiters.find(text[i]) != std::string_view::npos && !IsTrailByte(text, static_cast<int>(i) + 1)) {
                std::string item = text.substr(0, i);
                text.erase(0, i + 1);
                return item;
            }
        }
    }
    // No delimiter found: the whole text is returned and text is left empty.
    std::string item = std::move(text);
    text.clear();
    return item;
}

std::string TrimWide(std::string_view text)
{
    for (;;) {
        if (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        else if (text.size() >= 2 && text[0] == '\x81' && text[1] == '\x40')
            text.remove_prefix(2);
        else
            break;
    }
    for (;;) {
        const std::size_t n = text.size();
        if (n > 0 && text.back() == ' ')
            text.remove_suffix(1);
        else if (n >= 2 && text[n - 2] == '\x81' && text[n - 1] == '\x40' &&
                 !IsTrailByte(text, static_cast<int>(n) - 1))
            text.remove_suffix(2);
        else
            break;
    }
    return std::string(text);
}

} // namespace rd::sjis
