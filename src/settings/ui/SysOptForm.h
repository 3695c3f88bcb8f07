#pragma once
// The system settings dialog (caption "システム設定"): the server data folder, the silent end at
// an automatic start, and (from the menu only) the stored automatic login.
#include "settings/SystemOptions.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QListWidget;
class QLineEdit;
class QPushButton;
class QWidget;

namespace rd {

class TGBDM;
class TRdNumEdit;

class TSysOptForm : public QDialog {
    Q_OBJECT
public:
    explicit TSysOptForm(TGBDM& session, QWidget* parent = nullptr);

    // Start-up mode hides the login panel; menu mode shows it.
    void SetStartupMode(bool startupMode) { startupMode_ = startupMode; }
    bool StartupMode() const { return startupMode_; }
    // Shows the dialog modally in that mode; true on OK.
    bool Execute(bool startupMode);

    QLineEdit* ServerDataEdit() const { return serverDataEdit_; }
    QPushButton* FolderDispBtn() const { return folderDispBtn_; }
    QCheckBox* ServerNoneQuitCheck() const { return serverNoneQuitCheck_; }
    QWidget* UserPanel() const { return userPanel_; }
    QCheckBox* UserCheck() const { return userCheck_; }
    QLineEdit* UserIDEdit() const { return userIDEdit_; }
    QLineEdit* PasswordEdit() const { return passwordEdit_; }
    QLabel* CredentialNoteLabel() const { return noteLabel_; }
    QPushButton* OkButton() const { return okBtn_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void UserCheckClick();
    void FolderDispBtnClick();
    void OkBtnClick();

    TGBDM& session_;
    SystemOptions options_;
    bool startupMode_ = false;
    QLineEdit* serverDataEdit_;
    QPushButton* folderDispBtn_;
    QCheckBox* serverNoneQuitCheck_;
    QWidget* userPanel_;
    QCheckBox* userCheck_;
    QLabel* userIDLabel_;
    QLineEdit* userIDEdit_;
    QLabel* passwordLabel_;
    QLineEdit* passwordEdit_;
    QLabel* noteLabel_;
    QPushButton* okBtn_;
    QPushButton* cancelBtn_;
};

// The common settings dialog (caption "共通設定").
class TServerOptForm : public QDialog {
    Q_OBJECT
public:
    // Controls are found by object name ("WorkFlowAdminSendCheck", "OkBtn", and on the page of
    // the new users' defaults "NewStartReceiveCheck", "NewTimerReceiveCheck", "NewReceiveTimeEdit",
    // "NewReceiveDispCheck", "NewTrayNotifyCheck", "NewBoardList").
    explicit TServerOptForm(TGBDM& session, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildCircularPage();
    QWidget* BuildNewUserPage();
    void OkBtnClick();

    TGBDM& session_;
    CommonOptions options_;
    QCheckBox* workFlowAdminSendCheck_;
    QCheckBox* startReceiveCheck_;
    QCheckBox* timerReceiveCheck_;
    TRdNumEdit* receiveTimeEdit_;
    QCheckBox* receiveDispCheck_;
    QCheckBox* trayNotifyCheck_;
    QListWidget* boardList_;
    QPushButton* okBtn_;
};

} // namespace rd
