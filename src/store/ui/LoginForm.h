#pragma once
// The login dialog (caption "ログイン"): login ID and password; OK verifies them with the session
// and closes only when they are right.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace rd {

class TGBDM;

class TLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TLoginForm(TGBDM& session, QWidget* parent = nullptr);

    // Fills the ID field (and empties the password) before the dialog is shown.
    void Prepare(const QString& loginID);
    // The verified ID (the ID field without its blanks), after OK.
    QString VerifiedID() const;

    QLineEdit* UserIDEdit() const { return userIDEdit_; }
    QLineEdit* PasswordEdit() const { return passwordEdit_; }
    QPushButton* OkButton() const { return okBtn_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void OkBtnClick();

    TGBDM& session_;
    QLineEdit* userIDEdit_;
    QLineEdit* passwordEdit_;
    QPushButton* okBtn_;
    QPushButton* cancelBtn_;
};

} // namespace rd
