/*
 * Modal dialog that asks for an old and a new attachment path. Each exec first clears both edits
 * and the results. The two 参照 buttons fill an edit through the replaceable BrowseFolder callback.
 * OK passes both texts to CheckPathChange. Only when the check succeeds does it store the checked
 * OldPath and NewPath and accept. On a failure the dialog stays open, and the caller reads the two
 * fields only after an accepted run.
 */
#include "circular/ui/CBChangePathForm.h"

#include "circular/AttachmentPaths.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Text.h"
#include "util/ui/WindowOps.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace rd {

TCBChangePathForm::TCBChangePathForm(Interaction& face, QWidget* parent) : QDialog(parent), face_(face)
{
    setObjectName(QStringLiteral("CBChangePathForm"));
    setWindowTitle(QStringLiteral("添付ファイルパス変更"));
    setModal(true);
    BrowseFolder = [](std::string& path) {
        // Starts where the typed path is reached on this PC; a chosen folder on a share is
        // written as the network path that attachments store.
        std::string start = AccessPath(path);
        // A cancelled browse returns false, and the edit keeps its text.
        if (!BrowseForFolder(start, pathtext::kBrowsePrompt))
            return false;
        path = ToNetworkPath(start);
        return true;
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(6);
    layout->addWidget(new QLabel(QStringLiteral("回覧板の添付ファイルのパスを変更します。"), this));
    layout->addWidget(new QLabel(QStringLiteral("添付ファイルのリンク先が変わった場合に行います。"), this));
    layout->addSpacing(6);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);
    // Row r uses grid row 2r for the caption, spanning both columns, and row 2r+1 for the edit and
    // its button. For example, r = 1 gives rows 2 and 3.
    auto row = [&](int r, const QString& caption, const char* editName, const char* btnName, QLineEdit*& edit,
                   QPushButton*& btn) {
        grid->addWidget(new QLabel(caption, this), 2 * r, 0, 1, 2);
        edit = new QLineEdit(this);
        edit->setObjectName(QString::fromLatin1(editName));
        edit->setMinimumWidth(360);
        btn = new QPushButton(QStringLiteral("参照"), this);
        btn->setObjectName(QString::fromLatin1(btnName));
        // Without autoDefault, a focused 参照 button does not become the dialog's default, so Enter
        // does not start a browse.
        btn->setAutoDefault(false);
        grid->addWidget(edit, 2 * r + 1, 0);
        grid->addWidget(btn, 2 * r + 1, 1);
    };
    row(0, QStringLiteral("変更前ファイルパス："), "OldPathEdit", "OldPathBtn", OldPathEdit, OldPathBtn);
    row(1, QStringLiteral("変更後ファイルパス："), "NewPathEdit", "NewPathBtn", NewPathEdit, NewPathBtn);
    grid->setColumnStretch(0, 1);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(NewOkCancelRow(this, OkBtn, CancelBtn));

    connect(OldPathBtn, &QPushButton::clicked, this, [this] { Browse(OldPathEdit); });
    connect(NewPathBtn, &QPushButton::clicked, this, [this] { Browse(NewPathEdit); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TCBChangePathForm::Prepare()
{
    OldPathEdit->clear();
    NewPathEdit->clear();
    // The results are cleared so that a rejected run does not leave the paths of an earlier
    // accepted one.
    OldPath.clear();
    NewPath.clear();
    OldPathEdit->setFocus();
}

int TCBChangePathForm::exec()
{
    Prepare();
    return QDialog::exec();
}

void TCBChangePathForm::Browse(QLineEdit* edit)
{
    // Wide and normal spaces are trimmed before browsing starts from the typed path. Nothing
    // happens when BrowseFolder has been set to empty.
    std::string path = TrimWide(edit->text().toStdString());
    if (BrowseFolder && BrowseFolder(path))
        edit->setText(QString::fromStdString(path));
}

void TCBChangePathForm::OkBtnClick()
{
    // AttachmentFolderExists is passed in as the test for whether a folder exists. The stored
    // values come from the check result, not from the raw edit text.
    const PathChangeCheck check =
        CheckPathChange(OldPathEdit->text().toStdString(), NewPathEdit->text().toStdString(), AttachmentFolderExists);
    if (!check.ok) {
        face_.Info(check.message);
        (check.focusNew ? NewPathEdit : OldPathEdit)->setFocus();
        return;
    }
    OldPath = check.oldPath;
    NewPath = check.newPath;
    accept();
}

} // namespace rd
