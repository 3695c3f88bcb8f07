#pragma once
// The user dialog (caption "ユーザー作成"): a new user's ID, name and password, or only a new
// password (PasswordOnly). Callers read the edits after OK and trim them.
#include "directory/InputUserCheck.h"

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPushButton;
class QWidget;

namespace rd {

class Interaction;

class TInputUserForm : public QDialog {
    Q_OBJECT
public:
    TInputUserForm(Interaction& face, QWidget* parent = nullptr);

    bool PasswordOnly = false;
    // The organization chart editor's duplicate check (exact comparison); none by default.
    std::function<bool(const std::string&)> UserIDExists;

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QLineEdit* PasswordEdit() const { return passwordEdit_; }
    QLineEdit* CheckPasswordEdit() const { return checkPasswordEdit_; }
    QPushButton* OkButton() const { return okBtn_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OkBtnClick();

    Interaction& face_;
    QWidget* idPanel_;
    QLineEdit* idEdit_;
    QLineEdit* nameEdit_;
    QLineEdit* passwordEdit_;
    QLineEdit* checkPasswordEdit_;
    QPushButton* okBtn_;
    QPushButton* cancelBtn_;
};

} // namespace rd
