#include "util/TextFold.h"

#include "util/Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

// Whether the byte at `i` starts what folding changes: a capital, a character behind the lead
// byte EF, the full-width space or a combining voiced mark. Every other byte is copied as it is.
bool Changes(const unsigned char* p, std::size_t i, std::size_t n)
{
    const unsigned char b = p[i];
    if ((b >= 'A' && b <= 'Z') || b == 0xEF)
        return true;
    if (b != 0xE3 || i + 2 >= n)
        return false;
    return (p[i + 1] == 0x80 && p[i + 2] == 0x80) || (p[i + 1] == 0x82 && (p[i + 2] == 0x99 || p[i + 2] == 0x9A));
}

// The first place at or after `i` where folding changes something (Changes), or n.
std::size_t NextChange(const unsigned char* p, std::size_t i, std::size_t n)
{
#if defined(__SSE2__)
    // Sixteen places at a time, without a branch per byte: in Japanese text the lead byte E3 stands
    // at every third place and only its next two bytes tell whether it changes.
    const auto at = [p](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k)); };
    const auto is = [](__m128i x, char v) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(v)); };
    while (n - i >= 18) {
        const __m128i a = at(i), b = at(i + 1), c = at(i + 2);
        // Signed bytes: those from 0x80 up are negative and never capitals.
        const __m128i capital =
            _mm_and_si128(_mm_cmpgt_epi8(a, _mm_set1_epi8('A' - 1)), _mm_cmplt_epi8(a, _mm_set1_epi8('Z' + 1)));
        const __m128i space = _mm_and_si128(is(b, '\x80'), is(c, '\x80'));
        const __m128i mark = _mm_and_si128(is(b, '\x82'), _mm_or_si128(is(c, '\x99'), is(c, '\x9A')));
        const __m128i e3 = _mm_and_si128(is(a, '\xE3'), _mm_or_si128(space, mark));
        const __m128i any = _mm_or_si128(_mm_or_si128(capital, is(a, '\xEF')), e3);
        if (const auto bits = static_cast<unsigned>(_mm_movemask_epi8(any)))
            return i + static_cast<std::size_t>(std::countr_zero(bits));
        i += 16;
    }
#endif
    while (i < n && !Changes(p, i, n))
        ++i;
    return i;
}

// Appends a voiced mark, composed with the character before it in `out` (after `from`) when the
// two make one.
void AppendMark(char32_t mark, std::string& out, std::size_t from)
{
    if (out.size() >= from + 3) {
        const auto* last = reinterpret_cast<const unsigned char*>(out.data() + out.size() - 3);
        if (const char32_t base = ThreeByte(last)) {
            if (const char32_t composed = Compose(base, mark)) {
                out.resize(out.size() - 3);
                AppendUtf8(composed, out);
                return;
            }
        }
    }
    AppendUtf8(mark, out);
}

// Folds `text` onto `out`; a voiced mark may compose with what `out` holds after `from`.
void FoldOnto(std::string_view text, std::string& out, std::size_t from)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t run = NextChange(p, i, n);
        if (run > i) {
            out.append(text.data() + i, run - i);
            i = run;
            continue;
        }
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += LowerAscii(static_cast<char>(b));
            ++i;
            continue;
        }
        const char32_t c = i + 3 <= n ? ThreeByte(p + i) : 0;
        if (c == 0) { // a cut or broken sequence is copied as it is
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        i += 3;
        if (c == 0x3000) {
            out += ' ';
        } else if (c == kVoiced || c == kSemiVoiced || c == 0xFF9E || c == 0xFF9F) {
            AppendMark(c == 0xFF9E ? kVoiced : c == 0xFF9F ? kSemiVoiced : c, out, from);
        } else if (c >= 0xFF01 && c <= 0xFF5E) {
            out += LowerAscii(static_cast<char>(c - 0xFF01 + 0x21));
        } else if (c >= 0xFF61 && c <= 0xFF9D) {
            AppendUtf8(kHalfKana[c - 0xFF61], out);
        } else {
            out.append(text.data() + i - 3, 3);
        }
    }
}

// Whether folding keeps `c` and makes it from no other character or pair: not ASCII (made from
// full-width forms and capitals), not the signs and katakana made from half-width ones, not a
// voiced mark or a kana composed with one, not a half-width or full-width form.
bool KeptAlone(char32_t c)
{
    if (c < 0x80 || c == 0x3000 || c == 0x3001 || c == 0x3002 || c == 0x300C || c == 0x300D)
        return false;
    if (c == kVoiced || c == kSemiVoiced || (c >= 0x30A0 && c <= 0x30FF) || (c >= 0xFF00 && c <= 0xFFEF))
        return false;
    if (c >= 0x3041 && c <= 0x309F)
        return Compose(c - 1, kVoiced) != c && Compose(c - 2, kSemiVoiced) != c && c != 0x3094; // ゔ from う
    return true;
}

// KeptAlone for every character of `word`; false for an empty word or bytes that are not UTF-8.
bool AllKeptAlone(std::string_view word)
{
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    const std::size_t n = word.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        const std::size_t length = b >= 0xF5 ? 0 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 ? 2 : 0;
        if (length == 0 || length > n - i)
            return false;
        char32_t c = b & (0xFFu >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | char32_t(p[i + k] & 0x3F);
        }
        if (!KeptAlone(c))
            return false;
        i += length;
    }
    return n > 0;
}

// Whether a voiced mark, combining (U+3099, U+309A) or half-width (U+FF9E, U+FF9F), stands at `i`.
bool VoicedMarkAt(std::string_view text, std::size_t i)
{
    if (i > text.size() || text.size() - i < 3)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data() + i);
    return (p[0] == 0xE3 && p[1] == 0x82 && (p[2] == 0x99 || p[2] == 0x9A)) ||
           (p[0] == 0xEF && p[1] == 0xBE && (p[2] == 0x9E || p[2] == 0x9F));
}

} // namespace

FoldedWord::FoldedWord(std::string folded) : word_(std::move(folded)), unfolded_(AllKeptAlone(word_))
{
    // A skip shorter than the word's length is still safe; one byte holds it.
    const auto capped = [](std::size_t n) { return static_cast<std::uint8_t>(std::min<std::size_t>(n, 255)); };
    const std::size_t m = word_.size();
    skip_.fill(capped(m));
    for (std::size_t j = 0; j + 1 < m; ++j)
        skip_[static_cast<unsigned char>(word_[j])] = capped(m - 1 - j);
}

std::size_t FoldedWord::Find(std::string_view text) const
{
    const std::size_t m = word_.size();
    if (m == 0)
        return 0;
    if (text.size() < m)
        return std::string_view::npos;
    const char* t = text.data();
    const char* w = word_.data();
    const std::size_t end = text.size() - m;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen places at a time: those where the word's first and last bytes both stand are few,
    // also for a Japanese word whose lead byte stands at every third place.
    const __m128i first = _mm_set1_epi8(w[0]), lastByte = _mm_set1_epi8(w[m - 1]);
    for (; end - i >= 16; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + i + m - 1));
        auto bits = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, lastByte))));
        while (bits != 0) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(bits));
            if (std::memcmp(t + at + 1, w + 1, m - 1) == 0)
                return at;
            bits &= bits - 1;
        }
    }
#endif
    const auto last = static_cast<unsigned char>(w[m - 1]);
    while (i <= end) {
        const auto c = static_cast<unsigned char>(t[i + m - 1]);
        if (c == last && std::memcmp(t + i, w, m - 1) == 0)
            return i;
        i += skip_[c];
    }
    return std::string_view::npos;
}

bool FoldedWord::In(FoldingText& text) const
{
    if (unfolded_) {
        const std::string_view raw = text.Text();
        const std::size_t at = Find(raw);
        if (at == std::string_view::npos)
            return false;
        if (!VoicedMarkAt(raw, at + word_.size()))
            return true;
        // The mark may compose with the word's last character: only the folded text can tell.
    }
    return Find(text.Folded()) != std::string_view::npos;
}

void AppendFolded(std::string_view text, std::string& out)
{
    FoldOnto(text, out, out.size());
}

std::string_view FoldedView(std::string_view text, std::string& buffer)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t i = NextChange(p, 0, text.size());
    if (i == text.size())
        return text;
    buffer.assign(text.substr(0, i));
    FoldOnto(text.substr(i), buffer, 0);
    return buffer;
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
