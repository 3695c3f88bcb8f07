#pragma once
// Text helpers on UTF-8 strings, and the date-time text of every table.
#include "util/Clock.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rd {

std::string QuoteSingle(std::string_view text); // every ' doubled, the whole in '...'
std::string QuoteDouble(std::string_view text); // every " doubled, the whole in "..."
// Nothing changes for an empty item; otherwise the separator (when text is not empty), then item.
void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator);

// "yyyy/mm/dd hh:nn:ss"
std::string DateTimeText(const LocalDateTime& t);
std::string NowText();
// Reads "yyyy/mm/dd hh:nn:ss" (also "yyyy/m/d h:n:s" and a date alone); nullopt when the text
// is not a valid date-time.
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text);
// Date-time pattern, letters ignoring case: yyyy/yy, m/mm (minutes right after an hour), d/dd,
// ddd/dddd (weekday), g/gg (era name), e/ee (year of the era), h/hh, n/nn, s/ss; text in '...'
// or "..." is copied without the quotes; every other character is copied unchanged.
std::string FormatDateTimeText(std::string_view format, const LocalDateTime& t);
// Days since 1970-01-01 of a proleptic Gregorian date.
long long DaysFromCivil(long long year, int month, int day);
// Minutes from a to b, rounded half away from zero; negative when b is earlier.
long long MinutesBetween(const LocalDateTime& a, const LocalDateTime& b);
// The Japanese era of a date: its name ("" before 明治) and the year within it.
struct EraYear {
    std::string name;
    int year = 0;
};
EraYear JapaneseEra(const LocalDateTime& t);

// ASCII letters folded to upper (lower) case; every other byte unchanged.
constexpr char AsciiUpperChar(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char AsciiLowerChar(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
// A character of the Basic Multilingual Plane appended in UTF-8.
void AppendUtf8(char32_t c, std::string& out);
// Case-insensitive comparison of ASCII letters (IDs, keys); other bytes compare exactly.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);

// Half-width spaces and tabs trimmed at both ends (numbers and keywords in fields).
std::string_view TrimAsciiBlanks(std::string_view s);

// Characters (code points) of UTF-8 text: continuation bytes are not counted.
std::size_t Utf8CharacterCount(std::string_view text);
// Trims half-width and full-width (U+3000) blanks at both ends; never cuts inside a character.
std::string TrimWide(std::string_view text);
// A text as one line for lists and labels: each line break (CR LF, CR, LF, and the Unicode line
// and paragraph separators) and each tab, vertical tab or form feed becomes one blank. Only what
// is shown changes; stored texts keep their breaks.
std::string OneLineText(std::string_view text);
// Cuts the first item off `text` at the first of the delimiter characters (UTF-8 aware: a
// delimiter is a whole character). Empty delimiters: the whole text is the item.
std::string SplitToken(std::string& text, std::string_view delimiters);

// The texts of a tree node and its ancestors, given root first, each followed by "/".
std::string NodePath(const std::vector<std::string>& textsFromRoot);
// Moves the selected item one place up (down) and returns the text now at the upper (lower)
// position, following it with `selected`; empty when it cannot move.
std::string MoveListItemUp(std::vector<std::string>& items, int& selected);
std::string MoveListItemDown(std::vector<std::string>& items, int& selected);

} // namespace rd
