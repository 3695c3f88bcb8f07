#pragma once
// Attachment maintenance: rewriting the stored attachment paths of the user's seven local folders
// when the files moved to another share or folder, and copying an attached file to a place the
// person chooses.
#include <functional>
#include <optional>
#include <string>

namespace rd {

class Interaction;

namespace pathtext {
inline constexpr const char* kOldEmpty = "変更前のファイルパスを入力してください。";
inline constexpr const char* kNewEmpty = "変更後のファイルパスを入力してください。";
inline constexpr const char* kNewMissing = "入力された変更後のファイルパスのフォルダが存在しません。";
inline constexpr const char* kNoneChanged = "変更する添付ファイルはありませんでした。";
inline constexpr const char* kBrowsePrompt = "フォルダを指定してください";
// count + "個の添付ファイルのファイルパスを変更しました。", or kNoneChanged for 0.
std::string ChangedText(int count);
std::string SaveFailed(const std::string& path, const std::string& target);
std::string FolderNotSaved(const std::string& path);
std::string FileMissing(const std::string& path);
} // namespace pathtext

// The checks of the path change dialog's OK, in order. On success `oldPath` and `newPath` are the
// trimmed texts with a trailing separator; otherwise `message` says why and `focusNew` tells
// which edit gets the focus.
struct PathChangeCheck {
    bool ok = false;
    std::string message;
    bool focusNew = false;
    std::string oldPath, newPath;
};
// `folderExists` answers for the new path as typed (a network path is reached through its mount).
PathChangeCheck CheckPathChange(const std::string& oldText, const std::string& newText,
                                const std::function<bool(const std::string&)>& folderExists);
// FolderExists of the local place of a path (its mount for a network path).
bool AttachmentFolderExists(const std::string& path);

// Replaces the first occurrence of `oldPath` in `fileName` (ASCII letters ignoring case) by
// `newPath`, exactly as given; false when it does not occur.
bool ReplaceAttachmentPath(std::string& fileName, const std::string& oldPath, const std::string& newPath);

// Rewrites the attachment paths of one local folder's cb_addfile.gbd under its hold (another
// program of the same user may write it meanwhile); returns how many records changed. A folder
// without the table has none. Throws rd::Error when the table cannot be held, read or written.
// `localCircularFolder` is the user's local circular folder (with its separator).
int ReplaceInFolder(const std::string& localCircularFolder, const std::string& folderName, const std::string& oldPath,
                    const std::string& newPath);
// ReplaceInFolder over the seven folders in tree order; the total. A failure ends it (folders
// already done stay changed).
int ReplaceInFolders(const std::string& localCircularFolder, const std::string& oldPath, const std::string& newPath);

// Saving an attachment under a name the person chooses.
enum class SaveOutcome { Saved, Cancelled, Failed, IsFolder, Missing };
struct AttachmentSaver {
    // The save dialog, opened with the proposed file name; nothing on cancel.
    std::function<std::optional<std::string>(const std::string& proposedName)> SaveDialog;
    // Copies a file over any existing one; false on failure. Defaults to a copy keeping the time.
    std::function<bool(const std::string& from, const std::string& to)> CopyFile;
    // The stored attachment path as this PC reaches it; defaults to the platform's mapping.
    std::function<std::string(const std::string&)> ToLocal;
};
// Copies the attachment at `path` (as stored) to the chosen name, showing the boxes for a
// folder, a missing file and a failed copy.
SaveOutcome SaveAttachmentAs(const std::string& path, Interaction& face, const AttachmentSaver& saver);

} // namespace rd
