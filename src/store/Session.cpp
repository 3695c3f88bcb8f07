/*
 * Runs a user's session against the server data folder. TGBDM::Start reads the startup settings,
 * loops until the server folder is reachable and a login succeeds, then loads the user and
 * prepares the local folders; End tears the session down once. Login is checked through a
 * DirectorySource when AdsFlg is set, or else against the user table file, and a failure offers
 * the system settings dialog and then either tries again or ends. A stored automatic login keeps
 * the ID in the startup config and the password in the credential store when one is available.
 */
#include "store/Session.h"

#include "store/Schema.h"
#include "store/UserTable.h"
#include "util/Error.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace rd {

namespace {

const char* const kLoginFailed = "ログインに失敗しました。";
const char* const kNoUserTable = "組織図ファイルが存在しません。";
const char* const kDirectoryUnavailable = "ユーザー情報をActiveDirectoryから取得する設定になっていますが、"
                                          "このバージョンではActiveDirectoryを利用できません。\r\n"
                                          "プログラムフォルダのRelaydesk.iniで「AdsFlg」を0にしてください。";

} // namespace

RichEditMenuState RichEditMenuRules(const RichEditState& e)
{
    RichEditMenuState m;
    // On a read-only editor the editing items are hidden, not merely disabled, while Copy and
    // Select All stay visible; Paste is always enabled, whatever the clipboard holds.
    m.undoVisible = m.cutVisible = m.pasteVisible = m.deleteVisible = !e.readOnly;
    m.undoEnabled = e.canUndo;
    m.cutEnabled = m.copyEnabled = m.deleteEnabled = e.hasSelection;
    m.pasteEnabled = true;
    m.selectAllEnabled = e.hasText;
    return m;
}

TGBDM::TGBDM(TDataFolders& folders, Interaction& face, SessionPrompts& prompts, CredentialStore* credentials)
    : folders_(folders), face_(face), prompts_(prompts), credentials_(credentials),
      groupDataSet_(schema::FieldsOf(schema::kSendGroup)), groupUserDataSet_(schema::FieldsOf(schema::kSendGroupUser))
{
    groupUserDataSet_.SetIndexFieldNames(field::kGroupID);
    groupUserDataSet_.SetMasterSource(&groupDataSet_);
    groupUserDataSet_.SetMasterFields(field::kGroupID);
}

TGBDM::~TGBDM()
{
    End();
}

bool TGBDM::IsAdministrator() const
{
    // Decided by the login ID alone; the admin rights loaded by LoadUser are a separate value.
    return SameTextIgnoringCase(loginID_, kAdministratorID);
}

bool TGBDM::CredentialStoreAvailable() const
{
    return credentials_ && credentials_->Available();
}

// True when the dialog closed with OK and nobody asked the program to end.
bool TGBDM::ShowSystemSettingsOrTerminate()
{
    bool ok = prompts_.SystemSettings(*this, true);
    return ok && !terminateRequested_;
}

SessionStart TGBDM::Start(bool startupLaunch)
{
    // Every exit that ends the program goes through this: it sets the flag
    // ShowSystemSettingsOrTerminate checks and lets pending events run before returning
    // Terminated.
    auto terminate = [this] {
        terminateRequested_ = true;
        face_.ProcessEvents();
        return SessionStart::Terminated;
    };

    folders_.ReadStartupConfig();
    std::optional<std::string> storedPassword;
    // The password is read only when an ID is kept; storedPassword stays empty without a store,
    // and that later decides whether a failed automatic login is reported.
    if (!folders_.StartLoginID.empty() && CredentialStoreAvailable())
        storedPassword = credentials_->ReadPassword(folders_.ProgramFolder());
    startPassword_ = storedPassword.value_or(std::string());

    // With no server path at all, the settings dialog must supply one before the loop.
    if (folders_.ServerDataPath().empty() && !ShowSystemSettingsOrTerminate())
        return terminate();

    for (;;) {
        // At a startup launch with ServerNoneQuit set, an unreachable server ends the program
        // without a report and without offering the settings.
        const bool report = !(startupLaunch && folders_.ServerNoneQuit);
        if (!folders_.ServerFolderReachable(face_, report)) {
            if (report && ShowSystemSettingsOrTerminate())
                continue;
            return terminate();
        }
        if (folders_.AdsFlg) {
            directory_.reset();
            std::unique_ptr<DirectorySource> directory;
            try {
                directory = prompts_.CreateDirectorySource(*this);
                if (!directory) {
                    // No directory source in this build: say so instead of failing later.
                    face_.Fail(kDirectoryUnavailable);
                    if (ShowSystemSettingsOrTerminate())
                        continue;
                    return terminate();
                }
            } catch (const std::exception& e) {
                face_.Fail(e.what());
                if (ShowSystemSettingsOrTerminate())
                    continue;
                return terminate();
            }
            if (directory->Cancelled())
                return terminate();
            directory_ = std::move(directory);
            bool ok = false;
            std::string account;
            try {
                account = directory_->LogonAccount();
                // The directory login passes an empty password, which CheckLogin does not use when
                // AdsFlg is set.
                ok = CheckLogin(account, {});
            } catch (const std::exception& e) {
                face_.Fail(e.what());
            }
            if (ok) {
                loginID_ = account;
                break;
            }
            // A failed or throwing check drops the directory, so the next pass creates it again.
            directory_.reset();
            if (ShowSystemSettingsOrTerminate())
                continue;
            return terminate();
        }
        if (!FileExists(folders_.UserTablePath())) {
            face_.Fail(kNoUserTable);
            if (ShowSystemSettingsOrTerminate())
                continue;
            return terminate();
        }
        // With no administrator in the chart, one is given InitialAdminPassword without asking;
        // loginID_ stays empty, so the login dialog follows.
        if (!AdministratorExists()) {
            SetAdministratorPassword(false);
        } else if (!folders_.StartLoginID.empty()) {
            if (CheckLogin(folders_.StartLoginID, startPassword_))
                loginID_ = folders_.StartLoginID;
            else if (storedPassword)
                face_.Info(kLoginFailed);
            // Without a stored password (no credential store) only the ID was kept: the login
            // dialog asks for the password without reporting a failure.
        }
        if (!loginID_.empty())
            break;
        // The dialog starts with the kept ID; a cancel ends the program, and the returned ID is
        // passed through TrimWide.
        auto id = prompts_.Login(*this, folders_.StartLoginID);
        if (!id)
            return terminate();
        loginID_ = TrimWide(*id);
        break;
    }

    if (const std::string warning = SharedLockWarning(folders_.ServerDataPath()); !warning.empty())
        face_.Message(MessageKind::Warning, warning);
    prompts_.ShowSplash();
    face_.ProcessEvents();
    BusyCursor busy(face_);
    // The ID as the chart stores it names the folders and is compared everywhere, whatever case
    // was typed (another case would make a second, empty user box).
    loginID_ = LoadUser(loginID_);
    folders_.SetLoginID(loginID_);
    if (!folders_.PrepareLocalFolders(face_)) {
        loginID_.clear(); // nothing of this session is cleaned up at the end
        return terminate();
    }
    return SessionStart::LoggedIn;
}

bool TGBDM::StoreAutomaticLogin(const std::string& loginID, const std::string& password)
{
    folders_.StartLoginID = loginID;
    // The password in memory is cleared together with the ID, so removing the automatic login also
    // drops it for this session.
    startPassword_ = loginID.empty() ? std::string() : password;
    folders_.WriteStartupConfig();
    const bool available = CredentialStoreAvailable();
    // An empty ID or password removes any stored password and counts as success even without a
    // store; otherwise the result is false when there is no store or the write fails.
    if (loginID.empty() || password.empty()) {
        if (available)
            credentials_->RemovePassword(folders_.ProgramFolder());
        return true;
    }
    return available && credentials_->WritePassword(folders_.ProgramFolder(), password);
}

std::string TGBDM::DomainMismatchText(const std::string& settingsDomain, const std::string& accountDomain)
{
    return "ActiveDirectoryにログインしていません。\r\n\r\nActiveDirectoryのドメイン：[" + AsciiUpper(settingsDomain) +
           "]" + "\r\n" + "ログインしているドメイン    ：[" + AsciiUpper(accountDomain) + "]";
}

bool TGBDM::CheckLogin(const std::string& id, const std::string& password)
{
    if (folders_.AdsFlg) {
        if (!directory_)
            return false;
        // Both domains are upper-cased before comparing, so a difference in case alone never
        // counts as a mismatch.
        const std::string settingsDomain = AsciiUpper(directory_->GetDomainShortName());
        const std::string accountDomain = AsciiUpper(directory_->AccountDomain());
        if (settingsDomain != accountDomain) {
            face_.Info(DomainMismatchText(settingsDomain, accountDomain));
            return false;
        }
        // The password is not used: the system's logon (or the Kerberos ticket) vouches.
        if (id.empty() || !directory_->AccountVerified(id)) {
            face_.Info(kLoginFailed);
            return false;
        }
        return true;
    }
    return TUserTable(folders_.UserTablePath()).CheckLogin(id, password);
}

TGBDM::LoginInput TGBDM::CheckLoginInput(const std::string& id, const std::string& password)
{
    // ID and password are both passed through TrimWide before the check; an ID of only spaces
    // counts as empty.
    const std::string trimmedID = TrimWide(id);
    if (trimmedID.empty()) {
        face_.Info("ログインＩＤを入力してください。");
        return LoginInput::EmptyID;
    }
    if (!CheckLogin(trimmedID, TrimWide(password))) {
        face_.Info(kLoginFailed);
        return LoginInput::Failed;
    }
    return LoginInput::Ok;
}

std::string TGBDM::LoadUser(const std::string& id)
{
    // Name and rights are reset first, so a user missing from the chart keeps nothing from an
    // earlier user, and the ID is then returned as given; when FindUser finds the user, the
    // chart's own UserID is returned.
    userName_.clear();
    adminRights_ = false;
    if (folders_.AdsFlg) {
        if (directory_) {
            userName_ = directory_->GetDisplayName(id);
            adminRights_ = directory_->IsAdsAdministrator(id);
        }
        return id;
    }
    if (auto user = TUserTable(folders_.UserTablePath()).FindUser(id)) {
        userName_ = user->UserName;
        adminRights_ = user->AdminFlg;
        return user->UserID;
    }
    return id;
}

bool TGBDM::AdministratorExists()
{
    return TUserTable(folders_.UserTablePath()).AdministratorExists();
}

bool TGBDM::SetAdministratorPassword(bool ask)
{
    std::string password;
    if (ask) {
        auto typed = prompts_.NewPassword("Administratorの設定");
        // A cancelled prompt returns false and leaves the user table untouched.
        if (!typed)
            return false;
        password = TrimWide(*typed);
    } else {
        password = folders_.InitialAdminPassword;
    }
    TUserTable(folders_.UserTablePath()).SetPassword(kAdministratorID, password);
    return true;
}

void TGBDM::ChangePassword()
{
    auto typed = prompts_.NewPassword(userName_ + "さんのパスワード設定");
    if (!typed)
        return;
    const bool changed = TUserTable(folders_.UserTablePath()).ChangePassword(loginID_, TrimWide(*typed));
    if (changed)
        face_.Info("パスワードを変更しました。");
    else
        face_.Fail("パスワードの変更に失敗しました。");
}

void TGBDM::End()
{
    // ended_ makes End run once, whether called directly or from the destructor.
    if (ended_)
        return;
    ended_ = true;
    // Each step swallows its own exceptions, so one failing step neither stops the later ones nor
    // escapes the destructor.
    try {
        directory_.reset(); // writes its settings back
    } catch (...) {
    }
    // Only an administrator's session deletes its circular folder on the server and the whole
    // local data folder; every other user's data is left in place.
    if (!IsAdministrator())
        return;
    try {
        DeleteFolderTree(folders_.ServerCircularFolder() + loginID_ + "/", true);
    } catch (...) {
    }
    try {
        DeleteFolderTree(folders_.LocalDataFolder(), true);
    } catch (...) {
    }
}

} // namespace rd
