/*
 * Checks IsValidFolderName against control characters and malformed UTF-8. Checks PrintableText,
 * which turns each control character or bad byte into U+FFFD and keeps line breaks only when
 * asked.
 */
#include "util/Paths.h"
#include "util/Printable.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// A user ID names a folder and stands in every identifier the user makes: no control character
// and nothing that is not UTF-8 may stand in it.
TEST(Printable, FolderNamesRefuseControlCharactersAndBytesThatAreNotUtf8)
{
    // The literal "nul" passes; only a real zero byte, built with an explicit length, is refused.
    // Overlong, cut-off and surrogate sequences fail, as do DEL and the C1 control C2 85.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"yamada", true},
        {"山田", true},
        {"a b", true},
        {"tab\there", false},
        {"line\nbreak", false},
        {"cr\r", false},
        {"esc\x1b[31m", false},
        {"nul", true},
        {std::string("n\0l", 3), false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},
        {"bad\xff", false},
        {"cut\xe5\xb1", false},
        {"overlong\xc0\xaf", false},
        {"surrogate\xed\xa0\x80", false},
    };
    for (const auto& [text, valid] : cases)
        EXPECT_EQ(IsValidFolderName(text), valid) << testing::PrintToString(text);
}

TEST(Printable, PrintableTextReplacesControlsAndKeepsLineBreaksWhenAsked)
{
    const std::string r = "\xEF\xBF\xBD"; // U+FFFD
    struct Case {
        std::string in;
        bool keep;
        std::string out;
    };
    // With keep set, CRLF becomes one newline, but a lone CR and a tab are still replaced. FF FE
    // gives two U+FFFD, while C2 9B gives one.
    const std::vector<Case> cases = {
        {"件名", false, "件名"},
        {"\x1b]0;title\x07\x1b[2J件名", false, r + "]0;title" + r + r + "[2J件名"},
        {"一行目\r\n二行目\n三", true, "一行目\n二行目\n三"},
        {"一行目\r\n二行目", false, "一行目" + r + r + "二行目"},
        {"lone\rcr", true, "lone" + r + "cr"},
        {"tab\t", true, "tab" + r},
        {"bad\xff\xfe!", true, "bad" + r + r + "!"},
        {"c1\xc2\x9b", false, "c1" + r},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(c.in, c.keep), c.out) << testing::PrintToString(c.in);
}

} // namespace
} // namespace rd
