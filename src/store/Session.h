#pragma once
// The session (TGBDM): reads the configuration, makes sure the server data folder can be
// reached, logs the user in, creates the built-in Administrator on a fresh server data folder
// and prepares the local data folder. It lives for the whole run and offers the logged-in
// identity to every other room. At its end it removes the Administrator's user box and local
// data folder.
//
// The dialogs it needs (system settings, login, new password, splash) are asked for through
// SessionPrompts: the GUI answers with the real windows, tests with a script.
#include "store/DataFolders.h"
#include "store/Table.h"
#include "util/Interaction.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class TGBDM;

// Where users, login and administrator rights come from when "AdsFlg" is on: the directory
// room's data module (TAdsDM) behind this small face, so that the session needs no LDAP.
class DirectorySource {
public:
    virtual ~DirectorySource() = default;
    // Its own settings dialog was cancelled while it was created: the session gives up the login.
    virtual bool Cancelled() const = 0;
    // The login ID: the name of the account that runs the program, without a domain part.
    virtual std::string LogonAccount() = 0;
    // The domain of that account, and the configured domain's first label.
    virtual std::string AccountDomain() = 0;
    virtual std::string GetDomainShortName() const = 0;
    // False when the server authenticated someone else than `account` (a Kerberos bind proves
    // who runs the program; with a simple bind the system's logon vouches for the account).
    virtual bool AccountVerified(const std::string& account) = 0;
    virtual std::string GetDisplayName(const std::string& account) = 0;
    virtual bool IsAdsAdministrator(const std::string& account) = 0;
};

// The dialogs the session shows.
class SessionPrompts {
public:
    virtual ~SessionPrompts() = default;

    // The system settings dialog, modal. `startupMode` hides its login panel. True when it closed
    // with OK; it has then updated and written the settings itself. It may ask the program to end
    // (TGBDM::RequestTerminate) when the server data folder changed.
    virtual bool SystemSettings(TGBDM& session, bool startupMode) = 0;

    // The login dialog, modal, with `startLoginID` in its ID field. It verifies the typed ID and
    // password with session.CheckLogin (both trimmed); returns the verified ID (trimmed) on OK,
    // nothing on cancel.
    virtual std::optional<std::string> Login(TGBDM& session, const std::string& startLoginID) = 0;

    // A new password dialog (the user dialog with only its password fields) with that caption.
    // Returns the typed password (untrimmed) on OK, nothing on cancel.
    virtual std::optional<std::string> NewPassword(const std::string& caption) = 0;

    // Shows the splash window once the user has logged in (the start-up closes it).
    virtual void ShowSplash() {}

    // Creates the directory source with its settings dialog (null: no directory in this build).
    // It may throw; the session then reports the error and treats it as a failed login.
    virtual std::unique_ptr<DirectorySource> CreateDirectorySource(TGBDM& session) { return nullptr; }
};

// The OS credential store that keeps the automatic-login password (login.ini keeps the ID only).
// One entry per program folder.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // False when no store answers on this desktop (then only the ID is kept).
    virtual bool Available() = 0;
    virtual std::optional<std::string> ReadPassword(const std::string& programFolder) = 0;
    // False when the store refused it.
    virtual bool WritePassword(const std::string& programFolder, const std::string& password) = 0;
    virtual void RemovePassword(const std::string& programFolder) = 0;
};

// A store that keeps nothing: the ID alone is stored.
class NoCredentialStore : public CredentialStore {
public:
    bool Available() override { return false; }
    std::optional<std::string> ReadPassword(const std::string&) override { return std::nullopt; }
    bool WritePassword(const std::string&, const std::string&) override { return false; }
    void RemovePassword(const std::string&) override {}
};

// The shared rich-text popup menu: what an editor's state makes visible and enabled.
struct RichEditState {
    bool readOnly = false;
    bool canUndo = false;
    bool hasSelection = false;
    bool hasText = false;
};
struct RichEditMenuState {
    bool undoVisible = true, undoEnabled = false;
    bool cutVisible = true, cutEnabled = false;
    bool copyEnabled = false;
    bool pasteVisible = true, pasteEnabled = true;
    bool deleteVisible = true, deleteEnabled = false;
    bool selectAllEnabled = false;
    bool operator==(const RichEditMenuState&) const = default;
};
RichEditMenuState RichEditMenuRules(const RichEditState& editor);

// How the session ended its start.
enum class SessionStart { LoggedIn, Terminated };

class TGBDM {
public:
    // The built-in Administrator's ID (compared ignoring case).
    static constexpr const char* kAdministratorID = "Administrator";

    // `credentials` may be null (no credential store). Nothing happens until Start.
    TGBDM(TDataFolders& folders, Interaction& face, SessionPrompts& prompts, CredentialStore* credentials = nullptr);
    // The session end (see End).
    ~TGBDM();
    TGBDM(const TGBDM&) = delete;
    TGBDM& operator=(const TGBDM&) = delete;

    // The session start. `startupLaunch`: started with "/START". Terminated means the program
    // must end without creating windows (also when something asked for it during the start).
    SessionStart Start(bool startupLaunch);

    // Asks the program to end once the current dialog has closed (the system settings dialog
    // does this when the server data folder changed).
    void RequestTerminate() { terminateRequested_ = true; }
    bool TerminateRequested() const { return terminateRequested_; }

    // The logged-in identity; fixed after a successful start.
    const std::string& LoginID() const { return loginID_; }
    const std::string& UserName() const { return userName_; }
    bool AdsFlg() const { return folders_.AdsFlg; }
    bool IsAdministrator() const;
    bool HasAdminRights() const { return adminRights_; }
    bool LoggedIn() const { return !loginID_.empty(); }

    // The stored automatic login: the ID lives in login.ini (folders.StartLoginID), the password
    // in the credential store; held here unhashed in memory only.
    const std::string& StartLoginID() const { return folders_.StartLoginID; }
    const std::string& StartPassword() const { return startPassword_; }
    // Sets both and writes them (login.ini and the credential store). Returns false when a
    // password could not be stored because no credential store answers (the ID is kept).
    bool StoreAutomaticLogin(const std::string& loginID, const std::string& password);
    bool CredentialStoreAvailable() const;
    CredentialStore* Credentials() { return credentials_; }

    // With AdsFlg off: true when a record of the user table has this ID (ignoring case) and the
    // password matches its hash exactly (case-sensitive). With AdsFlg on: the directory check.
    bool CheckLogin(const std::string& id, const std::string& password);
    // The login dialog's OK: an ID that is empty without its blanks gives the information box
    // "ログインＩＤを入力してください。" (EmptyID), a failed CheckLogin of the trimmed ID and
    // password "ログインに失敗しました。" (Failed).
    enum class LoginInput { Ok, EmptyID, Failed };
    LoginInput CheckLoginInput(const std::string& id, const std::string& password);

    // Takes UserName and the administrator rights of that ID from the user table; returns the ID
    // as the user table stores it (`id` itself when the table does not have it or users come
    // from the directory).
    std::string LoadUser(const std::string& id);
    bool AdministratorExists();
    // `ask`: ask the new password in a dialog ("Administratorの設定"); otherwise the setting
    // InitialAdminPassword. Creates the record when missing. False when the dialog was cancelled.
    bool SetAdministratorPassword(bool ask);
    // The user's own password change, with its dialog and messages.
    void ChangePassword();

    // The session end: for the built-in Administrator, deletes his user box and his local data
    // folder (errors ignored). Runs once; the destructor calls it too.
    void End();

    TDataFolders& Folders() { return folders_; }
    const TDataFolders& Folders() const { return folders_; }
    Interaction& Face() { return face_; }
    SessionPrompts& Prompts() { return prompts_; }

    // The user's circular groups (bound to the local circular folder by the circular board);
    // GroupUserDataSet is a detail of GroupDataSet on "GroupID".
    TMemTable& GroupDataSet() { return groupDataSet_; }
    TMemTable& GroupUserDataSet() { return groupUserDataSet_; }

    // The bulletin board display list: the board names the user shows, in order (loaded from
    // and saved to wb_disp.gbd by the board room).
    std::vector<std::string>& DisplayBoards() { return displayBoards_; }

    // The directory source while users come from the directory (null otherwise).
    DirectorySource* Directory() { return directory_.get(); }

    // The information box of a directory login from another domain (both domains in upper case).
    static std::string DomainMismatchText(const std::string& settingsDomain, const std::string& accountDomain);

private:
    bool ShowSystemSettingsOrTerminate();

    TDataFolders& folders_;
    Interaction& face_;
    SessionPrompts& prompts_;
    CredentialStore* credentials_;
    std::string startPassword_;
    std::string loginID_;
    std::string userName_;
    bool adminRights_ = false;
    bool terminateRequested_ = false;
    bool ended_ = false;
    TMemTable groupDataSet_;
    TMemTable groupUserDataSet_;
    std::vector<std::string> displayBoards_;
    std::unique_ptr<DirectorySource> directory_;
};

} // namespace rd
