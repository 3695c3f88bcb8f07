#include "util/TextFlow.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// Every ASCII character is 1 wide, every other character 2; tabs stop at multiples of 8.
PageMetrics Metrics(double width, double lines)
{
    PageMetrics m;
    m.pageWidth = width;
    m.pageHeight = lines * 10;
    m.lineHeight = 10;
    m.averageCharWidth = 1;
    m.charWidth = [](std::string_view ch) { return ch.size() == 1 ? 1.0 : 2.0; };
    return m;
}

// The printed lines of one page, each as its runs "x:text" joined by "|".
std::vector<std::string> Show(const PrintedPage& page)
{
    std::vector<std::string> out;
    for (const PrintedLine& line : page) {
        std::string s;
        for (const PrintedRun& run : line)
            s += (s.empty() ? "" : "|") + std::to_string(static_cast<int>(run.x)) + ":" + run.text;
        out.push_back(s);
    }
    return out;
}

TEST(TextFlow, WrapsTabsAndBreaksOnOnePage)
{
    struct Case {
        const char* name;
        std::string line;
        std::vector<std::string> printed;
        double width = 10.5;
    };
    const Case cases[] = {
        {"fits", "abcdefghij", {"0:abcdefghij"}},
        {"wraps at the width", "abcdefghijkl", {"0:abcdefghij", "0:kl"}},
        {"wide characters never cut", "あいうえおか", {"0:あいうえお", "0:か"}},
        {"a wide character that would overflow moves", "abcdefghiあ", {"0:abcdefghi", "0:あ"}},
        {"tab to the next stop", "ab\tc", {"0:ab|8:c"}},
        {"tab at a stop goes to the next", "abcdefgh\tx", {"0:abcdefgh|16:x"}, 20},
        {"tab past the width ends the line", "abcdefghi\tx", {"0:abcdefghi", "0:x"}},
        {"line breaks of every kind", "a\r\nb\nc\rd", {"0:a", "0:b", "0:c", "0:d"}},
        {"empty line stays", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto pages = FlowText({c.line}, Metrics(c.width, 100));
        ASSERT_EQ(pages.size(), 1u);
        EXPECT_EQ(Show(pages[0]), c.printed);
    }
}

TEST(TextFlow, NewPageWhenTheNextLineWouldNotFit)
{
    // Three lines per page; the wrapped line counts as two.
    auto pages = FlowText({"1", "2", "333333333333", "4", "5"}, Metrics(10, 3.5));
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(Show(pages[0]), (std::vector<std::string>{"0:1", "0:2", "0:3333333333"}));
    EXPECT_EQ(Show(pages[1]), (std::vector<std::string>{"0:33", "0:4", "0:5"}));
    // A page lower than one line still prints one line per page.
    EXPECT_EQ(FlowText({"a", "b"}, Metrics(10, 0.2)).size(), 2u);
}

} // namespace
} // namespace rd
