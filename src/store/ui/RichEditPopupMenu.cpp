/*
 * Provides one shared context menu (Undo, Cut, Copy, Paste, Delete, Select All) for QTextEdit and
 * QPlainTextEdit editors. UseRichEditPopupMenu sends an editor's context-menu request to the
 * single menu returned by RichEditPopupMenu(). PopupFor first calls PrepareFor, which stores the
 * editor in editor_ and applies RichEditMenuRules to that editor's state to decide each action's
 * visibility and enabled state. The action handlers act on whichever editor was prepared last, so
 * PrepareFor must run before the menu is shown.
 */
#include "store/ui/RichEditPopupMenu.h"

#include "store/Session.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace rd {

namespace {

// A widget of neither type leaves every flag at RichEditState's defaults.
RichEditState StateOf(QWidget* w)
{
    RichEditState s;
    if (auto* e = qobject_cast<QTextEdit*>(w)) {
        s.readOnly = e->isReadOnly();
        s.canUndo = e->document()->isUndoAvailable();
        s.hasSelection = e->textCursor().hasSelection();
        s.hasText = !e->document()->isEmpty();
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        s.readOnly = p->isReadOnly();
        s.canUndo = p->document()->isUndoAvailable();
        s.hasSelection = p->textCursor().hasSelection();
        s.hasText = !p->document()->isEmpty();
    }
    return s;
}

// Calls the slot only when the widget is an Edit; otherwise nothing happens.
template <class Edit>
void Act(QWidget* w, void (Edit::*slot)())
{
    if (auto* e = qobject_cast<Edit*>(w))
        (e->*slot)();
}

void Run(QWidget* w, void (QTextEdit::*t)(), void (QPlainTextEdit::*p)())
{
    // QPlainTextEdit does not derive from QTextEdit, so at most one of the two calls does
    // anything.
    Act<QTextEdit>(w, t);
    Act<QPlainTextEdit>(w, p);
}

void DeleteSelection(QWidget* w)
{
    if (auto* e = qobject_cast<QTextEdit*>(w)) {
        // The selection is removed through a cursor copy without touching the clipboard. Writing
        // the copy back moves the editor's visible cursor to where the text was.
        auto c = e->textCursor();
        c.removeSelectedText();
        e->setTextCursor(c);
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        auto c = p->textCursor();
        c.removeSelectedText();
        p->setTextCursor(c);
    }
}

} // namespace

TRichEditPopupMenu::TRichEditPopupMenu(QWidget* parent) : QMenu(parent)
{
    undo_ = addAction(QStringLiteral("元に戻す(&U)"));
    addSeparator();
    cut_ = addAction(QStringLiteral("切り取り(&X)"));
    copy_ = addAction(QStringLiteral("コピー(&C)"));
    paste_ = addAction(QStringLiteral("貼り付け(&P)"));
    delete_ = addAction(QStringLiteral("削除(&D)"));
    addSeparator();
    selectAll_ = addAction(QStringLiteral("すべて選択(&A)"));

    // Each handler reads editor_ when it fires, so it acts on the editor from the latest
    // PrepareFor.
    connect(undo_, &QAction::triggered, this, [this] { Run(editor_, &QTextEdit::undo, &QPlainTextEdit::undo); });
    connect(cut_, &QAction::triggered, this, [this] { Run(editor_, &QTextEdit::cut, &QPlainTextEdit::cut); });
    connect(copy_, &QAction::triggered, this, [this] { Run(editor_, &QTextEdit::copy, &QPlainTextEdit::copy); });
    connect(paste_, &QAction::triggered, this, [this] { Run(editor_, &QTextEdit::paste, &QPlainTextEdit::paste); });
    connect(delete_, &QAction::triggered, this, [this] { DeleteSelection(editor_); });
    connect(selectAll_, &QAction::triggered, this,
            [this] { Run(editor_, &QTextEdit::selectAll, &QPlainTextEdit::selectAll); });
}

void TRichEditPopupMenu::PrepareFor(QWidget* editor)
{
    editor_ = editor;
    const RichEditMenuState m = RichEditMenuRules(StateOf(editor));
    undo_->setVisible(m.undoVisible);
    undo_->setEnabled(m.undoEnabled);
    cut_->setVisible(m.cutVisible);
    cut_->setEnabled(m.cutEnabled);
    // Copy and Select All have no visibility rule and are only ever enabled or disabled here.
    copy_->setEnabled(m.copyEnabled);
    paste_->setVisible(m.pasteVisible);
    paste_->setEnabled(m.pasteEnabled);
    delete_->setVisible(m.deleteVisible);
    delete_->setEnabled(m.deleteEnabled);
    selectAll_->setEnabled(m.selectAllEnabled);
}

void TRichEditPopupMenu::PopupFor(QWidget* editor, const QPoint& globalPos)
{
    PrepareFor(editor);
    popup(globalPos);
}

TRichEditPopupMenu& RichEditPopupMenu()
{
    // The menu is created on first use without a parent. The QPointer lets it be created again if
    // it has been deleted.
    static QPointer<TRichEditPopupMenu> menu;
    if (!menu) {
        menu = new TRichEditPopupMenu;
        // The menu has no parent to own it, so it is deleted after aboutToQuit.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, menu.data(), &QObject::deleteLater);
    }
    return *menu;
}

void UseRichEditPopupMenu(QWidget* editor)
{
    // CustomContextMenu replaces the editor's built-in menu with the customContextMenuRequested
    // signal.
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(editor, &QWidget::customContextMenuRequested, editor, [editor](const QPoint& pos) {
        QWidget* viewport = editor;
        // For a scroll area the request's position is in viewport coordinates, so it must be
        // mapped from the viewport. Mapping it from the editor itself would place the menu off by
        // the frame's width.
        if (auto* e = qobject_cast<QAbstractScrollArea*>(editor))
            viewport = e->viewport();
        RichEditPopupMenu().PopupFor(editor, viewport->mapToGlobal(pos));
    });
}

} // namespace rd
