/*
 * Checks the path change dialog's input, rewrites the stored attachment paths in each local
 * circular folder's attachment table, and copies one attachment to a place the person picks.
 * CheckPathChange trims both texts and gives each a trailing separator. ReplaceInFolders passes
 * those prefixes to ReplaceInFolder for every folder, which applies ReplaceAttachmentPath to each
 * record and saves the table only when a record changed. SaveAttachmentAs reaches the stored path
 * through the saver's hooks, falling back to the platform mapping and a time-keeping copy.
 */
#include "circular/AttachmentPaths.h"

#include "circular/Attachments.h"
#include "circular/FolderNames.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

namespace rd {

namespace pathtext {
std::string ChangedText(int count)
{
    return count > 0 ? std::to_string(count) + "個の添付ファイルのファイルパスを変更しました。" : kNoneChanged;
}
std::string SaveFailed(const std::string& path, const std::string& target)
{
    return "ファイルの保存に失敗しました。\r\n" + path + "\r\n" + " -> " + target;
}
std::string FolderNotSaved(const std::string& path)
{
    return "フォルダは保存できません。\r\n\r\n" + path;
}
std::string FileMissing(const std::string& path)
{
    return "ファイルが存在しません。\r\n\r\n" + path;
}
} // namespace pathtext

namespace {
// A trailing separator of either kind counts: stored network paths may use backslashes.
std::string WithSeparator(const std::string& path)
{
    // A path already ending in either separator is kept as is; "//srv/a" becomes "//srv/a" plus
    // kPathSeparator.
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        return path;
    return path + kPathSeparator;
}
} // namespace

PathChangeCheck CheckPathChange(const std::string& oldText, const std::string& newText,
                                const std::function<bool(const std::string&)>& folderExists)
{
    PathChangeCheck check;
    const std::string oldPath = TrimWide(oldText);
    const std::string newPath = TrimWide(newText);
    if (oldPath.empty()) {
        check.message = pathtext::kOldEmpty;
        return check;
    }
    // Set before the two new-path checks, so either failure sends the focus to the new edit;
    // success clears it again.
    check.focusNew = true;
    if (newPath.empty()) {
        check.message = pathtext::kNewEmpty;
        return check;
    }
    if (!folderExists(newPath)) {
        check.message = pathtext::kNewMissing;
        return check;
    }
    check.ok = true;
    check.focusNew = false;
    // With the separator, an old prefix "//srv/a/" cannot match inside "//srv/ab/x.doc".
    check.oldPath = WithSeparator(oldPath);
    check.newPath = WithSeparator(newPath);
    return check;
}

bool AttachmentFolderExists(const std::string& path)
{
    return FolderExists(AccessPath(path));
}

bool ReplaceAttachmentPath(std::string& fileName, const std::string& oldPath, const std::string& newPath)
{
    if (oldPath.empty())
        return false;
    // ASCII case folding keeps every byte's place, so the position found holds in the original.
    const std::size_t at = AsciiUpper(fileName).find(AsciiUpper(oldPath));
    if (at == std::string::npos)
        return false;
    // Folding keeps the length, so oldPath.size() bytes are replaced: "//SRV/Old/x.doc" with old
    // "//srv/old/" and new "//srv/new/" becomes "//srv/new/x.doc".
    fileName.replace(at, oldPath.size(), newPath);
    return true;
}

int ReplaceInFolder(const std::string& localCircularFolder, const std::string& folderName, const std::string& oldPath,
                    const std::string& newPath)
{
    const std::string path = localCircularFolder + folderName + kPathSeparator + schema::kAddFile;
    // A folder without the table is skipped before any hold is taken.
    if (!FileExists(path))
        return 0;
    HeldTable table(path);
    int count = 0;
    TMemTable& t = table.Table();
    for (t.First(); !t.Eof(); t.Next()) {
        std::string fileName = t.FieldByName(field::kFileName).AsString();
        if (!ReplaceAttachmentPath(fileName, oldPath, newPath))
            continue;
        t.Edit();
        t.FieldByName(field::kFileName).SetAsString(fileName);
        t.Post();
        ++count;
    }
    // The table is written back only when at least one record changed.
    if (count > 0)
        table.Save();
    return count;
}

int ReplaceInFolders(const std::string& localCircularFolder, const std::string& oldPath, const std::string& newPath)
{
    int total = 0;
    for (const FolderInfo& info : CircularFolders())
        total += ReplaceInFolder(localCircularFolder, info.name, oldPath, newPath);
    return total;
}

SaveOutcome SaveAttachmentAs(const std::string& path, Interaction& face, const AttachmentSaver& saver)
{
    // A ToLocal hook, when set, replaces the platform mapping.
    const std::string local = saver.ToLocal ? saver.ToLocal(path) : AccessPath(path);
    if (FileExists(local)) {
        // Without a dialog hook nothing can be chosen, which counts as a cancel.
        if (!saver.SaveDialog)
            return SaveOutcome::Cancelled;
        const std::optional<std::string> target = saver.SaveDialog(FileNameOf(local));
        // An empty chosen name is treated like a cancel.
        if (!target || target->empty())
            return SaveOutcome::Cancelled;
        const bool copied =
            saver.CopyFile ? saver.CopyFile(local, *target) : CopyFileKeepingTime(local, *target, false);
        if (!copied) {
            face.Fail(pathtext::SaveFailed(path, *target));
            return SaveOutcome::Failed;
        }
        return SaveOutcome::Saved;
    }
    // A folder attachment is not copied; only its box is shown.
    if (FolderExists(local)) {
        face.Info(pathtext::FolderNotSaved(path));
        return SaveOutcome::IsFolder;
    }
    // When the path's share has no mount on this PC, the box explains how to mount it instead.
    face.Info(attachtext::MissingAttachment(path, pathtext::FileMissing(path)));
    return SaveOutcome::Missing;
}

} // namespace rd
