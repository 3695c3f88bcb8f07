#pragma once
// The attachment path change dialog (caption "添付ファイルパス変更"): the folder before and after
// the move, each with "参照". OK checks the two paths (circular/AttachmentPaths.h) and leaves
// them in OldPath and NewPath, each with a trailing separator.
#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;

namespace rd {

class Interaction;

class TCBChangePathForm : public QDialog {
    Q_OBJECT
public:
    explicit TCBChangePathForm(Interaction& face, QWidget* parent = nullptr);

    // Empties both edits and puts the focus on OldPathEdit, then runs the dialog.
    int exec() override;

    std::string OldPath;
    std::string NewPath;

    // The folder selection of "参照": starts at the given text; nothing on cancel. Tests replace it.
    std::function<bool(std::string& path)> BrowseFolder;

    void OkBtnClick();
    void Browse(QLineEdit* edit);
    // What exec does before the dialog runs (tests show the dialog without its loop).
    void Prepare();

private:
    // The controls, found by their object names (tests do so too).
    QLineEdit* OldPathEdit = nullptr;
    QLineEdit* NewPathEdit = nullptr;
    QPushButton* OldPathBtn = nullptr;
    QPushButton* NewPathBtn = nullptr;
    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    Interaction& face_;
};

} // namespace rd
