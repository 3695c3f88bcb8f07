#pragma once
// The conflict view of a board save: both versions of each part that the saver and someone else
// changed differently, side by side, and the saver's choice (his, the server's, both, settle it in
// the editor, or cancel). Nothing has been written while it is open.
#include "board/BulletinBoard.h"

#include <QDialog>

class QBoxLayout;
class QPlainTextEdit;

namespace rd {

class TBoardConflictForm : public QDialog {
    Q_OBJECT
public:
    explicit TBoardConflictForm(const BoardConflict& conflict, QWidget* parent = nullptr);
    ConflictChoice Choice() const { return choice_; }

private:
    QPlainTextEdit* Column(const QString& title, const QString& objectName, const std::vector<std::string>& texts,
                           QBoxLayout* into);
    void AddChoice(QBoxLayout* row, const QString& caption, const QString& objectName, ConflictChoice choice);

    ConflictChoice choice_ = ConflictChoice::Cancel;
};

} // namespace rd
