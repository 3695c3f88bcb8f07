// relaydesk-cli receive: takes what waits in the user's box; prints the number of new circulars.
#include "cli/ClientSession.h"

#include "circular/CircularBoard.h"

#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "receive";

int Receive(Context& ctx, const std::vector<std::string>& args)
{
    if (!args.empty())
        return UsageError(ctx, kUsageLine);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    TCircularBoard board(*session.folders, session.face, session.userName);
    const int received = board.ReceiveCirculars();
    if (session.face.Errors() > 0)
        return kRefused;
    ctx.out << received << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"receive", kUsageLine, Receive});
} // namespace

} // namespace rd::cli
