// relaydesk-cli init-server DIR [--admin-password PW]: a complete, valid server data folder.
#include "cli/Cli.h"

#include "store/DataFolders.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <iostream>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "init-server DIR [--admin-password PW]   (PW \"-\": read from standard input)";

int InitServer(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    std::optional<std::string> password = args.Option("--admin-password");
    if (args.Malformed() || args.Rest().size() != 1 || args.Rest()[0].rfind("--", 0) == 0)
        return UsageError(ctx, kUsageLine);
    if (password && *password == "-") {
        // Keeps the password out of the process list.
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        password = line;
    }
    if (password) {
        // Login trims the typed password, so a stored one never carries outer blanks.
        *password = TrimWide(*password);
        if (password->empty()) {
            ctx.err << "Administratorのパスワードが空です。\n";
            return kUsage;
        }
    }
    const std::string dir = WithTrailingSeparator(args.Rest()[0]);
    TDataFolders::CreateServerDataFolder(dir, password);
    ctx.out << "サーバーのデータフォルダを作成しました。[" << dir << "]\n";
    return kOk;
}

const bool registered = RegisterCommand({"init-server", kUsageLine, InitServer});
} // namespace

} // namespace rd::cli
