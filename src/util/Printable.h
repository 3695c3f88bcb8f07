#pragma once
// What text may reach a terminal or stand in an identifier: UTF-8 well-formedness and control
// characters.
#include <string>
#include <string_view>

namespace rd {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view text);
// Whether the text holds a control character (U+0000-U+001F, U+007F-U+009F).
bool HasControlCharacter(std::string_view text);
// The text as it may reach a terminal: every control character becomes U+FFFD, except line
// breaks when `keepLineBreaks` ("\r\n" becomes "\n"); bytes that are not UTF-8 become U+FFFD.
std::string PrintableText(std::string_view text, bool keepLineBreaks);

} // namespace rd
