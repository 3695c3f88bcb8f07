/*
 * Quotes, joins, trims, splits and reflows UTF-8 text byte by byte, and reads, writes and formats
 * the slash-separated date-time text. Dates become day counts through DaysFromCivil, which
 * SecondsOf, MinutesBetween and the weekday of FormatDateTimeText all build on. ParseDateTimeText
 * checks day ranges with DaysInMonth. JapaneseEra walks the kEras table newest first, and the
 * format's g and e letters use its result. Helpers in the unnamed namespace serve only this file.
 */
#include "util/Text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <tuple>

namespace rd {

namespace {
// Each quote character inside is doubled, so quoting ab'c with ' gives 'ab''c'; the reserve covers
// only the two outer quotes, and each doubling may grow the string further.
std::string Quote(std::string_view text, char q)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += q;
    for (char c : text) {
        out += c;
        if (c == q)
            out += q;
    }
    out += q;
    return out;
}

// Every day counts 86400 seconds and no zone or daylight offset enters, so differences are plain
// wall-clock differences.
long long SecondsOf(const LocalDateTime& t)
{
    return DaysFromCivil(t.year, t.month, t.day) * 86400LL + t.hour * 3600LL + t.minute * 60LL + t.second;
}

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Expects m from 1 to 12; ParseDateTimeText calls it only after its month test has passed, since
// the || chain stops at the first failing test.
int DaysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

struct Era {
    const char* name;
    int year, month, day;
};
// Ordered newest first, so JapaneseEra can take the first entry whose start does not lie after the
// date.
constexpr std::array<Era, 5> kEras{{
    {"令和", 2019, 5, 1},
    {"平成", 1989, 1, 8},
    {"昭和", 1926, 12, 25},
    {"大正", 1912, 7, 30},
    {"明治", 1868, 1, 25},
}};

// Zero-padded to at least width digits, but wider values are not cut: Padded(7, 2) gives 07 and
// Padded(123, 2) gives 123.
std::string Padded(long long value, int width)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width, value);
    return buf;
}

// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
std::size_t Utf8Length(unsigned char c)
{
    // Lead bytes F0 to F7 start four-byte sequences, E0 to EF three, C0 to DF two; F8 to FF and
    // the continuation bytes 80 to BF count as one.
    if (c >= 0xF0 && c <= 0xF7)
        return 4;
    if (c >= 0xE0)
        return c <= 0xEF ? 3 : 1;
    if (c >= 0xC0)
        return 2;
    return 1;
}

// The UTF-8 bytes of the full-width space U+3000 that TrimWide strips.
constexpr std::string_view kWideSpace = "\xE3\x80\x80";
} // namespace

std::string QuoteSingle(std::string_view text)
{
    return Quote(text, '\'');
}
std::string QuoteDouble(std::string_view text)
{
    return Quote(text, '"');
}

void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator)
{
    if (item.empty())
        return;
    if (!text.empty())
        text += separator;
    text += item;
}

std::string DateTimeText(const LocalDateTime& t)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return buf;
}

std::string NowText()
{
    return DateTimeText(Clock::Now());
}

// Reads with one cursor i shared by the number and expect lambdas; the parts are checked in order,
// and the first failure returns nullopt.
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text)
{
    std::size_t i = 0;
    // Takes up to maxDigits digits, so 5 and 05 both read as 5, and fails when no digit is there;
    // a fifth year digit stays unread for expect('/') to reject.
    auto number = [&](int maxDigits, int& out) {
        int digits = 0;
        out = 0;
        while (i < text.size() && digits < maxDigits && text[i] >= '0' && text[i] <= '9') {
            out = out * 10 + (text[i] - '0');
            ++i;
            ++digits;
        }
        return digits > 0;
    };
    auto expect = [&](char c) {
        if (i < text.size() && text[i] == c) {
            ++i;
            return true;
        }
        return false;
    };
    LocalDateTime t;
    if (!number(4, t.year) || !expect('/') || !number(2, t.month) || !expect('/') || !number(2, t.day))
        return std::nullopt;
    // A date alone ends the text here; anything after it must be exactly one blank, then h:mm,
    // then an optional :ss, with nothing left over.
    if (i < text.size()) {
        if (!expect(' ') || !number(2, t.hour) || !expect(':') || !number(2, t.minute))
            return std::nullopt;
        if (i < text.size() && (!expect(':') || !number(2, t.second)))
            return std::nullopt;
        if (i != text.size())
            return std::nullopt;
    }
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) || t.hour > 23 ||
        t.minute > 59 || t.second > 59)
        return std::nullopt;
    return t;
}

EraYear JapaneseEra(const LocalDateTime& t)
{
    // Tuples compare year, then month, then day, so the first era whose start is on or before the
    // date wins; the start year counts as year 1 of that era.
    for (const Era& e : kEras) {
        if (std::tie(t.year, t.month, t.day) >= std::tie(e.year, e.month, e.day))
            return {e.name, t.year - e.year + 1};
    }
    return {"", t.year};
}

// Scans the format in runs of one letter, ignoring case; the run length n picks the form, so yy
// gives the last two year digits and yyy or longer gives four.
std::string FormatDateTimeText(std::string_view format, const LocalDateTime& t)
{
    static constexpr const char* kDayShort[] = {"日", "月", "火", "水", "木", "金", "土"};
    static constexpr const char* kDayLong[] = {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"};
    std::string out;
    bool afterHour = false; // an m right after an hour means minutes
    std::size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        char lc = AsciiLowerChar(c);
        // A quote copies everything up to its matching quote; without one the rest of the format
        // is copied and i moves past the end, which ends the loop. afterHour is left as it was.
        if (c == '\'' || c == '"') {
            std::size_t end = format.find(c, i + 1);
            if (end == std::string_view::npos)
                end = format.size();
            out += format.substr(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        std::size_t n = 1;
        while (i + n < format.size() && AsciiLowerChar(format[i + n]) == lc)
            ++n;
        switch (lc) {
        case 'y':
            out += n <= 2 ? Padded(t.year % 100, 2) : Padded(t.year, 4);
            break;
        case 'm':
            // In hh:mm this branch sees afterHour still true, because the colon goes through the
            // default branch, whose continue skips the reset at the end of the loop.
            if (afterHour)
                out += n >= 2 ? Padded(t.minute, 2) : std::to_string(t.minute);
            else
                out += n >= 2 ? Padded(t.month, 2) : std::to_string(t.month);
            afterHour = false;
            break;
        case 'd':
            if (n >= 3) {
                // The remainder lies between -6 and 6, so adding 11 keeps it positive: day 0 gives
                // (0+11)%7 = 4, the fifth entry, and day -1 gives 10%7 = 3, the entry before it.
                int wd = static_cast<int>(((DaysFromCivil(t.year, t.month, t.day) % 7) + 11) %
                                          7); // 1970-01-01 was a Thursday
                out += n == 3 ? kDayShort[wd] : kDayLong[wd];
            } else {
                out += n == 2 ? Padded(t.day, 2) : std::to_string(t.day);
            }
            break;
        case 'g': {
            std::string name = JapaneseEra(t).name;
            // A single g takes only the first UTF-8 character of the era name; an empty name stays
            // empty.
            out += n >= 2 ? name : name.substr(0, name.empty() ? 0 : Utf8Length(static_cast<unsigned char>(name[0])));
            break;
        }
        case 'e': {
            int y = JapaneseEra(t).year;
            out += n >= 2 ? Padded(y, 2) : std::to_string(y);
            break;
        }
        case 'h':
            out += n >= 2 ? Padded(t.hour, 2) : std::to_string(t.hour);
            afterHour = true;
            break;
        case 'n':
            out += n >= 2 ? Padded(t.minute, 2) : std::to_string(t.minute);
            afterHour = false;
            break;
        case 's':
            out += n >= 2 ? Padded(t.second, 2) : std::to_string(t.second);
            afterHour = false;
            break;
        default:
            out.append(format.substr(i, n));
            i += n;
            continue;
        }
        // Year, day, era and era-year runs end the hour context, so in h d m the m means month.
        if (lc != 'h' && lc != 'm')
            afterHour = false;
        i += n;
    }
    return out;
}

long long MinutesBetween(const LocalDateTime& a, const LocalDateTime& b)
{
    // Rounds on the magnitude so both signs round alike: 89 seconds give (89+30)/60 = 1 minute, 90
    // give 2, and -90 give -2.
    long long seconds = SecondsOf(b) - SecondsOf(a);
    long long magnitude = (seconds < 0 ? -seconds : seconds);
    long long minutes = (magnitude + 30) / 60;
    return seconds < 0 ? -minutes : minutes;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i]))
            return false;
    }
    return true;
}

std::string_view TrimAsciiBlanks(std::string_view s)
{
    // Only half-width spaces and tabs are removed; the result views the caller's buffer and must
    // not outlive it.
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

long long DaysFromCivil(long long y, int m, int d)
{
    // Counts years from March, so the leap day falls at a year's end; January and February belong
    // to the year before.
    y -= m <= 2;
    // Floor division into 400-year cycles of 146097 days, also for negative years, so yoe stays
    // within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: for January m+9 = 10 and (153*10+2)/5 = 306, so January 1 is
    // day 306.
    const unsigned doy = static_cast<unsigned>((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Subtracting 719468 moves the zero of the count from the start of March-based year 0 to 1970.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

std::string AsciiUpper(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiUpperChar(c);
    return out;
}

std::string AsciiLower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = AsciiLowerChar(c);
    return out;
}

std::string OneLineText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // CR LF is taken as one pair and gives one blank, so Windows line breaks do not double the
        // spacing.
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += ' ';
        } else if (c == '\n' || c == '\t' || c == '\v' || c == '\f') {
            out += ' ';
        } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            i += 2; // U+2028, U+2029
            out += ' ';
        } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\x85') {
            ++i; // U+0085, next line
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string TrimWide(std::string_view text)
{
    // Each pass removes one half-width space or one U+3000, so mixed runs of both go; tabs stay.
    for (;;) {
        if (!text.empty() && text.front() == ' ')
            text.remove_prefix(1);
        else if (text.substr(0, 3) == kWideSpace)
            text.remove_prefix(3);
        else
            break;
    }
    for (;;) {
        if (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        else if (text.size() >= 3 && text.substr(text.size() - 3) == kWideSpace)
            text.remove_suffix(3);
        else
            break;
    }
    return std::string(text);
}

// Compares whole characters: text a,b;c with delimiters ;, returns a and leaves b;c, and the
// delimiter itself goes to neither part.
std::string SplitToken(std::string& text, std::string_view delimiters)
{
    if (delimiters.empty()) {
        // A moved-from string holds an unspecified value, so clear() makes sure the caller sees an
        // empty text.
        std::string item = std::move(text);
        text.clear();
        return item;
    }
    std::size_t i = 0;
    while (i < text.size()) {
        // Lengths are clamped to the bytes left, so a sequence cut off at the end compares as its
        // shorter piece.
        std::size_t len = std::min(Utf8Length(static_cast<unsigned char>(text[i])), text.size() - i);
        std::string_view ch(text.data() + i, len);
        for (std::size_t d = 0; d < delimiters.size();) {
            std::size_t dlen = std::min(Utf8Length(static_cast<unsigned char>(delimiters[d])), delimiters.size() - d);
            if (delimiters.substr(d, dlen) == ch) {
                std::string item = text.substr(0, i);
                text.erase(0, i + len);
                return item;
            }
            d += dlen;
        }
        i += len;
    }
    std::string item = std::move(text);
    text.clear();
    return item;
}

std::string NodePath(const std::vector<std::string>& textsFromRoot)
{
    std::string path;
    // {a, b} gives a/b/ with a trailing slash; no texts give an empty path.
    for (const auto& t : textsFromRoot)
        path += t + "/";
    return path;
}

std::size_t Utf8CharacterCount(std::string_view text)
{
    std::size_t n = 0;
    // Every byte not of the form 10xxxxxx begins a character.
    for (char c : text)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string MoveListItemUp(std::vector<std::string>& items, int& selected)
{
    // Already at the top or out of range: items and selected stay unchanged.
    if (selected <= 0 || selected >= static_cast<int>(items.size()))
        return {};
    const auto at = static_cast<std::size_t>(selected);
    std::swap(items[at], items[at - 1]);
    --selected;
    return items[at - 1];
}

std::string MoveListItemDown(std::vector<std::string>& items, int& selected)
{
    // Already at the bottom or out of range: items and selected stay unchanged.
    if (selected < 0 || selected + 1 >= static_cast<int>(items.size()))
        return {};
    const auto at = static_cast<std::size_t>(selected);
    std::swap(items[at], items[at + 1]);
    ++selected;
    return items[at + 1];
}

void AppendUtf8(char32_t c, std::string& out)
{
    // One to three bytes by size: 0xE9 gives C3 A9.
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

} // namespace rd
