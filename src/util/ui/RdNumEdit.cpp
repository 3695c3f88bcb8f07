// The numeric edit control: its properties, commands, layout and painting. What the person does
// to it (keys, input method, focus, mouse) is in RdNumEditInput.cpp.
#include "util/ui/RdNumEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <qdrawutil.h>

namespace rd {

namespace {

std::string ToUtf8(const QString& s)
{
    return s.toStdString();
}
QString FromUtf8(std::string_view s)
{
    // The core works in UTF-8; the size is passed along, so the view needs no terminating zero.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
QRect ToQRect(const NumEditRect& r)
{
    // Layout rectangles have exclusive right and bottom edges: left 2 and right 10 give a width of
    // 8.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

std::optional<std::string> ClipboardText()
{
    const QClipboard* clip = QGuiApplication::clipboard();
    const QMimeData* data = clip ? clip->mimeData() : nullptr;
    // No clipboard or no text gives nullopt, which the menu reads as "nothing to paste"; text that
    // is present but empty still comes back as a value.
    if (!data || !data->hasText())
        return std::nullopt;
    return ToUtf8(data->text());
}

} // namespace

TRdNumEdit::TRdNumEdit(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus); // TabStop
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, true);
    // Each key press arrives as its own event, so the input code sees every key.
    setAttribute(Qt::WA_KeyCompression, false);
    color_ = palette().color(QPalette::Base);
    disabledColor_ = palette().color(QPalette::Disabled, QPalette::Text);

    // After any change of value the widget repaints, shows the caret again at once and notifies
    // listeners.
    core_.onChange = [this] {
        update();
        RestartCaret();
        emit OnChange();
    };
    // The core asks whether a shown string still fits: its measured width against the client width
    // that NumEditAvailableWidth gives for the frame border.
    core_.fitsWidth = [this](const std::string& shown) {
        const NumEditMetrics m = Metrics();
        return NumEditTextWidth(m, shown) <= NumEditAvailableWidth(m, FrameBorderWidth());
    };

    ownMenu_ = new QMenu(this);
    for (int tag = nmUndo; tag <= nmSelectAll; ++tag) {
        const std::string caption = NumEditMenuCaption(tag);
        // A caption of "-" becomes a separator. The tag is stored on every action, so
        // PopupMenuPopup can ask the core which items to enable.
        QAction* action = caption == "-" ? ownMenu_->addSeparator() : ownMenu_->addAction(FromUtf8(caption));
        action->setData(tag);
        if (caption != "-")
            connect(action, &QAction::triggered, this, [this, tag] { PopupMenuClick(tag); });
    }

    caretTimer_ = new QTimer(this);
    const int flash = QApplication::cursorFlashTime();
    // One flash is an on phase and an off phase, so each toggle takes half the flash time; when
    // the platform gives no positive time, 500 ms is used.
    caretTimer_->setInterval(flash > 0 ? flash / 2 : 500);
    connect(caretTimer_, &QTimer::timeout, this, [this] {
        caretOn_ = !caretOn_;
        update(CaretRect());
    });

    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // 121×20 matches what sizeHint gives without auto-size; AdjustHeight then sets the height from
    // the font when autoSize_ is on.
    resize(121, 20);
    AdjustHeight();
}

TRdNumEdit::~TRdNumEdit() = default;

// ---- properties ----

void TRdNumEdit::SetAlignment(TAlignment a)
{
    if (a == alignment_)
        return;
    alignment_ = a;
    update();
}

void TRdNumEdit::SetVertAlignment(TVertAlignment a)
{
    if (a == vertAlignment_)
        return;
    vertAlignment_ = a;
    update();
}

void TRdNumEdit::SetMargin(int& margin, int px)
{
    // Negative values are ignored. A margin affects the auto height and the auto width alike, so
    // both are recomputed.
    if (px < 0 || px == margin)
        return;
    margin = px;
    AdjustHeight();
    AdjustWidth();
    update();
}

void TRdNumEdit::SetTopMargin(int px)
{
    SetMargin(topMargin_, px);
}

void TRdNumEdit::SetBottomMargin(int px)
{
    SetMargin(bottomMargin_, px);
}

void TRdNumEdit::SetLeftMargin(int px)
{
    SetMargin(leftMargin_, px);
}

void TRdNumEdit::SetRightMargin(int px)
{
    SetMargin(rightMargin_, px);
}

void TRdNumEdit::SetIntegerLength(int n)
{
    // The core may refuse the length (it returns false), and the layout then stays as it was.
    if (n != IntegerLength() && core_.SetIntegerLength(n))
        Reformat();
}

void TRdNumEdit::SetDecimalLength(int n)
{
    if (n != DecimalLength() && core_.SetDecimalLength(n))
        Reformat();
}

void TRdNumEdit::SetMinus(bool on)
{
    if (on == Minus())
        return;
    core_.SetMinus(on);
    Reformat();
}

void TRdNumEdit::SetComma(bool on)
{
    if (on == Comma())
        return;
    core_.SetComma(on);
    Reformat();
}

void TRdNumEdit::SetIntegerFixed(bool on)
{
    if (on == IntegerFixed())
        return;
    core_.SetIntegerFixed(on);
    Reformat();
}

void TRdNumEdit::SetDecimalFixed(bool on)
{
    if (on == DecimalFixed())
        return;
    core_.SetDecimalFixed(on);
    Reformat();
}

void TRdNumEdit::SetZeroEnabled(bool on)
{
    if (on == ZeroEnabled())
        return;
    core_.SetZeroEnabled(on);
    Reformat();
}

void TRdNumEdit::SetLeftMark(const QString& mark)
{
    if (mark == LeftMark())
        return;
    core_.SetLeftMark(ToUtf8(mark));
    Reformat();
}

void TRdNumEdit::SetRightMark(const QString& mark)
{
    if (mark == RightMark())
        return;
    core_.SetRightMark(ToUtf8(mark));
    Reformat();
}

void TRdNumEdit::SetOptions(TRdNumEditOptions options)
{
    const auto bits = static_cast<NumEditOptions>(options.toInt());
    if (bits == core_.options)
        return;
    core_.options = bits;
    // Options only bear on the automatic width (eoAutoWidthSize), so the width is adjusted and
    // nothing else is repainted here.
    AdjustWidth();
}

void TRdNumEdit::SetAutoSize(bool on)
{
    if (on == autoSize_)
        return;
    autoSize_ = on;
    // With auto-size on, the height follows the font and margins, so layouts must not stretch it
    // vertically.
    setSizePolicy(QSizePolicy::Preferred, on ? QSizePolicy::Fixed : QSizePolicy::Preferred);
    AdjustHeight();
    AdjustWidth();
    update();
}

void TRdNumEdit::SetBorderStyle(TBorderStyle style)
{
    if (style == borderStyle_)
        return;
    borderStyle_ = style;
    AdjustHeight();
    AdjustWidth();
    update();
}

void TRdNumEdit::SetCtl3D(bool on)
{
    if (on == ctl3D_)
        return;
    ctl3D_ = on;
    AdjustHeight();
    AdjustWidth();
    update();
}

void TRdNumEdit::SetColor(const QColor& c)
{
    if (c == color_)
        return;
    color_ = c;
    update();
}

void TRdNumEdit::SetDisabledColor(const QColor& c)
{
    if (c == disabledColor_)
        return;
    disabledColor_ = c;
    update();
}

void TRdNumEdit::SetImeMode(TImeMode mode)
{
    imeMode_ = mode;
    // Only imDisable switches the input method off; every other mode leaves it enabled.
    setAttribute(Qt::WA_InputMethodEnabled, mode != imDisable);
}

void TRdNumEdit::SetText(const QString& text)
{
    core_.SetText(ToUtf8(text));
}

// ---- commands ----

void TRdNumEdit::SelectAll()
{
    core_.SelectAll();
    update();
}

void TRdNumEdit::RemoveSelection()
{
    core_.RemoveSelection();
    update();
}

void TRdNumEdit::CopyToClipboard()
{
    if (auto text = core_.Copy())
        QGuiApplication::clipboard()->setText(FromUtf8(*text));
}

void TRdNumEdit::CutToClipboard()
{
    // The selection is all or nothing (AllSelected), so a cut always takes the whole value; a
    // read-only control never cuts.
    if (core_.readOnly || !core_.AllSelected())
        return;
    if (const auto text = core_.Cut())
        QGuiApplication::clipboard()->setText(FromUtf8(*text));
}

void TRdNumEdit::PasteFromClipboard()
{
    if (auto text = ClipboardText())
        core_.Paste(*text);
}

void TRdNumEdit::Undo()
{
    core_.Undo();
}

void TRdNumEdit::ClearValue()
{
    if (!core_.readOnly)
        core_.ClearValue();
}

void TRdNumEdit::PopupMenuPopup()
{
    // Paste is enabled only when the clipboard holds text, so the clipboard is checked once each
    // time the menu opens.
    const bool clip = ClipboardText().has_value();
    for (QAction* action : ownMenu_->actions())
        action->setEnabled(core_.MenuItemEnabled(action->data().toInt(), clip));
}

void TRdNumEdit::PopupMenuClick(int tag)
{
    // the value runs the command; a cut or copy hands back the text for the clipboard
    if (const auto text = core_.RunMenuItem(tag, ClipboardText()))
        QGuiApplication::clipboard()->setText(FromUtf8(*text));
    update();
}

// ---- geometry ----

int TRdNumEdit::FrameWidth() const
{
    // bsNone has no frame, a 3D frame takes 2 px and a flat one 1 px per side.
    if (borderStyle_ == bsNone)
        return 0;
    return ctl3D_ ? 2 : 1;
}

int TRdNumEdit::FrameBorderWidth() const
{
    // Unlike FrameWidth, this is never 0: bsNone gives 1. It feeds only NumEditAvailableWidth.
    return borderStyle_ == bsSingle && ctl3D_ ? 2 : 1;
}

QRect TRdNumEdit::ClientRect() const
{
    const int fw = FrameWidth();
    return rect().adjusted(fw, fw, -fw, -fw);
}

int TRdNumEdit::LineHeight() const
{
    return QFontMetrics(font()).height();
}

int TRdNumEdit::CaretWidth() const
{
    return font().bold() ? 2 : 1;
}

NumEditMetrics TRdNumEdit::Metrics() const
{
    NumEditMetrics m;
    const QFont f = font();
    // The lambda holds its own copy of the font, so the metrics can still be used after this call
    // returns.
    m.measure = [f](std::string_view text) { return QFontMetrics(f).horizontalAdvance(FromUtf8(text)); };
    const QRect client = ClientRect();
    m.clientWidth = client.width();
    m.clientHeight = client.height();
    m.lineHeight = LineHeight();
    m.leftMargin = leftMargin_;
    m.topMargin = topMargin_;
    m.rightMargin = rightMargin_;
    m.bottomMargin = bottomMargin_;
    // Any alignment other than left or centre lays out to the right.
    m.align = alignment_ == taLeftJustify ? NumEditAlign::Left
              : alignment_ == taCenter    ? NumEditAlign::Center
                                          : NumEditAlign::Right;
    m.vertAlign = vertAlignment_ == vaTop      ? NumEditVAlign::Top
                  : vertAlignment_ == vaBottom ? NumEditVAlign::Bottom
                                               : NumEditVAlign::Center;
    return m;
}

NumEditLayout TRdNumEdit::Layout() const
{
    return LayoutNumEdit(core_.Format(), core_.Value(), Metrics());
}

QRect TRdNumEdit::CaretRect() const
{
    const NumEditLayout l = Layout();
    const int fw = FrameWidth();
    // Layout coordinates are relative to the client area, so the frame width is added; the
    // rectangle is used to repaint only the caret on each blink.
    return QRect(fw + l.caretX, fw + l.lineTop, CaretWidth(), LineHeight());
}

QRect TRdNumEdit::NumberRect() const
{
    const int fw = FrameWidth();
    return ToQRect(Layout().number).translated(fw, fw);
}

void TRdNumEdit::AdjustHeight()
{
    if (!autoSize_)
        return;
    // For example, a line height of 15, margins of 1 and 1 and a 3D frame give 15 + 1 + 1 + 2·2 =
    // 21.
    const int h = LineHeight() + topMargin_ + bottomMargin_ + 2 * FrameWidth();
    if (h != height())
        resize(width(), h);
    updateGeometry();
}

void TRdNumEdit::AdjustWidth()
{
    const bool automatic = autoSize_ && (core_.options & rd::eoAutoWidthSize);
    // layouts keep the width the control chose
    setSizePolicy(automatic ? QSizePolicy::Fixed : QSizePolicy::Preferred, sizePolicy().verticalPolicy());
    if (!automatic) {
        updateGeometry();
        return;
    }
    const int w = NumEditAutoWidth(core_.Format(), Metrics()) + 2 * FrameWidth();
    if (w != width())
        resize(w, height());
    updateGeometry();
}

QSize TRdNumEdit::sizeHint() const
{
    int w = 121;
    // Uses the same formulas as AdjustWidth and AdjustHeight, so layouts ask for the size the
    // control gives itself.
    if (autoSize_ && (core_.options & rd::eoAutoWidthSize))
        w = NumEditAutoWidth(core_.Format(), Metrics()) + 2 * FrameWidth();
    const int h = autoSize_ ? LineHeight() + topMargin_ + bottomMargin_ + 2 * FrameWidth() : 20;
    return QSize(w, h);
}

QSize TRdNumEdit::minimumSizeHint() const
{
    const QSize hint = sizeHint();
    // The width is at most 40. Without auto-size the height may shrink to 0, while with auto-size
    // it stays fixed at the hint.
    return QSize(qMin(hint.width(), 40), autoSize_ ? hint.height() : 0);
}

// ---- painting ----

void TRdNumEdit::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QPalette pal = palette();
    p.fillRect(rect(), color_);
    if (borderStyle_ == bsSingle) {
        if (ctl3D_) {
            qDrawWinPanel(&p, rect(), pal, true);
        } else {
            p.setPen(pal.color(QPalette::WindowText));
            p.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    const int fw = FrameWidth();
    p.setClipRect(ClientRect());
    // Clipping keeps the text off the frame; the translation lets the layout be drawn in client
    // coordinates.
    p.translate(fw, fw);

    QColor back = color_;
    QColor fore = pal.color(QPalette::Active, QPalette::Text);
    // A disabled control shows no selection highlight, even when everything is selected.
    if (!isEnabled()) {
        fore = disabledColor_;
    } else if (core_.AllSelected()) {
        back = pal.color(QPalette::Active, QPalette::Highlight);
        fore = pal.color(QPalette::Active, QPalette::HighlightedText);
    }
    const NumEditLayout l = Layout();
    p.fillRect(ToQRect(l.fill), back);

    const QFontMetrics fm(font());
    const int baseline = l.lineTop + fm.ascent();
    const std::string number = core_.Number();
    p.setPen(fore);
    p.setFont(font());
    const NumEditFormat& f = core_.Format();
    // The marks are drawn only next to a number, so an empty value shows neither mark.
    if (!f.leftMark.empty() && !number.empty())
        p.drawText(QPoint(l.leftMark.left, baseline), FromUtf8(f.leftMark));
    p.drawText(QPoint(l.number.left, baseline), FromUtf8(number));
    if (!f.rightMark.empty() && !number.empty())
        p.drawText(QPoint(l.rightMark.left, baseline), FromUtf8(f.rightMark));

    if (hasFocus() && caretOn_ && isEnabled())
        p.fillRect(QRect(l.caretX, l.lineTop, CaretWidth(), fm.height()), fore);
}

void TRdNumEdit::Reformat()
{
    AdjustWidth();
    update();
    RestartCaret();
}

void TRdNumEdit::RestartCaret()
{
    // Without focus nothing changes. With focus the caret is shown at once and the timer starts
    // over, so it does not blink off right after an edit.
    if (!hasFocus())
        return;
    caretOn_ = true;
    caretTimer_->start();
    update();
}

} // namespace rd
