// relaydesk-cli defaults: the office's defaults for new users, kept in the server's Relaydesk.ini.
// "get" prints every key (KEY=VALUE) or one value; "set" changes one key with the checks of
// "settings set" and writes the file; only users with administrator rights may set.
#include "cli/ClientSession.h"

#include "settings/SystemOptions.h"

#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "defaults get [KEY] | defaults set KEY VALUE";

int Get(ClientSession& session, const std::vector<std::string>& args)
{
    const TDataFolders& f = *session.folders;
    if (args.size() == 1) {
        const auto value = GetNewUserDefault(f, args[0]);
        if (!value)
            return session.Refuse("設定項目がありません。[" + args[0] + "]");
        session.ctx.out << *value << "\n";
        return kOk;
    }
    for (const auto& key : NewUserDefaultKeys())
        session.ctx.out << key << "=" << *GetNewUserDefault(f, key) << "\n";
    return kOk;
}

int Set(ClientSession& session, const std::string& key, const std::string& value)
{
    if (!session.hasAdminRights)
        return session.Refuse("新規ユーザーの初期設定は管理者のみ設定できます。");
    TDataFolders& folders = *session.folders;
    // Another administrator may have changed the file since this run read it.
    folders.ReadCommonSettings();
    if (const std::string refused = SetNewUserDefault(folders, key, value); !refused.empty())
        return session.Refuse(refused);
    folders.WriteCommonSettings();
    return kOk;
}

int Defaults(Context& ctx, const std::vector<std::string>& args)
{
    return RunGetOrSet(ctx, args, kUsageLine, Get, Set);
}

const bool registered = RegisterCommand({"defaults", kUsageLine, Defaults});
} // namespace

} // namespace rd::cli
