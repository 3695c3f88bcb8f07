/*
 * Gives every file operation of the store one overridable implementation. FileOps wraps the system
 * calls, retrying several when a signal interrupts them, and passes opens, renames, removals and
 * path stats to the guarded-file functions. Ops() returns the instance set by SetFileOps, or else
 * one system instance, so the helpers below and every caller use whatever is installed.
 * FaultyFileOps counts its calls and fails them, or ends the process, at a chosen count.
 */
#include "store/FileOps.h"

#include "util/GuardedFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/falloc.h>
#include <unistd.h>

namespace rd {

int FileOps::Open(const std::string& path, int flags, mode_t mode)
{
    return GuardedOpen(path, flags, mode);
}

// Not retried on EINTR, unlike the reads, writes, truncation, allocation and locking here.
int FileOps::Close(int fd)
{
    return ::close(fd);
}

ssize_t FileOps::PRead(int fd, void* buf, std::size_t n, off_t offset)
{
    ssize_t r;
    // Retried only on EINTR; a short count is returned as it is, for ReadWhole and WriteWhole to
    // continue.
    do
        r = ::pread(fd, buf, n, offset);
    while (r < 0 && errno == EINTR);
    return r;
}

ssize_t FileOps::PWrite(int fd, const void* buf, std::size_t n, off_t offset)
{
    ssize_t r;
    do
        r = ::pwrite(fd, buf, n, offset);
    while (r < 0 && errno == EINTR);
    return r;
}

int FileOps::Truncate(int fd, off_t length)
{
    int r;
    do
        r = ::ftruncate(fd, length);
    while (r < 0 && errno == EINTR);
    return r;
}

int FileOps::Allocate(int fd, off_t offset, off_t length)
{
    int r;
    // FALLOC_FL_KEEP_SIZE reserves blocks past the end without moving st_size, so readers still
    // see the old length.
    do
        r = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, offset, length);
    while (r < 0 && errno == EINTR);
    return r;
}

int FileOps::Sync(int fd)
{
    return ::fsync(fd);
}

int FileOps::Rename(const std::string& from, const std::string& to)
{
    return GuardedRename(from, to);
}

int FileOps::Unlink(const std::string& path)
{
    return GuardedUnlink(path);
}

int FileOps::Lock(int fd, short type)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0; // the whole file, also as it grows
    fl.l_pid = 0; // required for OFD locks
    int r;
    // F_OFD_SETLK never blocks: a lock held by another open fails at once with -1.
    do
        r = ::fcntl(fd, F_OFD_SETLK, &fl);
    while (r < 0 && errno == EINTR);
    return r;
}

int FileOps::FStat(int fd, struct stat* st)
{
    return ::fstat(fd, st);
}

int FileOps::Stat(const std::string& path, struct stat* st)
{
    return GuardedStat(path, st);
}

namespace {
FileOps& SystemOps()
{
    static FileOps ops;
    return ops;
}
FileOps* current = nullptr;
} // namespace

FileOps& Ops()
{
    // With nothing installed, the function-local static is used; it is created on the first call.
    return current ? *current : SystemOps();
}

void SetFileOps(FileOps* ops)
{
    current = ops;
}

bool WriteWhole(int fd, std::string_view data, off_t offset)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t r = Ops().PWrite(fd, data.data() + done, data.size() - done, offset + static_cast<off_t>(done));
        if (r < 0)
            return false;
        // A write of zero bytes would make this loop run for ever, so it is reported as EIO
        // instead.
        if (r == 0) {
            errno = EIO;
            return false;
        }
        // A partial write continues where it stopped: a 100-byte write returning 60 is followed by
        // one of 40 bytes at offset + 60.
        done += static_cast<std::size_t>(r);
    }
    return true;
}

bool ReadWhole(int fd, std::string& out)
{
    out.clear();
    struct stat st {};
    if (Ops().FStat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size)); // one buffer for a large file, not a series
    char buf[1 << 16];
    off_t offset = 0;
    for (;;) {
        ssize_t n = Ops().PRead(fd, buf, sizeof buf, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        // pread returned 0 at the end of the file, so out now holds everything up to the current
        // end.
        if (n == 0)
            return true;
        out.append(buf, static_cast<std::size_t>(n));
        offset += n;
    }
}

bool SyncFolderOf(const std::string& path)
{
    std::string dir = ".";
    auto slash = path.find_last_of('/');
    // The folder of the entry: "a/b.gbd" gives "a", "/b.gbd" gives "/", and a bare "b.gbd" the
    // current folder ".".
    if (slash != std::string::npos)
        dir = slash == 0 ? "/" : path.substr(0, slash);
    int fd = Ops().Open(dir, O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool ok = Ops().Sync(fd) == 0;
    // The errno of a failed fsync is kept across the close, which could overwrite it.
    int saved = errno;
    Ops().Close(fd);
    errno = saved;
    return ok;
}

void FaultyFileOps::FailWrite(int nth, Action action, std::size_t bytesFirst)
{
    // Counts are relative to the calls already made: after 3 writes, FailWrite(2) fires on the
    // 5th.
    write_ = {writes_ + nth, action};
    bytesFirst_ = bytesFirst;
}

void FaultyFileOps::FailSync(int nth, Action action)
{
    sync_ = {syncs_ + nth, action};
}

void FaultyFileOps::FailRename(int nth, Action action)
{
    rename_ = {renames_ + nth, action};
}

void FaultyFileOps::FailUnlink(int nth, Action action)
{
    unlink_ = {unlinks_ + nth, action};
}

bool FaultyFileOps::Hit(Fault& f, int count)
{
    // An nth of 0 or less means unarmed; each fault fires at most once, since a Fail disarms it
    // below.
    if (f.nth <= 0 || count != f.nth)
        return false;
    if (f.action == Action::Stop)
        ::_exit(kStoppedExitCode);
    f.nth = 0;
    errno = EIO;
    return true;
}

ssize_t FaultyFileOps::PRead(int fd, void* buf, std::size_t n, off_t offset)
{
    return FileOps::PRead(fd, buf, readLimit_ > 0 && n > readLimit_ ? readLimit_ : n, offset);
}

ssize_t FaultyFileOps::PWrite(int fd, const void* buf, std::size_t n, off_t offset)
{
    ++writes_;
    // The torn prefix of at most bytesFirst bytes is written before Hit decides, so it lands even
    // when Stop ends the process.
    if (write_.nth > 0 && writes_ == write_.nth && bytesFirst_ > 0)
        FileOps::PWrite(fd, buf, bytesFirst_ < n ? bytesFirst_ : n, offset);
    if (Hit(write_, writes_))
        return -1;
    return FileOps::PWrite(fd, buf, n, offset);
}

int FaultyFileOps::Sync(int fd)
{
    {
        // Only the sync count is locked, as syncs may come from two threads at once; the real
        // fsync runs outside the lock.
        const std::lock_guard<std::mutex> counting(syncing_);
        ++syncs_;
        if (Hit(sync_, syncs_))
            return -1;
    }
    return FileOps::Sync(fd);
}

int FaultyFileOps::Rename(const std::string& from, const std::string& to)
{
    ++renames_;
    if (Hit(rename_, renames_))
        return -1;
    return FileOps::Rename(from, to);
}

int FaultyFileOps::Unlink(const std::string& path)
{
    ++unlinks_;
    if (Hit(unlink_, unlinks_))
        return -1;
    return FileOps::Unlink(path);
}

} // namespace rd
