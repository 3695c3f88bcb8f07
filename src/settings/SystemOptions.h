#pragma once
// The rules of the system settings dialog (TSysOptForm): the server data folder, the silent end
// at an automatic start when the server cannot be reached, and the stored automatic login.
// The dialog shows Values and hands them back on OK.
#include <optional>
#include <string>
#include <vector>

namespace rd {

class TDataFolders;
class TGBDM;

class SystemOptions {
public:
    struct Values {
        std::string ServerDataEdit;
        bool ServerNoneQuit = false;
        bool UserCheck = false;
        std::string UserID;
        std::string Password;
    };

    explicit SystemOptions(TGBDM& session) : session_(session) {}

    // What the dialog shows when it opens.
    Values Load() const;

    // The login panel is shown only from the menu, never at start-up.
    static bool LoginPanelVisible(bool startupMode) { return !startupMode; }
    // The ID edit follows the check box; the password edit also needs a credential store.
    static bool UserIDEditEnabled(bool userCheck) { return userCheck; }
    bool PasswordEditEnabled(bool userCheck) const;
    // Shown in the login panel when no credential store answers on this desktop (else empty).
    std::string CredentialNote() const;

    // OK. Returns true when the dialog closes with OK (the settings are then set and written);
    // false keeps the dialog open after the message shown through the session's interaction.
    bool Accept(const Values& values, bool startupMode);

    static constexpr const char* kFolderMissing = "指定したサーバーデータフォルダが存在しません。";
    static constexpr const char* kNotDataFolder = "Relaydeskのデータフォルダを指定してください。";
    static constexpr const char* kRestart =
        "サーバーデータフォルダが変更されましたので、アプリケーションを再起動してください。";
    static constexpr const char* kBrowsePrompt = "サーバーデータフォルダを指定してください";
    static constexpr const char* kNoCredentialStore = "このパソコンではパスワードを安全に保存できないため、\r\n"
                                                      "ログインＩＤだけを記憶します。\r\n"
                                                      "パスワードはログイン画面で入力してください。";

private:
    TGBDM& session_;
};

// The office's defaults for users who have no settings of their own yet, as the page
// "新規ユーザーの初期設定" of the common settings dialog shows them.
struct NewUserDefaults {
    bool StartReceive = false;
    bool TimerReceive = false;
    std::string ReceiveTime; // the number field's text
    bool ReceiveDisp = false;
    bool TrayNotify = true;
    std::vector<std::string> Boards;
};

// The rules of the common settings dialog (TServerOptForm): the settings shared by all users.
class CommonOptions {
public:
    explicit CommonOptions(TGBDM& session) : session_(session) {}
    bool LoadWorkFlowAdminSend() const;
    NewUserDefaults LoadNewUserDefaults() const;
    // The boards a new user's list may start with: the server's boards.
    std::vector<std::string> ServerBoards() const;
    // Checks the defaults (the interval's range, boards on the server); the first refusal is
    // shown as an information box and answers false. Otherwise sets both and writes the
    // server's Relaydesk.ini (a failure throws rd::Error).
    bool Accept(bool workFlowAdminSend, const NewUserDefaults& defaults);

private:
    TGBDM& session_;
};

// The office's defaults for new users by key, for the command-line client: the keys of user.ini
// a new user starts with (booleans "1"/"0") and "Boards" (names joined by "|").
const std::vector<std::string>& NewUserDefaultKeys();
std::optional<std::string> GetNewUserDefault(const TDataFolders& folders, const std::string& key);
// Sets one key in memory after the checks of `settings set`; a board must be on the server.
// Returns the message of a refused value, or empty when it was set.
std::string SetNewUserDefault(TDataFolders& folders, const std::string& key, const std::string& value);

} // namespace rd
