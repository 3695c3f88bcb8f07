#pragma once
// Folding of UTF-8 text for searching, so that a word typed one way finds the text written
// another: full-width letters, digits and signs (U+FF01-FF5E) become their ASCII forms, the
// full-width space a blank, half-width katakana (U+FF61-FF9F) full-width, with a following
// half-width or combining (U+3099, U+309A) voiced mark composed into one character (ｶﾞ and カ+゙
// both become ガ), and ASCII letters lower case. Every other character stays as it is; bytes that
// are not UTF-8 are copied unchanged. The same rule folds the words and the texts they are
// looked for in.
#include <string>
#include <string_view>
#include <vector>

namespace rd {

// Appends the folded form of `text` to `out` (out is not cleared).
void AppendFolded(std::string_view text, std::string& out);
std::string FoldForSearch(std::string_view text);
// The folded form of `text`: the text itself when folding changes nothing, else `buffer` holding it.
std::string_view FoldedView(std::string_view text, std::string& buffer);

// The words of a search text: split at half-width and full-width blanks, each folded; empty
// words dropped.
std::vector<std::string> SearchWords(std::string_view text);

} // namespace rd
