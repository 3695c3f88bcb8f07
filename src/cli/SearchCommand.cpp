// relaydesk-cli search WORDS... [--folder F] [--from DATE] [--to DATE]
//   [--kind broadcast|sequential] [--state unread|waiting|done] [--json]:
// the circulars of all local folders that hold every word, newest first, each as `list` prints
// it with its folder in front.
#include "cli/ClientSession.h"

#include "circular/Search.h"
#include "util/TextFold.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "search WORDS... [--folder F] [--from DATE] [--to DATE] "
                                   "[--kind broadcast|sequential] [--state unread|waiting|done] [--json]";

// The query of the arguments; nothing when one is not understood.
std::optional<SearchQuery> ParseQuery(Args& args)
{
    SearchQuery q;
    const auto folderName = args.Option("--folder");
    const auto from = args.Option("--from");
    const auto to = args.Option("--to");
    const auto kind = args.Option("--kind");
    const auto state = args.Option("--state");
    // Checked only after every option has been read, so a malformed option anywhere makes the
    // whole query invalid.
    if (args.Malformed())
        return std::nullopt;
    if (folderName) {
        // Only the folder names that FindCircularFolder knows are allowed.
        if (!FindCircularFolder(*folderName))
            return std::nullopt;
        q.folder = *folderName;
    }
    // --from and --to share one parse: each date given goes through SearchDate into its own slot,
    // and one that SearchDate cannot read makes the whole query invalid.
    for (auto [given, slot] : {std::pair{&from, &q.from}, {&to, &q.to}}) {
        if (!*given)
            continue;
        const auto day = SearchDate(**given);
        if (!day)
            return std::nullopt;
        *slot = *day;
    }
    if (kind) {
        if (*kind != "broadcast" && *kind != "sequential")
            return std::nullopt;
        q.kind = *kind == "broadcast" ? SearchKind::Broadcast : SearchKind::Sequential;
    }
    if (state) {
        if (*state == "unread")
            q.state = SearchState::Unread;
        else if (*state == "waiting")
            q.state = SearchState::Waiting;
        else if (*state == "done")
            q.state = SearchState::Done;
        else
            return std::nullopt;
    }
    // Each remaining argument may yield several words through SearchWords, and all of them are
    // appended, so a hit must hold every one.
    for (const std::string& word : args.Rest()) {
        if (word.rfind("--", 0) == 0)
            return std::nullopt; // an option we do not know is no word to look for
        for (auto& w : SearchWords(word))
            q.words.push_back(std::move(w));
    }
    // A query that q.Empty() reports as empty is a usage error.
    if (q.Empty())
        return std::nullopt;
    return q;
}

// Same columns as list, with the hit's folder in front; texts go through TerminalCell and the
// flags become the same fixed words.
void PrintText(Context& ctx, const std::vector<SearchHit>& hits)
{
    std::string line;
    for (const SearchHit& h : hits) {
        line.clear();
        line += h.folder;
        for (const std::string* cell : {&h.row.gbid, &h.row.createDate}) {
            line += '\t';
            line += TerminalCell(*cell);
        }
        line += '\t';
        line += h.sequential ? "順次" : "一斉";
        line += '\t';
        line += h.readCheck ? "既読" : "未読";
        line += '\t';
        line += h.allConfirmed ? "全員確認済" : "確認待ち";
        for (const std::string* cell : {&h.row.author, &h.row.subject}) {
            line += '\t';
            line += TerminalCell(*cell);
        }
        line += '\n';
        ctx.out << line;
    }
}

// Same keys as list --json, plus the folder of each hit; there is no top-level folder key.
void PrintJson(Context& ctx, const std::vector<SearchHit>& hits)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SearchHit& h : hits) {
        nlohmann::ordered_json c;
        c["folder"] = h.folder;
        c["gbid"] = h.row.gbid;
        c["CreateDate"] = h.row.createDate;
        c["CreateUserName"] = h.row.author;
        c["Subject"] = h.row.subject;
        c["WorkFlowFlg"] = h.sequential;
        c["ReadCheck"] = h.readCheck;
        c["AllConfirmed"] = h.allConfirmed;
        list.push_back(std::move(c));
    }
    nlohmann::ordered_json doc;
    doc["circulars"] = std::move(list);
    // An invalid UTF-8 byte becomes U+FFFD instead of failing the output.
    ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

int Search(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    // Read first, before ParseQuery turns the remaining arguments into words.
    const bool json = args.Flag("--json");
    const auto query = ParseQuery(args);
    // Any argument that ParseQuery cannot read ends the command here, before logging in.
    if (!query)
        return UsageError(ctx, kUsageLine);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    // The user's StopTime from the login is passed to the search along with the query.
    const auto hits = SearchCirculars(session.folders->LocalCircularFolder(), *query, session.folders->User.StopTime);
    if (json)
        PrintJson(ctx, hits);
    else
        PrintText(ctx, hits);
    return kOk;
}

const bool registered = RegisterCommand({"search", kUsageLine, Search});
} // namespace

} // namespace rd::cli
