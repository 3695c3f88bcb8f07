#pragma once
// Shift-JIS (CP932) on disk, UTF-8 in memory. A text without a CP932 form, or bytes that are not
// CP932, are refused with an rd::Error that names the file; nothing is dropped or replaced.
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// `source` names the file (or other origin) in the error text.
std::string Cp932ToUtf8(std::string_view bytes, const std::string& source = {});
std::string Utf8ToCp932(std::string_view text, const std::string& source = {});
bool HasCp932Form(std::string_view text);
// The distinct characters of `text` that have no CP932 form, in order of appearance.
std::vector<std::string> CharactersWithoutCp932Form(std::string_view text);

// A whole Shift-JIS text file as UTF-8 (throws rd::Error when unreadable or not CP932).
std::string ReadShiftJisFile(const std::string& path);
// Writes UTF-8 text as CP932 through WriteFileAtomic; refused before anything is written when
// the text has no CP932 form.
void WriteShiftJisFile(const std::string& path, std::string_view text);

} // namespace rd
