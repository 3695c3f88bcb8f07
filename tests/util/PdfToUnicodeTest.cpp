// Rewriting the targets of a PDF font's ToUnicode map.
#include "util/PdfToUnicode.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

TEST(PdfToUnicodeTest, RadicalTargetsBecomeThePrintedCharacters)
{
    const std::map<char32_t, char32_t> radicals = {{0x2F47, 0x65E5}, {0x2F00, 0x4E00}, {0x2FAD, 0x96E8}};
    const std::pair<std::string, std::string> cases[] = {
        // bfchar
        {"2 beginbfchar\n<0003> <2F47>\n<0004> <3042>\nendbfchar\n",
         "2 beginbfchar\n<0003> <65E5>\n<0004> <3042>\nendbfchar\n"},
        // array bfrange
        {"1 beginbfrange\n<0001> <0003> [<2F00> <0041> <2f47>]\nendbfrange\n",
         "1 beginbfrange\n<0001> <0003> [<4E00> <0041> <65E5>]\nendbfrange\n"},
        // a linear bfrange over a radical becomes the array form; one without stays
        {"2 beginbfrange\n<0005> <0007> <2FAC>\n<0010> <0012> <0041>\nendbfrange\n",
         "2 beginbfrange\n<0005> <0007> [<2FAC> <96E8> <2FAE>]\n<0010> <0012> <0041>\nendbfrange\n"},
        // nothing to replace, and text outside the blocks, stay as they stand
        {"/CMapName /Adobe-Identity-UCS def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n",
         "/CMapName /Adobe-Identity-UCS def\n1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"},
        // a damaged block is left alone
        {"1 beginbfchar\n<0003> <2F4\nendbfchar\n", "1 beginbfchar\n<0003> <2F4\nendbfchar\n"},
    };
    for (const auto& [cmap, mended] : cases)
        EXPECT_EQ(ReplaceToUnicodeTargets(cmap, radicals), mended) << cmap;
}

} // namespace
} // namespace rd
