// relaydesk-cli export GBID|--folder F [--encoding utf-8|shift-jis] [-o FILE]: a circular's
// recipients (one row each, in route order), or a folder's circulars (one row each, newest
// first), as CSV; to FILE or, without -o, to standard output.
#include "cli/ClientSession.h"

#include "circular/CsvExport.h"
#include "circular/Folders.h"

#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "export GBID|--folder F [--encoding utf-8|shift-jis] [-o FILE]";

int Export(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const auto folderName = args.Option("--folder");
    const auto encodingName = args.Option("--encoding");
    const auto file = args.Option("-o");
    const bool oneCircular = !folderName;
    if (args.Malformed() || args.Rest().size() != (oneCircular ? 1u : 0u) ||
        (folderName && !FindCircularFolder(*folderName)) ||
        (encodingName && *encodingName != "utf-8" && *encodingName != "shift-jis") || (file && file->empty()))
        return UsageError(ctx, kUsageLine);
    const CsvEncoding encoding =
        encodingName && *encodingName == "shift-jis" ? CsvEncoding::ShiftJis : CsvEncoding::Utf8Bom;
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    const std::string local = session.folders->LocalCircularFolder();
    std::vector<CsvRow> rows;
    if (oneCircular) {
        const auto found = FindCircular(local, args.Rest()[0]);
        if (!found)
            return session.Refuse("回覧板が見つかりません。[" + args.Rest()[0] + "]");
        rows = RecipientCsvRows(local, found->gbid);
    } else {
        rows = CircularListCsvRows(local, FolderCirculars(local, *folderName));
    }
    if (file) {
        WriteCsvFile(*file, rows, encoding);
        return kOk;
    }
    ctx.out << CsvBytes(CsvText(rows), encoding, "-");
    return kOk;
}

const bool registered = RegisterCommand({"export", kUsageLine, Export});
} // namespace

} // namespace rd::cli
