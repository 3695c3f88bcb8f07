#pragma once
// The text layer of a PDF: a font's ToUnicode CMap tells a reader which characters each glyph
// stands for. A CJK font maps a radical (U+2E80..U+2FDF) and its ideograph to one glyph, and a
// writer that names each glyph by its lowest code point (Qt's PDF writer does) makes 日 read
// back as the Kangxi radical ⽇. Rewriting the map's targets puts the printed character back.
#include <map>
#include <string>

namespace rd {

// The CMap text with every target code point found in `replacements` replaced by its value.
// bfchar and bfrange targets are rewritten in place; a linear bfrange holding a replaced code
// point becomes the array form over the same codes. Other text is kept as it stands.
std::string ReplaceToUnicodeTargets(const std::string& cmap, const std::map<char32_t, char32_t>& replacements);

} // namespace rd
