#pragma once
// Fonts installed on this PC.
#include <string>

namespace rd {

// The family of the font fontconfig chooses for Japanese sans-serif text (for example "Noto Sans
// CJK JP"); "sans-serif" when fontconfig knows no font with Japanese coverage. Asked once.
const std::string& DefaultJapaneseFontName();

} // namespace rd
