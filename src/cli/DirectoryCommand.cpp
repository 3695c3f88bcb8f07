// relaydesk-cli directory: the directory (LDAP) source. "set" writes ActiveDirectory.ini in the
// program folder; "test" connects with those settings, prints the company unit's sections and
// users as the recipient picker shows them, and whether the account is an administrator.
#include "cli/ClientSession.h"

#include "directory/AdsDataModule.h"
#include "util/Paths.h"

#include <filesystem>
#include <iostream>
#include <ostream>

namespace rd::cli {

namespace {

constexpr const char* kUsageLine =
    "directory set [--server S] [--domain D] [--company C] [--bind-user U] [--security none|starttls|ldaps] "
    "[--timeout SEC] [--logon-domain D] [--ca-file FILE] [--allow-plain-password yes|no] | directory test "
    "[--bind-password -] [--account NAME]";

// Same rule as ClientSession::OpenPlaces: --home with a trailing separator added, otherwise the
// default program folder.
std::string ProgramFolder(Context& ctx)
{
    return ctx.home ? WithTrailingSeparator(*ctx.home) : TDataFolders::DefaultProgramFolder();
}

// Only the options given change the stored settings; the rest keep what LoadAdsSettings read. For
// example, "directory set --timeout 30" changes only the timeout.
int Set(Context& ctx, Args& args)
{
    const auto server = args.Option("--server");
    const auto domain = args.Option("--domain");
    const auto company = args.Option("--company");
    const auto bindUser = args.Option("--bind-user");
    const auto security = args.Option("--security");
    const auto timeout = args.Option("--timeout");
    const auto logonDomain = args.Option("--logon-domain");
    const auto caFile = args.Option("--ca-file");
    const auto allowPlain = args.Option("--allow-plain-password");
    // Every known option is taken out before Rest is checked, so any leftover word, including an
    // unknown option, is a usage error.
    if (args.Malformed() || !args.Rest().empty())
        return UsageError(ctx, kUsageLine);
    if (allowPlain && *allowPlain != "yes" && *allowPlain != "no")
        return UsageError(ctx, kUsageLine);
    if (security && *security != "none" && *security != "starttls" && *security != "ldaps")
        return UsageError(ctx, kUsageLine);
    // std::stoi reads a leading number and ignores what follows, so "30s" gives 30. Text with no
    // leading number, or a value out of int range, throws and prints usage. Zero or a negative
    // value also prints usage.
    int seconds = 0;
    if (timeout) {
        try {
            seconds = std::stoi(*timeout);
        } catch (...) {
            return UsageError(ctx, kUsageLine);
        }
        if (seconds <= 0)
            return UsageError(ctx, kUsageLine);
    }
    const std::string folder = ProgramFolder(ctx);
    ForceFolders(folder);
    TAdsSettings s = LoadAdsSettings(folder);
    if (server)
        s.ServerName = *server;
    if (domain)
        s.DomainName = *domain;
    if (company)
        s.CompanyName = *company;
    if (bindUser)
        s.BindUser = *bindUser;
    if (security)
        s.Security = ParseAdsSecurity(*security);
    if (timeout)
        s.Timeout = seconds;
    if (logonDomain)
        s.LogonDomain = *logonDomain;
    // An empty --ca-file clears the setting. A non-empty one must resolve to an existing regular
    // file; otherwise nothing is saved and the exit code is kRefused.
    if (caFile) {
        // Kept absolute: the program reads it from wherever it was started.
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::absolute(*caFile, ec);
        if (!caFile->empty() && (ec || !std::filesystem::is_regular_file(path, ec))) {
            ctx.err << "CA証明書ファイル[" << *caFile << "]が見つかりません。\n";
            return kRefused;
        }
        s.CAFile = caFile->empty() ? std::string() : path.string();
    }
    if (allowPlain)
        s.AllowPlainPassword = *allowPlain == "yes";
    SaveAdsSettings(folder, s);
    return kOk;
}

// Prints the tree depth-first, two blanks of indent per level. A user node also gets a tab and its
// ID, so a user at depth 2 prints four blanks, its text, a tab and the ID.
void PrintNode(std::ostream& out, const TOrgNode& node, int depth)
{
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << node.Text;
    if (node.IsUser())
        out << "\t" << node.Data->UserID;
    out << "\n";
    for (const auto& child : node.Children())
        PrintNode(out, *child, depth + 1);
}

int Test(Context& ctx, Args& args)
{
    const auto bindPassword = args.Option("--bind-password");
    const auto account = args.Option("--account");
    // --bind-password accepts only "-", so the password itself never appears among the arguments.
    if (args.Malformed() || !args.Rest().empty() || (bindPassword && *bindPassword != "-"))
        return UsageError(ctx, kUsageLine);
    std::optional<std::string> password;
    if (bindPassword) {
        // Read from standard input only, out of the process list.
        std::string line;
        std::getline(std::cin, line);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        password = line;
    }
    TerminalInteraction face(ctx.err);
    // The lambda hands TAdsDM the password read above, or an empty optional when --bind-password
    // was not given.
    TAdsDM ads(ProgramFolder(ctx), face, nullptr, [password] { return password; });
    ads.Create();
    // A cancelled Create is reported as missing server and domain settings and ends with kRefused.
    if (ads.Cancelled()) {
        ctx.err << "ActiveDirectoryのサーバー名とドメイン名が設定されていません。"
                   "（relaydesk-cli directory set --server S --domain D --company C）\n";
        return kRefused;
    }
    TOrgTree tree;
    TSectionModels models;
    // Builds the section tree from the directory's user list, then prints each root with its
    // subtree.
    BuildOrgTree(ads.UserList(), tree, models);
    for (const auto& root : tree.Roots())
        PrintNode(ctx.out, *root, 0);
    // Without --account, the account reported is the one LogonAccount returns.
    const std::string who = account ? *account : ads.LogonAccount();
    const std::string name = ads.GetDisplayName(who);
    ctx.out << "アカウント\t" << who << "\t" << name << "\n";
    ctx.out << "管理者\t" << (ads.IsAdsAdministrator(who) ? "はい" : "いいえ") << "\n";
    return kOk;
}

int Run(Context& ctx, const std::vector<std::string>& argv)
{
    if (argv.empty())
        return UsageError(ctx, kUsageLine);
    // argv[0] picks the subcommand; only the words after it are parsed as options.
    Args args(std::vector<std::string>(argv.begin() + 1, argv.end()));
    if (argv[0] == "set")
        return Set(ctx, args);
    if (argv[0] == "test")
        return Test(ctx, args);
    return UsageError(ctx, kUsageLine);
}

// Registration runs from this namespace-scope initializer, before Main looks up the command.
const bool registered = RegisterCommand({"directory", kUsageLine, Run});

} // namespace

} // namespace rd::cli
