#include "util/Codec.h"

#include "util/Error.h"
#include "util/IconvOpen.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <cerrno>
#include <iconv.h>

namespace rd {

namespace {
// Converts all of `in`; false at the first sequence that has no form in the target code.
bool Convert(const char* to, const char* from, std::string_view in, std::string& out)
{
    out.clear();
    if (in.empty())
        return true;
    iconv_t cd = ::iconv_open(to, from);
    if (!IconvOpened(cd))
        throw Error(std::string("文字コードの変換を準備できません。[") + from + " -> " + to + "]");
    out.resize(in.size() * 2 + 16);
    char* inPtr = const_cast<char*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t done = 0;
    bool ok = true;
    while (inLeft > 0) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t r = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        done = out.size() - outLeft;
        if (r != static_cast<std::size_t>(-1)) {
            if (r > 0) { // irreversible conversions count as having no form
                ok = false;
                break;
            }
            continue;
        }
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
            continue;
        }
        ok = false; // EILSEQ or an incomplete sequence at the end
        break;
    }
    if (ok) {
        char* outPtr = out.data() + done;
        std::size_t outLeft = out.size() - done;
        ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        done = out.size() - outLeft;
    }
    ::iconv_close(cd);
    out.resize(done);
    return ok;
}

std::string Where(const std::string& source)
{
    return source.empty() ? std::string() : "[" + source + "]";
}

// Below this many bytes a text goes through iconv alone: the tables take a few milliseconds to make.
constexpr std::size_t kTableFrom = std::size_t{32} * 1024;

// Both directions between CP932 and the characters it can hold, one character at a time, made once
// from iconv's own answer for each code and character: a large text converted through them comes
// out byte for byte as iconv would convert it. Whatever the tables do not hold (a character
// without a CP932 form, a broken sequence) sends the whole text through iconv, so errors stay
// iconv's.
class Cp932Tables {
public:
    static const Cp932Tables* Get()
    {
        static const Cp932Tables tables;
        return tables.usable_ ? &tables : nullptr;
    }

    // The CP932 form of `text`, or nothing when a character is not in the tables.
    std::optional<std::string> ToCp932(std::string_view text) const
    {
        std::string out(text.size(), '\0'); // no character grows
        char* o = out.data();
        const std::uint16_t* forms = toCp932_.data();
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                *o++ = static_cast<char>(b);
                ++p;
                continue;
            }
            char32_t c = 0;
            if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
                c = (char32_t(b & 0x1F) << 6) | char32_t(p[1] & 0x3F);
                p += 2;
            } else if ((b & 0xF0) == 0xE0 && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
                c = (char32_t(b & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
                p += 3;
                if (b == 0xE0 && c < 0x800)
                    return std::nullopt; // overlong: no UTF-8 (surrogates have no form in the table)
            } else {
                return std::nullopt;
            }
            const std::uint16_t form = forms[c];
            if (form == 0)
                return std::nullopt;
            if (form >= 0x100)
                *o++ = static_cast<char>(form >> 8);
            *o++ = static_cast<char>(form & 0xFF);
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return out;
    }

    // The UTF-8 form of CP932 `bytes`, or nothing when a code is not in the tables.
    std::optional<std::string> ToUtf8(std::string_view bytes) const
    {
        std::string out(bytes.size() * 3, '\0'); // a half-width kana grows most: one byte to three
        char* o = out.data();
        const char16_t* doubles = fromDouble_.data();
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        const auto* end = p + bytes.size();
        while (p < end) {
            const unsigned char b = *p;
            if (b < 0x80) {
                *o++ = static_cast<char>(b);
                ++p;
                continue;
            }
            char16_t c = fromSingle_[b];
            if (c != 0) {
                ++p;
            } else if (end - p >= 2 && (c = doubles[(std::size_t(b) << 8) | p[1]]) != 0) {
                p += 2;
            } else {
                return std::nullopt;
            }
            if (c < 0x800) {
                *o++ = static_cast<char>(0xC0 | (c >> 6));
            } else {
                *o++ = static_cast<char>(0xE0 | (c >> 12));
                *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            }
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
        out.resize(static_cast<std::size_t>(o - out.data()));
        return out;
    }

private:
    Cp932Tables() : toCp932_(0x10000, 0), fromDouble_(0x10000, 0)
    {
        iconv_t toUtf8 = ::iconv_open("UTF-8", "CP932");
        iconv_t toCp932 = ::iconv_open("CP932", "UTF-8");
        if (IconvOpened(toUtf8) && IconvOpened(toCp932))
            usable_ = Fill(toUtf8, toCp932);
        if (IconvOpened(toUtf8))
            ::iconv_close(toUtf8);
        if (IconvOpened(toCp932))
            ::iconv_close(toCp932);
    }

    // One whole conversion of `in` by `cd`, exact (nothing irreversible), into `out`.
    static bool One(iconv_t cd, std::string_view in, std::string& out)
    {
        char buf[16];
        char* inPtr = const_cast<char*>(in.data());
        std::size_t inLeft = in.size();
        char* outPtr = buf;
        std::size_t outLeft = sizeof buf;
        ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != 0 || inLeft != 0)
            return false;
        out.assign(buf, sizeof buf - outLeft);
        return true;
    }

    // The one BMP character of UTF-8 `text`, or 0.
    static char16_t OnlyCharacter(const std::string& text)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        if (text.size() == 2 && (p[0] & 0xE0) == 0xC0)
            return static_cast<char16_t>(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
        if (text.size() == 3 && (p[0] & 0xF0) == 0xE0)
            return static_cast<char16_t>(((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        return 0;
    }

    bool Fill(iconv_t toUtf8, iconv_t toCp932)
    {
        std::string out;
        // ASCII is copied as it is both ways: that is what the loops above take for granted.
        for (int b = 0; b < 0x80; ++b) {
            const std::string one(1, static_cast<char>(b));
            if (!One(toUtf8, one, out) || out != one || !One(toCp932, one, out) || out != one)
                return false;
        }
        std::vector<char16_t> seen;
        const auto code = [&](std::string_view bytes, char16_t& slot) {
            if (!One(toUtf8, bytes, out))
                return;
            if (const char16_t c = OnlyCharacter(out)) {
                slot = c;
                seen.push_back(c);
            }
        };
        for (int b = 0x80; b < 0x100; ++b)
            code(std::string(1, static_cast<char>(b)), fromSingle_[static_cast<std::size_t>(b)]);
        for (int lead = 0x80; lead < 0x100; ++lead)
            if (fromSingle_[static_cast<std::size_t>(lead)] == 0)
                for (int trail = 0x40; trail < 0x100; ++trail) {
                    const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                    code(std::string_view(pair, 2), fromDouble_[static_cast<std::size_t>((lead << 8) | trail)]);
                }
        // Several codes may read as one character: iconv's own choice is the one written.
        std::string utf8;
        for (const char16_t c : seen) {
            if (toCp932_[c] != 0)
                continue;
            utf8.clear();
            AppendUtf8(c, utf8);
            if (!One(toCp932, utf8, out) || out.empty() || out.size() > 2 || static_cast<unsigned char>(out[0]) < 0x80)
                continue;
            toCp932_[c] = static_cast<std::uint16_t>(out.size() == 1 ? static_cast<unsigned char>(out[0])
                                                                     : (static_cast<unsigned char>(out[0]) << 8) |
                                                                           static_cast<unsigned char>(out[1]));
        }
        return true;
    }

    bool usable_ = false;
    std::vector<std::uint16_t> toCp932_; // by character: the CP932 code (one byte below 0x100), 0: none
    std::vector<char16_t> fromDouble_;   // by the two bytes of a code: its character, 0: none
    std::array<char16_t, 0x100> fromSingle_{};
};

const Cp932Tables* TablesFor(std::string_view text)
{
    return text.size() >= kTableFrom ? Cp932Tables::Get() : nullptr;
}
} // namespace

std::string Cp932ToUtf8(std::string_view bytes, const std::string& source)
{
    if (const Cp932Tables* tables = TablesFor(bytes))
        if (auto text = tables->ToUtf8(bytes))
            return std::move(*text);
    std::string out;
    if (!Convert("UTF-8", "CP932", bytes, out))
        throw Error("Shift-JISとして読めない文字が含まれています。" + Where(source));
    return out;
}

std::string Utf8ToCp932(std::string_view text, const std::string& source)
{
    if (const Cp932Tables* tables = TablesFor(text))
        if (auto bytes = tables->ToCp932(text))
            return std::move(*bytes);
    std::string out;
    if (!Convert("CP932", "UTF-8", text, out)) {
        std::string list;
        for (const auto& ch : CharactersWithoutCp932Form(text))
            list += (list.empty() ? "" : " ") + ch;
        throw Error("Shift-JISで表せない文字が含まれているため保存できません。" + Where(source) +
                    (list.empty() ? std::string() : "\r\n" + list));
    }
    return out;
}

bool HasCp932Form(std::string_view text)
{
    if (const Cp932Tables* tables = TablesFor(text))
        if (tables->ToCp932(text))
            return true;
    std::string out;
    return Convert("CP932", "UTF-8", text, out);
}

std::vector<std::string> CharactersWithoutCp932Form(std::string_view text)
{
    std::vector<std::string> found;
    std::string out;
    if (Convert("CP932", "UTF-8", text, out))
        return found;
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        n = std::min(n, text.size() - i);
        const std::string ch(text.substr(i, n));
        if (!Convert("CP932", "UTF-8", ch, out) && std::find(found.begin(), found.end(), ch) == found.end())
            found.push_back(ch);
        i += n;
    }
    return found;
}

std::string ReadShiftJisFile(const std::string& path)
{
    return Cp932ToUtf8(ReadWholeFile(path), path);
}

void WriteShiftJisFile(const std::string& path, std::string_view text)
{
    WriteFileAtomic(path, Utf8ToCp932(text, path));
}

} // namespace rd
