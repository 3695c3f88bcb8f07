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
    if (args.Malformed() || args.Rest().size() != 1 || !FindCircularFolder(args.Rest()[0])) {
        ctx.err << "usage: relaydesk-cli " << kUsageLine << "\n";
        return kUsage;
    }
    const std::string folderName = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    TMemTable header, recipients;
    TFileDataSet(header).LoadPlain(LocalFolderPath(*session.folders, folderName) + schema::kHeader);
    TFileDataSet(recipients).LoadPlain(LocalTablePath(*session.folders, schema::kSendUser));
    header.AddIndex("ORDER", "CreateDate", true);
    header.SetIndexName("ORDER");
    recipients.SetIndexFieldNames("gbid;SendSeq");
    recipients.SetMasterSource(&header);
    recipients.SetMasterFields("gbid");

    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (header.First(); !header.Eof(); header.Next()) {
        const bool allConfirmed = AllConfirmed(recipients);
        ClearFilter(recipients);
        nlohmann::ordered_json c;
        c["gbid"] = header.FieldByName("gbid").AsString();
        c["CreateDate"] = header.FieldByName("CreateDate").AsString();
        c["CreateUserName"] = header.FieldByName("CreateUserName").AsString();
        c["Subject"] = header.FieldByName("Subject").AsString();
        c["WorkFlowFlg"] = header.FieldByName("WorkFlowFlg").AsBoolean();
        c["ReadCheck"] = header.FieldByName("ReadCheck").AsBoolean();
        c["AllConfirmed"] = allConfirmed;
        list.push_back(std::move(c));
    }
    recipients.SetMasterSource(nullptr);

    if (json) {
        nlohmann::ordered_json doc;
        doc["folder"] = folderName;
        doc["circulars"] = std::move(list);
        ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return kOk;
    }
    for (const auto& c : list)
        ctx.out << TerminalCell(c["gbid"].get<std::string>()) << '\t'
                << TerminalCell(c["CreateDate"].get<std::string>()) << '\t'
                << (c["WorkFlowFlg"].get<bool>() ? "順次" : "一斉") << '\t'
                << (c["ReadCheck"].get<bool>() ? "既読" : "未読") << '\t'
                << (c["AllConfirmed"].get<bool>() ? "全員確認済" : "確認待ち") << '\t'
                << TerminalCell(c["CreateUserName"].get<std::string>()) << '\t'
                << TerminalCell(c["Subject"].get<std::string>()) << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"list", kUsageLine, List});
} // namespace

} // namespace rd::cli
