// relaydesk-cli send-outbox: sends every circular of the outbox (送信), as the window's
// "送信箱から送信" does; a circular whose send failed after it was saved is sent again this way.
// Prints the gbid of each circular that left the outbox.
#include "cli/ClientSession.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"

#include <algorithm>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "send-outbox";

std::vector<std::string> OutboxGbids(const TDataFolders& folders)
{
    TMemTable header;
    TFileDataSet(header).LoadPlain(LocalFolderPath(folders, folder::kOutbox) + schema::kHeader);
    std::vector<std::string> gbids;
    for (header.First(); !header.Eof(); header.Next())
        gbids.push_back(header.FieldByName(field::kGbid).AsString());
    return gbids;
}

int SendOutbox(Context& ctx, const std::vector<std::string>& args)
{
    if (!args.empty())
        return UsageError(ctx, kUsageLine);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    const std::vector<std::string> before = OutboxGbids(*session.folders);
    TCircularBoard board(*session.folders, session.face, session.userName);
    const bool sent = board.SendOutbox();
    const std::vector<std::string> after = OutboxGbids(*session.folders);
    for (const auto& gbid : before)
        if (std::find(after.begin(), after.end(), gbid) == after.end())
            ctx.out << TerminalCell(gbid) << "\n";
    return sent && session.face.Errors() == 0 ? kOk : kRefused;
}

const bool registered = RegisterCommand({"send-outbox", kUsageLine, SendOutbox});
} // namespace

} // namespace rd::cli
