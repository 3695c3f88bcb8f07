#include "util/TextFold.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

TEST(TextFold, WidthAndCaseFoldAsTheSearchNeeds)
{
    const struct {
        const char* text;
        const char* folded;
    } cases[] = {
        {"ＡＢＣ１２３ｘｙｚ", "abc123xyz"},
        {"Windows11 PC", "windows11 pc"},
        {"（Ｅｘｃｅｌ）＆＠", "(excel)&@"},
        {"全角　空白", "全角 空白"},
        {"ﾃｽﾄｰ｢ｶｯｺ｣､｡･ｦ", "テストー「カッコ」、。・ヲ"},
        {"ｶﾞｷﾞﾂﾞﾄﾞﾊﾞﾊﾟﾎﾟｳﾞﾜﾞｦﾞ", "ガギヅドバパポヴヷヺ"},
        {"カ\u3099は\u309Aう\u3099ゝ\u3099", "ガぱゔゞ"},
        {"ｱﾞﾝﾟ", "ア\u3099ン\u309A"}, // marks that compose with nothing stay marks
        {"ﾞ先頭", "\u3099先頭"},
        {"漢字ひらがなカタカナ", "漢字ひらがなカタカナ"},
        {"Ä É ß", "Ä É ß"},
        {"\xE3\x81", "\xE3\x81"}, // a cut character is copied as it is
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldForSearch(c.text), c.folded) << c.text;
}

TEST(TextFold, SearchWordsSplitAtEitherBlank)
{
    EXPECT_EQ(SearchWords("  ＰＣ　更新 ｶﾞｲﾄﾞ\t"), (std::vector<std::string>{"pc", "更新", "ガイド"}));
    EXPECT_TRUE(SearchWords(" 　 ").empty());
}

} // namespace
} // namespace rd
