/*
 * Builds the user dialog as an ID and name panel above a password panel and checks the input with
 * CheckInputUser before accepting. Each show clears all four edits, hides the ID panel in
 * PasswordOnly mode and focuses the first visible field. A failed check shows its message through
 * face_ and moves focus to the field the check names, leaving the dialog open.
 */
#include "directory/ui/InputUserForm.h"

#include "util/Interaction.h"
#include "util/ui/WindowOps.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace rd {

namespace {

// A plain line edit at least 200 pixels wide, with its input masked when password is set.
QLineEdit* Edit(QWidget* parent, const char* name, bool password)
{
    QLineEdit* e = NewPlainLineEdit(parent, name);
    e->setMinimumWidth(200);
    if (password)
        e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TInputUserForm::TInputUserForm(Interaction& face, QWidget* parent) : QDialog(parent), face_(face)
{
    setWindowTitle(QStringLiteral("ユーザー作成"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    idPanel_ = new QWidget(this);
    idPanel_->setObjectName(QStringLiteral("IDPanel"));
    idEdit_ = Edit(idPanel_, "IDEdit", false);
    // The input method stays on for names.
    nameEdit_ = new QLineEdit(idPanel_);
    nameEdit_->setObjectName(QStringLiteral("NameEdit"));
    // Names are limited to 40 characters.
    nameEdit_->setMaxLength(40);
    nameEdit_->setMinimumWidth(200);
    auto* idForm = new QFormLayout(idPanel_);
    idForm->setContentsMargins(0, 0, 0, 0);
    idForm->addRow(QStringLiteral("ユーザーＩＤ："), idEdit_);
    idForm->addRow(QStringLiteral("ユーザー名："), nameEdit_);

    auto* passwordPanel = new QWidget(this);
    passwordEdit_ = Edit(passwordPanel, "PasswordEdit", true);
    checkPasswordEdit_ = Edit(passwordPanel, "CheckPasswordEdit", true);
    auto* pwForm = new QFormLayout(passwordPanel);
    pwForm->setContentsMargins(0, 0, 0, 0);
    pwForm->addRow(QStringLiteral("パスワード："), passwordEdit_);
    pwForm->addRow(QStringLiteral("確認パスワード："), checkPasswordEdit_);

    // The two panels' labels share one width, so that all four fields line up.
    QList<QWidget*> labels;
    // Gathers the label widget of every row in both forms, skipping rows without one.
    for (QFormLayout* form : {idForm, pwForm})
        for (int row = 0; row < form->rowCount(); ++row)
            if (QLayoutItem* item = form->itemAt(row, QFormLayout::LabelRole))
                labels << item->widget();
    int labelWidth = 0;
    for (QWidget* label : labels)
        labelWidth = std::max(labelWidth, label->sizeHint().width());
    // Example: when the widest label hint is 110 pixels, all four labels get a minimum width of
    // 110, so both panels' fields start at the same x.
    for (QWidget* label : labels)
        label->setMinimumWidth(labelWidth);

    QHBoxLayout* buttons = NewOkCancelRow(this, okBtn_, cancelBtn_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(idPanel_);
    layout->addWidget(passwordPanel);
    layout->addLayout(buttons);
    // A fixed-size layout lets the dialog shrink to fit when the ID panel is hidden.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(okBtn_, &QPushButton::clicked, this, &TInputUserForm::OkBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
}

void TInputUserForm::showEvent(QShowEvent* event)
{
    idEdit_->clear();
    nameEdit_->clear();
    passwordEdit_->clear();
    checkPasswordEdit_->clear();
    idPanel_->setVisible(!PasswordOnly);
    QDialog::showEvent(event);
    QLineEdit* target = PasswordOnly ? passwordEdit_ : idEdit_;
    target->setFocus();
    // Focus is set again once queued events have run, so the chosen field keeps it after the show
    // completes.
    QTimer::singleShot(0, target, [target] { target->setFocus(); });
}

void TInputUserForm::OkBtnClick()
{
    InputUserCheck check =
        CheckInputUser(PasswordOnly, idEdit_->text().toStdString(), nameEdit_->text().toStdString(),
                       passwordEdit_->text().toStdString(), checkPasswordEdit_->text().toStdString(), UserIDExists);
    // An empty message means the input passed every check.
    if (check.message.empty()) {
        accept();
        return;
    }
    face_.Info(check.message);
    switch (check.focus) {
    case InputUserField::ID:
        idEdit_->setFocus();
        break;
    case InputUserField::Name:
        nameEdit_->setFocus();
        break;
    case InputUserField::CheckPassword:
        checkPasswordEdit_->setFocus();
        break;
    // With no field named, only the message is shown and focus stays put.
    case InputUserField::None:
        break;
    }
}

} // namespace rd
