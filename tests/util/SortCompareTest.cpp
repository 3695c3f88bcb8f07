#include "util/SortCompare.h"

#include <gtest/gtest.h>

#include <vector>

using namespace rd;

TEST(SortCompare, KindFollowsTag)
{
    EXPECT_EQ(SortKindOfTag(1), SortKind::Integer);
    EXPECT_EQ(SortKindOfTag(2), SortKind::Currency);
    EXPECT_EQ(SortKindOfTag(3), SortKind::Float);
    EXPECT_EQ(SortKindOfTag(4), SortKind::Image);
    EXPECT_EQ(SortKindOfTag(5), SortKind::DateTime);
    EXPECT_EQ(SortKindOfTag(0), SortKind::Text);
    EXPECT_EQ(SortKindOfTag(6), SortKind::Text);
    EXPECT_EQ(SortKindOfTag(-1), SortKind::Text);
}

TEST(SortCompare, TextsByColumnKind)
{
    struct Case {
        SortKind kind;
        const char* a;
        const char* b;
        int expected;
    };
    const std::vector<Case> cases = {
        // numbers as numbers, not as texts
        {SortKind::Integer, "2", "10", -1},
        {SortKind::Text, "2", "10", 1},
        {SortKind::Integer, "", "0", 0},
        {SortKind::Integer, "", "-1", 1},
        {SortKind::Integer, "1,234", "999", 1},
        {SortKind::Integer, "7", "7", 0},
        {SortKind::Integer, "abc", "5", 1},    // no number: after every number
        {SortKind::Integer, "abc", "abd", -1}, // and by text among themselves
        {SortKind::Integer, "1.5", "2", 1},
        {SortKind::Currency, "1.23456", "1.2346", 0}, // four decimal places
        {SortKind::Currency, "1.23454", "1.2346", -1},
        {SortKind::Currency, "abc", "0", 0}, // unreadable counts as 0
        {SortKind::Currency, "", "-0.0001", 1},
        {SortKind::Currency, "1,000.5", "999", 1},
        {SortKind::Float, "1e3", "999.5", 1},
        {SortKind::Float, "", "0.0", 0},
        {SortKind::Float, "-2.5", "-2.25", -1},
        {SortKind::Float, "x", "1e300", 1},
        // date and time: 9:00 before 10:00, which a text column gets wrong
        {SortKind::DateTime, "2024/05/01 9:00:00", "2024/05/01 10:00:00", -1},
        {SortKind::Text, "2024/05/01 9:00:00", "2024/05/01 10:00:00", 1},
        {SortKind::DateTime, "2024/05/01 23:59:59", "2024/05/02 0:00:00", -1},
        {SortKind::DateTime, "2023/12/31", "2024/1/1 0:00", -1},
        {SortKind::DateTime, "", "1900/01/01 0:00:00", -1}, // empty: the earliest
        {SortKind::DateTime, "garbage", "", 0},
        {SortKind::DateTime, "2024/02/30 1:00:00", "1970/01/01", -1}, // no such day
        // text: bytes with ASCII letters folded
        {SortKind::Text, "abc", "ABC", 0},
        {SortKind::Text, "abc", "ABD", -1},
        {SortKind::Text, "a_", "A[", 1}, // folded to upper case: '_' is after '['
        {SortKind::Text, "", "a", -1},
        {SortKind::Text, "ａ", "Ａ", 1},  // full-width letters are not folded
        {SortKind::Text, "あ", "ア", -1}, // hiragana before katakana before kanji
        {SortKind::Text, "ア", "亜", -1},
        {SortKind::Text, "阿部", "伊藤", -1}, // common kanji by reading, as Shift-JIS orders them
        {SortKind::Text, "Z", "あ", -1},
        {SortKind::Text, "ｱ", "あ", 1}, // half-width katakana are single Shift-JIS bytes
        {SortKind::Text, "😀", "龠", 1}, // no Shift-JIS form: after everything
        {SortKind::Text, "件名", "件名", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompareSortTexts(c.kind, c.a, c.b), c.expected)
            << static_cast<int>(c.kind) << " '" << c.a << "' '" << c.b << "'";
}

TEST(SortCompare, ImageColumnUsesImageIndex)
{
    const SortKey none = MakeSortKey(SortKind::Image, "zzz", -1);
    const SortKey first = MakeSortKey(SortKind::Image, "aaa", 0);
    const SortKey third = MakeSortKey(SortKind::Image, "", 2);
    EXPECT_EQ(CompareSortKeys(none, first), -1);
    EXPECT_EQ(CompareSortKeys(third, first), 1);
    EXPECT_EQ(CompareSortKeys(first, first), 0);
}

TEST(SortCompare, DateParserCanBeReplaced)
{
    // the list shows dates in the platform's format; the view hands its reader in
    const DateTimeParser dayFirst = [](std::string_view t) -> std::optional<long long> {
        if (t.size() != 5)
            return std::nullopt;
        return (t[3] - '0') * 1000 + (t[4] - '0') * 100 + (t[0] - '0') * 10 + (t[1] - '0');
    };
    EXPECT_EQ(CompareSortTexts(SortKind::DateTime, "31.01", "01.02", dayFirst), -1);
    EXPECT_EQ(CompareSortTexts(SortKind::DateTime, "31.01", "01.02"), 0); // unreadable: both earliest
}

TEST(SortCompare, ParseListDateTime)
{
    EXPECT_EQ(*ParseListDateTime("1970/01/01 00:00:00"), 0);
    EXPECT_EQ(*ParseListDateTime("1970/1/2 1:02:03"), 86400 + 3723);
    EXPECT_EQ(*ParseListDateTime("1970-01-01 00:01"), 60);
    EXPECT_EQ(*ParseListDateTime("2000/02/29"), *ParseListDateTime("2000/03/01") - 86400);
    EXPECT_FALSE(ParseListDateTime("2001/02/29"));
    EXPECT_FALSE(ParseListDateTime("2024/05/01 25:00:00"));
    EXPECT_FALSE(ParseListDateTime("2024/05/01 9:00:00 x"));
    EXPECT_FALSE(ParseListDateTime(""));
}

TEST(SortState, ClicksChooseColumnAndDirection)
{
    SortState s;
    EXPECT_FALSE(s.IsSorted());
    EXPECT_EQ(s.Apply(-1), 0); // no column clicked: all equal
    // "件名" is column 1, "差出人" column 2
    s.ColumnClick(1, 4);
    EXPECT_TRUE(s.IsSorted());
    EXPECT_EQ(s.SortColumn(), 1);
    EXPECT_FALSE(s.Descending());
    EXPECT_EQ(s.Apply(-1), -1);
    s.ColumnClick(1, 4);
    EXPECT_TRUE(s.Descending());
    EXPECT_EQ(s.Apply(-1), 1);
    EXPECT_EQ(s.Apply(0), 0);
    s.ColumnClick(1, 4);
    EXPECT_FALSE(s.Descending());

    SortState t;
    t.ColumnClick(1, 4);
    t.ColumnClick(2, 4);
    EXPECT_EQ(t.SortColumn(), 2);
    EXPECT_FALSE(t.Descending());
    t.ColumnClick(1, 4); // back to "件名": ascending again
    EXPECT_FALSE(t.Descending());
    t.ColumnClick(1, 4);
    EXPECT_TRUE(t.Descending());
    t.ColumnClick(7, 4); // a column added after the first click
    EXPECT_EQ(t.SortColumn(), 7);
    EXPECT_FALSE(t.Descending());
}
