#include "util/ShiftJis.h"

#include "util/Error.h"

#include <gtest/gtest.h>

namespace rd::sjis {
namespace {

// "ソ" is 83 5C: its second byte is a backslash. "表" is 95 5C.
const std::string kSo = "\x83\x5C";
const std::string kWide = "\x81\x40";

TEST(ShiftJis, IsTrailByteCountsLeadBytesBefore)
{
    const std::string text = "a" + kSo +
                             "\x88\x9F"
                             "b"; // a ソ 亜(88 9F) b
    EXPECT_FALSE(IsTrailByte(text, 1));
    EXPECT_FALSE(IsTrailByte(text, 2));
    EXPECT_TRUE(IsTrailByte(text, 3));
    EXPECT_FALSE(IsTrailByte(text, 4));
    EXPECT_TRUE(IsTrailByte(text, 5)); // 9F is in the lead range itself
    EXPECT_FALSE(IsTrailByte(text, 6));
    EXPECT_FALSE(IsTrailByte(kSo, 1));
    for (int bad : {0, -1, 7}) {
        try {
            IsTrailByte(text, bad);
            ADD_FAILURE() << bad;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Illegal Index");
        }
    }
    EXPECT_THROW(IsTrailByte("", 1), Error);
}

TEST(ShiftJis, SplitTokenNeverSplitsADoubleByteCharacter)
{
    struct Case {
        std::string text, delimiters, item, rest;
    } cases[] = {
        {"abc;def", ";", "abc", "def"},   {kSo + "x\\y", "\\", kSo + "x", "y"}, // the 5C inside ソ is not a delimiter
        {kSo + kSo, "\\", kSo + kSo, ""}, {"", ";", "", ""},
        {"a;b", "", "a;b", ""},           {"a,b;c", ";,", "a", "b;c"},
        {"abc", ";", "abc", ""},
    };
    for (auto c : cases) {
        std::string text = c.text;
        EXPECT_EQ(SplitToken(text, c.delimiters), c.item) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(ShiftJis, TrimWideRemovesHalfAndFullWidthSpaces)
{
    EXPECT_EQ(TrimWide(kWide + " text " + kWide), "text");
    EXPECT_EQ(TrimWide(" " + kWide + " "), "");
    EXPECT_EQ(TrimWide("\ttext\t"), "\ttext\t");
    // 81 81 is "＝"; the following 40 is "@", not the end of a full-width space.
    EXPECT_EQ(TrimWide("x\x81\x81\x40"), "x\x81\x81\x40");
    EXPECT_EQ(TrimWide("x\x81\x81\x81\x40"), "x\x81\x81");
}

} // namespace
} // namespace rd::sjis
