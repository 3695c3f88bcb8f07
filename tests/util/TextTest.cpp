/*
 * Unit tests for the helpers in util/Text.h: quoting, joining, one-line display, date-time text,
 * era formats, minute differences, ASCII case folding, trimming, token splitting and list moves.
 * Each test feeds fixed inputs and compares the exact output. The clock test swaps the now-source
 * and clears it again before it ends, so any later test sees the real clock.
 */
#include "util/Text.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

TEST(Text, QuotingDoublesTheQuoteAndEncloses)
{
    EXPECT_EQ(QuoteSingle("O'Brien"), "'O''Brien'");
    EXPECT_EQ(QuoteSingle(""), "''");
    EXPECT_EQ(QuoteDouble("a\"b"), "\"a\"\"b\"");
}

TEST(Text, AppendWithSeparatorSkipsEmptyItemsAndLeadingSeparator)
{
    std::string t;
    // An empty item appended to an empty string adds nothing, not even a separator.
    AppendWithSeparator(t, "", ";");
    EXPECT_EQ(t, "");
    AppendWithSeparator(t, "a", ";");
    // An empty item in the middle is skipped too, so the result is "a;b" and not "a;;b".
    AppendWithSeparator(t, "", ";");
    AppendWithSeparator(t, "b", ";");
    EXPECT_EQ(t, "a;b");
}

TEST(Text, OneLineTextShowsBreaksAndTabsAsBlanks)
{
    // CR LF counts as one break and gives one blank, while two CR LF pairs give two blanks; the
    // full-width space is not a break and stays as it is.
    const struct {
        const char* stored;
        const char* shown;
    } cases[] = {
        {"会議\r\n日程", "会議 日程"},
        {"会議\n日程", "会議 日程"},
        {"会議\r日程", "会議 日程"},
        {"会議\r\n\r\n日程", "会議  日程"},
        {"a\tb\vc\fd", "a b c d"},
        {"行\u2028区切り\u2029段落\u0085次", "行 区切り 段落 次"},
        {"改行なし　全角", "改行なし　全角"},
        {"\n", " "},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OneLineText(c.stored), c.shown) << c.stored;
}

TEST(Text, DateTimeTextRoundTripsAndRefusesNonsense)
{
    LocalDateTime t{2024, 2, 29, 7, 5, 9};
    EXPECT_EQ(DateTimeText(t), "2024/02/29 07:05:09");
    EXPECT_EQ(ParseDateTimeText("2024/02/29 07:05:09"), t);
    // Parsing also accepts a month, day or hour without its leading zero.
    EXPECT_EQ(ParseDateTimeText("2024/2/29 7:05:09"), t);
    EXPECT_EQ(ParseDateTimeText("2024/02/29"), (LocalDateTime{2024, 2, 29}));
    // Rejected in turn: empty text, 29 February in the non-leap year 2023, month 13, hour 24,
    // trailing text and no date at all.
    for (const char* bad : {"", "2023/02/29 00:00:00", "2024/13/01", "2024/01/01 24:00:00", "2024/01/01x", "abc"})
        EXPECT_FALSE(ParseDateTimeText(bad)) << bad;
}

TEST(Text, NowTextFollowsTheInjectedClock)
{
    Clock::SetNowSource([] { return LocalDateTime{2020, 1, 2, 3, 4, 5}; });
    EXPECT_EQ(NowText(), "2020/01/02 03:04:05");
    // An empty function puts the real clock back; the next check proves the fixed time is no
    // longer returned.
    Clock::SetNowSource({});
    EXPECT_NE(NowText(), "2020/01/02 03:04:05");
}

TEST(Text, FormatDateTimeTextWithEras)
{
    // The era cases sit on both sides of each era change, for example 1989/1/7 is still 昭和64 and
    // 1989/1/8 is already 平成1; "EE" pads the era year to two digits.
    struct Case {
        const char* format;
        LocalDateTime t;
        const char* expected;
    } cases[] = {
        {"YYYYMMDD", {2024, 3, 7, 14, 5, 9}, "20240307"},
        {"YY年MM月DD日", {2024, 3, 7}, "24年03月07日"},
        {"YYYY-MM-DD hhnnss", {2024, 3, 7, 14, 5, 9}, "2024-03-07 140509"},
        {"GGE年MM月DD日", {2019, 5, 1}, "令和1年05月01日"},
        {"GGE年", {2019, 4, 30}, "平成31年"},
        {"GGE年", {1989, 1, 7}, "昭和64年"},
        {"GGE年", {1989, 1, 8}, "平成1年"},
        {"GGE", {1926, 12, 25}, "昭和1"},
        {"GGE", {1926, 12, 24}, "大正15"},
        {"GGE", {1912, 7, 30}, "大正1"},
        {"GGE", {1912, 7, 29}, "明治45"},
        {"GGEE", {2024, 1, 1}, "令和06"},
        {"hh:mm", {2024, 3, 7, 14, 5}, "14:05"},  // m right after an hour means minutes
        {"'YYYY'YYYY", {2024, 3, 7}, "YYYY2024"}, // quoted text is copied
        {"dddd", {2024, 3, 7}, "木曜日"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateTimeText(c.format, c.t), c.expected) << c.format;
}

TEST(Text, MinutesBetweenRoundsHalvesAwayFromZero)
{
    // Worked cases against 23:59:00: 29 s later is 0.48 min and gives 0, 30 s gives 0.5 and rounds
    // to 1, and 30 s earlier gives -0.5 and rounds to -1, away from zero; the differences also run
    // across the year end.
    LocalDateTime a{2024, 12, 31, 23, 59, 0};
    struct Case {
        LocalDateTime b;
        long long minutes;
    } cases[] = {
        {{2024, 12, 31, 23, 59, 29}, 0},    {{2024, 12, 31, 23, 59, 30}, 1},  {{2025, 1, 1, 0, 0, 29}, 1},
        {{2025, 1, 1, 0, 0, 30}, 2},        {{2024, 12, 31, 23, 58, 30}, -1}, {{2024, 12, 31, 23, 58, 31}, 0},
        {{2024, 12, 30, 23, 59, 0}, -1440},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MinutesBetween(a, c.b), c.minutes) << DateTimeText(c.b);
}

TEST(Text, CaseInsensitiveComparisonFoldsAsciiOnly)
{
    EXPECT_TRUE(SameTextIgnoringCase("Administrator", "ADMINISTRATOR"));
    // Full-width letters are not folded, so "ａ" and "Ａ" stay different.
    EXPECT_FALSE(SameTextIgnoringCase("ａ", "Ａ"));
    EXPECT_FALSE(SameTextIgnoringCase("abc", "abcd"));
    EXPECT_EQ(AsciiUpper("ab漢c"), "AB漢C");
}

TEST(Text, TrimWideRemovesHalfAndFullWidthBlanksOnly)
{
    EXPECT_EQ(TrimWide("\xE3\x80\x80 本文 \xE3\x80\x80"), "本文");
    // A leading tab is not a blank for TrimWide and is kept.
    EXPECT_EQ(TrimWide("\t本文 "), "\t本文");
    EXPECT_EQ(TrimWide(" \xE3\x80\x80 "), "");
    EXPECT_EQ(TrimWide("　内　側　"), "内　側");
}

TEST(Text, SplitTokenCutsAtWholeCharacters)
{
    struct Case {
        std::string text, delimiters, item, rest;
    } cases[] = {
        {"abc;def", ";", "abc", "def"},
        {"abc", ";", "abc", ""},
        {"", ";", "", ""},
        {"a;b", "", "a;b", ""},
        {"山田、鈴木", "、", "山田", "鈴木"},
        {"a,b;c", ";,", "a", "b;c"},
        // "ー" (E3 83 BC) and "、" (E3 80 81) share their first byte: no partial match.
        {"ーx、y", "、", "ーx", "y"},
    };
    // Each case works on a copy because SplitToken takes the text by reference, returns the item
    // before the first delimiter and leaves only the rest in the text.
    for (auto c : cases) {
        std::string text = c.text;
        EXPECT_EQ(SplitToken(text, c.delimiters), c.item) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(Text, NodePathAndListMoves)
{
    // The path gets a slash after every node, the last one included.
    EXPECT_EQ(NodePath({"A", "B"}), "A/B/");
    std::vector<std::string> items{"a", "b", "c"};
    int sel = 0;
    // Moving the first item up changes nothing and returns an empty string; a move returns the
    // moved item and updates sel to its new index.
    EXPECT_EQ(MoveListItemUp(items, sel), "");
    EXPECT_EQ(MoveListItemDown(items, sel), "a");
    EXPECT_EQ(items, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(sel, 1);
    sel = 2;
    EXPECT_EQ(MoveListItemDown(items, sel), "");
    EXPECT_EQ(MoveListItemUp(items, sel), "c");
    EXPECT_EQ(items, (std::vector<std::string>{"b", "c", "a"}));
}

} // namespace
} // namespace rd
