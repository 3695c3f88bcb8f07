// relaydesk-cli send: composes a circular from the arguments, with the composer's checks that need
// no question, saves it to the outbox and sends it. Prints its gbid.
#include "cli/ClientSession.h"

#include "circular/CircularBoard.h"
#include "circular/Outbox.h"
#include "store/UserTable.h"
#include "util/NetPaths.h"
#include "util/Text.h"

#include <algorithm>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "send --broadcast|--sequential --to ID[,ID...] --subject S [--remark R] "
                                   "[--attach PATH ...]";

int Usage(Context& ctx)
{
    ctx.err << "usage: relaydesk-cli " << kUsageLine << "\n";
    return kUsage;
}

int Send(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const bool broadcast = args.Flag("--broadcast");
    const bool sequential = args.Flag("--sequential");
    const std::vector<std::string> to = args.Options("--to");
    const auto subject = args.Option("--subject");
    const auto remark = args.Option("--remark");
    const std::vector<std::string> attach = args.Options("--attach");
    if (args.Malformed() || !args.Rest().empty() || broadcast == sequential || to.empty() || !subject)
        return Usage(ctx);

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
    const std::vector<UserRecord> users = TUserTable(session.folders->UserTablePath()).Users();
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
            const bool known = std::any_of(circular.recipients.begin(), circular.recipients.end(),
                                           [&](const RecipientEntry& r) { return SameTextIgnoringCase(r.userID, user->UserID); });
            if (broadcast && known)
                continue;
            circular.recipients.push_back({user->UserID, user->UserName});
        }
    }
    if (circular.recipients.empty())
        return session.Refuse(kNoRecipientsText);
    // Attachments stay where they are: only a path every PC reaches can be attached.
    for (const auto& given : attach) {
        const std::string path = ToNetworkPath(given);
        if (!IsNetworkPath(path))
            return session.Refuse("共有フォルダから指定してください。\r\n\r\n[" + given + "]");
        if (std::find(circular.attachments.begin(), circular.attachments.end(), path) == circular.attachments.end())
            circular.attachments.push_back(path);
    }

    TCircularBoard board(*session.folders, session.face, session.userName);
    const std::string gbid = board.SaveToOutbox(circular);
    if (gbid.empty() || !board.SendOutbox(gbid))
        return kRefused;
    ctx.out << gbid << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"send", kUsageLine, Send});
} // namespace

} // namespace rd::cli
