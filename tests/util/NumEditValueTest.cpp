/*
 * Tests NumEditValue, the model of a numeric edit field, without any widget. Text that is pasted
 * or set is cleaned into a value that fits the format. The model also formats that value for
 * display, takes keys one by one through TypeChar, keeps one undo slot, serves the clipboard and a
 * context menu, and computes its layout from metrics passed in. onChange fires when the value
 * changes. The undo slot holds the previous value, which Undo swaps with the current one.
 */
#include "util/NumEditValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace rd;

namespace {

NumEditFormat Defaults()
{
    // A default format, as the tests below show, allows nine integer digits, three decimals, a
    // minus sign and thousands grouping.
    return {};
}

// Types every character of `keys`; 'B' stands for Backspace. Returns the results as a string of
// 'a' (accepted), 'r' (refused), 'i' (ignored) and '.' for Backspace.
std::string Type(NumEditValue& v, const std::u32string& keys)
{
    std::string results;
    for (char32_t k : keys) {
        if (k == U'B') {
            v.DeleteLast();
            results += '.';
            continue;
        }
        switch (v.TypeChar(k)) {
        case NumEditInput::Accepted:
            results += 'a';
            break;
        case NumEditInput::Refused:
            results += 'r';
            break;
        case NumEditInput::Ignored:
            results += 'i';
            break;
        }
    }
    return results;
}

} // namespace

TEST(NumEditSanitize, PastedTextsBecomeValues)
{
    struct Case {
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"１２，３４５．６７８９", "12345.678"}, // full-width, comma dropped, decimals cut
        {"12a3", "12"},                          // stops at the first foreign character
        {"1234567890", ""},                      // ten integer digits: no value at all
        {"123456789", "123456789"},
        {"1,234,567", "1234567"},
        {"－１２", "-12"}, // full-width minus
        {"−５", "-5"},     // minus sign
        {"1-2", "1"},      // a minus that is not first ends the scan
        {"1.2.3", "1.2"},  // a second point ends the scan
        {"12 ", "12"},
        {" 12", ""},
        {"漢12", ""},
        {"12漢", "12"},
        {"12\xEF\xBC", "12"}, // ends inside a full-width character
        {"１２\xE3", "12"},
        {"\xFF"
         "12",
         ""}, // not UTF-8 at all
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SanitizeText(Defaults(), c.text), c.expected) << c.text;
}

TEST(NumEditSanitize, FollowsMinusAndDecimalSettings)
{
    NumEditFormat noMinus;
    noMinus.minus = false;
    // With minus off, a negative text is refused entirely. With no decimals, the scan stops at the
    // point. With three integer digits, "123.45" fits but "1234" gives no value.
    EXPECT_EQ(SanitizeText(noMinus, "-12"), "");
    NumEditFormat noDecimals;
    noDecimals.decimalLength = 0;
    EXPECT_EQ(SanitizeText(noDecimals, "12.5"), "12");
    NumEditFormat shortInt;
    shortInt.integerLength = 3;
    EXPECT_EQ(SanitizeText(shortInt, "123.45"), "123.45");
    EXPECT_EQ(SanitizeText(shortInt, "1234"), "");
}

TEST(NumEditFormatting, StripGroupFormat)
{
    const NumEditFormat d = Defaults();
    // One zero is kept before a point or as the whole value, the sign stays in front, and
    // zeroEnabled keeps the leading zeros.
    EXPECT_EQ(StripLeadingZeros(d, "07"), "7");
    EXPECT_EQ(StripLeadingZeros(d, "."), "0.");
    EXPECT_EQ(StripLeadingZeros(d, "000"), "0");
    EXPECT_EQ(StripLeadingZeros(d, "-007"), "-7");
    EXPECT_EQ(StripLeadingZeros(d, "00.50"), "0.50");
    EXPECT_EQ(StripLeadingZeros(d, "-"), "-");
    EXPECT_EQ(StripLeadingZeros(d, ""), "");
    NumEditFormat zeros;
    zeros.zeroEnabled = true;
    EXPECT_EQ(StripLeadingZeros(zeros, "007"), "007");

    EXPECT_EQ(GroupThousands("1234567"), "1,234,567");
    EXPECT_EQ(GroupThousands("123"), "123");
    EXPECT_EQ(GroupThousands(""), "");

    EXPECT_EQ(FormatNumber(d, "-1234.5"), "-1,234.5");
    EXPECT_EQ(FormatNumber(d, ""), "");
    NumEditFormat fixed2;
    fixed2.decimalFixed = true;
    fixed2.decimalLength = 2;
    // Fixed decimals pad to decimalLength, even for an empty value: "" gives "0.00" and "-.1"
    // gives "-0.10".
    EXPECT_EQ(FormatNumber(fixed2, "5"), "5.00");
    EXPECT_EQ(FormatNumber(fixed2, ""), "0.00");
    EXPECT_EQ(FormatNumber(fixed2, "-.1"), "-0.10");
    NumEditFormat intFixed;
    intFixed.integerFixed = true;
    intFixed.comma = false;
    EXPECT_EQ(FormatNumber(intFixed, ""), "0");
    EXPECT_EQ(FormatNumber(intFixed, "1234"), "1234");

    NumEditFormat marks;
    marks.leftMark = "¥";
    marks.rightMark = "円";
    // The marks show only around a value that is not empty.
    EXPECT_EQ(FormatDisplay(marks, "1234"), "¥1,234円");
    EXPECT_EQ(FormatDisplay(marks, ""), "");

    // MaxText is the widest possible text for the format: sign, nine grouped digits and three
    // decimals. With integerFixed and no comma, LayoutText is that width whatever the value.
    // CaretText leaves out the padding of fixed decimals, so "5" stays "5" and "" becomes "0".
    EXPECT_EQ(MaxText(d), "-000,000,000.000");
    EXPECT_EQ(LayoutText(intFixed, "12"), "-000000000");
    EXPECT_EQ(LayoutText(fixed2, "5"), "5.00");
    EXPECT_EQ(CaretText(fixed2, "5"), "5");
    EXPECT_EQ(CaretText(fixed2, ""), "0");
}

TEST(NumEditTyping, KeystrokeTable)
{
    struct Case {
        std::u32string keys;
        const char* value;
        const char* results;
    };
    const std::vector<Case> cases = {
        {U"1234", "1234", "aaaa"},
        {U"07", "7", "aa"},
        {U".", "0.", "a"},
        {U".5", "0.5", "aa"},
        {U"12.5B", "12", "aaaa."},
        {U"12.B", "12", "aaa."},
        {U"1234567890", "123456789", "aaaaaaaaar"}, // a tenth integer digit
        {U"1.2345", "1.234", "aaaaar"},             // a fourth decimal
        {U"1.2.", "1.2", "aaar"},
        {U"-12-", "12", "aaaa"}, // the minus key toggles the sign
        {U"12-", "-12", "aaa"},
        {U"-.", "-0.", "aa"},
        {U"１２．３", "12.3", "aaaa"}, // from the input method
        {U"1a", "1", "ar"},
        {U"1\r", "1", "ar"},
        {U"1\x01\x03\x16\x18\x08", "1", "aiiiii"}, // control keys handled as keys
        {U"BB", "", ".."},
    };
    for (const auto& c : cases) {
        NumEditValue v;
        EXPECT_EQ(Type(v, c.keys), c.results) << c.value;
        EXPECT_EQ(v.Value(), c.value);
    }
}

TEST(NumEditTyping, DefaultsShowGroupedNumber)
{
    NumEditValue v;
    int changes = 0;
    v.onChange = [&] { ++changes; };
    Type(v, U"1234");
    EXPECT_EQ(v.DisplayText(), "1,234");
    EXPECT_EQ(v.Value(), "1234");
    // One onChange for each accepted key: four keys, four calls.
    EXPECT_EQ(changes, 4);
}

TEST(NumEditTyping, ReadOnlySwallowsEverything)
{
    NumEditValue v;
    v.SetText("5");
    v.readOnly = true;
    // Read-only: typed keys are Ignored and Backspace leaves the value. Cut reports false and
    // Paste changes nothing.
    EXPECT_EQ(Type(v, U"1a-B"), "iii.");
    EXPECT_EQ(v.Value(), "5");
    v.SelectAll();
    EXPECT_FALSE(v.Cut());
    v.Paste("7");
    EXPECT_EQ(v.Value(), "5");
}

TEST(NumEditTyping, NoDecimalsNoMinus)
{
    NumEditValue v;
    v.SetDecimalLength(0);
    v.SetMinus(false);
    // The point and the minus are Refused when the format forbids them, and the digits around them
    // still go in.
    EXPECT_EQ(Type(v, U"1.-2"), "arra");
    EXPECT_EQ(v.Value(), "12");
}

TEST(NumEditTyping, OverTypingSelectedValueKeepsItForUndo)
{
    NumEditValue v;
    v.SetText("123");
    v.SelectAll();
    // A key typed over a full selection replaces the value and drops the selection. The old value
    // goes to the undo slot, so a second Undo swaps "4" back.
    Type(v, U"4");
    EXPECT_EQ(v.Value(), "4");
    EXPECT_FALSE(v.AllSelected());
    v.Undo();
    EXPECT_EQ(v.Value(), "123");
    v.Undo();
    EXPECT_EQ(v.Value(), "4");
}

TEST(NumEditTyping, InputStopRefusesWhatDoesNotFit)
{
    NumEditValue v;
    v.options |= eoORInputStop;
    v.fitsWidth = [](const std::string& shown) { return shown.size() <= 5; };
    // fitsWidth sees the displayed text. A fifth digit would show "12,345", six characters, so it
    // is Refused, and "-" would show "-1,234", also too wide. Without the option, the next digit
    // is Accepted.
    EXPECT_EQ(Type(v, U"123456"), "aaaarr");
    EXPECT_EQ(v.DisplayText(), "1,234");
    EXPECT_EQ(Type(v, U"-"), "r");
    v.options &= ~eoORInputStop;
    EXPECT_EQ(Type(v, U"5"), "a");
}

TEST(NumEditUndo, SwapsValueAndUndoText)
{
    NumEditValue v;
    EXPECT_FALSE(v.CanUndo());
    // With nothing to undo, Undo leaves the value alone. After typing "12", the slot holds "1",
    // the value before the last key, and each Undo selects everything.
    v.Undo(); // nothing to undo
    EXPECT_EQ(v.Value(), "");
    Type(v, U"12");
    v.Undo();
    EXPECT_EQ(v.Value(), "1");
    EXPECT_TRUE(v.AllSelected());
    v.Undo();
    EXPECT_EQ(v.Value(), "12");
    // writing Text leaves the undo state alone
    v.SetText("99");
    v.Undo();
    EXPECT_EQ(v.Value(), "1");
    EXPECT_EQ(v.UndoText(), "99");
}

TEST(NumEditClipboard, PasteCopyCut)
{
    NumEditValue v;
    int changes = 0;
    v.onChange = [&] { ++changes; };
    Type(v, U"12");
    // Copy gives nothing unless everything is selected.
    EXPECT_FALSE(v.Copy()); // only with everything selected
    // Without a selection, the cleaned text "34" is appended to "12".
    v.Paste("3,4");         // appended to the value
    EXPECT_EQ(v.Value(), "1234");
    v.SelectAll();
    v.Paste("１２，３４５．６７８９");
    EXPECT_EQ(v.Value(), "12345.678");
    EXPECT_FALSE(v.AllSelected());
    v.Undo();
    EXPECT_EQ(v.Value(), "1234");
    v.SelectAll();
    v.Paste("12a3");
    EXPECT_EQ(v.Value(), "12");
    v.SelectAll();
    // Ten integer digits are too many, so the value ends up empty. Pasting "0005" loses its
    // leading zeros.
    v.Paste("1234567890");
    EXPECT_EQ(v.Value(), "");
    v.SelectAll();
    v.Paste("0005");
    EXPECT_EQ(v.Value(), "5");

    v.SetText("1234");
    v.SelectAll();
    EXPECT_EQ(v.Copy(), "1234");
    // imageCopy copies the text as displayed, with marks and grouping, instead of the bare value.
    v.imageCopy = true;
    v.SetLeftMark("¥");
    EXPECT_EQ(v.Copy(), "¥1,234");

    changes = 0;
    EXPECT_EQ(v.Cut(), "¥1,234");
    EXPECT_EQ(v.Value(), "");
    // Cut calls onChange twice and can be undone back to the bare value.
    EXPECT_EQ(changes, 2);
    v.Undo();
    EXPECT_EQ(v.Value(), "1234");
}

TEST(NumEditFocus, MinusAloneLeavesUnlessMinusOnly)
{
    NumEditValue v;
    int changes = 0;
    Type(v, U"-");
    // onChange is set only after typing, so only the focus loss is counted: a lone minus is
    // cleared without any onChange.
    v.onChange = [&] { ++changes; };
    v.FocusLost(true);
    EXPECT_EQ(v.Value(), "");
    EXPECT_EQ(changes, 0);

    NumEditValue w;
    // With eoMinusOnly a lone minus survives. FocusLost(false) keeps the selection and
    // FocusLost(true) drops it.
    w.options |= eoMinusOnly;
    Type(w, U"-");
    w.SelectAll();
    w.FocusLost(false);
    EXPECT_EQ(w.Value(), "-");
    EXPECT_TRUE(w.AllSelected());
    w.FocusLost(true);
    EXPECT_FALSE(w.AllSelected());
}

TEST(NumEditSetters, LengthsAndMinusResanitize)
{
    NumEditValue v;
    // Negative lengths are rejected and the default of nine integer digits stays.
    EXPECT_FALSE(v.SetIntegerLength(-1));
    EXPECT_FALSE(v.SetDecimalLength(-1));
    EXPECT_EQ(v.Format().integerLength, 9);
    v.SetText("-1234.567");
    // Shortening the decimals cuts "-1234.567" to "-1234.5". Turning minus off empties a negative
    // value, and four integer digits empty "12345".
    v.SetDecimalLength(1);
    EXPECT_EQ(v.Value(), "-1234.5");
    v.SetMinus(false);
    EXPECT_EQ(v.Value(), "");
    v.SetText("12345");
    v.SetIntegerLength(4);
    EXPECT_EQ(v.Value(), "");
}

TEST(NumEditSetters, TextAssignmentSanitizesAndNotifies)
{
    NumEditValue v;
    int changes = 0;
    v.onChange = [&] { ++changes; };
    // SetText reports whether the value changed: "００７" becomes "7" and returns true, and setting
    // "7" again returns false with no onChange. Neither call creates undo state.
    EXPECT_TRUE(v.SetText("００７"));
    EXPECT_EQ(v.Value(), "7");
    EXPECT_FALSE(v.SetText("7"));
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(v.CanUndo());
}

TEST(NumEditMenu, EnablingTable)
{
    struct Case {
        const char* value;
        bool selected;
        bool readOnly;
        bool canUndo;
        bool clip;
        const char* enabled; // tags 0, 2, 3, 4, 5, 7: undo cut copy paste delete selectAll
    };
    // No value: only paste, and only when the clipboard has text. A value: select all. Selected:
    // cut, copy and delete. Read-only and selected: copy only. Undoable: undo, paste and select
    // all. Read-only and undoable: select all only.
    const std::vector<Case> cases = {
        {"", false, false, false, false, "000000"},   {"", false, false, false, true, "000100"},
        {"12", false, false, false, false, "000001"}, {"12", true, false, false, false, "011010"},
        {"12", true, true, false, true, "001000"},    {"12", false, false, true, true, "100101"},
        {"12", false, true, true, true, "000001"},
    };
    const int tags[] = {nmUndo, nmCut, nmCopy, nmPaste, nmDelete, nmSelectAll};
    for (const auto& c : cases) {
        NumEditValue v;
        v.SetText(c.value);
        if (c.canUndo) {
            // Pasting the value over itself makes undo state without changing the value.
            v.SelectAll();
            v.Paste(c.value);
        }
        if (c.selected)
            v.SelectAll();
        else
            v.RemoveSelection();
        v.readOnly = c.readOnly;
        std::string got;
        for (int tag : tags)
            got += v.MenuItemEnabled(tag, c.clip) ? '1' : '0';
        EXPECT_EQ(got, c.enabled) << c.value << c.selected << c.readOnly << c.canUndo << c.clip;
    }
    EXPECT_STREQ(NumEditMenuCaption(nmUndo), "元に戻す(&U)");
    EXPECT_STREQ(NumEditMenuCaption(nmSeparator1), "-");
    EXPECT_STREQ(NumEditMenuCaption(nmSelectAll), "すべて選択(&A)");
}

TEST(NumEditMenu, ItemsRunTheirCommands)
{
    NumEditValue v;
    v.SetText("12");
    // RunMenuItem takes the clipboard text for paste and returns the copied text for copy.
    v.RunMenuItem(nmSelectAll, std::nullopt);
    EXPECT_EQ(v.RunMenuItem(nmCopy, std::nullopt), "12");
    v.RunMenuItem(nmDelete, std::nullopt);
    EXPECT_EQ(v.Value(), "");
    v.RunMenuItem(nmPaste, std::string("34"));
    EXPECT_EQ(v.Value(), "34");
    // Undo after the paste brings back the empty value that delete left.
    v.RunMenuItem(nmUndo, std::nullopt);
    EXPECT_EQ(v.Value(), "");
}

namespace {
NumEditMetrics SixPixels(int width = 117)
{
    NumEditMetrics m;
    m.measure = [](std::string_view t) { return static_cast<int>(t.size()) * 6; };
    m.clientWidth = width;
    m.clientHeight = 16;
    m.lineHeight = 12;
    return m;
}
} // namespace

TEST(NumEditLayoutTest, RightAlignedNumberAndCaret)
{
    const NumEditMetrics m = SixPixels();
    const NumEditLayout l = LayoutNumEdit(Defaults(), "1234", m);
    // "1,234": 5 characters, 31 pixels with the extra one; ends at 117 - 2 - 1
    EXPECT_EQ(l.number, (NumEditRect{83, 2, 114, 14}));
    EXPECT_EQ(l.caretX, 113);
    EXPECT_EQ(l.lineTop, 2);
    EXPECT_EQ(l.fill, l.number);

    const NumEditLayout empty = LayoutNumEdit(Defaults(), "", m);
    // An empty value has no width, but the caret keeps its place at the right edge.
    EXPECT_EQ(empty.number.Width(), 0);
    EXPECT_EQ(empty.caretX, 113);
}

TEST(NumEditLayoutTest, FixedDecimalsPutCaretAfterTypedDigits)
{
    NumEditFormat f;
    f.decimalFixed = true;
    f.decimalLength = 2;
    const NumEditLayout l = LayoutNumEdit(f, "5", SixPixels());
    // "5.00" is 4 × 6 + 1 = 25 wide. The caret follows only the typed "5": left + 6 + 1 − 1.
    EXPECT_EQ(l.number.Width(), 25); // "5.00"
    EXPECT_EQ(l.caretX, l.number.left + 7 - 1);
}

TEST(NumEditLayoutTest, MarksAlignmentAndVerticalPlacement)
{
    NumEditFormat f;
    f.leftMark = "$";
    f.rightMark = "kg";
    NumEditMetrics m = SixPixels(200);
    m.align = NumEditAlign::Left;
    NumEditLayout l = LayoutNumEdit(f, "12", m);
    // Left-aligned from x 2: "$" takes 6 + 1 = 7 (2 to 9), "12" takes 13 (9 to 22), "kg" takes 13
    // (22 to 35). Centering the 33 pixels in 200 − 4 starts at 2 + 81 = 83.
    EXPECT_EQ(l.leftMark, (NumEditRect{2, 2, 9, 14}));
    EXPECT_EQ(l.number, (NumEditRect{9, 2, 22, 14}));
    EXPECT_EQ(l.rightMark, (NumEditRect{22, 2, 35, 14}));
    EXPECT_EQ(l.fill, (NumEditRect{2, 2, 35, 14}));

    m.align = NumEditAlign::Center;
    l = LayoutNumEdit(f, "12", m);
    EXPECT_EQ(l.leftMark.left, 2 + (200 - 4 - 33) / 2);

    // marks take no room while the value is empty
    m.align = NumEditAlign::Right;
    l = LayoutNumEdit(f, "", m);
    EXPECT_EQ(l.leftMark.Width(), 0);
    EXPECT_EQ(l.rightMark.Width(), 0);

    m.clientHeight = 25;
    m.vertAlign = NumEditVAlign::Top;
    // Top puts the line at the margin of 2, bottom at 25 − 12 − 2 = 11, and center at 2 + (25 − 12
    // − 4) / 2 = 6.
    EXPECT_EQ(LayoutNumEdit(f, "1", m).lineTop, 2);
    m.vertAlign = NumEditVAlign::Bottom;
    EXPECT_EQ(LayoutNumEdit(f, "1", m).lineTop, 25 - 12 - 2);
    m.vertAlign = NumEditVAlign::Center;
    EXPECT_EQ(LayoutNumEdit(f, "1", m).lineTop, 2 + (25 - 12 - 4) / 2);
}

TEST(NumEditLayoutTest, IntegerFixedReservesRoomAndWidths)
{
    NumEditFormat f;
    f.integerFixed = true;
    const NumEditMetrics m = SixPixels();
    const NumEditLayout l = LayoutNumEdit(f, "12", m);
    // "-000,000,000" is the number area; "12" is right-aligned inside it
    EXPECT_EQ(l.numberArea.Width(), 12 * 6 + 1);
    EXPECT_EQ(l.number.Width(), 13);
    EXPECT_EQ(l.number.right, l.numberArea.right);
    EXPECT_EQ(NumEditAvailableWidth(m, 2), 117 - 4 - 4);
    // The automatic width holds MaxText's 16 characters: 16 × 6 + 1 + 4 + 2 = 103.
    EXPECT_EQ(NumEditAutoWidth(Defaults(), m), 16 * 6 + 1 + 4 + 2);
}
