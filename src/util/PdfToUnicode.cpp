/*
 * Rewrites target code points in a ToUnicode CMap's text without parsing the rest of the PDF
 * syntax. ReplaceToUnicodeTargets finds each bfchar and bfrange block, Tokens splits its body into
 * hex strings, brackets and words with their offsets, and BfcharEdits or BfrangeEdits record edits
 * only for targets that change. The edits are then sorted by offset and spliced into one copy of
 * the text, so untouched bytes stay exactly as they were.
 */
#include "util/PdfToUnicode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace rd {

namespace {

// One hex string "<...>" of UTF-16 code units as a code point sequence.
std::optional<std::u32string> DecodeUtf16Hex(const std::string& hex)
{
    // Each UTF-16 unit takes four hex digits, so an empty string, a length not divisible by four
    // or any non-hex character is refused.
    if (hex.empty() || hex.size() % 4 != 0)
        return std::nullopt;
    std::vector<char16_t> units;
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        char16_t u = 0;
        for (std::size_t j = i; j < i + 4; ++j) {
            if (!std::isxdigit(static_cast<unsigned char>(hex[j])))
                return std::nullopt;
            u = static_cast<char16_t>(u * 16 + std::stoi(std::string(1, hex[j]), nullptr, 16));
        }
        units.push_back(u);
    }
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // A high surrogate followed by a low one makes one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600; an unpaired surrogate is kept as its own value.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += static_cast<char32_t>(u);
        }
    }
    return out;
}

// Four uppercase hex digits per UTF-16 unit, with code points from 0x10000 split into a surrogate
// pair: 0x1F600 gives "D83DDE00".
std::string EncodeUtf16Hex(const std::u32string& text)
{
    std::string out;
    char buf[8];
    auto unit = [&](unsigned u) {
        std::snprintf(buf, sizeof buf, "%04X", u & 0xFFFFu);
        out += buf;
    };
    for (char32_t c : text) {
        if (c >= 0x10000) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out;
}

struct Token {
    enum Kind { Hex, Open, Close, Word } kind;
    std::string text; // a hex string without its brackets, or the word
    // Offsets of the whole token in the full CMap text, angle brackets included, so an edit
    // replaces it in place.
    std::size_t begin, end;
};

// The tokens of the text between two keywords: hex strings, brackets and other words.
std::vector<Token> Tokens(const std::string& s, std::size_t from, std::size_t to)
{
    std::vector<Token> tokens;
    std::size_t i = from;
    while (i < to) {
        const char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '<') {
            const std::size_t close = s.find('>', i);
            // A "<" with no ">" before the block's end stops tokenizing; the tokens found so far
            // are kept.
            if (close == std::string::npos || close >= to)
                break;
            tokens.push_back({Token::Hex, s.substr(i + 1, close - i - 1), i, close + 1});
            i = close + 1;
        } else if (c == '[' || c == ']') {
            tokens.push_back({c == '[' ? Token::Open : Token::Close, std::string(1, c), i, i + 1});
            ++i;
        } else {
            std::size_t j = i;
            while (j < to && !std::isspace(static_cast<unsigned char>(s[j])) && s[j] != '<' && s[j] != '[' &&
                   s[j] != ']')
                ++j;
            tokens.push_back({Token::Word, s.substr(i, j - i), i, j});
            i = j;
        }
    }
    return tokens;
}

// The target with the replacements applied, or nothing when none applies.
std::optional<std::string> Replaced(const std::string& hex, const std::map<char32_t, char32_t>& replacements)
{
    // A target that is not valid hex UTF-16 is left alone.
    auto text = DecodeUtf16Hex(hex);
    if (!text)
        return std::nullopt;
    bool changed = false;
    for (char32_t& c : *text) {
        if (auto it = replacements.find(c); it != replacements.end()) {
            c = it->second;
            changed = true;
        }
    }
    // Nothing is returned for an unchanged target, so its original spelling, lowercase hex for
    // instance, is kept rather than re-encoded.
    if (!changed)
        return std::nullopt;
    return "<" + EncodeUtf16Hex(*text) + ">";
}

std::optional<unsigned long> HexNumber(const std::string& hex)
{
    // At most eight hex digits, so the value fits in 32 bits.
    if (hex.empty() || hex.size() > 8)
        return std::nullopt;
    for (char c : hex)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    return std::stoul(hex, nullptr, 16);
}

// Edits of one block: [begin, end) of the text replaced by `text`.
struct Edit {
    std::size_t begin, end;
    std::string text;
};

void BfcharEdits(const std::vector<Token>& t, const std::map<char32_t, char32_t>& r, std::vector<Edit>& edits)
{
    // Entries are pairs of source and target and only the target is rewritten; the first pair that
    // is not two hex strings ends the scan, and an odd last token is ignored.
    for (std::size_t i = 0; i + 1 < t.size(); i += 2) {
        if (t[i].kind != Token::Hex || t[i + 1].kind != Token::Hex)
            return;
        if (auto text = Replaced(t[i + 1].text, r))
            edits.push_back({t[i + 1].begin, t[i + 1].end, *text});
    }
}

void BfrangeEdits(const std::vector<Token>& t, const std::map<char32_t, char32_t>& r, std::vector<Edit>& edits)
{
    std::size_t i = 0;
    // Each entry is a low code, a high code and either one target or a bracketed array of targets.
    while (i + 2 < t.size()) {
        if (t[i].kind != Token::Hex || t[i + 1].kind != Token::Hex)
            return;
        // Array form: each element is a target of its own and is edited in place; an array without
        // its closing bracket ends the scan.
        if (t[i + 2].kind == Token::Open) {
            std::size_t j = i + 3;
            for (; j < t.size() && t[j].kind == Token::Hex; ++j)
                if (auto text = Replaced(t[j].text, r))
                    edits.push_back({t[j].begin, t[j].end, *text});
            if (j >= t.size() || t[j].kind != Token::Close)
                return;
            i = j + 1;
            continue;
        }
        if (t[i + 2].kind != Token::Hex)
            return;
        const auto lo = HexNumber(t[i].text), hi = HexNumber(t[i + 1].text);
        auto first = DecodeUtf16Hex(t[i + 2].text);
        // The linear form maps code lo+k to target+k, so it is handled only for a one-code-point
        // target; the span is capped at 0x10000 codes, which bounds the array built below.
        if (lo && hi && first && first->size() == 1 && *hi >= *lo && *hi - *lo < 0x10000) {
            std::string array = "[";
            bool changed = false;
            for (unsigned long k = 0; k <= *hi - *lo; ++k) {
                const char32_t c = static_cast<char32_t>((*first)[0] + k);
                auto it = r.find(c);
                changed = changed || it != r.end();
                // For example <0010> <0012> <2F00> with 2F01 replaced by 4E28 gets [<2F00> <4E28>
                // <2F02>] in place of <2F00>; the source codes stay.
                array += (k ? " <" : "<") + EncodeUtf16Hex(std::u32string(1, it != r.end() ? it->second : c)) + ">";
            }
            // A range that holds no replaced code point keeps its compact form.
            if (changed)
                edits.push_back({t[i + 2].begin, t[i + 2].end, array + "]"});
        }
        i += 3;
    }
}

} // namespace

std::string ReplaceToUnicodeTargets(const std::string& cmap, const std::map<char32_t, char32_t>& replacements)
{
    std::vector<Edit> edits;
    for (const std::string kind : {"bfchar", "bfrange"}) {
        std::size_t at = 0;
        while ((at = cmap.find("begin" + kind, at)) != std::string::npos) {
            // Skips the keyword itself: "begin" is five characters, followed by the kind's name.
            const std::size_t from = at + 5 + kind.size();
            const std::size_t to = cmap.find("end" + kind, from);
            if (to == std::string::npos)
                break;
            const std::vector<Token> tokens = Tokens(cmap, from, to);
            if (kind == "bfchar")
                BfcharEdits(tokens, replacements, edits);
            else
                BfrangeEdits(tokens, replacements, edits);
            // The next search starts at this block's end keyword.
            at = to;
        }
    }
    // Edits of both passes are merged and ordered by offset, since the splice below walks the text
    // once from the start.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t pos = 0;
    for (const Edit& e : edits) {
        // Copies the unchanged bytes before each edit, then the edit, and resumes after the
        // replaced token.
        out.append(cmap, pos, e.begin - pos);
        out += e.text;
        pos = e.end;
    }
    out.append(cmap, pos, std::string::npos);
    return out;
}

} // namespace rd
