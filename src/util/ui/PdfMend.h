#pragma once
// Mending the text layer of a PDF file Qt wrote, through qpdf. Kept apart from the printing code:
// qpdf's headers are compiled as C++17 (see the top CMakeLists.txt).
#include <map>
#include <string>

namespace rd {

// Rewrites the ToUnicode maps of every font of the PDF file at `path` with each target found in
// `misnamed` replaced by its value (through a sibling file "<path>.tmp" renamed over it). Throws a
// std::exception when the file cannot be read or written.
void MendToUnicodeMaps(const std::string& path, const std::map<char32_t, char32_t>& misnamed);

} // namespace rd
