#pragma once
// The rules of the numeric edit control: the value text, its formatting, typing, clipboard, undo,
// the all-or-nothing selection and the layout of marks, number and caret. The Qt control only
// forwards events here and paints what this class computes.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rd {

enum NumEditOption : unsigned {
    eoMinusOnly = 1u << 0,     // "-" alone survives losing the focus
    eoArrowUp = 1u << 1,       // with ArrowFocusMove, Up moves to the previous control
    eoArrowDown = 1u << 2,     // with ArrowFocusMove, Down moves to the next control
    eoAutoWidthSize = 1u << 3, // with AutoSize, the width follows MaxText
    eoORInputStop = 1u << 4,   // input that would not fit the room is refused
};
using NumEditOptions = unsigned;

// How the value text is shown.
struct NumEditFormat {
    int integerLength = 9;
    int decimalLength = 3;
    bool minus = true;
    bool comma = true;
    bool integerFixed = false;
    bool decimalFixed = false;
    bool zeroEnabled = false;
    std::string leftMark;
    std::string rightMark;
};

struct NumberParts {
    std::string sign;     // "-" or empty
    std::string integer;  // digits before the point
    std::string point;    // "." or empty
    std::string decimals; // digits after the point
};

NumberParts SplitNumber(std::string_view value);
std::string JoinNumber(const NumberParts& parts);
std::string GroupThousands(std::string_view digits);
std::string FormatNumber(const NumEditFormat& f, std::string_view value);
std::string FormatDisplay(const NumEditFormat& f, std::string_view value);
std::string StripLeadingZeros(const NumEditFormat& f, std::string_view value);
// Reads a pasted or assigned text as a value: full-width digits, minus and full stop count as
// their ASCII forms, full-width commas are dropped, the scan stops at the first character that
// cannot belong to a number; too many integer digits give an empty value.
std::string SanitizeText(const NumEditFormat& f, std::string_view text);
// The text whose width is the number area (fixed flags reserve their room).
std::string LayoutText(const NumEditFormat& f, std::string_view value);
// The shown number up to the last typed character: its width places the caret.
std::string CaretText(const NumEditFormat& f, std::string_view value);
// The widest value the format allows.
std::string MaxText(const NumEditFormat& f);
// Full-width digits, minus and full stop as their ASCII forms; other characters unchanged.
char32_t TranslateWideChar(char32_t ch);

enum class NumEditInput {
    Accepted, // the value changed
    Refused,  // the control beeps when ErrorBeep is on
    Ignored,  // swallowed silently
};

// Tags of the control's own popup menu items.
enum NumEditMenuTag {
    nmUndo = 0,
    nmSeparator1 = 1,
    nmCut = 2,
    nmCopy = 3,
    nmPaste = 4,
    nmDelete = 5,
    nmSeparator2 = 6,
    nmSelectAll = 7,
};
const char* NumEditMenuCaption(int tag); // "-" for separators

class NumEditValue {
public:
    // Called after every change of the value by the person, by SetText, paste, cut, delete
    // and undo.
    std::function<void()> onChange;
    // Whether a shown text fits the room of the control; only asked with eoORInputStop.
    std::function<bool(const std::string& display)> fitsWidth;

    const NumEditFormat& Format() const { return format_; }
    // Negative lengths are refused (false). A change of the lengths or of Minus re-reads the
    // value through SanitizeText.
    bool SetIntegerLength(int n);
    bool SetDecimalLength(int n);
    void SetMinus(bool on);
    void SetComma(bool on) { format_.comma = on; }
    void SetIntegerFixed(bool on) { format_.integerFixed = on; }
    void SetDecimalFixed(bool on) { format_.decimalFixed = on; }
    void SetZeroEnabled(bool on) { format_.zeroEnabled = on; }
    void SetLeftMark(std::string mark) { format_.leftMark = std::move(mark); }
    void SetRightMark(std::string mark) { format_.rightMark = std::move(mark); }

    bool readOnly = false;
    bool imageCopy = false;
    NumEditOptions options = eoArrowUp | eoArrowDown;

    const std::string& Value() const { return value_; }
    std::string DisplayText() const { return FormatDisplay(format_, value_); }
    std::string Number() const { return FormatNumber(format_, value_); }
    bool AllSelected() const { return allSelected_; }
    bool CanUndo() const { return canUndo_; }
    const std::string& UndoText() const { return undoText_; }

    // Assigns the value (sanitized); the undo state is kept. Returns whether it fired onChange.
    bool SetText(std::string_view text);

    // One typed character (already out of the input method). Enter is the control's business.
    NumEditInput TypeChar(char32_t ch);
    bool AppendDigit(char digit);
    bool AppendPoint();
    bool ToggleMinus();
    void DeleteLast();
    void ClearValue();

    void SelectAll() { allSelected_ = true; }
    void RemoveSelection() { allSelected_ = false; }
    void FocusGained(bool autoSelect);
    void FocusLost(bool hideSelection);

    // The clipboard text for copy, or nothing when not everything is selected.
    std::optional<std::string> Copy() const;
    std::optional<std::string> Cut();
    void Paste(std::string_view clipboardText);
    void Undo();

    bool MenuItemEnabled(int tag, bool clipboardHasText) const;
    // Runs a popup menu item; returns the clipboard text to set for cut and copy.
    std::optional<std::string> RunMenuItem(int tag, const std::optional<std::string>& clipboardText);

private:
    // Sets a format field that limits the value; a changed limit re-sanitizes the value.
    template <class T>
    void Reformat(T NumEditFormat::*field, T value);
    bool Fits(const std::string& value) const;
    void Store(std::string value);
    void SaveUndo();
    void Changed();
    // Clears an all-selected value before a typed character replaces it; the undo text keeps
    // the value as it was before the character.
    bool ClearForTyping();
    bool CommitTyped(std::string next, bool cleared);

    NumEditFormat format_;
    std::string value_;
    std::string undoText_;
    bool canUndo_ = false;
    bool allSelected_ = false;
};

// Geometry of the control, all in client coordinates. Rectangles are half-open: [left, right).
struct NumEditRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    bool operator==(const NumEditRect&) const = default;
};

enum class NumEditAlign { Left, Right, Center };
enum class NumEditVAlign { Top, Bottom, Center };

struct NumEditMetrics {
    std::function<int(std::string_view)> measure; // plain pixel width of a text in the font
    int clientWidth = 0;
    int clientHeight = 0;
    int lineHeight = 0;
    int leftMargin = 2, topMargin = 2, rightMargin = 2, bottomMargin = 2;
    NumEditAlign align = NumEditAlign::Right;
    NumEditVAlign vertAlign = NumEditVAlign::Center;
};

struct NumEditLayout {
    NumEditRect leftMark;
    NumEditRect numberArea;
    NumEditRect number; // the shown number, right-aligned in the number area
    NumEditRect rightMark;
    NumEditRect fill; // painted background of the number, stretched over set marks
    int caretX = 0;
    int lineTop = 0;
};

// Measured width plus 1; 0 for an empty text.
int NumEditTextWidth(const NumEditMetrics& m, std::string_view text);
NumEditLayout LayoutNumEdit(const NumEditFormat& f, std::string_view value, const NumEditMetrics& m);
// Room for the shown text: client width less margins and twice the border width.
int NumEditAvailableWidth(const NumEditMetrics& m, int borderWidth);
// The width the control takes with eoAutoWidthSize: widest value, marks, margins and 2.
int NumEditAutoWidth(const NumEditFormat& f, const NumEditMetrics& m);

} // namespace rd
