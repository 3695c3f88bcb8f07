/*
 * Checks and cleans UTF-8 text for display: DecodeUtf8 reads one strictly checked sequence, and
 * the three public functions walk the text with it. IsValidUtf8 stops at the first bad sequence,
 * HasControlCharacter steps over bad bytes one at a time, and PrintableText copies acceptable runs
 * whole and puts U+FFFD in place of each rejected piece.
 */
#include "util/Printable.h"

#include <utility>

namespace rd {

namespace {
// The code point of the UTF-8 sequence at text[i] and its length; length 0 when malformed.
std::pair<char32_t, std::size_t> DecodeUtf8(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80)
        return {b0, 1};
    // The lead byte gives the length; a continuation byte (80-BF) as lead, a byte past F4 or a
    // sequence cut by the end of the text is malformed.
    std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    if (len == 0 || b0 > 0xF4 || i + len > text.size())
        return {0, 0};
    // The lead byte keeps its low payload bits: mask 1F for two bytes, 0F for three, 07 for four.
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {0, 0};
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects overlong forms: C0 AF decodes to 0x2F, below the two-byte minimum 0x80.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return {0, 0};
    return {cp, len};
}

bool IsControl(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

constexpr const char* kReplacement = "\xEF\xBF\xBD"; // U+FFFD
} // namespace

bool IsValidUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = DecodeUtf8(text, i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

bool HasControlCharacter(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto [cp, len] = DecodeUtf8(text, i);
        if (len > 0 && IsControl(cp))
            return true;
        i += len > 0 ? len : 1;
    }
    return false;
}

std::string PrintableText(std::string_view text, bool keepLineBreaks)
{
    std::string out;
    out.reserve(text.size());
    std::size_t kept = 0; // bytes up to here are in `out`: runs that need nothing are copied whole
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F) {
            ++i;
            continue;
        }
        const auto [cp, len] = DecodeUtf8(text, i);
        // With line breaks kept, a "\r" directly before "\n" is dropped rather than replaced.
        const bool crlf = keepLineBreaks && cp == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (len > 0 && !crlf && (!IsControl(cp) || (keepLineBreaks && cp == '\n'))) {
            i += len;
            continue;
        }
        out.append(text.substr(kept, i - kept));
        if (crlf) {
            ++i; // the "\n" follows
        } else {
            out += kReplacement;
            // A malformed byte is replaced alone, so "a\x80b" becomes "a", U+FFFD, "b"; a lone
            // "\r" is replaced too.
            i += len > 0 ? len : 1;
        }
        kept = i;
    }
    out.append(text.substr(kept));
    return out;
}

} // namespace rd
