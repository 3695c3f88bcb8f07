#include "util/TextFold.h"

#include <array>
#include <cstdint>

namespace rd {

namespace {

// Full-width forms of the half-width katakana and signs U+FF61-FF9D; the two voiced marks
// (FF9E, FF9F) become the combining marks, which compose with the character before them.
constexpr std::array<char16_t, 0x3D> kHalfKana = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3,
};

constexpr char32_t kVoiced = 0x3099, kSemiVoiced = 0x309A;

bool IsKaToTo(char32_t k) // カ..ト, whose voiced form follows them
{
    if (k < 0x30AB || k > 0x30C8)
        return false;
    // カ キ ク ケ コ サ シ ス セ ソ タ チ stand at odd places, ツ テ ト at even ones; ッ between.
    if (k <= 0x30C1)
        return k % 2 == 1;
    return k >= 0x30C4 && k % 2 == 0;
}

bool IsHaToHo(char32_t k) // ハ ヒ フ ヘ ホ: voiced +1, semi-voiced +2
{
    return k >= 0x30CF && k <= 0x30DB && (k - 0x30CF) % 3 == 0;
}

// The character `base` followed by the mark composes into; 0 when it does not.
char32_t Compose(char32_t base, char32_t mark)
{
    // Hiragana compose like the katakana 0x60 above them.
    const bool hiragana = base >= 0x3041 && base <= 0x309F;
    const char32_t k = hiragana ? base + 0x60 : base;
    char32_t composed = 0;
    if (mark == kVoiced) {
        if (IsKaToTo(k) || IsHaToHo(k))
            composed = k + 1;
        else if (k == 0x30A6) // ウ
            composed = 0x30F4;
        else if (k == 0x30FD) // ヽ
            composed = 0x30FE;
        else if (!hiragana && k >= 0x30EF && k <= 0x30F2) // ワ ヰ ヱ ヲ
            composed = k + 8;
    } else if (mark == kSemiVoiced && IsHaToHo(k)) {
        composed = k + 2;
    }
    return composed != 0 && hiragana ? composed - 0x60 : composed;
}

void AppendUtf8(char32_t c, std::string& out)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char LowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The three-byte character at `p` (at least three bytes left), or 0 when it is not one.
char32_t ThreeByte(const unsigned char* p)
{
    if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
        return 0;
    return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
}

} // namespace

void AppendFolded(std::string_view text, std::string& out)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    char32_t last = 0;         // the last character appended when it may take a voiced mark
    std::size_t lastStart = 0; // where it starts in out
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += LowerAscii(static_cast<char>(b));
            last = 0;
            ++i;
            continue;
        }
        // Only U+3000-30FF (lead byte E3) and U+FF01-FF9F (EF) change; the rest is copied.
        const char32_t c = (b == 0xE3 || b == 0xEF) && i + 3 <= n ? ThreeByte(p + i) : 0;
        if (c == 0) {
            out += static_cast<char>(b);
            last = 0;
            ++i;
            continue;
        }
        i += 3;
        char32_t folded = c;
        if (c >= 0xFF01 && c <= 0xFF5E)
            folded = c - 0xFF01 + 0x21;
        else if (c >= 0xFF61 && c <= 0xFF9D)
            folded = kHalfKana[c - 0xFF61];
        else if (c == 0xFF9E)
            folded = kVoiced;
        else if (c == 0xFF9F)
            folded = kSemiVoiced;
        else if (c == 0x3000)
            folded = ' ';
        if (folded < 0x80) {
            out += LowerAscii(static_cast<char>(folded));
            last = 0;
            continue;
        }
        if ((folded == kVoiced || folded == kSemiVoiced) && last != 0) {
            if (const char32_t composed = Compose(last, folded)) {
                out.resize(lastStart);
                AppendUtf8(composed, out);
                last = 0;
                continue;
            }
        }
        lastStart = out.size();
        AppendUtf8(folded, out);
        last = folded >= 0x3041 && folded <= 0x30FF ? folded : 0;
    }
}

std::string FoldForSearch(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendFolded(text, out);
    return out;
}

std::vector<std::string> SearchWords(std::string_view text)
{
    std::vector<std::string> words;
    std::string word;
    const std::string folded = FoldForSearch(text); // the full-width space is a blank now
    for (const char c : folded) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace rd
