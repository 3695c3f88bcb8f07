// relaydesk-cli list FOLDER [--json]: the circulars of one of the user's seven local folders,
// newest first.
#include "cli/CircularJson.h"
#include "cli/ClientSession.h"

#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "list FOLDER [--json]   (未確認 確認済 回覧中 回覧済 送信 送信済 ごみ箱)";

int List(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const bool json = args.Flag("--json");
    // The folder name is checked before logging in, and an unknown one is a usage error.
    if (args.Malformed() || args.Rest().size() != 1 || !FindCircularFolder(args.Rest()[0]))
        return UsageError(ctx, kUsageLine);
    const std::string folderName = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    // The recipient records are read for the index alone, and gone before the header is read.
    const AllConfirmedIndex confirmed = AllConfirmedIndex::OfFile(LocalTablePath(*session.folders, schema::kSendUser));
    // The header table of the chosen folder, loaded from that folder's path plus the header file
    // name.
    TMemTable header;
    TFileDataSet(header).LoadPlain(LocalFolderPath(*session.folders, folderName) + schema::kHeader);
    // Both outputs below walk the rows through this create-date index, which gives the
    // newest-first order rather than file order.
    header.AddIndex("ORDER", field::kCreateDate, true);
    header.SetIndexName("ORDER");

    // Each field is looked up once and then reads the current record as the cursor moves.
    const TField gbid = header.FieldByName(field::kGbid), createDate = header.FieldByName(field::kCreateDate),
                 createUserName = header.FieldByName(field::kCreateUserName),
                 subject = header.FieldByName(field::kSubject), workFlowFlg = header.FieldByName(field::kWorkFlowFlg),
                 readCheck = header.FieldByName(field::kReadCheck);
    if (json) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (header.First(); !header.Eof(); header.Next()) {
            nlohmann::ordered_json c;
            c["gbid"] = gbid.AsString();
            c["CreateDate"] = createDate.AsString();
            c["CreateUserName"] = createUserName.AsString();
            c["Subject"] = subject.AsString();
            c["WorkFlowFlg"] = workFlowFlg.AsBoolean();
            c["ReadCheck"] = readCheck.AsBoolean();
            // The gbid is read back from the JSON by reference instead of being taken from the
            // field again.
            c["AllConfirmed"] = confirmed.AllConfirmed(c["gbid"].get_ref<const std::string&>());
            list.push_back(std::move(c));
        }
        nlohmann::ordered_json doc;
        doc["folder"] = folderName;
        doc["circulars"] = std::move(list);
        // An invalid UTF-8 byte in a text is written as U+FFFD instead of failing the output.
        ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return kOk;
    }
    std::string line;
    // Views into the records, not copies: a history of years is many lines.
    for (header.First(); !header.Eof(); header.Next()) {
        // Kept for both the first column and the confirmation lookup.
        const std::string_view id = gbid.TextView();
        // One buffer is reused for every line and written with a single output call.
        line.clear();
        line += TerminalCell(id);
        line += '\t';
        line += TerminalCell(createDate.TextView());
        line += '\t';
        // Columns are gbid, create date, kind, read state, confirmation, author and subject; the
        // texts go through TerminalCell and the flags become fixed words.
        line += workFlowFlg.AsBoolean() ? "順次" : "一斉";
        line += '\t';
        line += readCheck.AsBoolean() ? "既読" : "未読";
        line += '\t';
        line += confirmed.AllConfirmed(id) ? "全員確認済" : "確認待ち";
        line += '\t';
        line += TerminalCell(createUserName.TextView());
        line += '\t';
        line += TerminalCell(subject.TextView());
        line += '\n';
        ctx.out << line;
    }
    return kOk;
}

const bool registered = RegisterCommand({"list", kUsageLine, List});
} // namespace

} // namespace rd::cli
