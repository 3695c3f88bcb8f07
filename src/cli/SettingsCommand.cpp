// relaydesk-cli settings: the user settings of user.ini. "get" prints every key (KEY=VALUE) or
// one value; "set" changes one key after the user settings dialog's checks and writes user.ini.
#include "cli/ClientSession.h"

#include "settings/UserOptions.h"
#include "util/Paths.h"

#include <ostream>

namespace rd::cli {

namespace {
// Any key other than these three skips the folder existence check in Set.
constexpr const char* kUsageLine = "settings get [KEY] | settings set KEY VALUE";

bool IsFolderKey(const std::string& key)
{
    return key == "RelaydeskBackupDir" || key == "KeijiBackupDir" || key == "FileCopyDir";
}

// Any key other than the first two gets the file copy label, so this only gives a sensible label
// for a key that IsFolderKey accepts.
std::string FolderLabel(const std::string& key)
{
    return key == "RelaydeskBackupDir" ? useropttext::kRDBackupLabel
           : key == "KeijiBackupDir"   ? useropttext::kKeijiBackupLabel
                                       : useropttext::kFileCopyLabel;
}

// With one argument, prints that key's value alone and refuses a key that GetUserSetting does not
// know. Otherwise prints every key of UserSettingKeys as KEY=VALUE, dereferencing each value
// unchecked, so every listed key must be one that GetUserSetting knows.
int Get(ClientSession& session, const std::vector<std::string>& args)
{
    const UserSettings& s = session.folders->User;
    if (args.size() == 1) {
        const auto value = GetUserSetting(s, args[0]);
        if (!value)
            return session.Refuse("設定項目がありません。[" + args[0] + "]");
        session.ctx.out << *value << "\n";
        return kOk;
    }
    for (const auto& key : UserSettingKeys())
        session.ctx.out << key << "=" << *GetUserSetting(s, key) << "\n";
    return kOk;
}

int Set(ClientSession& session, const std::string& key, const std::string& value)
{
    TDataFolders& folders = *session.folders;
    // This rights check comes before the value is parsed, so a non-administrator is refused for
    // this key whatever value is given.
    if (key == "KeijiBackupDir" && !session.hasAdminRights)
        return session.Refuse("サーバー掲示板バックアップフォルダは管理者のみ設定できます。");
    // Changes are made on a copy, so folders.User and user.ini stay as they were whenever any
    // check below refuses.
    UserSettings changed = folders.User;
    // SetUserSetting reports a refusal as text; an empty text means the value was taken.
    if (const std::string refused = SetUserSetting(changed, key, value); !refused.empty())
        return session.Refuse(refused);

    UserOptions::Environment env;
    env.hasAdminRights = session.hasAdminRights;
    env.programFolder = folders.ProgramFolder();
    UserOptions options(env, session.face);
    // A folder that is set must exist, even while its switch is off.
    if (IsFolderKey(key) && !GetUserSetting(changed, key)->empty() &&
        !options.CheckFolderEdit(*GetUserSetting(changed, key), FolderLabel(key)))
        return kRefused;
    // After the single key, all values are checked together, so a change can be refused for how it
    // fits with the other keys.
    if (!options.Check(ValuesOf(changed)))
        return kRefused;
    // Only once both checks pass does the copy replace the settings and get written to user.ini.
    folders.User = changed;
    folders.WriteUserSettings();
    return kOk;
}

int Settings(Context& ctx, const std::vector<std::string>& args)
{
    return RunGetOrSet(ctx, args, kUsageLine, Get, Set);
}

const bool registered = RegisterCommand({"settings", kUsageLine, Settings});
} // namespace

} // namespace rd::cli
