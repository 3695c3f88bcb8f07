/*
 * Takes a client command from the global options to a logged-in session. OpenPlaces resolves the
 * program folder, applies --server and checks the server folder and its user table. LogIn then
 * matches --user and --password against that table and can also prepare the local folders. Core
 * message boxes reach stderr through TerminalInteraction, which counts the error boxes.
 * RunGetOrSet wraps login for get/set commands, and TerminalText and TerminalCell make stored text
 * printable before it reaches the terminal.
 */
#include "cli/ClientSession.h"

#include "circular/CircularTables.h"
#include "store/UserTable.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Printable.h"
#include "util/Text.h"

#include <algorithm>
#include <iostream>

namespace rd::cli {

std::string TerminalText(const std::string& text)
{
    return PrintableText(text, true);
}

std::string TerminalCell(std::string_view text)
{
    // Fast path: with no tab or line break, the text goes straight to PrintableText. Otherwise
    // each one becomes a blank, so a single cell cannot split a tab-separated output line.
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == '\t' || c == '\r' || c == '\n'; }))
        return PrintableText(text, false);
    std::string cell(text);
    for (char& c : cell)
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    return PrintableText(cell, false);
}

Answer TerminalInteraction::Message(MessageKind kind, const std::string& text, Buttons buttons)
{
    // Every box counts in shown_; only boxes of kind Error also count in errors_.
    ++shown_;
    if (kind == MessageKind::Error)
        ++errors_;
    err_ << TerminalText(text) << "\n";
    // Answers with the first button: Ok for Ok or OkCancel, Yes for any other button set.
    return (buttons == Buttons::Ok || buttons == Buttons::OkCancel) ? Answer::Ok : Answer::Yes;
}

ClientSession::ClientSession(Context& c) : ctx(c), face(c.err) {}

int ClientSession::Refuse(const std::string& text)
{
    ctx.err << TerminalText(text) << "\n";
    return kRefused;
}

int ClientSession::OpenPlaces()
{
    std::string home = ctx.home ? WithTrailingSeparator(*ctx.home) : TDataFolders::DefaultProgramFolder();
    folders = std::make_unique<TDataFolders>(home);
    folders->ReadStartupConfig();
    // Applied after the startup configuration is read, so --server overrides the configured server
    // path.
    if (ctx.server)
        folders->SetServerDataPath(*ctx.server);
    if (!folders->ServerFolderReachable(face, true))
        return kRefused;
    if (const std::string warning = SharedLockWarning(folders->ServerDataPath()); !warning.empty())
        ctx.err << TerminalText(warning) << "\n"; // a warning: the command still runs
    if (!FileExists(folders->UserTablePath()))
        return Refuse("組織図ファイルが存在しません。");
    return kOk;
}

int ClientSession::LogIn(bool prepareLocal)
{
    if (!ctx.user) {
        ctx.err << "usage: --user ID is needed for this command\n";
        return kUsage;
    }
    if (int rc = OpenPlaces(); rc != kOk)
        return rc;
    // As the login dialog does: blanks around the typed ID and password do not count.
    const std::string id = TrimWide(*ctx.user);
    // A missing --password is treated as an empty password, which PasswordMatches accepts or
    // refuses.
    std::string typed = ctx.password.value_or("");
    if (typed == "-") {
        // Keeps the password out of the process list.
        std::getline(std::cin, typed);
        // Drops the trailing '\r' that CRLF input leaves on the line.
        if (!typed.empty() && typed.back() == '\r')
            typed.pop_back();
    }
    const std::string password = TrimWide(typed);
    // Read once: the commands that look users up take them from here.
    users = TUserTable(folders->UserTablePath()).Users();
    std::optional<UserRecord> user;
    // An empty ID matches no one and fails like an unknown user. Among IDs that differ only in
    // case, the first in table order wins.
    if (!id.empty()) {
        for (const UserRecord& u : users) {
            if (SameTextIgnoringCase(u.UserID, id)) {
                user = u;
                break;
            }
        }
    }
    // An unknown user and a wrong password get the same message.
    if (!user || !PasswordMatches(*user, password))
        return Refuse("ログインに失敗しました。");
    userName = user->UserName;
    hasAdminRights = user->AdminFlg;
    // The ID as the chart stores it names the folders and is compared everywhere, whatever case
    // was typed.
    folders->SetLoginID(user->UserID);
    // Callers that only need the identity, such as unlock, pass false and skip the local folder
    // setup.
    if (!prepareLocal)
        return kOk;
    if (!folders->PrepareLocalFolders(face))
        return kRefused;
    EnsureLocalCircularTables(*folders);
    return kOk;
}

int RunGetOrSet(Context& ctx, const std::vector<std::string>& args, const char* usageLine, GetCommand get,
                SetCommand set)
{
    if (args.empty())
        return UsageError(ctx, usageLine);
    // "get" takes at most one key; "set" needs exactly a key and a value. So "set KEY" or "get A
    // B" print usage before any login is tried.
    const bool isGet = args[0] == "get" && args.size() <= 2;
    const bool isSet = args[0] == "set" && args.size() == 3;
    if (!isGet && !isSet)
        return UsageError(ctx, usageLine);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    if (isGet)
        return get(session, {args.begin() + 1, args.end()});
    return set(session, args[1], args[2]);
}

} // namespace rd::cli
