#pragma once
// The popup menu shared by the rich-text editors of every window: undo, cut, copy, paste, delete,
// select all, shown and enabled by the editor's state when it opens.
#include <QMenu>
#include <QPointer>

class QTextEdit;
class QPlainTextEdit;

namespace rd {

class TRichEditPopupMenu : public QMenu {
    Q_OBJECT
public:
    explicit TRichEditPopupMenu(QWidget* parent = nullptr);

    // Sets the items for the editor's state (without showing the menu).
    void PrepareFor(QWidget* editor);
    // Prepares and shows the menu at `globalPos` for the editor.
    void PopupFor(QWidget* editor, const QPoint& globalPos);

    QAction* UndoItem() const { return undo_; }
    QAction* CutItem() const { return cut_; }
    QAction* CopyItem() const { return copy_; }
    QAction* PasteItem() const { return paste_; }
    QAction* DeleteItem() const { return delete_; }
    QAction* SelectAllItem() const { return selectAll_; }

private:
    QAction* undo_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
    QAction* delete_;
    QAction* selectAll_;
    QPointer<QWidget> editor_;
};

// The one menu of the session (created on first use, freed with the application).
TRichEditPopupMenu& RichEditPopupMenu();

// Gives the editor (QTextEdit or QPlainTextEdit) the shared menu on its right button.
void UseRichEditPopupMenu(QWidget* editor);

} // namespace rd
