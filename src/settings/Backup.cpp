#include "settings/Backup.h"

#include "board/BoardFiles.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/LayoutCheck.h"
#include "store/Schema.h"
#include "store/TableFile.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"
#include "util/Paths.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace rd {

namespace {

bool exchangeSwap = true;

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Only the tables the program itself keeps are read as tables; "wb_disp.gbd" and any other file
// are copied byte for byte.
bool IsTableFile(const std::string& name)
{
    const auto& names = schema::TableNames();
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string SysText(int e)
{
    return std::strerror(e);
}

std::string CannotRead(const std::string& path, int e)
{
    if (e == EAGAIN)
        return "接続タイムアウトになりました。[" + path + "]";
    return "ファイルを読み込めません。[" + path + "]\r\n" + SysText(e);
}

std::string CannotWrite(const std::string& path, int e)
{
    return "ファイルを書き込めません。[" + path + "]\r\n" + SysText(e);
}

std::string CannotCreateFolder(const std::string& path, int e)
{
    return "フォルダを作成できません。[" + path + "]\r\n" + SysText(e);
}

std::string CannotList(const std::string& path, int e)
{
    return "フォルダを読み込めません。[" + path + "]\r\n" + SysText(e);
}

// What a directory entry that is neither a plain file nor a folder is, in the person's words.
const char* KindName(mode_t mode)
{
    if (S_ISLNK(mode))
        return "シンボリックリンク";
    if (S_ISFIFO(mode))
        return "名前付きパイプ";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "デバイスファイル";
    if (S_ISSOCK(mode))
        return "ソケット";
    return "特殊なファイル";
}

std::string NotPlain(const std::string& path, mode_t mode)
{
    return std::string("通常のファイルでもフォルダでもないため扱えません（") + KindName(mode) + "）。[" + path + "]";
}

// Opens `rel` below the folder `root` without following a link on the way or at its end. A FIFO
// or device is opened without blocking; the caller checks the type.
int OpenBeneath(int root, const std::string& rel, int flags)
{
    return GuardedOpenAt(root, rel, flags | O_NONBLOCK | O_NOCTTY);
}

// Takes a read lock on `fd`, waiting (as a hold waits) while another program holds the file.
// False with errno EAGAIN when it stays held.
bool ReadLockWaiting(int fd)
{
    const auto start = std::chrono::steady_clock::now();
    const int seconds = HoldRetrySeconds();
    for (;;) {
        if (Ops().Lock(fd, F_RDLCK) == 0)
            return true;
        if (errno != EAGAIN && errno != EACCES)
            return true; // a file system without these locks: read as it stands
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (seconds > 0 && elapsed.count() >= seconds) {
            errno = EAGAIN;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

enum class ReadResult { Ok, Gone, Failed };

struct SourceRead {
    bool boards = false;      // the source is the server board folder
    bool checkLayout = false; // a table must also have the fields of its kind
};

// The whole content of the source file `rel` below `root` (`path` names it in messages), read
// under its read lock; a table file only when it is whole and undamaged (or its journal is).
// `st` receives its state as read, `failure` the reason of a failure.
ReadResult ReadSource(int root, const std::string& rel, const std::string& path, const SourceRead& how,
                      std::string& bytes, struct stat& st, std::string& failure)
{
    const int fd = OpenBeneath(root, rel, O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT)
            return ReadResult::Gone;
        struct stat lst {};
        if (errno == ELOOP && ::fstatat(root, rel.c_str(), &lst, AT_SYMLINK_NOFOLLOW) == 0)
            failure = NotPlain(path, lst.st_mode);
        else
            failure = CannotRead(path, errno);
        return ReadResult::Failed;
    }
    FdCloser closer{fd};
    if (Ops().FStat(fd, &st) != 0) {
        failure = CannotRead(path, errno);
        return ReadResult::Failed;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = NotPlain(path, st.st_mode);
        return ReadResult::Failed;
    }
    if (!ReadLockWaiting(fd)) {
        failure = CannotRead(path, errno);
        return ReadResult::Failed;
    }
    try {
        if (how.boards && EndsWith(path, ".txt")) {
            // While our read lock keeps saves out: the board as readers see it, through its
            // journal when a save was cut off.
            auto content = ReadBoardShared(path);
            if (!content) {
                failure = CannotRead(path, EAGAIN);
                return ReadResult::Failed;
            }
            bytes = std::move(*content);
        } else if (IsTableFile(FileNameOf(path))) {
            tablefile::Image image;
            tablefile::FileBytes b = tablefile::ReadLocked(fd, path, false, &image);
            if (how.checkLayout)
                schema::CheckLayout(path, image.fields);
            bytes.assign(b.data.get(), b.size);
        } else if (!ReadWhole(fd, bytes)) {
            failure = CannotRead(path, errno);
            return ReadResult::Failed;
        }
    } catch (const std::exception& e) {
        failure = e.what();
        return ReadResult::Failed;
    }
    return ReadResult::Ok;
}

// Writes `bytes` as `target` through a synced sibling temporary file renamed over it, with the
// source's modification time and a writable mode.
bool WriteCopy(const std::string& target, const std::string& bytes, const struct stat& source, std::string& failure)
{
    const std::string temp = FolderOf(target) + "." + FileNameOf(target) + "." + std::to_string(::getpid()) + ".tmp";
    int fd = Ops().Open(temp, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        failure = CannotWrite(target, errno);
        return false;
    }
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    bool ok = WriteWhole(fd, bytes, 0) && Ops().Sync(fd) == 0 && ::futimens(fd, times) == 0 &&
              ::fchmod(fd, (source.st_mode & 0777) | S_IWUSR) == 0;
    int e = errno;
    if (Ops().Close(fd) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (ok && Ops().Rename(temp, target) != 0) {
        ok = false;
        e = errno;
    }
    if (!ok) {
        failure = CannotWrite(target, e);
        Ops().Unlink(temp);
    }
    return ok;
}

struct Entry {
    std::string rel; // relative to the source, without a trailing separator
    mode_t mode;     // as the entry itself is (a link is a link)
    bool Folder() const { return S_ISDIR(mode); }
    bool Plain() const { return S_ISDIR(mode) || S_ISREG(mode); }
};

// Every entry below the folder `root` (a folder before what it holds), links and other special
// files as themselves, never followed. The folder with the identity `skip` (a copy's own
// destination inside its source) is left out, and so is the journal beside a file (only needed
// while a save runs: the file itself is read through it). `failure` receives the first folder
// that could not be listed.
bool Walk(int root, const std::string& rootPath, const std::string& rel, const struct stat* skip,
          std::vector<Entry>& out, std::string& failure)
{
    const int fd = rel.empty() ? ::openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                               : OpenBeneath(root, WithoutTrailingSeparator(rel), O_RDONLY | O_DIRECTORY);
    DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!d) {
        if (failure.empty())
            failure = CannotList(rootPath + rel, errno);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    bool ok = true;
    std::vector<std::pair<std::string, mode_t>> here;
    std::set<std::string> names;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                ok = false;
                if (failure.empty())
                    failure = CannotRead((rootPath + rel).append(name), errno);
            }
            continue;
        }
        if (S_ISDIR(st.st_mode) && skip && st.st_dev == skip->st_dev && st.st_ino == skip->st_ino)
            continue;
        here.emplace_back(name, st.st_mode);
        names.insert(name);
    }
    ::closedir(d);
    std::vector<std::string> folders;
    for (const auto& [name, mode] : here) {
        if (S_ISDIR(mode))
            folders.push_back(name);
        else if (!(S_ISREG(mode) && EndsWith(name, ".journal") && names.count(name.substr(0, name.size() - 8))))
            out.push_back({rel + name, mode});
    }
    for (const std::string& name : folders) {
        out.push_back({rel + name, S_IFDIR});
        if (!Walk(root, rootPath, rel + name + "/", skip, out, failure))
            ok = false;
    }
    return ok;
}

// Copies the tree of `source` into `target` (which must exist).
struct TreeCopy {
    bool onlyNewer = false;
    bool restore = false; // a restore: stops at the first failure; special files refuse it at once
    SourceRead read;
    const CopyProgress* progress = nullptr;
    bool cancelled = false;
    std::string failure; // the first failure

    void Fail(const std::string& text)
    {
        if (failure.empty())
            failure = text;
    }

    bool Run(const std::string& source, const std::string& target)
    {
        const std::string src = WithTrailingSeparator(source);
        const std::string dst = WithTrailingSeparator(target);
        const int root = ::open(src.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0) {
            Fail(CannotList(src, errno));
            return false;
        }
        FdCloser rootCloser{root};
        struct stat dstStat {};
        const bool haveDst = ::stat(dst.c_str(), &dstStat) == 0;
        std::vector<Entry> entries;
        bool ok = Walk(root, src, "", haveDst ? &dstStat : nullptr, entries, failure);
        if (!ok && restore)
            return false;
        if (restore) {
            // A restore takes plain files and folders only, and refuses the whole backup before
            // anything is copied when it holds anything else.
            std::string refused;
            for (const Entry& e : entries) {
                if (!e.Plain())
                    refused += (refused.empty() ? "" : "\r\n") + NotPlain(src + e.rel, e.mode);
            }
            if (!refused.empty()) {
                Fail(refused);
                return false;
            }
        }
        std::size_t total = 0;
        for (const Entry& e : entries) {
            if (!e.Folder())
                ++total;
        }
        std::size_t done = 0;
        std::set<std::string> written;
        for (const Entry& e : entries) {
            const std::string to = dst + e.rel;
            if (e.Folder()) {
                if (!FolderExists(to) && ::mkdir(to.c_str(), 0777) != 0) {
                    ok = false;
                    Fail(CannotCreateFolder(to, errno));
                    if (restore)
                        break;
                }
                continue;
            }
            if (progress && *progress && !(*progress)(done, total)) {
                cancelled = true;
                return false;
            }
            ++done;
            const std::string from = src + e.rel;
            if (!e.Plain()) {
                ok = false;
                Fail(NotPlain(from, e.mode));
                continue;
            }
            if (onlyNewer) {
                struct stat s {
                }, t{};
                if (::fstatat(root, e.rel.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0 && ::stat(to.c_str(), &t) == 0 &&
                    !S_ISDIR(t.st_mode) && t.st_mtim.tv_sec >= s.st_mtim.tv_sec)
                    continue;
            }
            std::string bytes;
            struct stat st {};
            std::string why;
            const ReadResult r = ReadSource(root, e.rel, from, read, bytes, st, why);
            if (r == ReadResult::Gone)
                continue; // removed since the listing: nothing left to copy
            if (r == ReadResult::Failed || !WriteCopy(to, bytes, st, why)) {
                ok = false;
                Fail(why);
                if (restore)
                    break;
                continue;
            }
            written.insert(FolderOf(to));
        }
        for (const std::string& folder : written)
            SyncFolderOf(folder + ".");
        if (progress && *progress && ok)
            (*progress)(total, total);
        return ok;
    }
};

bool Backup(const std::string& source, const std::string& folder, const CopyProgress& progress, bool boards,
            std::string* failure)
{
    auto report = [&](const std::string& text) {
        if (failure)
            *failure = text;
        return false;
    };
    if (folder.empty())
        return report({});
    if (!FolderExists(source))
        return report(CannotList(source, ENOENT));
    const std::string target = WithTrailingSeparator(folder);
    // Only the backup folder itself is created; a missing parent fails the backup.
    if (!FolderExists(target) && ::mkdir(WithoutTrailingSeparator(target).c_str(), 0777) != 0)
        return report(CannotCreateFolder(WithoutTrailingSeparator(target), errno));
    TreeCopy copy;
    copy.onlyNewer = true;
    copy.read.boards = boards;
    copy.progress = &progress;
    if (copy.Run(source, target))
        return true;
    return report(copy.cancelled ? std::string() : copy.failure);
}

std::string StampedName(const std::string& base)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    return base + "-" + stamp;
}

// The leftovers of an interrupted restore: a local data folder moved aside and never replaced is
// put back; an old copy beside a present local data folder is kept under a dated name, never
// deleted (the person may have started working in a fresh folder meanwhile).
bool RecoverInterruptedSwap(const std::string& local, const std::string& old, const std::string& staging)
{
    if (FolderExists(old)) {
        if (!FolderExists(local)) {
            if (Ops().Rename(old, local) != 0)
                return false;
        } else if (Ops().Rename(old, StampedName(old)) != 0) {
            return false;
        }
    }
    DeleteFolderTree(staging, true);
    return !FolderExists(staging);
}

// Puts `staging` in the place of `local`; afterwards the old data is in `staging` (exchange) or
// in `old` (two renames). False leaves `local` as it was.
bool SwapIn(const std::string& local, const std::string& staging, const std::string& old, std::string& previous)
{
    if (!FolderExists(local)) {
        previous.clear();
        return Ops().Rename(staging, local) == 0;
    }
    if (exchangeSwap && ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, local.c_str(), RENAME_EXCHANGE) == 0) {
        previous = staging;
        return true;
    }
    if (Ops().Rename(local, old) != 0)
        return false;
    if (Ops().Rename(staging, local) != 0) {
        const int e = errno;
        Ops().Rename(old, local);
        errno = e;
        return false;
    }
    previous = old;
    return true;
}

} // namespace

namespace backup_texts {
std::string BackupFailedText(const std::string& failure)
{
    return failure.empty() ? std::string(kBackupFailed) : "バックアップに失敗しました。\r\n" + failure;
}
std::string RestoreFailedText(const std::string& failure)
{
    return failure.empty() ? std::string(kRestoreFailed) : "復元に失敗しました。\r\n" + failure;
}
} // namespace backup_texts

namespace backup_detail {
void SetExchangeSwap(bool enabled)
{
    exchangeSwap = enabled;
}
} // namespace backup_detail

bool BackupLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress,
                     std::string* failure)
{
    return Backup(folders.LocalDataFolder(), folder, progress, false, failure);
}

bool BackupBoards(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress,
                  std::string* failure)
{
    return Backup(folders.ServerBoardFolder(), folder, progress, true, failure);
}

void BackupTimerTimer(const TDataFolders& folders, bool hasAdminRights)
{
    if (!folders.User.RelaydeskBackupDir.empty())
        BackupLocalData(folders, folders.User.RelaydeskBackupDir);
    if (hasAdminRights && !folders.User.KeijiBackupDir.empty())
        BackupBoards(folders, folders.User.KeijiBackupDir);
}

bool IsLocalDataBackup(const std::string& folder)
{
    const std::string f = WithTrailingSeparator(folder);
    return !f.empty() && FolderExists(f + "回覧板") && FolderExists(f + "掲示板");
}

CopyResult RestoreLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress,
                            std::string* failure)
{
    auto fail = [&](const std::string& text) {
        if (failure)
            *failure = text;
        return CopyResult::Failed;
    };
    if (!IsLocalDataBackup(folder) || folders.LoginID().empty())
        return fail({});
    const std::string local = WithoutTrailingSeparator(folders.LocalDataFolder());
    // Siblings whose names no login ID can take (";" never occurs in an ID).
    const std::string staging = local + ";restore";
    const std::string old = local + ";old";
    if (!RecoverInterruptedSwap(local, old, staging))
        return fail(CannotWrite(staging, errno));
    if (::mkdir(staging.c_str(), 0777) != 0)
        return fail(CannotCreateFolder(staging, errno));

    // Every table is checked as loading checks it, as it is read from the backup.
    TreeCopy copy;
    copy.restore = true;
    copy.read.checkLayout = true;
    copy.progress = &progress;
    const bool copied = copy.Run(folder, staging);
    if (copy.cancelled || !copied || !IsLocalDataBackup(staging)) {
        DeleteFolderTree(staging, true);
        if (copy.cancelled)
            return CopyResult::Cancelled;
        return fail(copy.failure);
    }
    SyncFolderOf(staging);
    std::string previous;
    if (!SwapIn(local, staging, old, previous)) {
        const int e = errno;
        DeleteFolderTree(staging, true);
        return fail(CannotWrite(local, e));
    }
    SyncFolderOf(local);
    if (!previous.empty())
        DeleteFolderTree(previous, true);
    return CopyResult::Ok;
}

std::vector<std::string> BoardBackupFiles(const std::string& folder)
{
    std::vector<std::string> files;
    if (folder.empty())
        return files;
    const std::string base = WithTrailingSeparator(folder);
    DIR* d = ::opendir(base.c_str());
    if (!d)
        return files;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        // Links and other special files are listed too, so that a restore names them as it refuses them.
        if (EndsWith(name, ".txt") && ::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            !S_ISDIR(st.st_mode))
            files.push_back(base + name);
    }
    ::closedir(d);
    return files;
}

namespace {
// The regular "*.txt" files of the server board folder that name a board, by file name.
std::vector<std::string> ServerBoardFileNames(const std::string& boardFolder)
{
    std::vector<std::string> out;
    DIR* d = ::opendir(boardFolder.c_str());
    if (!d)
        return out;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        struct stat st {};
        if (EndsWith(name, ".txt") && IsValidBoardName(BoardNameOf(name)) &&
            ::fstatat(::dirfd(d), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            out.push_back(name);
    }
    ::closedir(d);
    return out;
}

// A board file of a backup: a plain file, never a link, opened without blocking.
bool ReadBackupBoard(const std::string& path, std::string& bytes, std::string& failure)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0) {
        if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0)
            failure = NotPlain(path, st.st_mode);
        else
            failure = CannotRead(path, errno);
        return false;
    }
    FdCloser closer{fd};
    if (::fstat(fd, &st) != 0) {
        failure = CannotRead(path, errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        failure = NotPlain(path, st.st_mode);
        return false;
    }
    if (!ReadWhole(fd, bytes)) {
        failure = CannotRead(path, errno);
        return false;
    }
    return true;
}
} // namespace

CopyResult RestoreBoards(const TDataFolders& folders, const std::string& folder, int* restored,
                         const CopyProgress& progress, std::string* failure)
{
    if (restored)
        *restored = 0;
    auto fail = [&](const std::string& text) {
        if (failure)
            *failure = text;
        return CopyResult::Failed;
    };
    std::vector<std::string> files = BoardBackupFiles(folder);
    if (files.empty())
        return fail({});
    // Everything is read before any board is touched: an unreadable backup changes nothing.
    struct Target {
        std::string name;                 // file name in the board folder
        std::optional<std::string> bytes; // the backup's content; none: a board the backup lacks
    };
    std::vector<Target> targets;
    for (const std::string& f : files) {
        std::string bytes;
        std::string why;
        if (!ReadBackupBoard(f, bytes, why))
            return fail(why);
        targets.push_back({FileNameOf(f), std::move(bytes)});
    }
    const std::string boardFolder = folders.ServerBoardFolder();
    if (!FolderExists(boardFolder))
        return fail(CannotList(boardFolder, ENOENT));
    // The board set becomes the backup's: the boards it lacks are removed.
    for (const std::string& name : ServerBoardFileNames(boardFolder)) {
        if (std::none_of(targets.begin(), targets.end(), [&](const Target& t) { return t.name == name; }))
            targets.push_back({name, std::nullopt});
    }
    // One order for every restorer, so two never wait for each other's boards.
    std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) { return a.name < b.name; });

    struct Board {
        std::unique_ptr<HeldBoard> held;
        std::string path;
        std::string old;
        bool created = false; // the restore created it
        bool written = false;
        bool removed = false;
    };
    std::vector<Board> boards;
    auto putBack = [&] {
        for (auto it = boards.rbegin(); it != boards.rend(); ++it) {
            try {
                if (it->created) {
                    Ops().Unlink(BoardJournalPath(it->path));
                    Ops().Unlink(it->path);
                } else if (it->removed) {
                    // Back under its name, unless another program created a board there meanwhile.
                    const int fd = Ops().Open(it->path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                    if (fd >= 0) {
                        Ops().Close(fd);
                        HeldBoard(it->path, HoldRetrySeconds()).WriteBytes(it->old);
                    }
                } else if (it->written) {
                    it->held->WriteBytes(it->old);
                }
            } catch (const std::exception&) {
            }
        }
        SyncFolderOf(boardFolder + ".");
        boards.clear(); // closing releases every hold
    };

    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (progress && !progress(i, targets.size())) {
            putBack();
            return CopyResult::Cancelled;
        }
        const Target& t = targets[i];
        Board board;
        board.path = boardFolder + t.name;
        try {
            if (t.bytes) {
                // A board missing on the server is created empty, then held and written as any other.
                int fd = Ops().Open(board.path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    Ops().Close(fd);
                    board.created = true;
                } else if (errno != EEXIST) {
                    const std::string why = CannotWrite(board.path, errno);
                    putBack();
                    return fail(why);
                }
            }
            board.held = std::make_unique<HeldBoard>(board.path, HoldRetrySeconds());
            if (!board.created)
                board.old = board.held->ReadBytes();
        } catch (const std::exception& e) { // the board stayed held by another program
            if (board.created)
                Ops().Unlink(board.path);
            const std::string why = e.what();
            putBack();
            return fail(why);
        }
        boards.push_back(std::move(board));
        if (!t.bytes)
            continue; // removed once every other board is written
        try {
            boards.back().written = true;
            boards.back().held->WriteBytes(*t.bytes);
        } catch (const std::exception& e) {
            const std::string why = e.what();
            putBack();
            return fail(why);
        }
    }
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].bytes)
            continue;
        Board& board = boards[i];
        if (Ops().Unlink(board.path) != 0) {
            const std::string why = "ファイルを削除できません。[" + board.path + "]\r\n" + SysText(errno);
            putBack();
            return fail(why);
        }
        board.removed = true;
        Ops().Unlink(BoardJournalPath(board.path));
    }
    SyncFolderOf(boardFolder + ".");
    boards.clear();
    if (progress)
        progress(targets.size(), targets.size());
    if (restored)
        *restored = static_cast<int>(files.size());
    return CopyResult::Ok;
}

bool BackupOrgChart(const TDataFolders& folders, const std::string& file)
{
    if (file.empty())
        return false;
    const std::string path = folders.UserTablePath();
    const int root = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return false;
    FdCloser closer{root};
    std::string bytes, why;
    struct stat st {};
    if (ReadSource(root, FileNameOf(path), path, {}, bytes, st, why) != ReadResult::Ok)
        return false;
    if (!WriteCopy(file, bytes, st, why))
        return false;
    SyncFolderOf(file);
    return true;
}

namespace {
// The bytes of a chart file: a whole table with exactly the user table's fields.
bool ReadOrgChartFile(const std::string& file, std::string& bytes)
{
    try {
        tablefile::Image image;
        tablefile::FileBytes b = tablefile::ReadFile(file, &image);
        if (image.fields != schema::FieldsOf(schema::kUser))
            return false;
        bytes.assign(b.data.get(), b.size);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
} // namespace

bool IsOrgChartFile(const std::string& file)
{
    std::string bytes;
    return !file.empty() && FileExists(file) && ReadOrgChartFile(file, bytes);
}

bool RestoreOrgChart(const TDataFolders& folders, const std::string& file)
{
    std::string bytes;
    if (file.empty() || !ReadOrgChartFile(file, bytes))
        return false;
    try {
        const std::string path = folders.UserTablePath();
        HeldFile held = OpenWithRetry(path, HoldRetrySeconds());
        // Also finishes a save that was cut off, so the old chart is whole before it is replaced.
        const tablefile::FileBytes old = tablefile::ReadLocked(held.Fd(), path, true);
        try {
            tablefile::WriteLocked(held.Fd(), path, bytes);
        } catch (const std::exception&) {
            // A journal left by the failed write would bring the new chart in at the next read:
            // the failed restore must not take effect later, so the old chart goes back.
            try {
                tablefile::WriteLocked(held.Fd(), path, old.View());
            } catch (const std::exception&) {
            }
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rd
