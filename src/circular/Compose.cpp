/*
 * Reads a circular of a local folder back into an OutboxCircular for re-editing, builds a new
 * remark with a signature, and compares two composer states. Each table is loaded from its file
 * into its own TMemTable. Attachments and recipients are picked from those tables by a
 * case-insensitive gbid match.
 */
#include "circular/Compose.h"

#include "circular/CircularTables.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>

namespace rd {

OutboxCircular LoadCircularForEdit(const TDataFolders& folders, const std::string& folderName, const std::string& gbid)
{
    const std::string folder = LocalFolderPath(folders, folderName);
    TMemTable header, addFile, recipients;
    TFileDataSet(header).LoadPlain(folder + schema::kHeader);
    if (!header.Locate(field::kGbid, {Variant(gbid)}, true))
        throw Error("回覧板が見つかりません。[" + gbid + "]");
    OutboxCircular c;
    c.subject = header.FieldByName(field::kSubject).AsString();
    c.remark = header.FieldByName(field::kRemark).AsString();
    c.workFlowFlg = header.FieldByName(field::kWorkFlowFlg).AsBoolean();

    TFileDataSet(addFile).LoadPlain(folder + schema::kAddFile);
    for (addFile.First(); !addFile.Eof(); addFile.Next())
        if (SameTextIgnoringCase(addFile.FieldByName(field::kGbid).AsString(), gbid))
            c.attachments.push_back(addFile.FieldByName(field::kFileName).AsString());

    // Recipients come from the shared local circular folder, not from the folder named by
    // folderName.
    TFileDataSet(recipients).LoadPlain(LocalTablePath(folders, schema::kSendUser));
    std::vector<std::pair<long long, RecipientEntry>> route;
    for (recipients.First(); !recipients.Eof(); recipients.Next())
        if (SameTextIgnoringCase(recipients.FieldByName(field::kGbid).AsString(), gbid))
            route.push_back({recipients.FieldByName(field::kSendSeq).AsInteger(),
                             {recipients.FieldByName(field::kSendUserID).AsString(),
                              recipients.FieldByName(field::kSendUserName).AsString()}});
    // The sort is stable, so records with an equal SendSeq keep their table order.
    std::stable_sort(route.begin(), route.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (auto& r : route)
        c.recipients.push_back(r.second);
    return c;
}

std::string RemarkWithSignature(const std::string& remark, const std::string& signature)
{
    // blank: nothing but spaces, line breaks and other control characters
    std::string trimmed = TrimWide(signature);
    // Bytes above 0x7F count as not blank, so a signature made only of multibyte characters is
    // kept. The signature is appended untrimmed, after CRLF.
    if (std::none_of(trimmed.begin(), trimmed.end(), [](char c) { return static_cast<unsigned char>(c) > ' '; }))
        return remark;
    return remark + "\r\n" + signature;
}

bool ComposerChanged(const OutboxCircular& opened, const OutboxCircular& now)
{
    // workFlowFlg is not compared, so changing only the circular's kind does not count as a
    // change.
    return opened.subject != now.subject || opened.remark != now.remark || opened.recipients != now.recipients ||
           opened.attachments != now.attachments;
}

} // namespace rd
