// CSV text as spreadsheets read it: quoting, line breaks, formulas, and the two encodings.
#include "circular/CsvExport.h"
#include "util/Error.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// A cell is quoted only if it holds a comma, a quote, CR or LF, and inner quotes are doubled; a
// cell starting with =, +, - or @ gets an apostrophe in front and is quoted, while a - elsewhere
// is left alone.
TEST(CsvExportTest, CellsAreQuotedOnlyWhereNeeded)
{
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"確認しました", "確認しました"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"彼は\"OK\"と", "\"彼は\"\"OK\"\"と\""},
        {"一行目\r\n二行目", "\"一行目\r\n二行目\""},
        {"改行\n", "\"改行\n\""},
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+1", "\"'+1\""},
        {"-了解", "\"'-了解\""},
        {"@SUM", "\"'@SUM\""},
        {"了解-", "了解-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvText({{c.cell, "x"}}), std::string(c.written) + ",x\r\n") << c.cell;
    // Rows may differ in length; each row ends with CRLF.
    EXPECT_EQ(CsvText({{"a"}, {"b", "c"}}), "a\r\nb,c\r\n");
}

TEST(CsvExportTest, EncodingsAndTheirLimits)
{
    // UTF-8 output starts with a byte order mark.
    EXPECT_EQ(CsvBytes("件名\r\n", CsvEncoding::Utf8Bom, "f.csv"), "\xEF\xBB\xBF件名\r\n");
    EXPECT_EQ(CsvBytes("件名", CsvEncoding::ShiftJis, "f.csv"), "\x8C\x8F\x96\xBC");
    try {
        // This character is missing from Shift-JIS, so the call throws an Error whose text names
        // both the file and the character.
        CsvBytes("𠮷野家", CsvEncoding::ShiftJis, "f.csv");
        FAIL() << "a character Shift-JIS lacks is refused";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("f.csv"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("𠮷"), std::string::npos);
    }
}

TEST(CsvExportTest, FileNamesHoldNoSeparator)
{
    // ':', '/' and '"' each become '_', while spaces stay.
    EXPECT_EQ(CsvFileName("回覧者_", "会議: 4/1 \"全体\""), "回覧者_会議_ 4_1 _全体_.csv");
    EXPECT_EQ(CsvFileName("回覧板_", ""), "回覧板__.csv");
    // The title is cut to 40 characters: 50 'a's become 40.
    EXPECT_EQ(CsvFileName("x", std::string(50, 'a')), "x" + std::string(40, 'a') + ".csv");
}

} // namespace
} // namespace rd
