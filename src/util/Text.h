#pragma once
// Text helpers on UTF-8 strings, and the date-time text of every table.
#include "util/Clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace rd {

std::string QuoteSingle(std::string_view text); // every ' doubled, the whole in '...'
std::string QuoteDouble(std::string_view text); // every " doubled, the whole in "..."
void AppendWithSeparator(std::string& text, std::string_view item, std::string_view separator);

// "yyyy/mm/dd hh:nn:ss"
std::string DateTimeText(const LocalDateTime& t);
std::string NowText();
std::optional<LocalDateTime> ParseDateTimeText(std::string_view text);
// Date-time pattern with YYYY/YY, MM, DD, GG (era name), E (year of the era), hh, nn, ss;
// every other character is copied unchanged.
std::string FormatDateTimeText(std::string_view format, const LocalDateTime& t);
// Minutes from a to b, rounded half away from zero; negative when b is earlier.
long long MinutesBetween(const LocalDateTime& a, const LocalDateTime& b);

// Case-insensitive comparison of ASCII letters (IDs, keys); other bytes compare exactly.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);

// Trims half-width and full-width (U+3000) blanks at both ends; never cuts inside a character.
std::string TrimWide(std::string_view text);
// Cuts the first item off `text` at any of the delimiter characters (UTF-8 aware).
std::string SplitToken(std::string& text, std::string_view delimiters);

} // namespace rd
