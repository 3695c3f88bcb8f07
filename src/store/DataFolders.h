#pragma once
// Where data lives and the configuration files: the program folder (per PC), the local data
// folder (per user, below it) and the server data folder (shared). Every folder path kept here
// ends in the platform separator.
#include "util/Fonts.h"
#include "util/Interaction.h"

#include <optional>
#include <string>
#include <vector>

namespace rd {

// The default font: a Japanese font installed on this PC (the Windows default "ＭＳ Ｐゴシック" is
// not), found through fontconfig.
struct FontSetting {
    std::string name = DefaultJapaneseFontName();
    int size = 9;
    bool bold = false;
    bool italic = false;
    bool operator==(const FontSetting&) const = default;
};

// Copying attachments to a folder when a circular is sent.
struct FileCopySettings {
    bool FileCopy = false;
    std::string FileCopyDir;
    bool CreateDirSendTime = false;
    std::string SendTimeDirFmt;
    bool ShowFileCopyDialog = true;
    bool AllFileCopy = false;
    bool operator==(const FileCopySettings&) const = default;
};

// user.ini, sections "CircleBord" and "Font".
struct UserSettings : FileCopySettings {
    bool StartReceive = false;
    bool StartHide = false;
    bool TimerReceive = false;
    int ReceiveTime = 1;
    std::string ReadComment = "確認しました。";
    bool ReceiveDisp = false;
    bool ReceiveLeaves = false;
    bool TimerBackup = false;
    int BackupTime = 4;
    std::string RelaydeskBackupDir;
    std::string KeijiBackupDir;
    int StopTime = 120;
    bool TimerStopCheck = false;
    int StopCheckTime = 120;
    bool StopCheckSelf = true;
    // New arrivals found while the main window is hidden are also told through a desktop
    // notification of the tray icon ("TrayNotify").
    bool TrayNotify = true;
    FontSetting CBEdit, CBDisp, WBDisp;
    bool operator==(const UserSettings&) const = default;
};

// form.ini: the main window's layout. Reading takes every missing key from the given current
// values (the window's own).
struct FormLayout {
    int Left = 0, Top = 0, Width = 0, Height = 0; // [Main]
    int HeaderListHeight = 0;                     // [HeaderListView] Height
    int HeaderColumnsWidth1 = 0, HeaderColumnsWidth2 = 0, HeaderColumnsWidth3 = 0;
    int UserColumnsWidth2 = 0, UserColumnsWidth3 = 0, UserColumnsWidth4 = 0; // [UserListView]
    bool operator==(const FormLayout&) const = default;
};

// The boards of the office's defaults for a new user, as one text: names joined by "|" (which no
// board name holds), blanks around a name and empty names left out.
std::vector<std::string> SplitNewUserBoards(const std::string& text);
std::string JoinNewUserBoards(const std::vector<std::string>& names);

// The three places and every setting read from the ini files.
class TDataFolders {
public:
    // Program folder: $RELAYDESK_HOME, else $XDG_DATA_HOME/Relaydesk/, else ~/.local/share/Relaydesk/.
    static std::string DefaultProgramFolder();

    explicit TDataFolders(const std::string& programFolder);

    const std::string& ProgramFolder() const { return programFolder_; }

    // Relaydesk.ini (program folder) and login.ini
    bool AdsFlg = false;
    bool ServerNoneQuit = false;
    std::string StartLoginID;
    std::string InitialAdminPassword = "kolve";                    // Relaydesk.ini [System] InitialAdminPassword
    std::string ProductHomePage = "https://relaydesk.example.jp/"; // Relaydesk.ini [System] ProductHomePage

    const std::string& ServerDataPath() const { return serverDataPath_; }
    void SetServerDataPath(const std::string& path); // gives it a trailing separator
    std::string ServerCircularFolder() const;        // ServerDataPath + "回覧板/"
    std::string ServerBoardFolder() const;           // ServerDataPath + "掲示板/"
    std::string UserTablePath() const;               // ServerDataPath + "cb_user.gbd"

    // Server Relaydesk.ini
    bool WorkFlowAdminSend = false;
    // The office's defaults for a user who has no user.ini yet (section "NewUser"): the keys of
    // NewUserSettingKeys over the built-in defaults, and the boards his display list starts with.
    UserSettings NewUser;
    std::vector<std::string> NewUserBoards;
    static const std::vector<std::string>& NewUserSettingKeys();

    // Local data folder of the logged-in user (set by PrepareLocalFolders / SetLoginID)
    void SetLoginID(const std::string& loginID);
    const std::string& LoginID() const { return loginID_; }
    std::string LocalDataFolder() const;     // ProgramFolder + "data/" + LoginID + "/"
    std::string LocalCircularFolder() const; // LocalDataFolder + "回覧板/"
    std::string LocalBoardFolder() const;    // LocalDataFolder + "掲示板/"

    UserSettings User;

    void ReadStartupConfig();
    void WriteStartupConfig() const; // login.ini keeps "LoginID" only
    void ReadCommonSettings();
    void WriteCommonSettings() const;
    void ReadUserSettings(); // defaults first (the office's for a new user), then user.ini
    void WriteUserSettings() const;
    FontSetting ReadFontSetting(const std::string& prefix) const;
    void WriteFontSetting(const std::string& prefix, const FontSetting& font) const;
    FormLayout ReadFormLayout(const FormLayout& current) const;
    void WriteFormLayout(const FormLayout& f) const;

    // The files themselves.
    std::string ProgramIniPath() const; // ProgramFolder + "Relaydesk.ini"
    std::string LoginIniPath() const;   // ProgramFolder + "login.ini"
    std::string ServerIniPath() const;  // ServerDataPath + "Relaydesk.ini"
    std::string UserIniPath() const;    // LocalDataFolder + "user.ini"
    std::string FormIniPath() const;    // LocalDataFolder + "form.ini"
    // An existing folder with "template", "回覧板", "掲示板" and "cb_user.gbd".
    static bool IsServerDataFolder(const std::string& path);
    // Creates a complete server data folder in `dir` (created when missing): "template" with one
    // empty table file per table name, "回覧板", "掲示板", "cb_user.gbd" (with the Administrator
    // record, its password hashed, only when `adminPassword` is given) and "Relaydesk.ini".
    // Throws rd::Error and changes nothing when `dir` already holds a server data folder or any
    // part of one; a failure on the way removes what was created.
    static void CreateServerDataFolder(const std::string& dir, const std::optional<std::string>& adminPassword);

    // True when ServerDataPath is a folder; otherwise shows the unreachable-server box when
    // `report` is true and returns false.
    bool ServerFolderReachable(Interaction& face, bool report) const;
    static std::string UnreachableServerText(const std::string& path);
    // The box of a settings file that cannot be read at start; `reason` names the file.
    static std::string UnreadableSettingsText(const std::string& reason);

    // Creates the local folders and runs the write test; false (after its error box) when the
    // local data folder is not writable. Then reads the common and user settings.
    bool PrepareLocalFolders(Interaction& face);

    // Copies each missing table file of `names` from the template folder into `folder`.
    // Throws rd::Error with the template folder or copy failure text.
    bool EnsureTableFiles(const std::string& folder, const std::vector<std::string>& names) const;

private:
    std::string programFolder_;
    std::string serverDataPath_;
    std::string loginID_;
};

} // namespace rd
