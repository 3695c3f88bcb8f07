// relaydesk-cli attachments change-path OLD NEW | save GBID INDEX DEST: the attachment path
// change over the user's seven local folders (with the dialog's checks and messages; prints the
// result message) and saving one attachment of a circular (INDEX from 1, in the order the detail
// view lists them) to DEST, a file name or an existing folder; an existing file is replaced.
#include "cli/ClientSession.h"

#include "circular/AttachmentPaths.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <ostream>

namespace rd::cli {

namespace {
constexpr const char* kUsageLine = "attachments change-path OLD NEW | attachments save GBID INDEX DEST";

int ChangePath(Context& ctx, const std::string& oldText, const std::string& newText)
{
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    const PathChangeCheck check = CheckPathChange(oldText, newText, AttachmentFolderExists);
    if (!check.ok)
        return session.Refuse(check.message);
    const int total = ReplaceInFolders(session.folders->LocalCircularFolder(), check.oldPath, check.newPath);
    ctx.out << pathtext::ChangedText(total) << "\n";
    return kOk;
}

int Save(Context& ctx, const std::string& gbid, const std::string& indexText, const std::string& dest)
{
    int index = 0;
    try {
        std::size_t used = 0;
        index = std::stoi(indexText, &used);
        if (used != indexText.size())
            index = 0;
    } catch (const std::exception&) {
        index = 0;
    }
    if (index < 1)
        return UsageError(ctx, kUsageLine);
    ClientSession session(ctx);
    if (int rc = session.LogIn(); rc != kOk)
        return rc;
    // The circular's attachments as the first folder in tree order that holds it lists them.
    std::vector<std::string> paths;
    bool found = false;
    for (const auto& info : CircularFolders()) {
        const std::string folder = LocalFolderPath(*session.folders, info.name);
        TMemTable header;
        TFileDataSet(header).LoadPlain(folder + schema::kHeader);
        if (!header.Locate(field::kGbid, {Variant(gbid)}, true))
            continue;
        found = true;
        TMemTable addFile;
        TFileDataSet(addFile).LoadPlain(folder + schema::kAddFile);
        for (addFile.First(); !addFile.Eof(); addFile.Next())
            if (SameTextIgnoringCase(addFile.FieldByName(field::kGbid).AsString(), gbid))
                paths.push_back(addFile.FieldByName(field::kFileName).AsString());
        break;
    }
    if (!found)
        return session.Refuse("回覧板が見つかりません。[" + gbid + "]");
    if (static_cast<std::size_t>(index) > paths.size())
        return session.Refuse("添付ファイルがありません。[" + indexText + "]");
    AttachmentSaver saver;
    saver.SaveDialog = [&](const std::string& proposed) -> std::optional<std::string> {
        return FolderExists(dest) ? WithTrailingSeparator(dest) + proposed : dest;
    };
    return SaveAttachmentAs(paths[static_cast<std::size_t>(index) - 1], session.face, saver) == SaveOutcome::Saved
               ? kOk
               : kRefused;
}

int Attachments(Context& ctx, const std::vector<std::string>& raw)
{
    if (raw.size() == 3 && raw[0] == "change-path")
        return ChangePath(ctx, raw[1], raw[2]);
    if (raw.size() == 4 && raw[0] == "save")
        return Save(ctx, raw[1], raw[2], raw[3]);
    return UsageError(ctx, kUsageLine);
}

const bool registered = RegisterCommand({"attachments", kUsageLine, Attachments});
} // namespace

} // namespace rd::cli
