// relaydesk-cli group: the user's circular groups, with the rules of the group page of the user
// settings dialog. A group is named by its name; a name that several groups share is refused.
#include "cli/ClientSession.h"

#include "circular/CircularTables.h"
#include "settings/GroupEditor.h"
#include "store/Schema.h"
#include "store/UserTable.h"
#include "util/Text.h"

#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine =
    "group list | group add NAME [--members ID,...] | group rename NAME NEW | group delete NAME | "
    "group members NAME [--set ID,...]";

// The users of the chart for a comma-separated list of IDs, in that order, each once.
std::optional<std::vector<RecipientEntry>> Users(ClientSession& session, const std::string& ids, std::string& unknown)
{
    const TUserTable table(session.folders->UserTablePath());
    const auto users = table.Users();
    std::vector<RecipientEntry> chosen;
    std::string rest = ids;
    while (!rest.empty()) {
        // Each comma-separated token is trimmed, and blank ones are skipped, as in "a,,b" or a
        // trailing comma.
        const std::string id = TrimWide(SplitToken(rest, ","));
        if (id.empty())
            continue;
        const UserRecord* found = nullptr;
        // Only records with a section path count, so the ID of a record outside the chart is
        // unknown here; when several records match ignoring case, the last one wins.
        for (const auto& u : users)
            if (!u.SectionPath.empty() && SameTextIgnoringCase(u.UserID, id))
                found = &u;
        // The first unknown ID ends the parse, and the caller prints it in its refusal.
        if (!found) {
            unknown = id;
            return std::nullopt;
        }
        // Repeats are dropped ignoring case, keeping the chart's spelling: "u1, U1 ,u2" gives two
        // entries, u1 and u2.
        bool twice = false;
        for (const auto& c : chosen)
            twice = twice || SameTextIgnoringCase(c.userID, found->UserID);
        if (!twice)
            chosen.push_back({found->UserID, found->UserName});
    }
    return chosen;
}

// The index of the one group of that name; -1 after the refusal was printed.
int FindGroup(ClientSession& session, TGroupEditor& editor, const std::string& name)
{
    // Find gives every index with that name, so no match and several matches are each refused with
    // their own message.
    const auto found = editor.Find(name);
    if (found.empty()) {
        session.Refuse("グループが見つかりません。[" + name + "]");
        return -1;
    }
    if (found.size() > 1) {
        session.Refuse("同じ名前のグループが複数あります。[" + name + "]");
        return -1;
    }
    return found[0];
}

int Run(ClientSession& session, const std::string& verb, Args& args)
{
    Context& ctx = session.ctx;
    // Only the option of this verb is read: --members for add, --set for the others.
    const auto members = args.Option(verb == "add" ? "--members" : "--set");
    const std::vector<std::string> rest = args.Rest();
    if (args.Malformed())
        return UsageError(ctx, kUsageLine);
    // Operands per verb: none for list, the old and the new name for rename, and one group name
    // otherwise.
    const std::size_t wanted = verb == "list" ? 0 : verb == "rename" ? 2 : 1;
    // A member list is accepted only by add and members, so "group delete X --set a" is a usage
    // error.
    if (rest.size() != wanted || (members && verb != "add" && verb != "members"))
        return UsageError(ctx, kUsageLine);

    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    const TDataFolders& folders = *session.folders;
    TGroupEditor editor(LocalTablePath(folders, schema::kSendGroup), LocalTablePath(folders, schema::kSendGroupUser));
    // Both tables are loaded before any change, and Save at the end writes them back.
    editor.Load();

    if (verb == "list") {
        for (int i = 0; i < editor.Count(); ++i) {
            std::string ids;
            // IDs are joined with commas and no leading comma; each line is group ID, name and
            // members, separated by tabs.
            for (const auto& m : editor.Members(i))
                AppendWithSeparator(ids, m.userID, ",");
            ctx.out << editor.GroupID(i) << "\t" << editor.Names()[static_cast<std::size_t>(i)] << "\t" << ids << "\n";
        }
        return kOk;
    }
    std::optional<std::vector<RecipientEntry>> chosen;
    // IDs are resolved before any change, so an unknown one leaves every group as it was.
    if (members) {
        std::string unknown;
        chosen = Users(session, *members, unknown);
        if (!chosen)
            return session.Refuse("ユーザーが見つかりません。[" + unknown + "]");
    }
    if (verb == "add") {
        // Without --members the group starts empty; the callback hands Add this list whatever it
        // is given.
        const auto picked = chosen.value_or(std::vector<RecipientEntry>{});
        if (!editor.Add(rest[0], [&](const auto&) { return std::optional(picked); }))
            return session.Refuse("グループ名を入力してください。");
    } else {
        const int index = FindGroup(session, editor, rest[0]);
        if (index < 0)
            return kRefused;
        if (verb == "rename") {
            if (!editor.Rename(index, rest[1]))
                return session.Refuse("グループ名を入力してください。");
        } else if (verb == "delete") {
            SilentInteraction yes; // the command line is the answer to the dialog's question
            editor.Delete(index, yes);
        } else if (!chosen) {
            for (const auto& m : editor.Members(index))
                ctx.out << m.userID << "\t" << m.userName << "\n";
            return kOk;
        } else {
            // --set replaces the whole member list, so a list of blanks alone clears it.
            editor.SetMembers(index, *chosen);
        }
    }
    editor.Save();
    return kOk;
}

int Group(Context& ctx, const std::vector<std::string>& args)
{
    if (args.empty())
        return UsageError(ctx, kUsageLine);
    const std::string& verb = args[0];
    // The verb is checked before a session exists, and Run gets the arguments after it.
    if (verb != "list" && verb != "add" && verb != "rename" && verb != "delete" && verb != "members")
        return UsageError(ctx, kUsageLine);
    Args rest({args.begin() + 1, args.end()});
    ClientSession session(ctx);
    return Run(session, verb, rest);
}

const bool registered = RegisterCommand({"group", kUsageLine, Group});
} // namespace

} // namespace rd::cli
