#pragma once
// Attachments of a circular: not copied into the circular, each is the network path of a shared
// file or folder. AddFiles turns chosen or dropped paths into such paths, copying a local file
// into the user's copy folder first when the settings ask for it.
#include "store/DataFolders.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class Interaction;

// The payload of one attachment item: the attachment's full path.
struct TFileInfo {
    std::string Path;
};

// The list AddFiles adds to (the composer's attachment list; a plain list in tests).
class TAttachmentList {
public:
    virtual ~TAttachmentList() = default;
    virtual bool HasPath(const std::string& path) const = 0; // exact, case-sensitive
    virtual void AddFileItem(const std::string& caption, const std::string& path) = 0;
};

// The settings the copy step reads.
struct AttachSettings : FileCopySettings {
    bool DemoMode = false;
    static AttachSettings From(const UserSettings& user, bool demoMode);
};

namespace attachtext {
std::string CopyFolderMissing(const std::string& folder);
std::string FolderNotCreated(const std::string& folder);
inline constexpr const char* kNameExists =
    "コピーするフォルダにすでに同じファイル名が存在します。\r\nファイル名を変更してください。";
std::string NotShared(const std::string& path);
std::string NotFound(const std::string& path); // path + "は存在しません。"
// The share of an attachment on another server that this PC has not mounted, and how to mount it.
std::string NotMounted(const std::string& share);
// What opening or saving a missing attachment says: NotMounted when its share has no mount on
// this PC, otherwise `missing`.
std::string MissingAttachment(const std::string& path, const std::string& missing);
inline constexpr const char* kDeleteFile = "選択されたファイルを削除します。よろしいですか？";
// "*" lists every file; "*.*" would hide names without an extension on Linux.
inline constexpr const char* kOpenFilter = "すべてのファイル (*)";
} // namespace attachtext

// A network path begins with two separators ("//server/share/...", or two backslashes).
bool IsNetworkPathText(const std::string& path);

// The path must be a network path; in demo mode any path passes. Otherwise its box is shown.
bool CheckSharedPath(const std::string& path, bool demoMode, Interaction& face);

// The attachment's caption: the last component of the path (of a folder path too).
std::string AttachmentCaption(const std::string& path);

class TAttacher {
public:
    TAttacher(Interaction& face, AttachSettings settings, TAttachmentList& list);

    // The save dialog of the copy step, opened with the proposed target; nothing on cancel.
    std::function<std::optional<std::string>(const std::string& proposed)> SaveDialog;
    // A path as other PCs reach it (ToNetworkPath), and a stored network path as this PC reaches
    // it for existence checks and copying. Both default to the platform's network paths.
    std::function<std::string(const std::string&)> ToNetwork;
    std::function<std::string(const std::string&)> ToLocal;
    // Copies a file over any existing one; false on failure.
    std::function<bool(const std::string& from, const std::string& to)> CopyFile;

    // Adds every path in order; true when every one was added (or was already in the list).
    // Stops at the first refusal or a cancelled save dialog; paths added before stay.
    bool AddFiles(const std::vector<std::string>& paths);

private:
    enum class Step { Added, Stop };
    Step AddOne(const std::string& path);
    std::optional<std::string> CopyToFolder(const std::string& source);

    Interaction& face_;
    AttachSettings settings_;
    TAttachmentList& list_;
};

} // namespace rd
