// Lock files and the server-change check of sequential circulars.
#include "circular/Locks.h"

#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "util/Codec.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"
#include "util/NetPaths.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace rd {

namespace {

// The pause between two attempts while another client holds or is writing the lock.
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// A lock file is written at once after its creation; a reader that finds it shorter waits this
// long for the writer before it calls the file broken.
constexpr auto kWriteGrace = std::chrono::milliseconds(1000);
constexpr const char* kLockExtension = ".lock";

bool Expired(std::chrono::steady_clock::time_point start, int seconds)
{
    // A limit of zero or less never expires, so a loop that tests only this keeps retrying.
    return seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::seconds(seconds);
}

std::string ReadAll(int fd, const std::string& path)
{
    std::string bytes;
    // A failed read becomes the open error, naming the path.
    if (!ReadWhole(fd, bytes))
        throw Error(locktext::CannotOpen(path));
    return bytes;
}

long long AgeOf(const struct stat& st)
{
    // A modification time in the future gives an age of 0 rather than a negative one.
    const long long age = static_cast<long long>(std::time(nullptr)) - static_cast<long long>(st.st_mtime);
    return age < 0 ? 0 : age;
}

// The four lines of a lock file (more are ignored); nothing when it has fewer.
std::optional<LockInfo> ParseLock(const std::string& bytes, const std::string& path)
{
    // The lock text is stored in CP932 and is converted before it is split into lines.
    std::string text = Cp932ToUtf8(bytes, path);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < 4) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a line counts once its line break is written
        std::string line = text.substr(start, end - start);
        // Both CRLF and LF line ends are accepted.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    if (lines.size() < 4)
        return std::nullopt;
    LockInfo info;
    // "1" is a route change and "0" a confirmation; any other first line gives kind -1.
    info.kind = lines[0] == "1" ? kLockRouteChange : lines[0] == "0" ? kLockConfirm : -1;
    info.computerName = lines[1];
    info.loginID = lines[2];
    info.text = lines[3];
    return info;
}

std::string GbidOfLockFile(const std::string& name)
{
    const std::string ext = kLockExtension;
    // A name must be longer than the extension and end with it. ".lock" alone, or any other name,
    // gives an empty gbid.
    if (name.size() <= ext.size() || name.compare(name.size() - ext.size(), ext.size(), ext) != 0)
        return {};
    return name.substr(0, name.size() - ext.size());
}

} // namespace

std::string LockKindText(int kind)
{
    // Anything other than a route change, including -1, is worded as a confirmation.
    return kind == kLockRouteChange ? "ルート変更" : "確認";
}

std::string LockFilePath(const TDataFolders& folders, const std::string& gbid)
{
    // The gbid becomes part of a server path, so it must be non-empty and a valid folder name.
    if (gbid.empty() || !IsValidFolderName(gbid))
        throw Error("回覧板ＩＤが正しくありません。[" + gbid + "]");
    return folders.ServerCircularFolder() + gbid + kLockExtension;
}

std::string LockAgeText(long long seconds)
{
    // Examples: 3725 s is 62 minutes, giving "1時間2分". 90000 s is 1500 minutes, or 25 hours, giving
    // "1日1時間".
    if (seconds < 60)
        return "1分未満";
    const long long minutes = seconds / 60;
    if (minutes < 60)
        return std::to_string(minutes) + "分";
    const long long hours = minutes / 60;
    if (hours < 24)
        return std::to_string(hours) + "時間" + std::to_string(minutes % 60) + "分";
    return std::to_string(hours / 24) + "日" + std::to_string(hours % 24) + "時間";
}

bool IsOwnLock(const LockInfo& lock, const std::string& loginID)
{
    // Both the computer name and the login ID must match, each ignoring case.
    return SameTextIgnoringCase(lock.computerName, ComputerName()) && SameTextIgnoringCase(lock.loginID, loginID);
}

namespace locktext {
std::string Refused(const LockInfo& holder, int callerKind)
{
    return holder.text + "中のため" + LockKindText(callerKind) + "できません。" + "\r\n" + "（[" + holder.computerName +
           "]のPCで作業中）" + "\r\n" + "（ロックされてから" + LockAgeText(holder.ageSeconds) + "経過）";
}
std::string CannotOpen(const std::string& path)
{
    return "ロックファイルを開くことができませんでした。\r\n\r\n[" + path + "]";
}
std::string CannotDelete(const std::string& path)
{
    return "ロックファイルを削除することができませんでした。\r\n\r\n[" + path + "]";
}
std::string Malformed(const std::string& path)
{
    return "ロックファイルの内容が正しくありません。\r\n\r\n[" + path + "]";
}
std::string Damaged(const std::string& path)
{
    return "ロックファイルが壊れています（通常のファイルではありません）。管理者がロックを解除してください。\r\n\r\n[" +
           path + "]";
}
} // namespace locktext

LockInfo ReadLockFile(const std::string& path)
{
    // Never blocks: a FIFO or a device there is refused by the open itself.
    const int fd = Ops().Open(path, O_RDONLY);
    if (fd < 0)
        throw Error(GuardRefused(errno) ? locktext::Damaged(path) : locktext::CannotOpen(path));
    std::string bytes;
    struct stat st {};
    try {
        // The regular-file test uses fstat on the descriptor already opened, so it checks the very
        // file that is then read.
        if (Ops().FStat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw Error(locktext::Damaged(path));
        bytes = ReadAll(fd, path);
    } catch (...) {
        Ops().Close(fd);
        throw;
    }
    Ops().Close(fd);
    auto info = ParseLock(bytes, path);
    if (!info)
        throw Error(locktext::Malformed(path));
    // The gbid comes from the file name, and the age comes from the modification time read before
    // closing.
    info->gbid = GbidOfLockFile(FileNameOf(path));
    info->ageSeconds = AgeOf(st);
    return *info;
}

bool LockPathTaken(const std::string& path)
{
    struct stat st {};
    // lstat does not follow links, so a link or folder in the lock's place also counts as taken.
    return GuardedLstat(path, &st) == 0;
}

std::vector<LockInfo> ListLocks(const TDataFolders& folders)
{
    std::vector<LockInfo> locks;
    const std::string folder = folders.ServerCircularFolder();
    // Every kind of entry: a folder, a link or a FIFO named like a lock is a damaged lock.
    for (const std::string& name : GuardedListNames(folder)) {
        const std::string gbid = GbidOfLockFile(name);
        // Entries whose names do not end in the lock extension are not locks and are skipped.
        if (gbid.empty())
            continue;
        try {
            locks.push_back(ReadLockFile(folder + name));
        } catch (const std::exception&) {
            // A lock that cannot be read is still listed, with kind -1, and with its age when
            // lstat works.
            LockInfo broken;
            broken.gbid = gbid;
            broken.kind = -1;
            struct stat st {};
            if (GuardedLstat(folder + name, &st) == 0)
                broken.ageSeconds = AgeOf(st);
            locks.push_back(broken);
        }
    }
    return locks;
}

// ---- TCircularBoard ----------------------------------------------------------------------------

bool TCircularBoard::LockCircular(const std::string& gbid, int kind)
{
    const std::string path = LockFilePath(folders_, gbid);
    const std::string kindText = LockKindText(kind);
    // Four CRLF-terminated lines: the kind, the computer name, the login ID and the message text.
    // This is the form ParseLock reads back.
    const std::string content = std::string(kind == kLockRouteChange ? "1" : "0") + "\r\n" + ComputerName() + "\r\n" +
                                LoginID() + "\r\n" + userName_ + "さんが" + kindText + "\r\n";
    const std::string bytes = Utf8ToCp932(content, path);
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> shortSince;
    for (;;) {
        // A folder, a link or a FIFO in its place is a damaged lock: refused, never waited on.
        struct stat there {};
        if (GuardedLstat(path, &there) == 0 && !S_ISREG(there.st_mode)) {
            face_.Fail(locktext::Damaged(path));
            return false;
        }
        // Created only when absent: of two clients trying at once exactly one gets the lock. The
        // writer holds the new file while it writes, so a reader waits for its four lines.
        int fd = Ops().Open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) {
            // The write lock is taken at once, so a reader that opens the new file waits on its
            // lock until the four lines are written.
            Ops().Lock(fd, F_WRLCK);
            // Success needs both a full write and a sync before the lock counts as taken.
            bool ok = WriteWhole(fd, bytes, 0) && Ops().Sync(fd) == 0;
            Ops().Close(fd);
            if (ok) {
                SyncFolderOf(path);
                return true;
            }
            const int failed = errno;
            Ops().Unlink(path); // a torn lock file would block everyone
            face_.Fail(locktext::CannotOpen(path) + "\r\n" + std::strerror(failed));
            return false;
        }
        // Any failure other than "already exists" ends the attempt at once. The specific error is
        // shown only when the server folder is reachable.
        if (errno != EEXIST) {
            const int failed = errno;
            // Not created: unreachable server, or the system's reason (a full disk, no right).
            if (folders_.ServerFolderReachable(face_, true))
                face_.Fail(locktext::CannotOpen(path) + "\r\n" + FailureReason(failed));
            return false;
        }
        // The lock exists; it is opened to read who holds it.
        fd = Ops().Open(path, O_RDWR);
        if (fd < 0) {
            if (GuardRefused(errno)) {
                face_.Fail(locktext::Damaged(path));
                return false;
            }
            // ENOENT means the holder removed it between the two opens, so the create is retried
            // until HoldRetrySeconds runs out. Other errors leave the loop.
            if (errno == ENOENT && !Expired(start, HoldRetrySeconds())) {
                std::this_thread::sleep_for(kRetryPause);
                continue; // released meanwhile: try to take it again
            }
            break;
        }
        // A failed lock means the writer still holds the file, so the attempt is retried after a
        // pause until the time limit.
        if (Ops().Lock(fd, F_WRLCK) != 0) {
            Ops().Close(fd);
            if (Expired(start, HoldRetrySeconds())) {
                face_.Fail(locktext::CannotOpen(path));
                return false;
            }
            std::this_thread::sleep_for(kRetryPause);
            continue;
        }
        std::string held;
        struct stat st {};
        try {
            held = ReadAll(fd, path);
            // fstat supplies the modification time that AgeOf turns into the holder's age.
            Ops().FStat(fd, &st);
        } catch (const std::exception&) {
            Ops().Close(fd);
            face_.Fail(locktext::CannotOpen(path));
            return false;
        }
        Ops().Close(fd);
        std::optional<LockInfo> holder;
        try {
            // The conversion inside ParseLock can throw, so that is reported separately from a
            // file that is merely short.
            holder = ParseLock(held, path);
        } catch (const std::exception& e) {
            ReportFailure({}, e);
            return false;
        }
        if (!holder) {
            // Just created by another client that has not written it yet, or left broken.
            if (!shortSince)
                shortSince = std::chrono::steady_clock::now();
            if (std::chrono::steady_clock::now() - *shortSince < kWriteGrace) {
                std::this_thread::sleep_for(kRetryPause);
                continue;
            }
            ReportFailure({}, Error(locktext::Malformed(path)));
            return false;
        }
        // The gbid is taken from the argument, since this path never reads it from the file name.
        holder->gbid = gbid;
        holder->ageSeconds = AgeOf(st);
        // A lock already held by this computer and user is taken as granted, so locking twice
        // succeeds and leaves the file as it is.
        if (IsOwnLock(*holder, LoginID()))
            return true;
        face_.Info(locktext::Refused(*holder, kind));
        // Even after the person agrees to remove the lock, this call returns false; the caller has
        // to lock again.
        if (offerLockRemoval_ && face_.Info(locktext::kRemoveQuestion, Buttons::YesNo) == Answer::Yes)
            UnlockCircular(gbid);
        return false;
    }
    // Neither created nor there: say so when the server cannot be reached.
    if (!LockPathTaken(path))
        folders_.ServerFolderReachable(face_, true);
    else
        face_.Fail(locktext::CannotOpen(path));
    return false;
}

bool TCircularBoard::UnlockCircular(const std::string& gbid)
{
    const std::string path = LockFilePath(folders_, gbid);
    struct stat st {};
    // When lstat fails, there is no lock to remove, and only the server's reachability is
    // reported.
    if (GuardedLstat(path, &st) != 0) {
        folders_.ServerFolderReachable(face_, true);
        return false;
    }
    const bool folder = S_ISDIR(st.st_mode); // a damaged lock: removed with what it holds
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (folder)
            DeleteFolderTree(path, true);
        // Removal also counts as done when the path has vanished, for example because another
        // client removed it first.
        if ((!folder && Ops().Unlink(path) == 0) || !LockPathTaken(path)) {
            SyncFolderOf(path);
            return true;
        }
        // Deletion is retried every kRetryPause until HoldRetrySeconds runs out.
        if (Expired(start, HoldRetrySeconds())) {
            face_.Fail(locktext::CannotDelete(path));
            return false;
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool TCircularBoard::CheckServerChanged(const std::string& gbid, TMemTable& local)
{
    const std::string box = UserBoxPath(folders_, LoginID());
    folders_.EnsureTableFiles(box, UserBoxTables());
    HeldTable inBox(box + schema::kSendUser); // released without saving on every path
    // An empty recipient table in the user's box means nothing changed on the server.
    if (inBox->IsEmpty())
        return false;
    std::vector<std::string> local6;
    {
        // The fingerprints of this circular's local recipient rows are collected, matching gbid
        // ignoring case, and the cursor is restored afterwards.
        const Bookmark mark = local.GetBookmark();
        for (local.First(); !local.Eof(); local.Next())
            if (SameTextIgnoringCase(local.FieldByName(field::kGbid).AsString(), gbid))
                local6.push_back(RecipientFingerprint(local));
        if (mark)
            local.GotoBookmark(mark);
    }
    bool changed = false;
    // The scan stops at the first box row of this circular whose fingerprint has no local match.
    // Example: with local {a, b} and box rows a then c, the result is changed at c. Only
    // membership is tested, so duplicate rows are not counted.
    for (inBox->First(); !inBox->Eof() && !changed; inBox->Next()) {
        if (!SameTextIgnoringCase(inBox->FieldByName(field::kGbid).AsString(), gbid))
            continue;
        const std::string mine = RecipientFingerprint(*inBox);
        changed = std::find(local6.begin(), local6.end(), mine) == local6.end();
    }
    if (changed)
        face_.Info(kServerChangedText);
    return changed;
}

} // namespace rd
