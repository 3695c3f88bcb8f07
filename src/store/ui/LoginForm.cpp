/*
 * Builds the login dialog and checks its input with the session. The constructor lays out the ID
 * and password fields with OK and Cancel. Prepare fills the fields before the dialog is shown.
 * OkBtnClick passes the raw texts to TGBDM::CheckLoginInput and accepts only on Ok; after that,
 * VerifiedID gives the ID with TrimWide applied.
 */
#include "store/ui/LoginForm.h"

#include "store/Session.h"
#include "util/Text.h"
#include "util/ui/WindowOps.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace rd {

TLoginForm::TLoginForm(TGBDM& session, QWidget* parent) : QDialog(parent), session_(session)
{
    setWindowTitle(QStringLiteral("ログイン"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    userIDEdit_ = NewPlainLineEdit(this, "UserIDEdit");
    passwordEdit_ = NewPlainLineEdit(this, "PasswordEdit");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    userIDEdit_->setMinimumWidth(180);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ログインＩＤ："), userIDEdit_);
    form->addRow(QStringLiteral("パスワード："), passwordEdit_);

    QHBoxLayout* buttons = NewOkCancelRow(this, okBtn_, cancelBtn_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    // SetFixedSize pins the dialog to its layout's size, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(okBtn_, &QPushButton::clicked, this, &TLoginForm::OkBtnClick);
    connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
}

void TLoginForm::Prepare(const QString& loginID)
{
    userIDEdit_->setText(loginID);
    passwordEdit_->clear();
}

QString TLoginForm::VerifiedID() const
{
    return QString::fromStdString(TrimWide(userIDEdit_->text().toStdString()));
}

void TLoginForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A prefilled ID sends the focus to the password field; an empty one keeps it on the ID field.
    QLineEdit* target = userIDEdit_->text().isEmpty() ? userIDEdit_ : passwordEdit_;
    target->setFocus();
    // The focus is set again once the event loop runs, after showing has finished.
    QTimer::singleShot(0, target, [target] { target->setFocus(); });
}

void TLoginForm::OkBtnClick()
{
    // The texts go to the session untrimmed.
    switch (session_.CheckLoginInput(userIDEdit_->text().toStdString(), passwordEdit_->text().toStdString())) {
    case TGBDM::LoginInput::Ok:
        accept();
        break;
    case TGBDM::LoginInput::EmptyID:
        // The dialog stays open with the cursor back in the ID field.
        userIDEdit_->setFocus();
        break;
    // The dialog stays open and its fields are left as typed.
    case TGBDM::LoginInput::Failed:
        break;
    }
}

} // namespace rd
