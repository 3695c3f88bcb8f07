/*
 * Asks fontconfig once for the family it would choose for Japanese sans-serif text, and keeps that
 * name for the rest of the process. When fontconfig cannot load, or its best match does not cover
 * Japanese, the name stays "sans-serif".
 */
#include "util/Fonts.h"

#include <fontconfig/fontconfig.h>

namespace rd {

namespace {
std::string QueryJapaneseFont()
{
    std::string family = "sans-serif";
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config)
        return family;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif:lang=ja"));
    if (pattern) {
        // The configuration's substitutions and then the defaults must be applied before matching,
        // as fontconfig's matching expects.
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            // The best match may be a Latin font when nothing covers Japanese: check coverage.
            FcLangSet* langs = nullptr;
            FcChar8* name = nullptr;
            // FcLangSetHasLang also accepts a font for another territory of Japanese; only
            // FcLangDifferentLang rejects it.
            if (FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang &&
                FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch && name)
                family = reinterpret_cast<const char*>(name);
            // `name` points into `match`, so it is copied into `family` before `match` is
            // destroyed.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return family;
}
} // namespace

const std::string& DefaultJapaneseFontName()
{
    // A function-local static is initialised once, even when several threads call this at the same
    // time.
    static const std::string name = QueryJapaneseFont();
    return name;
}

} // namespace rd
