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

TEST(TextFold, AWordIsFoundWhereTheFoldedTextHoldsIt)
{
    // Words of kanji and plain hiragana are looked for in the text as it stands; a voiced mark
    // after such a word may make its last character another one.
    const struct {
        const char* text;
        const char* word;
        bool found;
    } cases[] = {
        {"確認しました。", "確認しました", true},
        {"ご確認ください", "確認しました", false},
        {"はは\u3099", "はは", false},
        {"ほﾟ", "ほ", false},
        {"はは\u3099、はは", "はは", true},
        {"漢字\u3099", "漢字", true}, // a mark that composes with nothing
        {"はは\u3099", "はば", true},
        {"ﾃｽﾄ完了", "テスト完了", true},
        {"テスト完了", "ﾃｽﾄ", true},
        {"ｶﾞｲﾄﾞﾗｲﾝ", "ガイド", true},
        {"ＰＣ更新", "Pc更新", true},
        {"Windows１１", "WINDOWS11", true},
        {"予算案（Ｖ２）", "案(v2)", true},
        {"予算案", "予算案です", false},
    };
    for (const auto& c : cases) {
        FoldingText text;
        text.Reset(c.text);
        const std::string word = FoldForSearch(c.word);
        EXPECT_EQ(FoldedWord(word).In(text), c.found) << c.text << " / " << c.word;
        EXPECT_EQ(FoldForSearch(c.text).find(word) != std::string::npos, c.found) << c.text << " / " << c.word;
    }
}

TEST(TextFold, SearchWordsSplitAtEitherBlank)
{
    EXPECT_EQ(SearchWords("  ＰＣ　更新 ｶﾞｲﾄﾞ\t"), (std::vector<std::string>{"pc", "更新", "ガイド"}));
    EXPECT_TRUE(SearchWords(" 　 ").empty());
}

} // namespace
} // namespace rd
