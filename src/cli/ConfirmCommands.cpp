// relaydesk-cli commands on one circular of the user's local folders, through the same core as
// the window: confirm, clear, route, delete, move; and the lock files: locks, unlock.
#include "cli/ClientSession.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Confirm.h"
#include "circular/Folders.h"
#include "circular/Locks.h"
#include "circular/Move.h"
#include "store/FileDataSet.h"
#include "store/KeptReads.h"
#include "store/Schema.h"
#include "store/UserTable.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <ostream>

namespace rd::cli {

namespace {

// The dialogs answered from the command line: the comment given (or the dialog's default), the
// forwarding question with "送 付", the route change with the changes given and its send button.
class CliPrompts : public CircularPrompts {
public:
    CliPrompts(ClientSession& session) : session_(session) {}
    std::optional<std::string> comment;
    std::function<void(TRouteChange&)> routeEdits;

    bool ReadCheck(ReadCheckRequest& request) override
    {
        request.comment =
            comment ? *comment
                    : InitialReadComment(request.comment, request.editMode, session_.folders->User.ReadComment);
        return true;
    }
    bool AskForward(const std::string& name) override
    {
        session_.ctx.err << ForwardQuestion(name) << "\n";
        return true;
    }
    bool RouteChange(TRouteChange& route) override
    {
        if (!routeEdits)
            return false;
        routeEdits(route);
        return route.ConfirmSend();
    }

private:
    ClientSession& session_;
};

// Shows the first of `candidates` (folder names) whose header table holds `gbid`; its name, or
// empty when none does. Each candidate's header table is read once, by the showing itself; within
// the command's KeptReads the command's own holds take the shown tables without reading them again.
std::string ShowHolding(TShownFolder& shown, ClientSession& session, const std::string& gbid,
                        const std::vector<const char*>& candidates)
{
    for (const char* name : candidates) {
        if (!FileExists(LocalFolderPath(*session.folders, name) + schema::kHeader))
            continue;
        if (shown.ShowIfHolding(name, gbid))
            return name;
    }
    return {};
}

std::string NotFound(const std::string& gbid)
{
    return "回覧板が見つかりません。[" + gbid + "]";
}

int ExitOf(CommandResult r, ClientSession& session)
{
    if (r == CommandResult::Done && session.face.Errors() == 0)
        return kOk;
    return kRefused;
}

// One session with the circular shown in `folder`, and the commands over it.
struct Shown {
    explicit Shown(ClientSession& s)
        : session(s), board(*s.folders, s.face, s.userName), shown(s.folders->LocalCircularFolder()), prompts(s),
          commands(board, shown, prompts)
    {
        commands.SetAdminRights(s.hasAdminRights);
    }
    ClientSession& session;
    TCircularBoard board;
    TShownFolder shown;
    CliPrompts prompts;
    TCircularCommands commands;
};

constexpr const char* kConfirmUsage = "confirm GBID [--comment C]";
int Confirm(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const auto comment = args.Option("--comment");
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(ctx, kConfirmUsage);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    KeptReads kept; // the command's holds find the tables as the show read them
    Shown s(session);
    if (ShowHolding(s.shown, session, gbid, {folder::kUnconfirmed, folder::kConfirmed}).empty())
        return session.Refuse(NotFound(gbid));
    s.prompts.comment = comment;
    const CommandResult r = s.commands.ConfirmCircular(gbid, ConfirmMode::Confirm);
    if (r == CommandResult::Nothing)
        return session.Refuse("確認できる宛先がありません。[" + gbid + "]");
    return ExitOf(r, session);
}

constexpr const char* kClearUsage = "clear GBID";
int Clear(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(ctx, kClearUsage);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    KeptReads kept; // the command's holds find the tables as the show read them
    Shown s(session);
    if (ShowHolding(s.shown, session, gbid, {folder::kConfirmed, folder::kUnconfirmed}).empty())
        return session.Refuse(NotFound(gbid));
    if (s.shown.LocateCircular(gbid) && s.shown.Header().FieldByName(field::kWorkFlowFlg).AsBoolean())
        return session.Refuse("順次回覧板の確認はクリアできません。[" + gbid + "]");
    const CommandResult r = s.commands.ConfirmCircular(gbid, ConfirmMode::Clear);
    if (r == CommandResult::Nothing)
        return session.Refuse("確認をクリアできる宛先がありません。[" + gbid + "]");
    return ExitOf(r, session);
}

constexpr const char* kRouteUsage = "route GBID [--set ID,ID,...] [--absent] [--absent-clear]";
int Route(Context& ctx, const std::vector<std::string>& raw)
{
    // The changes in the order given.
    std::vector<std::pair<std::string, std::string>> edits;
    std::string gbid;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == "--set" && i + 1 < raw.size()) {
            edits.emplace_back("set", raw[++i]);
        } else if (raw[i] == "--absent" || raw[i] == "--absent-clear") {
            edits.emplace_back(raw[i], "");
        } else if (raw[i].rfind("--", 0) != 0 && gbid.empty()) {
            gbid = raw[i];
        } else {
            return UsageError(ctx, kRouteUsage);
        }
    }
    if (gbid.empty())
        return UsageError(ctx, kRouteUsage);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    KeptReads kept; // the command's holds find the tables as the show read them
    Shown s(session);
    if (ShowHolding(s.shown, session, gbid, {folder::kCirculating}).empty())
        return session.Refuse(NotFound(gbid));
    if (!s.shown.LocateCircular(gbid) || !s.commands.MayChangeRoute())
        return session.Refuse("この回覧板のルートは変更できません。[" + gbid + "]");

    // Users of --set are looked up in the chart, as the picker offers them.
    std::vector<std::vector<TSectionModel>> lists;
    for (const auto& [kind, value] : edits) {
        if (kind != "set")
            continue;
        std::vector<TSectionModel> list;
        std::string rest = value;
        while (!rest.empty()) {
            const std::string id = TrimWide(SplitToken(rest, ","));
            if (id.empty())
                continue;
            const auto user = std::find_if(session.users.begin(), session.users.end(),
                                           [&](const UserRecord& u) { return SameTextIgnoringCase(u.UserID, id); });
            if (user == session.users.end() || user->UserID.empty())
                return session.Refuse("組織図に存在しないユーザーです。[" + id + "]");
            TSectionModel m;
            m.UserID = user->UserID;
            m.UserName = user->UserName;
            list.push_back(std::move(m));
        }
        lists.push_back(std::move(list));
    }
    bool pickerRefused = false;
    s.prompts.routeEdits = [&](TRouteChange& route) {
        std::size_t next = 0;
        for (const auto& [kind, value] : edits) {
            if (kind == "--absent") {
                route.Fuzai();
            } else if (kind == "--absent-clear") {
                route.FuzaiClear();
            } else {
                auto wanted = lists[next++];
                if (!route.CheckRoute(wanted)) {
                    pickerRefused = true;
                    return;
                }
                route.ApplyRoute(wanted);
            }
        }
    };
    const CommandResult r = s.commands.ChangeRoute(gbid);
    if (pickerRefused)
        return kRefused;
    return ExitOf(r, session);
}

bool IsFolderName(const std::string& name)
{
    return FindCircularFolder(name) != nullptr;
}

constexpr const char* kDeleteUsage = "delete GBID --folder F [--yes]";
int Delete(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const auto folder = args.Option("--folder");
    const bool yes = args.Flag("--yes");
    if (args.Malformed() || args.Rest().size() != 1 || !folder || !IsFolderName(*folder))
        return UsageError(ctx, kDeleteUsage);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    KeptReads kept; // the command's holds find the tables as the show read them
    Shown s(session);
    if (ShowHolding(s.shown, session, gbid, {folder->c_str()}).empty())
        return session.Refuse(NotFound(gbid));
    // Deleting for good asks first: without --yes the answer is No.
    if (*folder == folder::kTrash && !yes)
        return session.Refuse(std::string(kDeleteQuestion) + "（--yes で削除します）");
    return ExitOf(s.commands.DeleteSelected({gbid}), session);
}

constexpr const char* kMoveUsage = "move GBID --from F --to F";
int Move(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const auto from = args.Option("--from");
    const auto to = args.Option("--to");
    if (args.Malformed() || args.Rest().size() != 1 || !from || !to || !IsFolderName(*from) || !IsFolderName(*to))
        return UsageError(ctx, kMoveUsage);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    if (!AcceptsDrop(true, *from, *to))
        return session.Refuse("[" + *from + "]から[" + *to + "]へは移動できません。");
    KeptReads kept; // the move's holds find the tables as the show read them
    TShownFolder shown(session.folders->LocalCircularFolder());
    if (ShowHolding(shown, session, gbid, {from->c_str()}).empty())
        return session.Refuse(NotFound(gbid));
    const auto stored = MoveSelected(shown, {gbid}, *to);
    if (stored.empty())
        return session.Refuse("移動に失敗しました。[" + gbid + "]");
    // Moving between 回覧中 and 回覧済 by hand is undone at the next change of the records, as
    // in the window; nothing else to do here.
    return kOk;
}

constexpr const char* kLocksUsage = "locks";
int Locks(Context& ctx, const std::vector<std::string>& raw)
{
    if (!raw.empty())
        return UsageError(ctx, kLocksUsage);
    ClientSession session(ctx);
    if (int rc = session.OpenPlaces(); rc != kOk)
        return rc;
    for (const LockInfo& lock : ListLocks(*session.folders)) {
        // A lock that cannot be read, or is no regular file, is damaged: an administrator removes it.
        ctx.out << TerminalCell(lock.gbid) << "\t" << (lock.kind < 0 ? "破損" : LockKindText(lock.kind)) << "\t"
                << TerminalCell(lock.computerName) << "\t" << TerminalCell(lock.loginID) << "\t" << lock.ageSeconds
                << "\n";
    }
    return kOk;
}

constexpr const char* kUnlockUsage = "unlock GBID [--force]";
int Unlock(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const bool force = args.Flag("--force");
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(ctx, kUnlockUsage);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(false); rc != kOk)
        return rc;
    const std::string path = LockFilePath(*session.folders, gbid);
    if (!LockPathTaken(path))
        return session.Refuse("ロックファイルがありません。[" + path + "]");
    bool own = false;
    try {
        own = IsOwnLock(ReadLockFile(path), session.folders->LoginID());
    } catch (const std::exception&) {
        own = false; // a broken lock file names nobody: administrators only
    }
    if (!own && !(session.hasAdminRights && force))
        return session.Refuse(session.hasAdminRights
                                  ? "他のユーザーのロックです。解除するには --force を指定してください。"
                                  : "他のユーザーのロックは管理者権限がないと解除できません。");
    TCircularBoard board(*session.folders, session.face, session.userName);
    return board.UnlockCircular(gbid) ? kOk : kRefused;
}

const bool registered =
    RegisterCommand({"confirm", kConfirmUsage, Confirm}) && RegisterCommand({"clear", kClearUsage, Clear}) &&
    RegisterCommand({"route", kRouteUsage, Route}) && RegisterCommand({"delete", kDeleteUsage, Delete}) &&
    RegisterCommand({"move", kMoveUsage, Move}) && RegisterCommand({"locks", kLocksUsage, Locks}) &&
    RegisterCommand({"unlock", kUnlockUsage, Unlock});
} // namespace

} // namespace rd::cli
