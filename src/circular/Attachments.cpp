/*
 * Builds the attachment message texts and adds attachments to a list through TAttacher. AddFiles
 * hands each path to AddOne. AddOne maps the path to its network form and, when the copy settings
 * ask, lets CopyToFolder copy the file into the copy folder and takes the copy's network path
 * instead. It then requires a shared path and adds the item unless it is already listed. The path
 * mapping and the copy are hooks that the constructor fills with platform defaults and that
 * callers may replace.
 */
#include "circular/Attachments.h"

#include "store/DataFolders.h"
#include "util/Clock.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <filesystem>
#include <system_error>

namespace rd {

std::string attachtext::CopyFolderMissing(const std::string& folder)
{
    return "ファイルをコピーするフォルダが存在しません。\r\n\r\n[" + folder + "]";
}

std::string attachtext::FolderNotCreated(const std::string& folder)
{
    return "フォルダの作成に失敗しました。\r\n\r\n[" + folder + "]";
}

std::string attachtext::NotShared(const std::string& path)
{
    return "共有フォルダから指定してください。\r\n\r\n[" + path + "]";
}

std::string attachtext::NotFound(const std::string& path)
{
    return path + "は存在しません。";
}

std::string attachtext::NotMounted(const std::string& share)
{
    return "共有フォルダ " + share +
           " がこのパソコンにマウントされていません。\r\n"
           "ファイルマネージャでサーバーに接続する（例：smb:" +
           share + "）か、システム管理者に共有フォルダのマウントを依頼してから、もう一度開いてください。";
}

std::string attachtext::MissingAttachment(const std::string& path, const std::string& missing)
{
    const std::string share = NetworkShareOf(path);
    // A share the PC has not mounted gets the mount text; a mounted share with a missing file gets
    // `missing`.
    if (!share.empty() && !ToLocalPath(path))
        return NotMounted(share);
    return missing;
}

AttachSettings AttachSettings::From(const UserSettings& user, bool demoMode)
{
    AttachSettings s;
    // Only the FileCopySettings part is assigned from `user`; DemoMode comes from the argument.
    static_cast<FileCopySettings&>(s) = user;
    s.DemoMode = demoMode;
    return s;
}

bool IsNetworkPathText(const std::string& path)
{
    return IsNetworkPath(path);
}

bool CheckSharedPath(const std::string& path, bool demoMode, Interaction& face)
{
    if (IsNetworkPathText(path) || demoMode)
        return true;
    face.Info(attachtext::NotShared(path));
    return false;
}

std::string AttachmentCaption(const std::string& path)
{
    // The trailing separator goes first, so "//srv/share/dir/" gives "dir".
    return FileNameOf(WithoutTrailingSeparator(path));
}

TAttacher::TAttacher(Interaction& face, AttachSettings settings, TAttachmentList& list)
    : face_(face), settings_(std::move(settings)), list_(list)
{
    ToNetwork = [](const std::string& p) { return ToNetworkPath(p); };
    ToLocal = [](const std::string& p) { return AccessPath(p); };
    CopyFile = [](const std::string& from, const std::string& to) {
        std::error_code ec;
        // The error_code form turns a failed copy into false instead of an exception.
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        return !ec;
    };
}

bool TAttacher::AddFiles(const std::vector<std::string>& paths)
{
    for (const std::string& p : paths)
        if (AddOne(p) == Step::Stop)
            return false;
    return true;
}

TAttacher::Step TAttacher::AddOne(const std::string& path)
{
    std::string p = ToNetwork(path);
    // A path is copied only with FileCopy on, when it is local or AllFileCopy is on, and when
    // FileExists finds it locally; other paths are passed on uncopied.
    if (settings_.FileCopy && (!IsNetworkPathText(p) || settings_.AllFileCopy) && FileExists(ToLocal(p))) {
        std::optional<std::string> copied = CopyToFolder(p);
        if (!copied)
            return Step::Stop;
        p = *copied;
    }
    if (!CheckSharedPath(p, settings_.DemoMode, face_))
        return Step::Stop;
    // An exact duplicate is not added again but still counts as added.
    if (!list_.HasPath(p))
        list_.AddFileItem(AttachmentCaption(p), p);
    return Step::Added;
}

std::optional<std::string> TAttacher::CopyToFolder(const std::string& source)
{
    // An empty copy folder setting or a missing folder stops the add with its box.
    std::string folder = WithTrailingSeparator(settings_.FileCopyDir);
    if (folder.empty() || !FolderExists(ToLocal(folder))) {
        face_.Fail(attachtext::CopyFolderMissing(folder));
        return std::nullopt;
    }
    if (settings_.CreateDirSendTime)
        folder += FormatDateTimeText(settings_.SendTimeDirFmt, Clock::Now()) + kPathSeparator;
    if (!ForceFolders(ToLocal(folder))) {
        face_.Fail(attachtext::FolderNotCreated(folder));
        return std::nullopt;
    }
    std::string target = folder + FileNameOf(source);
    bool showDialog = settings_.ShowFileCopyDialog;
    // A name clash forces the dialog even when ShowFileCopyDialog is off.
    if (FileExists(ToLocal(target))) {
        face_.Info(attachtext::kNameExists);
        showDialog = true;
    }
    for (;;) {
        if (showDialog) {
            std::optional<std::string> chosen = SaveDialog ? SaveDialog(target) : std::nullopt;
            if (!chosen)
                return std::nullopt; // cancel stops the whole add, without a message
            target = *chosen;
        }
        // A non-shared target or a failed copy loops back to the dialog; only a cancel leaves
        // without a copy.
        showDialog = true; // every further attempt asks again
        std::string net = ToNetwork(target);
        if (!CheckSharedPath(net, settings_.DemoMode, face_))
            continue;
        bool copied;
        {
            BusyCursor busy(face_);
            // Both ends are mapped to this PC's paths, while the network form is what gets stored.
            copied = CopyFile(ToLocal(source), ToLocal(net));
        }
        if (copied)
            return net;
    }
}

} // namespace rd
