#pragma once
// The directory settings dialog "ActiveDirectory設定": the server, the domain and the company
// unit, and how the server is reached (the simple-bind account with its password, the transport
// security with the CA file that signs the server's certificate, and whether the password may
// go over plain LDAP, with a warning). The password goes to the OS credential store, never to a file.
#include "directory/AdsDataModule.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rd {

class CredentialStore;
class Interaction;
class TGBDM;

class TAdsOptForm : public QDialog {
    Q_OBJECT
public:
    explicit TAdsOptForm(QWidget* parent = nullptr);

    // Published properties: FormShow copies them into the edits, OKBtnClick back.
    TAdsSettings Values;
    // The password typed (empty: keep the stored one).
    std::string BindPassword;

    void FormShow();
    void OKBtnClick();
    void CAFileBtnClick();
    // Without a credential store the password field is off and a note says why.
    void SetCredentialStoreAvailable(bool available);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* ServerNameEdit = nullptr;
    QLineEdit* DomainEdit = nullptr;
    QLineEdit* CompanyEdit = nullptr;
    QLineEdit* BindUserEdit = nullptr;
    QLineEdit* BindPasswordEdit = nullptr;
    QComboBox* SecurityCombo = nullptr;
    QLineEdit* CAFileEdit = nullptr;
    QPushButton* CAFileBtn = nullptr;
    QCheckBox* AllowPlainPasswordCheck = nullptr;
    QLabel* PlainPasswordWarningLabel = nullptr;
    QLabel* PasswordNoteLabel = nullptr;
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
};

// The dialog for the data module's creation, and the password kept in the credential store
// under the program folder's directory entry.
class QtAdsPrompts : public AdsPrompts {
public:
    QtAdsPrompts(CredentialStore* credentials, std::string programFolder);
    ~QtAdsPrompts() override;
    bool AdsSettings(TAdsSettings& values) override;
    // The stored bind password.
    std::optional<std::string> StoredPassword() const;
    TAdsOptForm& Form();

private:
    CredentialStore* credentials_;
    std::string key_;
    TAdsOptForm* form_ = nullptr;
};

// Creates the directory data module with its dialog (the session's directory source).
std::unique_ptr<TAdsDM> CreateAdsDM(TGBDM& session, Interaction& face, QtAdsPrompts& prompts);

} // namespace rd
