/*
 * Holds the numeric edit's rules as plain string work. Free helpers split, group, pad, sanitize
 * and lay out a value text made of an optional "-", integer digits, an optional "." and decimal
 * digits, with no commas. NumEditValue keeps that text with a one-level undo copy and an
 * all-or-nothing selection flag. A typed character goes TypeChar, then AppendDigit, AppendPoint or
 * ToggleMinus, then ClearForTyping, the room and Fits checks, and CommitTyped, which fires
 * onChange. The layout functions measure LayoutText, FormatNumber and CaretText through
 * NumEditMetrics to place the marks, the number and the caret.
 */
#include "util/NumEditValue.h"

#include <utility>

namespace rd {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Decodes one UTF-8 character at text[i]; false for a broken or incomplete sequence.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& out)
{
    // The lead byte gives the count of continuation bytes and the payload bits; each continuation
    // byte then adds 6 bits.
    const auto b0 = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    char32_t cp = 0;
    if (b0 < 0x80) {
        out = b0;
        ++i;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        extra = 1;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        extra = 2;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        extra = 3;
        cp = b0 & 0x07;
    } else {
        return false;
    }
    // The last continuation byte must lie inside the text: for "A\xC3" at i=1, extra is 1 and 2 >=
    // 2 gives false.
    if (i + extra >= text.size())
        return false;
    for (std::size_t k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (b & 0x3F);
    }
    i += extra + 1;
    out = cp;
    return true;
}

std::string Zeros(int n)
{
    return n > 0 ? std::string(static_cast<size_t>(n), '0') : std::string();
}

} // namespace

char32_t TranslateWideChar(char32_t ch)
{
    // Full-width digits map by offset, so U+FF13 becomes '3'.
    if (ch >= U'\uFF10' && ch <= U'\uFF19')
        return U'0' + (ch - U'\uFF10');
    if (ch == U'\uFF0D' || ch == U'\u2212') // full-width hyphen-minus; the JIS minus sign
        return U'-';
    if (ch == U'\uFF0E')
        return U'.';
    return ch;
}

NumberParts SplitNumber(std::string_view value)
{
    NumberParts p;
    // Only a leading "-" is a sign, and the text splits at the first point: "-12.5" gives "-",
    // "12", ".", "5", while ".5" leaves the integer empty.
    if (!value.empty() && value.front() == '-') {
        p.sign = "-";
        value.remove_prefix(1);
    }
    const auto dot = value.find('.');
    if (dot == std::string_view::npos) {
        p.integer = value;
    } else {
        p.integer = value.substr(0, dot);
        p.point = ".";
        p.decimals = value.substr(dot + 1);
    }
    return p;
}

std::string JoinNumber(const NumberParts& p)
{
    return p.sign + p.integer + p.point + p.decimals;
}

std::string GroupThousands(std::string_view digits)
{
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A comma goes before digit i when the digits left, n - i, are a multiple of 3: for
        // "1234567" commas come at i=1 and i=4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string FormatNumber(const NumEditFormat& f, std::string_view value)
{
    NumberParts p = SplitNumber(value);
    if (f.comma)
        p.integer = GroupThousands(p.integer);
    // Decimals are cut or zero-padded to decimalLength: with 3, "12.5" becomes "12.500", and with
    // 0 the point is dropped.
    if (f.decimalFixed) {
        const auto len = static_cast<size_t>(f.decimalLength);
        if (p.decimals.size() > len)
            p.decimals.resize(len);
        p.decimals += Zeros(f.decimalLength - static_cast<int>(p.decimals.size()));
        p.point = f.decimalLength > 0 ? "." : "";
    }
    // With either fixed flag a missing integer shows as "0", so an empty value with decimalFixed
    // and length 3 formats as "0.000".
    if ((f.integerFixed || f.decimalFixed) && p.integer.empty())
        p.integer = "0";
    return JoinNumber(p);
}

std::string FormatDisplay(const NumEditFormat& f, std::string_view value)
{
    std::string number = FormatNumber(f, value);
    // With no fixed flag an empty value formats as empty, and the marks are left off too.
    if (number.empty())
        return number;
    return f.leftMark + number + f.rightMark;
}

std::string StripLeadingZeros(const NumEditFormat& f, std::string_view value)
{
    if (f.zeroEnabled)
        return std::string(value);
    std::string sign;
    if (!value.empty() && value.front() == '-') {
        sign = "-";
        value.remove_prefix(1);
    }
    // Examples: "007" gives "7", "000" gives "0", "-00.5" gives "-0.5", and "-" alone stays "-".
    size_t zeros = 0;
    while (zeros < value.size() && value[zeros] == '0')
        ++zeros;
    std::string body(value.substr(zeros));
    if (body.empty() && zeros > 0)
        body = "0";
    else if (!body.empty() && body.front() == '.')
        body.insert(body.begin(), '0');
    return sign + body;
}

std::string SanitizeText(const NumEditFormat& f, std::string_view text)
{
    // 1. Full-width forms to ASCII; any other non-ASCII character or a broken sequence ends it.
    std::string ascii;
    for (size_t i = 0; i < text.size();) {
        char32_t ch = 0;
        if (!DecodeUtf8(text, i, ch))
            break;
        if (ch == U'\uFF0C') // full-width comma
            continue;
        ch = TranslateWideChar(ch);
        // A non-ASCII character that is not a full-width form drops it and everything after it.
        if (ch >= 0x80)
            break;
        ascii += static_cast<char>(ch);
    }
    // 2. Keep what can belong to a number.
    std::string out;
    bool point = false;
    int decimals = 0;
    int integers = 0;
    for (size_t i = 0; i < ascii.size(); ++i) {
        const char c = ascii[i];
        if (IsDigit(c)) {
            out += c;
            (point ? decimals : integers) += 1;
        } else if (c == ',') {
            continue;
        } else if (c == '.') {
            // A point with no decimals allowed, or a second point, ends the scan; the text read so
            // far is kept.
            if (f.decimalLength == 0 || point)
                break;
            point = true;
            out += c;
        } else if (c == '-') {
            // The index counts ASCII commas, so ",-5" stops at the minus.
            if (!f.minus || i != 0)
                break;
            out += c;
        } else {
            break;
        }
    }
    // 3. Too many decimals are cut; too many integer digits make no value at all.
    if (decimals > f.decimalLength)
        out.resize(out.size() - static_cast<size_t>(decimals - f.decimalLength));
    // With integerLength 3, "1234" gives an empty value rather than "123".
    if (integers > f.integerLength)
        return {};
    return out;
}

std::string LayoutText(const NumEditFormat& f, std::string_view value)
{
    NumberParts p = SplitNumber(value);
    // The fixed flags put zeros in place of the digits, and a minus when one is allowed, so the
    // area's width stays the same while typing. Grouping comes last so that its commas count in
    // the width.
    if (f.integerFixed) {
        p.integer = Zeros(f.integerLength);
        if (f.minus)
            p.sign = "-";
    }
    if ((f.integerFixed || f.decimalFixed) && p.integer.empty())
        p.integer = "0";
    if (f.decimalFixed) {
        p.point = f.decimalLength > 0 ? "." : "";
        p.decimals = Zeros(f.decimalLength);
    }
    if (f.comma)
        p.integer = GroupThousands(p.integer);
    return JoinNumber(p);
}

std::string CaretText(const NumEditFormat& f, std::string_view value)
{
    // No decimal padding here: with decimalFixed and length 3, "1.2" stays "1.2" while
    // FormatNumber shows "1.200", so the caret sits after the typed "2".
    NumberParts p = SplitNumber(value);
    if (f.comma)
        p.integer = GroupThousands(p.integer);
    if (p.integer.empty() && (f.integerFixed || f.decimalFixed))
        p.integer = "0";
    return JoinNumber(p);
}

std::string MaxText(const NumEditFormat& f)
{
    std::string integer = Zeros(f.integerLength);
    if (f.comma)
        integer = GroupThousands(integer);
    // With integerLength 4, decimalLength 2, comma and minus on, this gives "-0,000.00".
    return (f.minus ? "-" : "") + integer + "." + Zeros(f.decimalLength);
}

const char* NumEditMenuCaption(int tag)
{
    switch (tag) {
    case nmUndo:
        return "元に戻す(&U)";
    case nmCut:
        return "切り取り(&T)";
    case nmCopy:
        return "コピー(&C)";
    case nmPaste:
        return "貼り付け(&P)";
    case nmDelete:
        return "削除(&D)";
    case nmSelectAll:
        return "すべて選択(&A)";
    default:
        // Separators and unknown tags fall through to "-".
        return "-";
    }
}

// ---- NumEditValue ----

template <class T>
void NumEditValue::Reformat(T NumEditFormat::*field, T value)
{
    // Equal values leave the value alone. A change re-reads it without stripping zeros, without
    // saving undo and without firing onChange.
    if (format_.*field != value) {
        format_.*field = value;
        value_ = SanitizeText(format_, value_);
    }
}

bool NumEditValue::SetIntegerLength(int n)
{
    if (n < 0)
        return false;
    Reformat(&NumEditFormat::integerLength, n);
    return true;
}

bool NumEditValue::SetDecimalLength(int n)
{
    if (n < 0)
        return false;
    Reformat(&NumEditFormat::decimalLength, n);
    return true;
}

void NumEditValue::SetMinus(bool on)
{
    Reformat(&NumEditFormat::minus, on);
}

bool NumEditValue::SetText(std::string_view text)
{
    // Compared with the raw text, so a text that differs but sanitizes to the same value still
    // stores and fires onChange.
    if (text == value_)
        return false;
    Store(StripLeadingZeros(format_, SanitizeText(format_, text)));
    Changed();
    return true;
}

NumEditInput NumEditValue::TypeChar(char32_t ch)
{
    // Read-only input is Ignored, not Refused, so the control does not beep.
    if (readOnly)
        return NumEditInput::Ignored;
    ch = TranslateWideChar(ch);
    if (ch >= U'0' && ch <= U'9')
        return AppendDigit(static_cast<char>(ch)) ? NumEditInput::Accepted : NumEditInput::Refused;
    if (ch == U'.')
        return AppendPoint() ? NumEditInput::Accepted : NumEditInput::Refused;
    if (ch == U'-')
        return ToggleMinus() ? NumEditInput::Accepted : NumEditInput::Refused;
    // select all, copy, paste, cut and Backspace arrive as keys as well
    if (ch == 0x01 || ch == 0x03 || ch == 0x16 || ch == 0x18 || ch == 0x08)
        return NumEditInput::Ignored;
    return NumEditInput::Refused;
}

bool NumEditValue::ClearForTyping()
{
    // Returns true only when it actually cleared a value; an empty all-selected value just drops
    // the selection, and CommitTyped then saves the undo.
    if (!allSelected_)
        return false;
    if (value_.empty()) {
        allSelected_ = false;
        return false;
    }
    ClearValue();
    return true;
}

// typing over a selection already saved the undo text when it cleared the value
bool NumEditValue::CommitTyped(std::string next, bool cleared)
{
    if (!cleared)
        SaveUndo();
    Store(std::move(next));
    Changed();
    return true;
}

bool NumEditValue::AppendDigit(char digit)
{
    if (readOnly || !IsDigit(digit))
        return false;
    const bool cleared = ClearForTyping();
    const NumberParts p = SplitNumber(value_);
    // Only the part being typed into is checked: with integerLength 3, "123" refuses a fourth
    // digit, and after a point decimalLength limits it. The sign never counts.
    const bool room = p.point.empty() ? static_cast<int>(p.integer.size()) < format_.integerLength
                                      : static_cast<int>(p.decimals.size()) < format_.decimalLength;
    if (!room)
        return false;
    // "0" followed by "5" becomes "5" unless zeroEnabled.
    std::string next = StripLeadingZeros(format_, value_ + digit);
    if (!Fits(next))
        return false;
    return CommitTyped(std::move(next), cleared);
}

bool NumEditValue::AppendPoint()
{
    if (readOnly || format_.decimalLength == 0)
        return false;
    const bool cleared = ClearForTyping();
    if (value_.find('.') != std::string::npos)
        return false;
    // An empty value becomes "0." and "-" becomes "-0.".
    std::string next = StripLeadingZeros(format_, value_ + '.');
    if (!Fits(next))
        return false;
    return CommitTyped(std::move(next), cleared);
}

bool NumEditValue::ToggleMinus()
{
    if (readOnly || !format_.minus)
        return false;
    const bool cleared = ClearForTyping();
    std::string next;
    // Dropping the minus only shortens the text, so only adding it is checked against the width.
    if (!value_.empty() && value_.front() == '-') {
        next = value_.substr(1);
    } else {
        next = "-" + value_;
        if (!Fits(next))
            return false;
    }
    return CommitTyped(std::move(next), cleared);
}

void NumEditValue::DeleteLast()
{
    if (readOnly || value_.empty())
        return;
    // With everything selected, Backspace clears the whole value; ClearValue saves the undo.
    if (allSelected_) {
        ClearValue();
        return;
    }
    SaveUndo();
    std::string next = value_;
    next.pop_back();
    // The point goes with the last decimal: "12.5" becomes "12" rather than "12.".
    if (!next.empty() && next.back() == '.')
        next.pop_back();
    Store(std::move(next));
    Changed();
}

void NumEditValue::ClearValue()
{
    SaveUndo();
    value_.clear();
    allSelected_ = false;
    Changed();
}

void NumEditValue::FocusGained(bool autoSelect)
{
    if (autoSelect)
        SelectAll();
}

void NumEditValue::FocusLost(bool hideSelection)
{
    // A lone "-" is no value, so it is erased unless eoMinusOnly keeps it.
    if (value_ == "-" && !(options & eoMinusOnly))
        value_.clear(); // on purpose without onChange
    if (hideSelection)
        RemoveSelection();
}

std::optional<std::string> NumEditValue::Copy() const
{
    if (!allSelected_)
        return std::nullopt;
    // imageCopy copies the shown text with commas and marks; otherwise the bare value.
    return imageCopy ? DisplayText() : value_;
}

std::optional<std::string> NumEditValue::Cut()
{
    if (readOnly || !allSelected_)
        return std::nullopt;
    auto text = Copy();
    ClearValue();
    // ClearValue has already fired onChange, so a cut fires it twice.
    Changed();
    return text;
}

void NumEditValue::Paste(std::string_view clipboardText)
{
    if (readOnly)
        return;
    SaveUndo();
    // Without a selection the clipboard text is appended and the whole is re-read: "12" plus "34"
    // gives "1234", or an empty value when integerLength is 3.
    const std::string source = allSelected_ ? std::string(clipboardText) : value_ + std::string(clipboardText);
    Store(StripLeadingZeros(format_, SanitizeText(format_, source)));
    allSelected_ = false;
    Changed();
}

void NumEditValue::Undo()
{
    if (readOnly || !canUndo_)
        return;
    // Swapping makes a second Undo restore the undone value; canUndo_ stays true.
    std::swap(value_, undoText_);
    allSelected_ = true;
    Changed();
}

bool NumEditValue::MenuItemEnabled(int tag, bool clipboardHasText) const
{
    switch (tag) {
    case nmUndo:
        return canUndo_ && !readOnly;
    case nmCut:
    case nmDelete:
        return allSelected_ && !readOnly;
    case nmCopy:
        return allSelected_;
    case nmPaste:
        return clipboardHasText && !readOnly;
    case nmSelectAll:
        // Default true also enables separators and unknown tags.
        return !value_.empty() && !allSelected_;
    default:
        return true;
    }
}

std::optional<std::string> NumEditValue::RunMenuItem(int tag, const std::optional<std::string>& clipboardText)
{
    switch (tag) {
    case nmUndo:
        Undo();
        break;
    case nmCut:
        return Cut();
    case nmCopy:
        return Copy();
    case nmPaste:
        if (clipboardText)
            Paste(*clipboardText);
        break;
    case nmDelete:
        // Clears whether or not everything is selected; only the enabled state asks for a
        // selection.
        if (!readOnly)
            ClearValue();
        break;
    case nmSelectAll:
        SelectAll();
        break;
    default:
        break;
    }
    return std::nullopt;
}

bool NumEditValue::Fits(const std::string& value) const
{
    // Without eoORInputStop or a fitsWidth callback every value fits. Otherwise the shown text,
    // marks included, is measured.
    if (!(options & eoORInputStop) || !fitsWidth)
        return true;
    return fitsWidth(FormatDisplay(format_, value));
}

void NumEditValue::Store(std::string value)
{
    value_ = std::move(value);
}

void NumEditValue::SaveUndo()
{
    // One level only: each save overwrites the previous undo text.
    undoText_ = value_;
    canUndo_ = true;
}

void NumEditValue::Changed()
{
    if (onChange)
        onChange();
}

// ---- layout ----

int NumEditTextWidth(const NumEditMetrics& m, std::string_view text)
{
    if (text.empty())
        return 0;
    // Each non-empty text takes one pixel more than measured; with no measure callback that is 1.
    return (m.measure ? m.measure(text) : 0) + 1;
}

NumEditLayout LayoutNumEdit(const NumEditFormat& f, std::string_view value, const NumEditMetrics& m)
{
    NumEditLayout l;
    const int areaWidth = NumEditTextWidth(m, LayoutText(f, value));
    // Marks take room only when something is shown, the same condition under which FormatDisplay
    // adds them.
    const bool marks = !value.empty() || f.integerFixed || f.decimalFixed;
    const int lw = marks ? NumEditTextWidth(m, f.leftMark) : 0;
    const int rw = marks ? NumEditTextWidth(m, f.rightMark) : 0;
    const int total = lw + areaWidth + rw;

    int x = 0;
    switch (m.align) {
    case NumEditAlign::Left:
        x = m.leftMargin;
        break;
    case NumEditAlign::Right:
        // With clientWidth 100, rightMargin 2 and total 50, x = 100 - 2 - 1 - 50 = 47.
        x = m.clientWidth - m.rightMargin - 1 - total;
        break;
    case NumEditAlign::Center:
        // With clientWidth 100, margins 2 and total 50, x = 2 + (100 - 4 - 50) / 2 = 25.
        x = m.leftMargin + (m.clientWidth - m.leftMargin - m.rightMargin - total) / 2;
        break;
    }
    switch (m.vertAlign) {
    case NumEditVAlign::Top:
        l.lineTop = m.topMargin;
        break;
    case NumEditVAlign::Bottom:
        l.lineTop = m.clientHeight - m.lineHeight - m.bottomMargin;
        break;
    case NumEditVAlign::Center:
        l.lineTop = m.topMargin + (m.clientHeight - m.lineHeight - m.topMargin - m.bottomMargin) / 2;
        break;
    }
    const int top = l.lineTop;
    const int bottom = top + m.lineHeight;
    l.leftMark = {x, top, x + lw, bottom};
    l.numberArea = {x + lw, top, x + lw + areaWidth, bottom};
    l.rightMark = {l.numberArea.right, top, l.numberArea.right + rw, bottom};
    const int numberWidth = NumEditTextWidth(m, FormatNumber(f, value));
    // The number is right-aligned in the area, which fixed flags can make wider than the number.
    l.number = {l.numberArea.right - numberWidth, top, l.numberArea.right, bottom};
    l.fill = l.number;
    if (!f.leftMark.empty())
        l.fill.left = l.leftMark.left;
    if (!f.rightMark.empty())
        l.fill.right = l.rightMark.right;
    // The minus 1 cancels the extra pixel NumEditTextWidth adds, so the caret sits at the end of
    // the measured caret text.
    l.caretX = l.number.left + NumEditTextWidth(m, CaretText(f, value)) - 1;
    return l;
}

int NumEditAvailableWidth(const NumEditMetrics& m, int borderWidth)
{
    return m.clientWidth - m.leftMargin - m.rightMargin - 2 * borderWidth;
}

int NumEditAutoWidth(const NumEditFormat& f, const NumEditMetrics& m)
{
    // The 2 comes on top of the extra pixel that each non-empty text already adds.
    return NumEditTextWidth(m, MaxText(f)) + NumEditTextWidth(m, f.leftMark) + NumEditTextWidth(m, f.rightMark) +
           m.leftMargin + m.rightMargin + 2;
}

} // namespace rd
