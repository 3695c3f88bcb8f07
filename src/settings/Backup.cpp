#include "settings/Backup.h"

#include "board/BoardFiles.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/TableFile.h"
#include "util/Error.h"
#include "util/Paths.h"

#include <algorithm>
#include <memory>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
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
            Ops().Close(fd);
    }
};

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool IsTableFile(const std::string& name)
{
    return EndsWith(name, ".gbd");
}

// A journal beside its file (a table or a board) is only needed while a save runs; the file
// itself is read whole, through its journal when a save was cut off.
bool IsJournalOf(const std::string& folder, const std::string& name)
{
    return EndsWith(name, ".journal") && FileExists(folder + name.substr(0, name.size() - 8));
}

std::string RealPath(const std::string& path)
{
    char* r = ::realpath(WithoutTrailingSeparator(path).c_str(), nullptr);
    if (!r)
        return {};
    std::string out(r);
    std::free(r);
    return out;
}

// Opens `path` for reading with a read lock, waiting while another program holds the file (as a
// hold waits). -1 with errno set when it cannot be opened or stays held.
int OpenReadLocked(const std::string& path)
{
    const auto start = std::chrono::steady_clock::now();
    const int seconds = HoldRetrySeconds();
    for (;;) {
        int fd = Ops().Open(path, O_RDONLY);
        if (fd < 0)
            return -1;
        if (Ops().Lock(fd, F_RDLCK) == 0)
            return fd;
        const int e = errno;
        if (e != EAGAIN && e != EACCES)
            return fd; // a file system without these locks: read as it stands
        Ops().Close(fd);
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        if (seconds > 0 && elapsed.count() >= seconds) {
            errno = EAGAIN;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

enum class ReadResult { Ok, Gone, Failed };

// The whole content of a source file read under its read lock; a table file only when it is
// whole and undamaged (or its journal is). `st` receives its state as read.
ReadResult ReadSource(const std::string& path, std::string& bytes, struct stat& st, bool boards = false)
{
    int fd = OpenReadLocked(path);
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Gone : ReadResult::Failed;
    FdCloser closer{fd};
    if (boards && EndsWith(path, ".txt")) {
        // While our read lock keeps saves out: the board as readers see it, through its journal
        // when a save was cut off.
        try {
            auto content = ReadBoardShared(path);
            if (!content)
                return ReadResult::Failed;
            bytes = std::move(*content);
        } catch (const std::exception&) {
            return ReadResult::Failed;
        }
    } else if (IsTableFile(FileNameOf(path))) {
        try {
            tablefile::FileBytes b = tablefile::ReadLocked(fd, path, false);
            bytes.assign(b.data.get(), b.size);
        } catch (const std::exception&) {
            return ReadResult::Failed;
        }
    } else if (!ReadWhole(fd, bytes)) {
        return ReadResult::Failed;
    }
    return Ops().FStat(fd, &st) == 0 ? ReadResult::Ok : ReadResult::Failed;
}

// Writes `bytes` as `target` through a synced sibling temporary file renamed over it, with the
// source's modification time and a writable mode.
bool WriteCopy(const std::string& target, const std::string& bytes, const struct stat& source)
{
    const std::string temp = FolderOf(target) + "." + FileNameOf(target) + "." + std::to_string(::getpid()) + ".tmp";
    int fd = Ops().Open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0)
        return false;
    const struct timespec times[2] = {source.st_atim, source.st_mtim};
    bool ok = WriteWhole(fd, bytes, 0) && Ops().Sync(fd) == 0 && ::futimens(fd, times) == 0 &&
              ::fchmod(fd, (source.st_mode & 0777) | S_IWUSR) == 0;
    ok = Ops().Close(fd) == 0 && ok;
    ok = ok && Ops().Rename(temp, target) == 0;
    if (!ok)
        Ops().Unlink(temp);
    return ok;
}

struct Entry {
    std::string rel; // relative to the source, without a trailing separator
    bool folder;
};

// Every folder and file below `root` (a folder before what it holds). Linked folders are not
// followed, and the folder `skip` (a copy's own destination inside its source) is left out.
bool Walk(const std::string& root, const std::string& rel, const std::string& skip, std::vector<Entry>& out)
{
    const std::string here = root + rel;
    DIR* d = ::opendir(here.c_str());
    if (!d)
        return false;
    bool ok = true;
    std::vector<std::string> folders;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = here + name;
        struct stat lst {
        }, st{};
        if (::lstat(path.c_str(), &lst) != 0 || ::stat(path.c_str(), &st) != 0) {
            if (errno != ENOENT)
                ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            if (!S_ISLNK(lst.st_mode) && (skip.empty() || RealPath(path) != skip))
                folders.push_back(name);
        } else if (!IsJournalOf(here, name)) {
            out.push_back({rel + name, false});
        }
    }
    ::closedir(d);
    for (const std::string& name : folders) {
        out.push_back({rel + name, true});
        if (!Walk(root, rel + name + "/", skip, out))
            ok = false;
    }
    return ok;
}

// Copies the tree of `source` into `target` (which must exist).
struct TreeCopy {
    bool onlyNewer = false;
    bool stopAtFailure = false;
    bool boards = false; // the source is the server board folder
    const CopyProgress* progress = nullptr;
    bool cancelled = false;

    bool Run(const std::string& source, const std::string& target)
    {
        const std::string src = WithTrailingSeparator(source);
        const std::string dst = WithTrailingSeparator(target);
        std::vector<Entry> entries;
        bool ok = Walk(src, "", RealPath(dst), entries);
        if (!ok && stopAtFailure)
            return false;
        std::size_t total = 0;
        for (const Entry& e : entries)
            total += e.folder ? 0 : 1;
        std::size_t done = 0;
        std::set<std::string> written;
        for (const Entry& e : entries) {
            const std::string to = dst + e.rel;
            if (e.folder) {
                if (!FolderExists(to) && ::mkdir(to.c_str(), 0777) != 0) {
                    ok = false;
                    if (stopAtFailure)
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
            if (onlyNewer) {
                struct stat s {
                }, t{};
                if (::stat(from.c_str(), &s) == 0 && ::stat(to.c_str(), &t) == 0 && !S_ISDIR(t.st_mode) &&
                    t.st_mtim.tv_sec >= s.st_mtim.tv_sec)
                    continue;
            }
            std::string bytes;
            struct stat st {};
            const ReadResult r = ReadSource(from, bytes, st, boards);
            if (r == ReadResult::Gone)
                continue; // removed since the listing: nothing left to copy
            if (r == ReadResult::Failed || !WriteCopy(to, bytes, st)) {
                ok = false;
                if (stopAtFailure)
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

bool Backup(const std::string& source, const std::string& folder, const CopyProgress& progress, bool boards)
{
    if (folder.empty() || !FolderExists(source))
        return false;
    const std::string target = WithTrailingSeparator(folder);
    // Only the backup folder itself is created; a missing parent fails the backup.
    if (!FolderExists(target) && ::mkdir(WithoutTrailingSeparator(target).c_str(), 0777) != 0)
        return false;
    TreeCopy copy;
    copy.onlyNewer = true;
    copy.boards = boards;
    copy.progress = &progress;
    return copy.Run(source, target);
}

// Every table file below `folder` opens.
bool TablesOpen(const std::string& folder)
{
    std::vector<Entry> entries;
    if (!Walk(WithTrailingSeparator(folder), "", {}, entries))
        return false;
    for (const Entry& e : entries) {
        if (e.folder || !IsTableFile(FileNameOf(e.rel)))
            continue;
        try {
            tablefile::ReadFile(WithTrailingSeparator(folder) + e.rel);
        } catch (const std::exception&) {
            return false;
        }
    }
    return true;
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
        Ops().Rename(old, local);
        return false;
    }
    previous = old;
    return true;
}

} // namespace

namespace backup_detail {
void SetExchangeSwap(bool enabled)
{
    exchangeSwap = enabled;
}
} // namespace backup_detail

bool BackupLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress)
{
    return Backup(folders.LocalDataFolder(), folder, progress, false);
}

bool BackupBoards(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress)
{
    return Backup(folders.ServerBoardFolder(), folder, progress, true);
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

CopyResult RestoreLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress)
{
    if (!IsLocalDataBackup(folder) || folders.LoginID().empty())
        return CopyResult::Failed;
    const std::string local = WithoutTrailingSeparator(folders.LocalDataFolder());
    // Siblings whose names no login ID can take (";" never occurs in an ID).
    const std::string staging = local + ";restore";
    const std::string old = local + ";old";
    if (!RecoverInterruptedSwap(local, old, staging))
        return CopyResult::Failed;
    if (::mkdir(staging.c_str(), 0777) != 0)
        return CopyResult::Failed;

    TreeCopy copy;
    copy.stopAtFailure = true;
    copy.progress = &progress;
    const bool copied = copy.Run(folder, staging);
    if (copy.cancelled || !copied || !IsLocalDataBackup(staging) || !TablesOpen(staging)) {
        DeleteFolderTree(staging, true);
        return copy.cancelled ? CopyResult::Cancelled : CopyResult::Failed;
    }
    SyncFolderOf(staging);
    std::string previous;
    if (!SwapIn(local, staging, old, previous)) {
        DeleteFolderTree(staging, true);
        return CopyResult::Failed;
    }
    SyncFolderOf(local);
    if (!previous.empty())
        DeleteFolderTree(previous, true);
    return CopyResult::Ok;
}

std::vector<std::string> BoardBackupFiles(const std::string& folder)
{
    if (folder.empty())
        return {};
    return ListFiles(folder, "*.txt");
}

CopyResult RestoreBoards(const TDataFolders& folders, const std::string& folder, int* restored,
                         const CopyProgress& progress)
{
    if (restored)
        *restored = 0;
    std::vector<std::string> files = BoardBackupFiles(folder);
    if (files.empty())
        return CopyResult::Failed;
    // One order for every restorer, so two never wait for each other's boards.
    std::sort(files.begin(), files.end());
    // Everything is read before any board is touched: an unreadable backup changes nothing.
    std::vector<std::string> contents;
    for (const std::string& f : files) {
        try {
            contents.push_back(ReadWholeFile(f));
        } catch (const std::exception&) {
            return CopyResult::Failed;
        }
    }
    const std::string boardFolder = folders.ServerBoardFolder();
    if (!FolderExists(boardFolder))
        return CopyResult::Failed;

    struct Board {
        std::unique_ptr<HeldBoard> held;
        std::string old;
        bool created = false;
    };
    std::vector<Board> boards;
    auto putBack = [&] {
        for (auto it = boards.rbegin(); it != boards.rend(); ++it) {
            try {
                if (it->created) {
                    Ops().Unlink(BoardJournalPath(it->held->Path()));
                    Ops().Unlink(it->held->Path());
                } else {
                    it->held->WriteBytes(it->old);
                }
            } catch (const std::exception&) {
            }
        }
        boards.clear(); // closing releases every hold
    };

    for (std::size_t i = 0; i < files.size(); ++i) {
        if (progress && !progress(i, files.size())) {
            putBack();
            return CopyResult::Cancelled;
        }
        const std::string target = boardFolder + FileNameOf(files[i]);
        Board board;
        try {
            // A board missing on the server is created empty, then held and written as any other.
            int fd = Ops().Open(target, O_RDWR | O_CREAT | O_EXCL, 0666);
            if (fd >= 0) {
                Ops().Close(fd);
                board.created = true;
            } else if (errno != EEXIST) {
                putBack();
                return CopyResult::Failed;
            }
            board.held = std::make_unique<HeldBoard>(target, HoldRetrySeconds());
            if (!board.created)
                board.old = board.held->ReadBytes();
        } catch (const std::exception&) { // the board stayed held by another program
            if (board.created)
                Ops().Unlink(target);
            putBack();
            return CopyResult::Failed;
        }
        boards.push_back(std::move(board));
        try {
            boards.back().held->WriteBytes(contents[i]);
        } catch (const std::exception&) {
            putBack();
            return CopyResult::Failed;
        }
    }
    boards.clear();
    if (progress)
        progress(files.size(), files.size());
    if (restored)
        *restored = static_cast<int>(files.size());
    return CopyResult::Ok;
}

bool BackupOrgChart(const TDataFolders& folders, const std::string& file)
{
    if (file.empty())
        return false;
    std::string bytes;
    struct stat st {};
    if (ReadSource(folders.UserTablePath(), bytes, st) != ReadResult::Ok)
        return false;
    if (!WriteCopy(file, bytes, st))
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
