// relaydesk-cli board ...: the bulletin boards of the server and of the user's display list,
// a board's text, the merged save as the board window does it, and (with administrator rights)
// creating and deleting boards.
#include "cli/ClientSession.h"

#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "board/MergedSave.h"
#include "store/FileDataSet.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/GuardedFiles.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>

namespace rd::cli {

namespace {
// Printed by `UsageError` for any malformed call, and registered as the command's summary.
constexpr const char* kUsageLine =
    "board list [--json] | board show NAME | board save NAME --base FILE --text FILE [--keep-both] [--json] | "
    "board create NAME | board delete NAME --yes";

// "\r\n" as "\n" for the terminal.
std::string Lines(const std::string& text)
{
    return TerminalText(text);
}

// Lists the boards in the user's display list first, in its order, then server boards not yet
// listed. Each board gets four flags.
int List(ClientSession& session, Args& args)
{
    const bool json = args.Flag("--json");
    if (args.Malformed() || !args.Rest().empty())
        return UsageError(session.ctx, kUsageLine);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    const TDataFolders& f = *session.folders;
    const auto server = ListServerBoards(f);
    const auto display = LoadDisplayList(f);
    // Merging by `ContainsBoard` means a board in both lists appears once, at its display-list
    // position.
    std::vector<std::string> names = display;
    for (const auto& n : server)
        if (!ContainsBoard(names, n))
            names.push_back(n);

    nlohmann::ordered_json boards = nlohmann::ordered_json::array();
    for (const auto& name : names) {
        const std::string serverFile = ServerBoardPath(f, name, ".txt");
        nlohmann::ordered_json b;
        b["name"] = name;
        // False marks a board that is still listed for display but is gone from the server.
        b["onServer"] = FileExists(serverFile);
        b["displayed"] = ContainsBoard(display, name);
        // The board counts as updated whenever the server and local stamps differ, in either
        // direction.
        b["updated"] = StampOf(serverFile) != StampOf(LocalBoardPath(f, name, ".txt"));
        boards.push_back(std::move(b));
    }
    if (json) {
        nlohmann::ordered_json doc;
        doc["boards"] = std::move(boards);
        // Invalid UTF-8 in a name is replaced rather than thrown on, so a bad name cannot abort
        // the listing.
        session.ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return kOk;
    }
    for (const auto& b : boards)
        session.ctx.out << b["name"].get<std::string>() << '\t' << (b["onServer"].get<bool>() ? "サーバー" : "削除")
                        << '\t' << (b["displayed"].get<bool>() ? "表示" : "非表示") << '\t'
                        << (b["updated"].get<bool>() ? "更新あり" : "更新なし") << "\n";
    return kOk;
}

std::string DeletedText(const std::string& name)
{
    return "掲示板[" + name + "]は削除されました。";
}

// Prints one board's server text after checking the name and logging in. While a save holds the
// file, it keeps retrying.
int Show(ClientSession& session, Args& args)
{
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(session.ctx, kUsageLine);
    std::string name = args.Rest()[0];
    if (auto problem = BoardNameProblem(name))
        return session.Refuse(*problem);
    if (int rc = session.LogIn(false); rc != kOk)
        return rc;
    // Uses the name as the server spells it, so later paths and messages match the server's file.
    name = ServerSpelling(*session.folders, name);
    const std::string path = ServerBoardPath(*session.folders, name, ".txt");
    // A save in progress holds the board; wait for it as a save would.
    const auto start = std::chrono::steady_clock::now();
    if (const std::string refused = GuardRefusalFor(path); !refused.empty())
        return session.Refuse(refused); // a link or a FIFO planted in the share
    for (;;) {
        // The board is checked on every pass, because it may be deleted while the loop waits.
        if (!FileExists(path))
            return session.Refuse(DeletedText(name));
        // A read that yields nothing counts as a held file. It is retried every 10 ms until
        // `HoldRetrySeconds` has passed since `start`.
        if (auto bytes = ReadBoardShared(path)) {
            session.ctx.out << Lines(NormalizeLineEnds(Cp932ToUtf8(*bytes, path)));
            return kOk;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(HoldRetrySeconds()))
            return session.Refuse("接続タイムアウトになりました。[" + path + "]");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The conflicting parts as the saver reads them: each part's two versions under their labels.
void PrintConflict(std::ostream& out, const MergeOutcome& outcome, const std::string& saver)
{
    // Conflicts are numbered from 1, and only pieces marked as conflicts are printed.
    int n = 0;
    for (const MergePiece& p : outcome.conflict.pieces) {
        if (!p.conflict)
            continue;
        out << "---- 競合 " << ++n << " ----\n"
            << "<<<<<<< " << MineLabel(saver) << "\n"
            << Lines(Cp932ToUtf8(p.mine)) << "=======\n"
            << Lines(Cp932ToUtf8(p.server)) << ">>>>>>> " << ServerLabel(outcome.serverSavedAt) << "\n";
    }
}

// Merges the user's edit of a base text into the server board, as the board window does. Conflicts
// refuse the save unless `--keep-both` was given.
int Save(ClientSession& session, Args& args)
{
    const auto baseFile = args.Option("--base");
    const auto textFile = args.Option("--text");
    const bool json = args.Flag("--json");
    const bool keepBoth = args.Flag("--keep-both");
    if (args.Malformed() || args.Rest().size() != 1 || !baseFile || !textFile)
        return UsageError(session.ctx, kUsageLine);
    std::string name = args.Rest()[0];
    if (auto problem = BoardNameProblem(name))
        return session.Refuse(*problem);
    // Both files are UTF-8 texts as a terminal user writes them; the board stores CR LF.
    const std::string base = NormalizeLineEnds(ReadWholeFile(*baseFile));
    const std::string text = NormalizeLineEnds(ReadWholeFile(*textFile));
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    const TDataFolders& f = *session.folders;
    name = ServerSpelling(f, name);
    const std::string serverFile = ServerBoardPath(f, name, ".txt");
    if (const std::string refused = GuardRefusalFor(serverFile); !refused.empty())
        return session.Refuse(refused);
    if (!FileExists(serverFile))
        return session.Refuse(DeletedText(name));

    // The base and the edit are both turned into stored board bytes, so the merge compares them in
    // the board's own form.
    const MergeOutcome outcome = MergeAndStore(f, name, SavedBoardBytes(base, name), SavedBoardBytes(text, name),
                                               session.face, {session.userName, keepBoth});
    // The local copy is refreshed from the outcome before any result is reported.
    KeepAsLocalCopy(LocalBoardPath(f, name, ".txt"), outcome);
    const bool conflict = outcome.conflict.HasConflicts();
    if (json) {
        nlohmann::ordered_json doc;
        doc["board"] = name;
        doc["written"] = outcome.written;
        // True both for refused conflicts and for conflicts kept with marks.
        doc["conflict"] = conflict || outcome.conflictKept;
        session.ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
    if (conflict) {
        session.ctx.err << "掲示板[" << name
                        << "]は保存しませんでした。同じ行がサーバーでも別の内容に変更されています。\n"
                           "内容を直して保存し直すか、--keep-both で両方の内容を印を付けて残してください。\n";
        // With `--json`, the conflict text goes to stderr so that stdout holds only the JSON
        // document.
        PrintConflict(json ? session.ctx.err : session.ctx.out, outcome, session.userName);
        return kRefused;
    }
    if (json)
        return kOk;
    // A save that wrote nothing says whether the server already held this text (`settled`) or
    // whether the edit changed nothing.
    if (!outcome.written)
        session.ctx.out << (outcome.settled ? "サーバーの内容はすでにこの内容です。\n"
                                            : "変更がないため保存しませんでした。\n");
    else if (outcome.conflictKept)
        session.ctx.out << "保存しました。同じ行がサーバーでも変更されていたため、両方の内容を印を付けて残しました。\n";
    else
        session.ctx.out << "保存しました。\n";
    return kOk;
}

int CreateOrDelete(ClientSession& session, Args& args, bool create)
{
    const bool yes = args.Flag("--yes");
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(session.ctx, kUsageLine);
    // Deleting needs `--yes`; creating does not.
    if (!create && !yes) {
        session.ctx.err << "掲示板を削除するには --yes を指定してください。\n";
        return kUsage;
    }
    const std::string name = args.Rest()[0];
    if (auto problem = BoardNameProblem(name))
        return session.Refuse(*problem);
    if (int rc = session.LogIn(false); rc != kOk)
        return rc;
    // Name and login checks come first, so a refusal for missing rights only follows a valid name
    // and a successful login.
    if (!session.hasAdminRights)
        return session.Refuse("掲示板の作成と削除は管理者だけが行えます。");
    if (create) {
        CreateServerBoard(*session.folders, name);
        return kOk;
    }
    // When the delete fails, the message depends on whether the board file still exists
    // afterwards.
    if (!DeleteServerBoard(*session.folders, name))
        return session.Refuse(FileExists(ServerBoardPath(*session.folders, name, ".txt"))
                                  ? "掲示板[" + name + "]を削除できませんでした。"
                                  : "掲示板[" + name + "]はありません。");
    return kOk;
}

int Board(Context& ctx, const std::vector<std::string>& raw)
{
    if (raw.empty())
        return UsageError(ctx, kUsageLine);
    const std::string& sub = raw[0];
    // The subcommand word is dropped, so each handler sees only its own arguments.
    Args args(std::vector<std::string>(raw.begin() + 1, raw.end()));
    // One session is shared by every subcommand; each handler decides when to log in, and with
    // which argument.
    ClientSession session(ctx);
    if (sub == "list")
        return List(session, args);
    if (sub == "show")
        return Show(session, args);
    if (sub == "save")
        return Save(session, args);
    if (sub == "create")
        return CreateOrDelete(session, args, true);
    if (sub == "delete")
        return CreateOrDelete(session, args, false);
    return UsageError(ctx, kUsageLine);
}

const bool registered = RegisterCommand({"board", kUsageLine, Board});
} // namespace

} // namespace rd::cli
