/*
 * Applies the rules of the system and common settings dialogs to the session's TDataFolders. Load
 * fills the system dialog. Accept checks the server data folder, asks before switching to a
 * different one, creates its circular and board subfolders and stores the automatic login.
 * CommonOptions runs each new-user default through SetNewUserDefault on a copy of the folders;
 * only when every value passes are they copied into the session and the common settings written.
 * The free functions let the command-line client read and set the same defaults by key, with
 * "Boards" handled apart from the user.ini keys.
 */
#include "settings/SystemOptions.h"

#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "settings/UserOptions.h"
#include "store/Session.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace rd {

namespace {
bool ContainsText(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}
} // namespace

SystemOptions::Values SystemOptions::Load() const
{
    const TDataFolders& f = session_.Folders();
    Values v;
    v.ServerDataEdit = f.ServerDataPath();
    v.ServerNoneQuit = f.ServerNoneQuit;
    // The check box is on exactly when a start login ID is stored.
    v.UserCheck = !session_.StartLoginID().empty();
    v.UserID = session_.StartLoginID();
    v.Password = session_.StartPassword();
    return v;
}

bool SystemOptions::PasswordEditEnabled(bool userCheck) const
{
    return userCheck && session_.CredentialStoreAvailable();
}

std::string SystemOptions::CredentialNote() const
{
    return session_.CredentialStoreAvailable() ? std::string() : std::string(kNoCredentialStore);
}

bool SystemOptions::Accept(const Values& values, bool startupMode)
{
    Interaction& face = session_.Face();
    TDataFolders& f = session_.Folders();
    // The folder is trimmed and given a trailing separator, the form that SetServerDataPath stores
    // below, so the change test compares like with like.
    const std::string folder = WithTrailingSeparator(TrimWide(values.ServerDataEdit));

    // At start-up with the silent end chosen, the folder is not checked, so an unreachable server
    // can still be saved; from the menu it is always checked.
    if (!startupMode || !values.ServerNoneQuit) {
        if (!FolderExists(folder)) {
            face.Info(kFolderMissing);
            return false;
        }
        if (!TDataFolders::IsServerDataFolder(folder)) {
            face.Info(kNotDataFolder);
            return false;
        }
    }

    bool restart = false;
    // Only a change away from a non-empty, different path asks; a first setting needs no restart,
    // and a cancel returns before anything is set.
    if (!f.ServerDataPath().empty() && f.ServerDataPath() != folder) {
        if (face.Info(kRestart, Buttons::OkCancel) != Answer::Ok)
            return false;
        restart = true;
    }

    f.SetServerDataPath(folder);
    // One level only: a share that is not mounted must not grow folders on the local disk.
    for (const auto& sub : {f.ServerCircularFolder(), f.ServerBoardFolder()}) {
        // The error_code overload keeps a failed create from throwing, and its error is ignored.
        std::error_code ec;
        if (!sub.empty())
            std::filesystem::create_directory(std::filesystem::path(WithoutTrailingSeparator(sub)), ec);
    }
    f.ServerNoneQuit = values.ServerNoneQuit;

    std::string id, password;
    // With the box unchecked, empty ID and password are stored, so Load later shows the box
    // unchecked.
    if (values.UserCheck) {
        id = TrimWide(values.UserID);
        password = TrimWide(values.Password);
    }
    if (restart)
        session_.RequestTerminate();
    session_.StoreAutomaticLogin(id, password);
    return true;
}

bool CommonOptions::LoadWorkFlowAdminSend() const
{
    return session_.Folders().WorkFlowAdminSend;
}

NewUserDefaults CommonOptions::LoadNewUserDefaults() const
{
    const TDataFolders& f = session_.Folders();
    NewUserDefaults d;
    d.StartReceive = f.NewUser.StartReceive;
    d.TimerReceive = f.NewUser.TimerReceive;
    d.ReceiveTime = std::to_string(f.NewUser.ReceiveTime);
    d.ReceiveDisp = f.NewUser.ReceiveDisp;
    d.TrayNotify = f.NewUser.TrayNotify;
    d.Boards = f.NewUserBoards;
    return d;
}

std::vector<std::string> CommonOptions::ServerBoards() const
{
    return ListServerBoards(session_.Folders());
}

bool CommonOptions::Accept(bool workFlowAdminSend, const NewUserDefaults& defaults)
{
    // Values are set on a copy so that a refused value leaves the session's settings untouched.
    TDataFolders changed = session_.Folders();
    // Booleans are sent as "1" or "0" and the interval text trimmed, the forms SetNewUserDefault
    // accepts.
    const std::pair<std::string, std::string> values[] = {
        {"StartReceive", defaults.StartReceive ? "1" : "0"}, {"TimerReceive", defaults.TimerReceive ? "1" : "0"},
        {"ReceiveTime", TrimWide(defaults.ReceiveTime)},     {"ReceiveDisp", defaults.ReceiveDisp ? "1" : "0"},
        {"TrayNotify", defaults.TrayNotify ? "1" : "0"},     {"Boards", JoinNewUserBoards(defaults.Boards)},
    };
    for (const auto& [key, value] : values) {
        // Keys are checked in array order, and the first refusal is shown and ends the call.
        if (const std::string refused = SetNewUserDefault(changed, key, value); !refused.empty()) {
            session_.Face().Info(refused);
            return false;
        }
    }
    TDataFolders& f = session_.Folders();
    f.WorkFlowAdminSend = workFlowAdminSend;
    // Only the new-user fields come back from the copy; anything else in it is dropped.
    f.NewUser = changed.NewUser;
    f.NewUserBoards = changed.NewUserBoards;
    f.WriteCommonSettings();
    return true;
}

const std::vector<std::string>& NewUserDefaultKeys()
{
    // Built once: the user.ini keys of a new user, with "Boards" last.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k = TDataFolders::NewUserSettingKeys();
        k.emplace_back("Boards");
        return k;
    }();
    return keys;
}

std::optional<std::string> GetNewUserDefault(const TDataFolders& folders, const std::string& key)
{
    // "Boards" is tested first, since it is not among the user.ini keys.
    if (key == "Boards")
        return JoinNewUserBoards(folders.NewUserBoards);
    if (!ContainsText(TDataFolders::NewUserSettingKeys(), key))
        return std::nullopt;
    return GetUserSetting(folders.NewUser, key);
}

std::string SetNewUserDefault(TDataFolders& folders, const std::string& key, const std::string& value)
{
    if (key == "Boards") {
        // Every name is checked before the list changes; in "A|B" with B missing on the server,
        // the answer is "掲示板が存在しません。[B]" and the old list stays.
        const std::vector<std::string> names = SplitNewUserBoards(value);
        const std::vector<std::string> server = ListServerBoards(folders);
        for (const auto& name : names) {
            if (const auto problem = BoardNameProblem(name))
                return *problem;
            if (!ContainsBoard(server, name))
                return "掲示板が存在しません。[" + name + "]";
        }
        // Duplicates are dropped, keeping the first occurrence and its order.
        folders.NewUserBoards.clear();
        for (const auto& name : names)
            if (!ContainsBoard(folders.NewUserBoards, name))
                folders.NewUserBoards.push_back(name);
        return {};
    }
    if (!ContainsText(TDataFolders::NewUserSettingKeys(), key))
        return "設定項目がありません。[" + key + "]";
    return SetUserSetting(folders.NewUser, key, value);
}

} // namespace rd
