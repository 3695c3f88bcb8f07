#include "directory/ui/InputUserForm.h"

#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace rd {

InputUserCheck CheckInputUser(bool passwordOnly, const std::string& id, const std::string& name,
                              const std::string& password, const std::string& checkPassword,
                              const std::function<bool(const std::string&)>& userIDExists)
{
    if (!passwordOnly) {
        const std::string trimmedID = TrimWide(id);
        if (trimmedID.empty())
            return {"ユーザーＩＤを入力してください。", InputUserField::ID};
        if (userIDExists && userIDExists(trimmedID))
            return {"すでに同じユーザーＩＤが存在します。", InputUserField::ID};
        if (!IsValidFolderName(trimmedID))
            return {"ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。", InputUserField::ID};
        if (TrimWide(name).empty())
            return {"ユーザー名を入力してください。", InputUserField::Name};
    }
    if (TrimWide(password) != TrimWide(checkPassword))
        return {"パスワードが違います。", InputUserField::CheckPassword};
    return {};
}

namespace {

QLineEdit* Edit(QWidget* parent, const char* name, int maxLength, bool password)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setMaxLength(maxLength);
    e->setMinimumWidth(200);
    if (password) {
        e->setEchoMode(QLineEdit::Password);
        e->setAttribute(Qt::WA_InputMethodEnabled, false);
    }
    return e;
}

} // namespace

TInputUserForm::TInputUserForm(Interaction& face, QWidget* parent) : QDialog(parent), face_(face)
{
    setWindowTitle(QStringLiteral("ユーザー作成"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    idPanel_ = new QWidget(this);
    idPanel_->setObjectName(QStringLiteral("IDPanel"));
    idEdit_ = Edit(idPanel_, "IDEdit", 20, false);
    idEdit_->setAttribute(Qt::WA_InputMethodEnabled, false);
    nameEdit_ = Edit(idPanel_, "NameEdit", 40, false); // the input method stays on for names
    auto* idForm = new QFormLayout(idPanel_);
    idForm->setContentsMargins(0, 0, 0, 0);
    idForm->addRow(QStringLiteral("ユーザーＩＤ："), idEdit_);
    idForm->addRow(QStringLiteral("ユーザー名："), nameEdit_);

    auto* passwordPanel = new QWidget(this);
    passwordEdit_ = Edit(passwordPanel, "PasswordEdit", 20, true);
    checkPasswordEdit_ = Edit(passwordPanel, "CheckPasswordEdit", 20, true);
    auto* pwForm = new QFormLayout(passwordPanel);
    pwForm->setContentsMargins(0, 0, 0, 0);
    pwForm->addRow(QStringLiteral("パスワード："), passwordEdit_);
    pwForm->addRow(QStringLiteral("確認パスワード："), checkPasswordEdit_);

    okBtn_ = new QPushButton(QStringLiteral("OK"), this);
    okBtn_->setObjectName(QStringLiteral("OkBtn"));
    okBtn_->setDefault(true);
    cancelBtn_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancelBtn_->setObjectName(QStringLiteral("CancelBtn"));
    cancelBtn_->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okBtn_);
    buttons->addWidget(cancelBtn_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(idPanel_);
    layout->addWidget(passwordPanel);
    layout->addLayout(buttons);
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
    QTimer::singleShot(0, target, [target] { target->setFocus(); });
}

void TInputUserForm::OkBtnClick()
{
    InputUserCheck check = CheckInputUser(PasswordOnly, idEdit_->text().toStdString(), nameEdit_->text().toStdString(),
                                          passwordEdit_->text().toStdString(),
                                          checkPasswordEdit_->text().toStdString(), UserIDExists);
    if (check.message.empty()) {
        accept();
        return;
    }
    face_.Info(check.message);
    switch (check.focus) {
    case InputUserField::ID: idEdit_->setFocus(); break;
    case InputUserField::Name: nameEdit_->setFocus(); break;
    case InputUserField::CheckPassword: checkPasswordEdit_->setFocus(); break;
    case InputUserField::None: break;
    }
}

} // namespace rd
