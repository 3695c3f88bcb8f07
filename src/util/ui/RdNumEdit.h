/*
 * Shows a number in a widget it draws itself, keeping presentation state (alignment, margins,
 * border, colours, focus-move flags, menus, caret blink) in its own fields and delegating value,
 * format and editing to core_. The format getters read core_.Format(), and ReadOnly and ImageCopy
 * write straight into core_ fields. Key, input-method, focus and mouse events become calls on
 * core_ (TypeChar, DeleteLast, FocusGained, FocusLost) or on the widget's commands, and then the
 * widget repaints. Signals report changes, clicks, focus entry and exit, and refused input.
 */
#pragma once
// TRdNumEdit: a self-drawn single-line number field that works like a calculator display.
// Every rule (value text, formatting, typing, clipboard, undo, selection, layout) lives in
// rd::NumEditValue; this widget forwards events to it and paints its state.
#include "util/NumEditValue.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QMenu>
// Only a pointer to the timer is held here, so a forward declaration is enough; the source files
// include <QTimer>.
class QTimer;

namespace rd {

class TRdNumEdit : public QWidget {
    Q_OBJECT
public:
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)
    enum TVertAlignment { vaTop, vaBottom, vaCenter };
    Q_ENUM(TVertAlignment)
    enum TBorderStyle { bsNone, bsSingle };
    Q_ENUM(TBorderStyle)
    enum TImeMode { imDisable, imClose, imOpen, imDontCare };
    Q_ENUM(TImeMode)
    // Qt's property system needs the options inside the class; they keep the same names, which
    // clang (unlike gcc) reports as shadowing.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wshadow"
#endif
    enum TRdNumEditOption {
        // Each option takes the numeric value of the matching rd:: flag, so Options() can cast
        // core_.options through int into these flags without remapping any bit.
        eoMinusOnly = rd::eoMinusOnly,
        eoArrowUp = rd::eoArrowUp,
        eoArrowDown = rd::eoArrowDown,
        eoAutoWidthSize = rd::eoAutoWidthSize,
        eoORInputStop = rd::eoORInputStop,
    };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // TRdNumEditOptions is a QFlags set of the options above; the Q_DECLARE_OPERATORS_FOR_FLAGS at
    // the end of the file lets callers combine them with | outside the class.
    Q_DECLARE_FLAGS(TRdNumEditOptions, TRdNumEditOption)
    Q_FLAG(TRdNumEditOptions)

    Q_PROPERTY(TAlignment Alignment READ Alignment WRITE SetAlignment)
    Q_PROPERTY(TVertAlignment VertAlignment READ VertAlignment WRITE SetVertAlignment)
    Q_PROPERTY(int TopMargin READ TopMargin WRITE SetTopMargin)
    Q_PROPERTY(int BottomMargin READ BottomMargin WRITE SetBottomMargin)
    Q_PROPERTY(int LeftMargin READ LeftMargin WRITE SetLeftMargin)
    Q_PROPERTY(int RightMargin READ RightMargin WRITE SetRightMargin)
    Q_PROPERTY(int IntegerLength READ IntegerLength WRITE SetIntegerLength)
    Q_PROPERTY(int DecimalLength READ DecimalLength WRITE SetDecimalLength)
    Q_PROPERTY(bool Minus READ Minus WRITE SetMinus)
    Q_PROPERTY(bool Comma READ Comma WRITE SetComma)
    Q_PROPERTY(bool IntegerFixed READ IntegerFixed WRITE SetIntegerFixed)
    Q_PROPERTY(bool DecimalFixed READ DecimalFixed WRITE SetDecimalFixed)
    Q_PROPERTY(bool ZeroEnabled READ ZeroEnabled WRITE SetZeroEnabled)
    Q_PROPERTY(QString LeftMark READ LeftMark WRITE SetLeftMark)
    Q_PROPERTY(QString RightMark READ RightMark WRITE SetRightMark)
    Q_PROPERTY(bool ErrorBeep READ ErrorBeep WRITE SetErrorBeep)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool AutoSelect READ AutoSelect WRITE SetAutoSelect)
    Q_PROPERTY(bool HideSelection READ HideSelection WRITE SetHideSelection)
    Q_PROPERTY(bool ImageCopy READ ImageCopy WRITE SetImageCopy)
    Q_PROPERTY(bool EnterFocusMove READ EnterFocusMove WRITE SetEnterFocusMove)
    Q_PROPERTY(bool ArrowFocusMove READ ArrowFocusMove WRITE SetArrowFocusMove)
    Q_PROPERTY(TRdNumEditOptions Options READ Options WRITE SetOptions)
    Q_PROPERTY(bool AutoSize READ AutoSize WRITE SetAutoSize)
    Q_PROPERTY(TBorderStyle BorderStyle READ BorderStyle WRITE SetBorderStyle)
    Q_PROPERTY(bool Ctl3D READ Ctl3D WRITE SetCtl3D)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(QColor DisabledColor READ DisabledColor WRITE SetDisabledColor)
    Q_PROPERTY(QString Text READ Text WRITE SetText NOTIFY OnChange USER true)
    Q_PROPERTY(TImeMode ImeMode READ ImeMode WRITE SetImeMode)

    explicit TRdNumEdit(QWidget* parent = nullptr);
    ~TRdNumEdit() override;

    TAlignment Alignment() const
    {
        return alignment_;
    }
    void SetAlignment(TAlignment a);
    TVertAlignment VertAlignment() const
    {
        return vertAlignment_;
    }
    void SetVertAlignment(TVertAlignment a);
    int TopMargin() const
    {
        return topMargin_;
    }
    void SetTopMargin(int px);
    int BottomMargin() const
    {
        return bottomMargin_;
    }
    void SetBottomMargin(int px);
    int LeftMargin() const
    {
        return leftMargin_;
    }
    void SetLeftMargin(int px);
    int RightMargin() const
    {
        return rightMargin_;
    }
    void SetRightMargin(int px);

    // No format value is copied into the widget: every getter reads core_.Format(), so it reflects
    // whatever the core holds at that moment.
    int IntegerLength() const
    {
        return core_.Format().integerLength;
    }
    void SetIntegerLength(int n);
    int DecimalLength() const
    {
        return core_.Format().decimalLength;
    }
    void SetDecimalLength(int n);
    bool Minus() const
    {
        return core_.Format().minus;
    }
    void SetMinus(bool on);
    bool Comma() const
    {
        return core_.Format().comma;
    }
    void SetComma(bool on);
    bool IntegerFixed() const
    {
        return core_.Format().integerFixed;
    }
    void SetIntegerFixed(bool on);
    bool DecimalFixed() const
    {
        return core_.Format().decimalFixed;
    }
    void SetDecimalFixed(bool on);
    bool ZeroEnabled() const
    {
        return core_.Format().zeroEnabled;
    }
    void SetZeroEnabled(bool on);
    QString LeftMark() const
    {
        // The core keeps the marks as std::string, and fromStdString reads them as UTF-8 on every
        // call.
        return QString::fromStdString(core_.Format().leftMark);
    }
    void SetLeftMark(const QString& mark);
    QString RightMark() const
    {
        return QString::fromStdString(core_.Format().rightMark);
    }
    void SetRightMark(const QString& mark);

    bool ErrorBeep() const
    {
        return errorBeep_;
    }
    // Read only by Refuse, which emits Refused whether or not this is set and beeps only when it
    // is.
    void SetErrorBeep(bool on)
    {
        errorBeep_ = on;
    }
    bool ReadOnly() const
    {
        return core_.readOnly;
    }
    // Writes the core flag directly with no repaint or signal; keyPressEvent checks core_.readOnly
    // before paste, cut and delete, while copy and typing go to the core regardless.
    void SetReadOnly(bool on)
    {
        core_.readOnly = on;
    }
    bool AutoSelect() const
    {
        return autoSelect_;
    }
    // Passed to core_.FocusGained on each focus entry that is not caused by a popup.
    void SetAutoSelect(bool on)
    {
        autoSelect_ = on;
    }
    bool HideSelection() const
    {
        return hideSelection_;
    }
    // Passed to core_.FocusLost on each focus exit that is not caused by a popup.
    void SetHideSelection(bool on)
    {
        hideSelection_ = on;
    }
    bool ImageCopy() const
    {
        return core_.imageCopy;
    }
    void SetImageCopy(bool on)
    {
        core_.imageCopy = on;
    }
    bool EnterFocusMove() const
    {
        return enterFocusMove_;
    }
    // When set, Return moves focus to the next child and Escape is refused; when clear, both keys
    // are ignored so the surrounding dialog gets them.
    void SetEnterFocusMove(bool on)
    {
        enterFocusMove_ = on;
    }
    bool ArrowFocusMove() const
    {
        return arrowFocusMove_;
    }
    // Has effect only together with eoArrowUp or eoArrowDown in the options: Up then moves to the
    // previous child and Down to the next.
    void SetArrowFocusMove(bool on)
    {
        arrowFocusMove_ = on;
    }
    TRdNumEditOptions Options() const
    {
        // The core's option bits are reinterpreted as-is, which relies on the enum values
        // mirroring the rd:: flags.
        return TRdNumEditOptions(static_cast<int>(core_.options));
    }
    void SetOptions(TRdNumEditOptions options);
    bool AutoSize() const
    {
        return autoSize_;
    }
    void SetAutoSize(bool on);
    TBorderStyle BorderStyle() const
    {
        return borderStyle_;
    }
    void SetBorderStyle(TBorderStyle style);
    bool Ctl3D() const
    {
        return ctl3D_;
    }
    void SetCtl3D(bool on);
    QColor Color() const
    {
        return color_;
    }
    void SetColor(const QColor& c);
    QColor DisabledColor() const
    {
        return disabledColor_;
    }
    void SetDisabledColor(const QColor& c);
    TImeMode ImeMode() const
    {
        return imeMode_;
    }
    void SetImeMode(TImeMode mode);

    // The value text: no separators, no marks.
    QString Text() const
    {
        // Text is the USER property with OnChange as its notify signal, so Qt's item delegates and
        // widget mappers treat it as the widget's value.
        return QString::fromStdString(core_.Value());
    }
    void SetText(const QString& text);
    // What the control shows: formatted number with its marks.
    QString DisplayText() const
    {
        return QString::fromStdString(core_.DisplayText());
    }
    bool AllSelected() const
    {
        // mouseMoveEvent checks this so that a drag selects everything only once and does not redo
        // the selection on every move.
        return core_.AllSelected();
    }
    bool CanUndo() const
    {
        return core_.CanUndo();
    }

    // An assigned menu replaces the control's own one.
    QMenu* PopupMenu() const
    {
        return popupMenu_;
    }
    // Not owned; because popupMenu_ is a QPointer, an assigned menu that gets deleted reads as
    // null and contextMenuEvent falls back to ownMenu_.
    void SetPopupMenu(QMenu* menu)
    {
        popupMenu_ = menu;
    }
    QMenu* OwnPopupMenu() const
    {
        return ownMenu_;
    }

    void SelectAll();
    void RemoveSelection();
    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();
    void Undo();
    void ClearValue();
    // Brings the own popup menu items' enabling up to date, as when the menu opens.
    void PopupMenuPopup();
    void PopupMenuClick(int tag);

    // Client height follows the font when AutoSize; the width follows the widest possible value
    // with AutoSize and eoAutoWidthSize.
    void AdjustHeight();
    void AdjustWidth();
    // Where the caret stands, in widget coordinates (also where the input method composes).
    QRect CaretRect() const;
    // mouseMoveEvent uses its left and right edges to decide when a left-button drag selects the
    // whole value.
    QRect NumberRect() const;
    // Width of the frame drawn around the client area.
    int FrameWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Reports the input method as enabled unless the mode is imDisable, gives it the caret
    // rectangle and display text, and puts both cursor and anchor at the end of the text.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void OnChange();
    void OnClick();
    void OnDblClick();
    void OnEnter();
    void OnExit();
    // A refused key; the control beeps when ErrorBeep.
    void Refused();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    NumEditMetrics Metrics() const;
    NumEditLayout Layout() const;
    QRect ClientRect() const;
    int LineHeight() const;
    int CaretWidth() const;
    int FrameBorderWidth() const;
    // Feeds the text to the core one code point at a time and calls Refuse for each character the
    // core turns down.
    void TypeText(const QString& text);
    void Refuse();
    void Reformat();
    // Called on focus entry, including popup focus, so the caret blinks again after a menu closes.
    void RestartCaret();
    void SetMargin(int& margin, int px);

    // Holds the value and all editing state; the widget never keeps its own copy of the text.
    NumEditValue core_;
    TAlignment alignment_ = taRightJustify;
    TVertAlignment vertAlignment_ = vaCenter;
    // Pixel gaps inside the client area, two on each side by default.
    int topMargin_ = 2, bottomMargin_ = 2, leftMargin_ = 2, rightMargin_ = 2;
    bool errorBeep_ = true;
    bool autoSelect_ = true;
    bool hideSelection_ = true;
    bool enterFocusMove_ = false;
    bool arrowFocusMove_ = false;
    bool autoSize_ = true;
    TBorderStyle borderStyle_ = bsSingle;
    bool ctl3D_ = true;
    QColor color_;
    QColor disabledColor_;
    TImeMode imeMode_ = imDontCare;
    QPointer<QMenu> popupMenu_;
    QMenu* ownMenu_ = nullptr;
    // focusOutEvent calls stop() on this without a null check, so the timer must exist by the time
    // the widget can take focus.
    QTimer* caretTimer_ = nullptr;
    // Cleared on focus loss so that no caret is drawn while the widget is unfocused.
    bool caretOn_ = false;
};

} // namespace rd

// Sits at namespace scope because the flag operators must be declared outside the class.
Q_DECLARE_OPERATORS_FOR_FLAGS(rd::TRdNumEdit::TRdNumEditOptions)
