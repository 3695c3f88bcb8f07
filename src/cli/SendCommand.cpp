// relaydesk-cli send: composes a circular from the arguments, with the composer's checks that need
// no question, saves it to the outbox and sends it. Prints its gbid.
#include "cli/ClientSession.h"

#include "circular/Attachments.h"
#include "circular/CircularBoard.h"
#include "circular/Outbox.h"
#include "store/UserTable.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "send --broadcast|--sequential --to ID[,ID...] --subject S [--remark R] "
                                   "[--attach PATH ...] [--demo]";

// The circular's attachment paths, in the order they were added.
class AttachmentPaths : public TAttachmentList {
public:
    explicit AttachmentPaths(std::vector<std::string>& paths) : paths_(paths) {}
    bool HasPath(const std::string& path) const override
    {
        return std::find(paths_.begin(), paths_.end(), path) != paths_.end();
    }
    void AddFileItem(const std::string&, const std::string& path) override { paths_.push_back(path); }

private:
    std::vector<std::string>& paths_;
};

int Send(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const bool broadcast = args.Flag("--broadcast");
    const bool sequential = args.Flag("--sequential");
    const std::vector<std::string> to = args.Options("--to");
    const auto subject = args.Option("--subject");
    const auto remark = args.Option("--remark");
    const std::vector<std::string> attach = args.Options("--attach");
    const bool demo = args.Flag("--demo");
    if (args.Malformed() || !args.Rest().empty() || broadcast == sequential || to.empty() || !subject)
        return UsageError(ctx, kUsageLine);

    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    OutboxCircular circular;
    circular.workFlowFlg = sequential;
    circular.subject = *subject;
    circular.remark = remark.value_or("");
    // Recipients are users of the organization chart, as the recipient picker offers them; a
    // broadcast circular lists a user once, a sequential route may name him again.
    // One read of the user table for all recipients.
    const std::vector<UserRecord>& users = session.users;
    for (const auto& list : to) {
        std::string rest = list;
        while (!rest.empty()) {
            const std::string id = TrimWide(SplitToken(rest, ","));
            if (id.empty())
                continue;
            const auto user = std::find_if(users.begin(), users.end(),
                                           [&](const UserRecord& u) { return SameTextIgnoringCase(u.UserID, id); });
            if (user == users.end() || user->SectionPath.empty())
                return session.Refuse("宛先のユーザーＩＤが組織図に存在しません。[" + id + "]");
            const bool known =
                std::any_of(circular.recipients.begin(), circular.recipients.end(),
                            [&](const RecipientEntry& r) { return SameTextIgnoringCase(r.userID, user->UserID); });
            if (broadcast && known)
                continue;
            circular.recipients.push_back({user->UserID, user->UserName});
        }
    }
    if (circular.recipients.empty())
        return session.Refuse(kNoRecipientsText);
    // Attachments as the composer adds them: each must be there; a local file goes into the
    // copy folder when the user's settings say so; only a path every PC reaches is attached
    // (any path with --demo). No dialog can be asked for here: the copy keeps its own name, and
    // a name already in the copy folder refuses the command.
    std::vector<std::string> paths;
    for (const auto& given : attach) {
        std::string path = given;
        if (!IsNetworkPath(path)) {
            std::error_code ec;
            const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
            if (!ec)
                path = absolute.lexically_normal().string();
        }
        const std::string local = AccessPath(path);
        if (!FileExists(local) && !FolderExists(local))
            return session.Refuse(attachtext::NotFound(given));
        paths.push_back(path);
    }
    AttachSettings settings = AttachSettings::From(session.folders->User, demo);
    settings.ShowFileCopyDialog = false;
    AttachmentPaths list(circular.attachments);
    TAttacher attacher(session.face, settings, list);
    if (!attacher.AddFiles(paths))
        return kRefused;

    TCircularBoard board(*session.folders, session.face, session.userName);
    board.KnowUsers(users);
    const TCircularBoard::Sent sent = board.SaveAndSend(circular);
    if (sent.gbid.empty() || !sent.sent)
        return kRefused;
    ctx.out << TerminalCell(sent.gbid) << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"send", kUsageLine, Send});
} // namespace

} // namespace rd::cli
