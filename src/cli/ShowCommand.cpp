// relaydesk-cli show GBID [--json]: one circular as this user's local tables hold it: the header,
// the folders it stands in, its attachments, its recipients in route order and its Bcc records.
#include "cli/CircularJson.h"
#include "cli/ClientSession.h"

#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Text.h"

#include <nlohmann/json.hpp>
#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "show GBID [--json]";

// The records of `gbid` (ignoring case) in a table, in the given order. Only those records are
// read into memory: a history of years is passed over, not loaded.
nlohmann::ordered_json Records(const std::string& path, const std::string& gbid, const std::string& order)
{
    TMemTable table;
    TFileDataSet(table).LoadPlainWhere(path, field::kGbid, gbid);
    table.SetIndexFieldNames(order);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (table.First(); !table.Eof(); table.Next())
        rows.push_back(RecordJson(table));
    return rows;
}

// A value of the text output; `multiLine` keeps line breaks (the remark).
std::string Text(const nlohmann::ordered_json& v, bool multiLine = false)
{
    if (v.is_string())
        return multiLine ? TerminalText(v.get<std::string>()) : TerminalCell(v.get<std::string>());
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    return v.dump();
}

int Show(Context& ctx, const std::vector<std::string>& raw)
{
    Args args(raw);
    const bool json = args.Flag("--json");
    if (args.Malformed() || args.Rest().size() != 1)
        return UsageError(ctx, kUsageLine);
    const std::string gbid = args.Rest()[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;

    nlohmann::ordered_json header;
    nlohmann::ordered_json folders = nlohmann::ordered_json::array();
    nlohmann::ordered_json attachments = nlohmann::ordered_json::array();
    for (const auto& info : CircularFolders()) {
        const std::string path = LocalFolderPath(*session.folders, info.name);
        const auto headers = Records(path + schema::kHeader, gbid, "");
        if (headers.empty())
            continue;
        folders.push_back(info.name);
        if (!header.is_null())
            continue;
        header = headers[0];
        for (const auto& a : Records(path + schema::kAddFile, gbid, ""))
            attachments.push_back(a["FileName"]);
    }
    if (header.is_null())
        return session.Refuse("回覧板が見つかりません。[" + gbid + "]");
    const auto recipients = Records(LocalTablePath(*session.folders, schema::kSendUser), gbid, field::kGbidSendSeq);
    const auto bcc = Records(LocalTablePath(*session.folders, schema::kSendUserBcc), gbid, "");

    if (json) {
        nlohmann::ordered_json doc;
        doc["header"] = header;
        doc["folders"] = folders;
        doc["attachments"] = attachments;
        doc["recipients"] = recipients;
        doc["bcc"] = bcc;
        ctx.out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        return kOk;
    }
    for (const auto& [key, value] : header.items())
        ctx.out << key << ": " << Text(value, key == "Remark") << "\n";
    ctx.out << "folders:";
    for (const auto& f : folders)
        ctx.out << " " << TerminalCell(f.get<std::string>());
    ctx.out << "\n";
    for (const auto& a : attachments)
        ctx.out << "attachment: " << TerminalCell(a.get<std::string>()) << "\n";
    for (const auto& r : recipients)
        ctx.out << "recipient: " << Text(r["SendSeq"]) << "\t" << Text(r["SendUserID"]) << "\t"
                << Text(r["SendUserName"]) << "\t" << (r["KairanFlg"].get<bool>() ? "送付済" : "未送付") << "\t"
                << Text(r["CheckDate"]) << "\t" << Text(r["Comment"]) << "\n";
    for (const auto& b : bcc)
        ctx.out << "bcc: " << Text(b["SendUserID"]) << "\t" << Text(b["SendUserName"]) << "\n";
    return kOk;
}

const bool registered = RegisterCommand({"show", kUsageLine, Show});
} // namespace

} // namespace rd::cli
