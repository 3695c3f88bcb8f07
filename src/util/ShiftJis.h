#pragma once
// Double-byte-aware operations on Shift-JIS (CP932) byte strings, for texts kept in their disk
// form. The UTF-8 forms used everywhere else are in util/Text.h.
#include <string>
#include <string_view>

namespace rd::sjis {

// A lead byte of a CP932 double-byte character (81-9F, E0-FC).
bool IsLeadByte(unsigned char c);
// Whether the byte at the 1-based position is the second byte of a double-byte character:
// position 1 never is; otherwise the count of lead bytes directly before it is odd.
// A position outside 1..length throws rd::Error("Illegal Index").
bool IsTrailByte(std::string_view text, int position);
// Cuts the first item off `text` at the first byte that equals a delimiter byte and is not a
// trail byte; that delimiter goes too. Empty delimiters or none found: the whole text.
std::string SplitToken(std::string& text, std::string_view delimiters);
// Removes runs of half-width (20) and full-width (81 40) spaces at both ends; at the end a
// full-width space counts only when its first byte is not the trail byte of the character before.
std::string TrimWide(std::string_view text);

} // namespace rd::sjis
