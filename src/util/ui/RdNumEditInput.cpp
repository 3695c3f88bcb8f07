// What the person does to the numeric edit control: keys, the input method, focus and the mouse.
// The control's state, commands and painting are in RdNumEdit.cpp.
#include "util/ui/RdNumEdit.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

namespace rd {

// ---- keyboard ----

void TRdNumEdit::Refuse()
{
    // The signal goes out even when ErrorBeep is off; only the beep depends on it.
    emit Refused();
    if (errorBeep_)
        QApplication::beep();
}

void TRdNumEdit::TypeText(const QString& text)
{
    // toUcs4 delivers a surrogate pair as one code point; the loop keeps going after a refusal, so
    // each refused character beeps and the others are still offered to the core.
    for (char32_t ch : text.toUcs4()) {
        if (core_.TypeChar(ch) == NumEditInput::Refused)
            Refuse();
    }
}

void TRdNumEdit::keyPressEvent(QKeyEvent* e)
{
    const int key = e->key();
    const auto mods = e->modifiers();
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Keys are accepted by default; only the branches that want the parent or dialog to see a key
    // call ignore().
    e->accept();

    // Shift with Left or Right selects the whole value instead of extending a range, because
    // selection here is only all or nothing.
    if ((shift && (key == Qt::Key_Left || key == Qt::Key_Right)) || (ctrl && key == Qt::Key_A)) {
        SelectAll();
        return;
    }
    // Checked before the read-only test, so copying works even in a read-only field.
    if (ctrl && key == Qt::Key_C) {
        CopyToClipboard();
        return;
    }
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Shifted navigation keys leave the switch and, since they carry no text, end up ignored
        // at the bottom.
        if (shift)
            break;
        // Unshifted navigation keys only drop the selection; nothing moves a caret inside the
        // number.
        RemoveSelection();
        if (arrowFocusMove_ && key == Qt::Key_Up && (core_.options & rd::eoArrowUp))
            focusPreviousChild();
        else if (arrowFocusMove_ && key == Qt::Key_Down && (core_.options & rd::eoArrowDown))
            focusNextChild();
        return;
    default:
        break;
    }
    if (!core_.readOnly) {
        if (ctrl && key == Qt::Key_V) {
            PasteFromClipboard();
            return;
        }
        if (ctrl && key == Qt::Key_X) {
            CutToClipboard();
            return;
        }
        // Backspace and Delete both remove the last character through DeleteLast; Shift+Delete
        // falls through to the check below.
        if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !shift) {
            core_.DeleteLast();
            return;
        }
    }
    // Reached for Delete when the field is read-only or Shift is held; the key ends here instead
    // of reaching the text path.
    if (key == Qt::Key_Delete)
        return; // no character comes with it
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        if (enterFocusMove_)
            focusNextChild();
        else
            e->ignore(); // the dialog's default button
        return;
    }
    if (key == Qt::Key_Escape) {
        if (enterFocusMove_)
            Refuse();
        else
            e->ignore(); // the dialog's cancel
        return;
    }
    // Alt without Ctrl goes to the window for mnemonics, while Ctrl+Alt, which AltGr produces on
    // some platforms, still reaches the text path.
    if ((mods & Qt::AltModifier) && !ctrl) {
        e->ignore(); // mnemonics of the window
        return;
    }
    const QString text = e->text();
    // Keys with no text, such as function keys, are ignored so shortcuts can reach the parent.
    if (text.isEmpty()) {
        e->ignore();
        return;
    }
    TypeText(text);
}

void TRdNumEdit::inputMethodEvent(QInputMethodEvent* e)
{
    // Preedit text is never shown or stored; only the committed string is typed, character by
    // character like keys.
    if (!e->commitString().isEmpty())
        TypeText(e->commitString());
    e->accept();
}

QVariant TRdNumEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return imeMode_ != imDisable;
    case Qt::ImCursorRectangle:
        return CaretRect();
    case Qt::ImSurroundingText:
        return DisplayText();
    case Qt::ImCursorPosition:
    case Qt::ImAnchorPosition:
        // Cursor and anchor are both the end of the display text, so the input method sees no
        // selection and a caret after the last character.
        return static_cast<int>(DisplayText().size());
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---- focus and mouse ----

void TRdNumEdit::focusInEvent(QFocusEvent* e)
{
    // Focus that returns from a popup such as the context menu is not a new entry: no auto-select
    // and no OnEnter, though the caret restarts.
    if (e->reason() != Qt::PopupFocusReason) {
        core_.FocusGained(autoSelect_);
        emit OnEnter();
    }
    RestartCaret();
    update();
}

void TRdNumEdit::focusOutEvent(QFocusEvent* e)
{
    // The caret stops even for popup focus, so it does not blink behind an open menu.
    caretTimer_->stop();
    caretOn_ = false;
    if (e->reason() != Qt::PopupFocusReason) {
        core_.FocusLost(hideSelection_);
        emit OnExit();
    }
    update();
}

void TRdNumEdit::mousePressEvent(QMouseEvent* e)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Only a left press drops the selection, so a right press keeps it for the context menu's copy
    // and cut.
    if (e->button() == Qt::LeftButton)
        RemoveSelection();
}

void TRdNumEdit::mouseReleaseEvent(QMouseEvent* e)
{
    // A release outside the widget cancels the click: OnClick fires only when the pointer is still
    // inside.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit OnClick();
}

void TRdNumEdit::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends this instead of the second press, so the selection stays.
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    SelectAll();
    emit OnDblClick();
}

void TRdNumEdit::mouseMoveEvent(QMouseEvent* e)
{
    if (!(e->buttons() & Qt::LeftButton))
        return;
    const QRect number = NumberRect();
    const int x = e->position().toPoint().x();
    // Dragging with the left button over the number selects the whole value the first time the
    // pointer enters it.
    if (x >= number.left() && x <= number.right() && !core_.AllSelected())
        SelectAll();
}

void TRdNumEdit::contextMenuEvent(QContextMenuEvent* e)
{
    if (!hasFocus())
        setFocus(Qt::OtherFocusReason);
    QMenu* menu = popupMenu_ ? popupMenu_.data() : ownMenu_;
    // The own menu has its items' enabling refreshed just before it opens; an assigned menu is
    // shown as it is.
    if (menu == ownMenu_)
        PopupMenuPopup();
    menu->exec(e->globalPos());
    e->accept();
}

void TRdNumEdit::changeEvent(QEvent* e)
{
    switch (e->type()) {
    case QEvent::FontChange:
        // A font change alters both the line height and the widest value, while a new parent can
        // only change the height.
        AdjustHeight();
        AdjustWidth();
        update();
        break;
    case QEvent::ParentChange:
        AdjustHeight();
        break;
    case QEvent::EnabledChange:
        update();
        break;
    default:
        break;
    }
    QWidget::changeEvent(e);
}

void TRdNumEdit::resizeEvent(QResizeEvent* e)
{
    // The base handler runs first, then a repaint, because alignment and layout depend on the new
    // size.
    QWidget::resizeEvent(e);
    update();
}

} // namespace rd
