/*
 * Dialog for creating and deleting boards. Each time it is shown it loads settings_ from the
 * session's folders and fills FileListBox from settings_.FileList(). Add, Delete and OK are
 * forwarded to settings_ together with face_, and the list is refilled after each Add or Delete
 * that reports success. OK hands the folders to settings_.Ok and then accepts; Cancel only
 * rejects.
 */
#include "board/ui/WBSettingForm.h"

#include "store/Session.h"
#include "util/Interaction.h"
#include "util/ui/QtText.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace rd {

TWBSettingForm::TWBSettingForm(TGBDM& session, Interaction& face, QWidget* parent)
    : QDialog(parent), session_(session), face_(face)
{
    setObjectName(QStringLiteral("TWBSettingForm"));
    setWindowTitle(QStringLiteral("掲示板設定"));
    // Title bar and close button only, and a fixed-size frame hint.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* group = new QGroupBox(QStringLiteral("掲示板名"), this);
    FileListBox = new QListWidget(group);
    FileListBox->setObjectName(QStringLiteral("FileListBox"));
    FileListBox->setMinimumSize(260, 220);
    AddBtn = new QPushButton(QStringLiteral("掲示板作成"), group);
    AddBtn->setObjectName(QStringLiteral("AddBtn"));
    DeleteBtn = new QPushButton(QStringLiteral("掲示板削除"), group);
    DeleteBtn->setObjectName(QStringLiteral("DeleteBtn"));
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(AddBtn);
    buttons->addWidget(DeleteBtn);
    buttons->addStretch(1);
    auto* groupLayout = new QHBoxLayout(group);
    groupLayout->addWidget(FileListBox, 1);
    groupLayout->addLayout(buttons);

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("キャンセル"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(row);
    // With SetFixedSize the dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // askName is a replaceable member; by default it asks through QInputDialog. A cancelled prompt
    // gives nothing, while OK on an empty field passes an empty name on to settings_.Add.
    askName = [this]() -> std::optional<std::string> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(this, QStringLiteral("新規掲示板作成"),
                                  QStringLiteral("掲示板名を入力してください。"), QLineEdit::Normal, QString(), &ok);
        if (!ok)
            return std::nullopt;
        return text.toStdString();
    };
    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

void TWBSettingForm::showEvent(QShowEvent* event)
{
    // The list is filled before the base class shows the dialog, and again on every show, so each
    // exec starts from the stored settings.
    FormShow();
    QDialog::showEvent(event);
}

void TWBSettingForm::FormShow()
{
    settings_.Show(session_.Folders());
    FillList();
}

void TWBSettingForm::FillList()
{
    FileListBox->clear();
    for (const auto& name : settings_.FileList())
        FileListBox->addItem(Q(name));
}

void TWBSettingForm::AddBtnClick()
{
    // An unset askName is treated as a cancelled prompt.
    const auto typed = askName ? askName() : std::nullopt;
    if (!typed)
        return;
    if (settings_.Add(*typed, face_)) {
        FillList();
        // Selects the last row of the refilled list.
        FileListBox->setCurrentRow(FileListBox->count() - 1);
    }
}

void TWBSettingForm::DeleteBtnClick()
{
    // -1 when no item is both current and selected; settings_.Delete receives that -1.
    const int row =
        FileListBox->currentItem() && FileListBox->currentItem()->isSelected() ? FileListBox->currentRow() : -1;
    if (settings_.Delete(row, face_))
        FillList();
}

void TWBSettingForm::OKBtnClick()
{
    settings_.Ok(session_.Folders(), face_);
    // The dialog closes as accepted after Ok, which makes the frame's settings callback return
    // true.
    accept();
}

} // namespace rd
