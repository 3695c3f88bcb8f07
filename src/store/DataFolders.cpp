/*
 * Builds every path the program uses from three roots (a per-machine program folder, a shared
 * server data folder, and a per-login folder below the program folder) and reads and writes the
 * INI files found there. At start, ReadStartupConfig takes the server path and start login from
 * the program's INI files, SetLoginID fixes the local folder, and PrepareLocalFolders creates or
 * takes over the local folders, tests that they are writable, then loads the shared settings and
 * the user's settings, using defaults when a file throws. The server INI's NewUser section holds
 * the office defaults, which count until a user has a user.ini. CreateServerDataFolder builds a
 * new server tree and removes what it made if any step throws.
 */
#include "store/DataFolders.h"
#include "store/QuickGuide.h"

#include "store/Schema.h"
#include "store/UserTable.h"
#include "store/Table.h"
#include "util/Error.h"
#include "util/Ini.h"
#include "util/Password.h"
#include "util/GuardedFiles.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace rd {

namespace {
// Section names: System is used in the program, login and server INI files, CircleBord holds
// per-user settings, Font holds the font keys of user.ini, and NewUser holds the office defaults
// in the server INI.
constexpr const char* kSystem = "System";
constexpr const char* kCircleBord = "CircleBord";
constexpr const char* kFont = "Font";
constexpr const char* kNewUser = "NewUser";
constexpr const char* kNewUserBoards = "Boards";
constexpr char kBoardSeparator = '|'; // never part of a board name

// Narrows without a range check; ReadNewUserDefaults checks the one value it bounds before calling
// this.
int ToInt(long long v)
{
    return static_cast<int>(v);
}

// A text written enclosed in double quotes, so that leading and trailing blanks survive.
std::string Quoted(const std::string& s)
{
    return "\"" + s + "\"";
}
} // namespace

std::string TDataFolders::DefaultProgramFolder()
{
    // Precedence: RELAYDESK_HOME as given, then XDG_DATA_HOME plus Relaydesk/, then HOME plus
    // .local/share/Relaydesk/; with HOME=/home/a and neither of the others set, the result is
    // /home/a/.local/share/Relaydesk/, and without HOME it is built on ".".
    if (const char* home = std::getenv("RELAYDESK_HOME"); home && *home)
        return WithTrailingSeparator(home);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return WithTrailingSeparator(xdg) + "Relaydesk/";
    const char* home = std::getenv("HOME");
    return WithTrailingSeparator(home && *home ? home : ".") + ".local/share/Relaydesk/";
}

TDataFolders::TDataFolders(const std::string& programFolder) : programFolder_(WithTrailingSeparator(programFolder)) {}

void TDataFolders::SetServerDataPath(const std::string& path)
{
    // Every server path below is this string plus a name, so it must end with a separator.
    serverDataPath_ = WithTrailingSeparator(path);
    GuardFolder(serverDataPath_); // other PCs and people write there
}
std::string TDataFolders::ServerCircularFolder() const
{
    return serverDataPath_ + "回覧板/";
}
std::string TDataFolders::ServerBoardFolder() const
{
    return serverDataPath_ + "掲示板/";
}
std::string TDataFolders::UserTablePath() const
{
    return serverDataPath_ + "cb_user.gbd";
}

void TDataFolders::SetLoginID(const std::string& loginID)
{
    // Every Local* path embeds this ID, so it must be set before any of them is used.
    loginID_ = loginID;
    if (!programFolder_.empty())
        GuardFolder(programFolder_ + "data/"); // restores and other tools write below it
}
std::string TDataFolders::LocalDataFolder() const
{
    // For example, with the program folder /home/a/.local/share/Relaydesk/ and login u1, this
    // gives /home/a/.local/share/Relaydesk/data/u1/.
    return programFolder_ + "data/" + loginID_ + "/";
}
std::string TDataFolders::LocalCircularFolder() const
{
    return LocalDataFolder() + "回覧板/";
}
std::string TDataFolders::LocalBoardFolder() const
{
    return LocalDataFolder() + "掲示板/";
}

std::string TDataFolders::ProgramIniPath() const
{
    return programFolder_ + "Relaydesk.ini";
}
std::string TDataFolders::LoginIniPath() const
{
    return programFolder_ + "login.ini";
}
std::string TDataFolders::ServerIniPath() const
{
    return serverDataPath_ + "Relaydesk.ini";
}
std::string TDataFolders::UserIniPath() const
{
    return LocalDataFolder() + "user.ini";
}
std::string TDataFolders::FormIniPath() const
{
    return LocalDataFolder() + "form.ini";
}

bool TDataFolders::IsServerDataFolder(const std::string& path)
{
    const std::string p = WithTrailingSeparator(path);
    // All five entries must exist; a folder missing even one is not taken as a server data folder.
    return FolderExists(p) && FolderExists(p + "template") && FolderExists(p + "回覧板") &&
           FolderExists(p + "掲示板") && FileExists(p + "cb_user.gbd");
}

void TDataFolders::ReadStartupConfig()
{
    // A freshly built instance supplies the built-in values of the two keys below when the INI
    // lacks them.
    const TDataFolders defaults(programFolder_);
    IniFile ini(ProgramIniPath());
    AdsFlg = ini.ReadBool(kSystem, "AdsFlg", false);
    // Goes through the setter so the path gets its trailing separator.
    SetServerDataPath(ini.ReadString(kSystem, "ServerDataPath"));
    ServerNoneQuit = ini.ReadBool(kSystem, "ServerNoneQuit", false);
    InitialAdminPassword = ini.ReadString(kSystem, "InitialAdminPassword", defaults.InitialAdminPassword);
    ProductHomePage = ini.ReadString(kSystem, "ProductHomePage", defaults.ProductHomePage);
    IniFile login(LoginIniPath());
    // The login to start with is kept in its own file, login.ini, not in the program INI.
    StartLoginID = login.ReadString(kSystem, "LoginID");
}

void TDataFolders::WriteStartupConfig() const
{
    // Creates the program folder first so both INI files have a place to be saved.
    ForceFolders(programFolder_);
    IniFile ini(ProgramIniPath());
    ini.WriteBool(kSystem, "AdsFlg", AdsFlg);
    ini.WriteString(kSystem, "ServerDataPath", serverDataPath_);
    ini.WriteBool(kSystem, "ServerNoneQuit", ServerNoneQuit);
    ini.Save();
    IniFile login(LoginIniPath());
    login.WriteString(kSystem, "LoginID", StartLoginID);
    // The automatic-login password lives in the credential store; a stored one is removed.
    if (login.ValueExists(kSystem, "Password"))
        login.DeleteKey(kSystem, "Password");
    login.Save();
}

const std::vector<std::string>& TDataFolders::NewUserSettingKeys()
{
    // The NewUser keys that ReadNewUserDefaults and WriteNewUserDefaults carry (the board list
    // apart); built once on first call.
    static const std::vector<std::string> keys = {"StartReceive", "TimerReceive", "ReceiveTime", "ReceiveDisp",
                                                  "TrayNotify"};
    return keys;
}

namespace {
} // namespace

std::vector<std::string> SplitNewUserBoards(const std::string& text)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    // Using <= lets the text after the last separator be visited too; the loop ends when start
    // passes the end. For " A||B |" the pieces are " A", "", "B " and "", and the result is ["A",
    // "B"]; an empty text yields an empty list.
    while (start <= text.size()) {
        std::size_t end = text.find(kBoardSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        if (const std::string name = TrimWide(text.substr(start, end - start)); !name.empty())
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string JoinNewUserBoards(const std::vector<std::string>& names)
{
    std::string joined;
    for (const auto& name : names)
        joined += (joined.empty() ? "" : std::string(1, kBoardSeparator)) + name;
    return joined;
}

namespace {
void ReadNewUserDefaults(const IniFile& ini, UserSettings& s, std::vector<std::string>& boards)
{
    // Resets first, so fields outside the NewUser section (StartHide, the fonts and so on) get
    // built-in values and each read falls back to the built-in default.
    s = UserSettings{};
    s.StartReceive = ini.ReadBool(kNewUser, "StartReceive", s.StartReceive);
    s.TimerReceive = ini.ReadBool(kNewUser, "TimerReceive", s.TimerReceive);
    const long long minutes = ini.ReadInteger(kNewUser, "ReceiveTime", s.ReceiveTime);
    // Another PC wrote this file: a number no timer can wait for keeps the built-in one.
    if (minutes >= 0 && minutes <= INT_MAX / 60000)
        s.ReceiveTime = ToInt(minutes);
    s.ReceiveDisp = ini.ReadBool(kNewUser, "ReceiveDisp", s.ReceiveDisp);
    s.TrayNotify = ini.ReadBool(kNewUser, "TrayNotify", s.TrayNotify);
    boards = SplitNewUserBoards(ini.ReadString(kNewUser, kNewUserBoards));
}

// Writes only; each caller saves the file.
void WriteNewUserDefaults(IniFile& ini, const UserSettings& s, const std::vector<std::string>& boards)
{
    ini.WriteBool(kNewUser, "StartReceive", s.StartReceive);
    ini.WriteBool(kNewUser, "TimerReceive", s.TimerReceive);
    ini.WriteInteger(kNewUser, "ReceiveTime", s.ReceiveTime);
    ini.WriteBool(kNewUser, "ReceiveDisp", s.ReceiveDisp);
    ini.WriteBool(kNewUser, "TrayNotify", s.TrayNotify);
    ini.WriteString(kNewUser, kNewUserBoards, JoinNewUserBoards(boards));
}
} // namespace

void TDataFolders::ReadCommonSettings()
{
    IniFile ini(ServerIniPath());
    WorkFlowAdminSend = ini.ReadBool(kSystem, "WorkFlowAdminSend", false);
    // Fills NewUser and NewUserBoards, which ReadUserSettings uses, so this must run before it.
    ReadNewUserDefaults(ini, NewUser, NewUserBoards);
}

void TDataFolders::WriteCommonSettings() const
{
    IniFile ini(ServerIniPath());
    ini.WriteBool(kSystem, "WorkFlowAdminSend", WorkFlowAdminSend);
    WriteNewUserDefaults(ini, NewUser, NewUserBoards);
    ini.Save();
}

void TDataFolders::ReadUserSettings()
{
    User = UserSettings{};
    // The office's defaults count only until the user has a user.ini of his own.
    const UserSettings d = FileExists(UserIniPath()) ? UserSettings{} : NewUser;
    IniFile ini(UserIniPath());
    auto b = [&](const char* key, bool def) { return ini.ReadBool(kCircleBord, key, def); };
    auto i = [&](const char* key, int def) { return ToInt(ini.ReadInteger(kCircleBord, key, def)); };
    auto s = [&](const char* key, const std::string& def) { return ini.ReadString(kCircleBord, key, def); };
    User.StartReceive = b("StartReceive", d.StartReceive);
    User.StartHide = b("StartHide", d.StartHide);
    User.TimerReceive = b("TimerReceive", d.TimerReceive);
    User.ReceiveTime = i("ReceiveTime", d.ReceiveTime);
    User.ReadComment = s("ReadComment", d.ReadComment);
    User.ReceiveDisp = b("ReceiveDisp", d.ReceiveDisp);
    User.ReceiveLeaves = b("ReceiveLeaves", d.ReceiveLeaves);
    User.TimerBackup = b("TimerBackup", d.TimerBackup);
    User.BackupTime = i("BackupTime", d.BackupTime);
    User.RelaydeskBackupDir = s("RelaydeskBackupDir", d.RelaydeskBackupDir);
    User.KeijiBackupDir = s("KeijiBackupDir", d.KeijiBackupDir);
    User.StopTime = i("StopTime", d.StopTime);
    User.TimerStopCheck = b("TimerStopCheck", d.TimerStopCheck);
    User.StopCheckTime = i("StopCheckTime", d.StopCheckTime);
    User.StopCheckSelf = b("StopCheckSelf", d.StopCheckSelf);
    User.FileCopy = b("FileCopy", d.FileCopy);
    User.FileCopyDir = s("FileCopyDir", d.FileCopyDir);
    User.CreateDirSendTime = b("CreateDirSendTime", d.CreateDirSendTime);
    User.SendTimeDirFmt = s("SendTimeDirFmt", d.SendTimeDirFmt);
    User.ShowFileCopyDialog = b("ShowFileCopyDialog", d.ShowFileCopyDialog);
    User.AllFileCopy = b("AllFileCopy", d.AllFileCopy);
    User.TrayNotify = b("TrayNotify", d.TrayNotify);
    // Fonts come from ReadFontSetting, which uses FontSetting defaults and never NewUser.
    User.CBEdit = ReadFontSetting("CBEdit");
    User.CBDisp = ReadFontSetting("CBDisp");
    User.WBDisp = ReadFontSetting("WBDisp");
}

void TDataFolders::WriteUserSettings() const
{
    ForceFolders(LocalDataFolder());
    IniFile ini(UserIniPath());
    auto b = [&](const char* key, bool v) { ini.WriteBool(kCircleBord, key, v); };
    auto i = [&](const char* key, int v) { ini.WriteInteger(kCircleBord, key, v); };
    auto s = [&](const char* key, const std::string& v) { ini.WriteString(kCircleBord, key, v); };
    b("StartReceive", User.StartReceive);
    b("StartHide", User.StartHide);
    b("TimerReceive", User.TimerReceive);
    i("ReceiveTime", User.ReceiveTime);
    s("ReadComment", User.ReadComment);
    b("ReceiveDisp", User.ReceiveDisp);
    b("ReceiveLeaves", User.ReceiveLeaves);
    b("TimerBackup", User.TimerBackup);
    i("BackupTime", User.BackupTime);
    s("RelaydeskBackupDir", User.RelaydeskBackupDir);
    s("KeijiBackupDir", User.KeijiBackupDir);
    i("StopTime", User.StopTime);
    b("TimerStopCheck", User.TimerStopCheck);
    i("StopCheckTime", User.StopCheckTime);
    b("StopCheckSelf", User.StopCheckSelf);
    b("FileCopy", User.FileCopy);
    s("FileCopyDir", User.FileCopyDir);
    b("CreateDirSendTime", User.CreateDirSendTime);
    // Only this value is quoted, so its leading and trailing blanks survive the round trip.
    s("SendTimeDirFmt", Quoted(User.SendTimeDirFmt));
    b("ShowFileCopyDialog", User.ShowFileCopyDialog);
    b("AllFileCopy", User.AllFileCopy);
    b("TrayNotify", User.TrayNotify);
    // Each font writes four keys under Font with its prefix, such as CBEditFontName,
    // CBEditFontSize, CBEditBold and CBEditItalic, the same keys ReadFontSetting reads.
    const std::pair<const char*, const FontSetting*> fonts[] = {
        {"CBEdit", &User.CBEdit}, {"CBDisp", &User.CBDisp}, {"WBDisp", &User.WBDisp}};
    for (const auto& [prefix, font] : fonts) {
        const std::string p = prefix;
        ini.WriteString(kFont, p + "FontName", font->name);
        ini.WriteInteger(kFont, p + "FontSize", font->size);
        ini.WriteBool(kFont, p + "Bold", font->bold);
        ini.WriteBool(kFont, p + "Italic", font->italic);
    }
    ini.Save(); // one write for the whole dialog
}

FontSetting TDataFolders::ReadFontSetting(const std::string& prefix) const
{
    const FontSetting d;
    IniFile ini(UserIniPath());
    FontSetting f;
    f.name = ini.ReadString(kFont, prefix + "FontName", d.name);
    f.size = ToInt(ini.ReadInteger(kFont, prefix + "FontSize", d.size));
    // Name and size fall back to FontSetting's defaults, while bold and italic fall back to false.
    f.bold = ini.ReadBool(kFont, prefix + "Bold", false);
    f.italic = ini.ReadBool(kFont, prefix + "Italic", false);
    return f;
}

void TDataFolders::WriteFontSetting(const std::string& prefix, const FontSetting& font) const
{
    ForceFolders(LocalDataFolder());
    // Rewrites only this font's four keys and saves at once, apart from WriteUserSettings.
    IniFile ini(UserIniPath());
    ini.WriteString(kFont, prefix + "FontName", font.name);
    ini.WriteInteger(kFont, prefix + "FontSize", font.size);
    ini.WriteBool(kFont, prefix + "Bold", font.bold);
    ini.WriteBool(kFont, prefix + "Italic", font.italic);
    ini.Save();
}

FormLayout TDataFolders::ReadFormLayout(const FormLayout& current) const
{
    IniFile ini(FormIniPath());
    auto i = [&](const char* section, const char* key, int def) { return ToInt(ini.ReadInteger(section, key, def)); };
    // Each key missing from form.ini keeps the caller's current value, so a first run keeps the
    // window's present layout.
    FormLayout f;
    f.Left = i("Main", "Left", current.Left);
    f.Top = i("Main", "Top", current.Top);
    f.Width = i("Main", "Width", current.Width);
    f.Height = i("Main", "Height", current.Height);
    f.HeaderListHeight = i("HeaderListView", "Height", current.HeaderListHeight);
    f.HeaderColumnsWidth1 = i("HeaderListView", "ColumnsWidth1", current.HeaderColumnsWidth1);
    f.HeaderColumnsWidth2 = i("HeaderListView", "ColumnsWidth2", current.HeaderColumnsWidth2);
    f.HeaderColumnsWidth3 = i("HeaderListView", "ColumnsWidth3", current.HeaderColumnsWidth3);
    f.UserColumnsWidth2 = i("UserListView", "ColumnsWidth2", current.UserColumnsWidth2);
    f.UserColumnsWidth3 = i("UserListView", "ColumnsWidth3", current.UserColumnsWidth3);
    f.UserColumnsWidth4 = i("UserListView", "ColumnsWidth4", current.UserColumnsWidth4);
    return f;
}

void TDataFolders::WriteFormLayout(const FormLayout& f) const
{
    ForceFolders(LocalDataFolder());
    IniFile ini(FormIniPath());
    // Uses the same sections and keys as ReadFormLayout.
    ini.WriteInteger("Main", "Left", f.Left);
    ini.WriteInteger("Main", "Top", f.Top);
    ini.WriteInteger("Main", "Width", f.Width);
    ini.WriteInteger("Main", "Height", f.Height);
    ini.WriteInteger("HeaderListView", "Height", f.HeaderListHeight);
    ini.WriteInteger("HeaderListView", "ColumnsWidth1", f.HeaderColumnsWidth1);
    ini.WriteInteger("HeaderListView", "ColumnsWidth2", f.HeaderColumnsWidth2);
    ini.WriteInteger("HeaderListView", "ColumnsWidth3", f.HeaderColumnsWidth3);
    ini.WriteInteger("UserListView", "ColumnsWidth2", f.UserColumnsWidth2);
    ini.WriteInteger("UserListView", "ColumnsWidth3", f.UserColumnsWidth3);
    ini.WriteInteger("UserListView", "ColumnsWidth4", f.UserColumnsWidth4);
    ini.Save();
}

std::string TDataFolders::UnreadableSettingsText(const std::string& reason)
{
    return "設定ファイルを読み込めないため、既定の設定で起動します。\r\n" + reason;
}

std::string TDataFolders::UnreachableServerText(const std::string& path)
{
    return "サーバーのデータフォルダに接続できません。\r\nファイルマネージャからサーバーに接続できるか確認してください"
           "。\r"
           "\n\r\n" +
           path;
}

bool TDataFolders::ServerFolderReachable(Interaction& face, bool report) const
{
    // Reachable means only that the folder exists now; report decides whether the failure is
    // shown.
    if (FolderExists(serverDataPath_))
        return true;
    if (report)
        face.Fail(UnreachableServerText(serverDataPath_));
    return false;
}

bool TDataFolders::PrepareLocalFolders(Interaction& face)
{
    const std::string local = LocalDataFolder();
    if (!FolderExists(local)) {
        // A folder made by an earlier login typed in another case (the ID as the chart stores it
        // is used now) is taken over, so its circulars and settings stay.
        const std::string data = programFolder_ + "data/";
        std::vector<std::string> others;
        for (const auto& name : ListFolders(data))
            if (SameTextIgnoringCase(name, loginID_))
                others.push_back(name);
        // Only a single match is renamed; with none or several, or when the rename leaves no
        // folder, a new folder is created below.
        if (others.size() == 1)
            GuardedRename(data + others.front(), WithoutTrailingSeparator(local));
        if (!FolderExists(local))
            ForceFolders(local);
    }
    // Checked even for an existing local folder, so a partial one is completed.
    if (!FolderExists(LocalCircularFolder()))
        GuardedMkdir(LocalCircularFolder());
    if (!FolderExists(LocalBoardFolder()))
        GuardedMkdir(LocalBoardFolder());
    // A folder of a name of its own: two programs of one user starting at the same moment, or a
    // folder left by a program that was killed, never make the test fail.
    const std::string test =
        local + "Test-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    if (GuardedMkdir(test) != 0) {
        face.Fail("Relaydeskのインストールフォルダに書き込み権限がありません。\r\n"
                  "WindowsにログインしているユーザーにPowerUser権限以上の権限を設定してください。\r\n"
                  "アプリケーションを終了します。");
        return false;
    }
    // The test folder is removed at once; its removal result is not checked.
    GuardedRmdir(test);
    // A settings file that cannot be read (not Shift-JIS, unreadable) is reported and its
    // defaults are used: one bad file never keeps the program from starting.
    try {
        ReadCommonSettings();
    } catch (const std::exception& e) {
        // Only this flag is reset; the user settings are still read below.
        WorkFlowAdminSend = false;
        face.Fail(UnreadableSettingsText(e.what()));
    }
    try {
        ReadUserSettings();
    } catch (const std::exception& e) {
        // Every user setting goes back to its built-in value.
        User = UserSettings{};
        face.Fail(UnreadableSettingsText(e.what()));
    }
    // Returns false only when the write test fails; unreadable settings still return true.
    return true;
}

bool TDataFolders::EnsureTableFiles(const std::string& folder, const std::vector<std::string>& names) const
{
    // The template folder has no trailing separator, so names are joined with "/" below.
    const std::string templateFolder = serverDataPath_ + "template";
    if (!FolderExists(templateFolder))
        throw Error("テンプレートフォルダが存在しません。\r\n[" + templateFolder + "]");
    const std::string target = WithTrailingSeparator(folder);
    struct stat st {};
    // A refused stat throws with its reason; any other failed stat leads to making the folder,
    // whose result is not checked here.
    if (GuardedStat(target, &st) != 0) {
        if (GuardRefused(errno))
            throw Error(FailureReason()); // a user box that is a link
        GuardedMkdir(target);
    }
    for (const auto& name : names) {
        const std::string to = target + name;
        // Existing files are never replaced; only missing ones are copied from the template.
        if (FileExists(to))
            continue;
        const std::string from = (templateFolder + "/").append(name);
        // Never overwrites; a file another client created meanwhile counts as there.
        if (CopyFileKeepingTime(from, to, true))
            continue;
        const int error = errno; // before FileExists sets it anew
        // Failure throws only when the file still does not exist, and the guard's reason is added
        // only when the guard refused.
        if (!FileExists(to))
            throw Error(std::string("テンプレートファイルのコピーに失敗しました。\r\n[")
                            .append(from)
                            .append("]\r\n -> [")
                            .append(to)
                            .append("]")
                            .append(GuardRefused(error) ? "\r\n" + FailureReason(error) : std::string()));
    }
    // Every path that does not throw returns true.
    return true;
}

void TDataFolders::CreateServerDataFolder(const std::string& dir, const std::optional<std::string>& adminPassword)
{
    const std::string root = WithTrailingSeparator(dir);
    // An empty path is refused before anything is checked or made.
    if (root.empty())
        throw Error("サーバーのデータフォルダを指定してください。");
    if (IsServerDataFolder(root))
        throw Error("既にサーバーのデータフォルダです。何も変更していません。\r\n[" + root + "]");
    const std::string entries[] = {"template", "回覧板", "掲示板", schema::kUser, "Relaydesk.ini", kQuickGuideFolder};
    for (const auto& entry : entries) {
        struct stat st {};
        // lstat does not follow links, so a link of any such name, even a dangling one, also stops
        // the build with nothing changed.
        if (::lstat((root + entry).c_str(), &st) == 0)
            throw Error(std::string("サーバーのデータフォルダの一部が既にあります。何も変更していません。\r\n[")
                            .append(root)
                            .append(entry)
                            .append("]"));
    }
    // The hash first: nothing is created when it fails.
    const std::optional<std::string> hash = adminPassword ? std::optional(HashPassword(*adminPassword)) : std::nullopt;

    // Remembered so that the rollback removes the root only if it was made here.
    const bool rootCreated = !FolderExists(root);
    if (rootCreated && !ForceFolders(root))
        throw Error("フォルダを作成できません。[" + root + "]");
    // Folder paths are recorded with a trailing "/" and file paths without one; the rollback uses
    // this to choose between tree deletion and file removal.
    std::vector<std::string> created;
    try {
        auto makeFolder = [&](const std::string& name) {
            if (::mkdir((root + name).c_str(), 0777) != 0)
                throw Error("フォルダを作成できません。[" + root + name + "]");
            // A folder is recorded only after its mkdir succeeds, so a folder that was not made
            // here is never deleted.
            created.push_back(root + name + "/");
        };
        makeFolder("template");
        // Runs after the template folder is recorded, so templates written before a failure are
        // removed with the folder.
        schema::WriteTemplates(root + "template/");
        makeFolder("回覧板");
        makeFolder("掲示板");

        TMemTable users(schema::FieldsOf(schema::kUser));
        // With a hash, the table gets one row whose ID and name are kAdministratorID, with the
        // admin flag and the hashed password; without one, the table is saved empty.
        if (hash) {
            users.Append();
            users.FieldByName(field::kUserID).SetAsString(kAdministratorID);
            users.FieldByName(field::kUserName).SetAsString(kAdministratorID);
            users.FieldByName(field::kAdminFlg).SetAsBoolean(true);
            users.FieldByName(field::kPassword).SetAsString(*hash);
            users.Post();
            users.CommitChanges();
        }
        // Files are recorded before they are written, so a partly written file is removed too.
        created.push_back(root + schema::kUser);
        users.SaveToFile(root + schema::kUser);

        created.push_back(root + "Relaydesk.ini");
        IniFile ini(root + "Relaydesk.ini");
        ini.WriteBool(kSystem, "WorkFlowAdminSend", false);
        // A new office receives by itself: at start and every five minutes.
        UserSettings newUser;
        newUser.StartReceive = true;
        newUser.TimerReceive = true;
        // The new office's defaults: receive at start and every 5 minutes, with an empty board
        // list.
        newUser.ReceiveTime = 5;
        WriteNewUserDefaults(ini, newUser, {});
        ini.Save();

        // The help menu opens this page; a fresh office has it from the start.
        created.push_back(root + kQuickGuideFolder + "/");
        InstallQuickGuide(root);
    } catch (...) {
        // Removes everything in the order it was recorded, then tries to remove the root, which
        // rmdir removes only if it is empty, and then rethrows the original exception.
        for (const auto& path : created) {
            if (path.back() == '/')
                DeleteFolderTree(path, true);
            else
                RemoveFile(path);
        }
        if (rootCreated)
            ::rmdir(root.c_str());
        throw;
    }
}

} // namespace rd
