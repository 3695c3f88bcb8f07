#pragma once
// The one gate through which table files and lock files are opened, read, written, synced,
// renamed, removed and locked. Tests swap in FaultyFileOps to fail or stop the process at the N-th
// write, sync or rename and then look at what is left on disk.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace rd {

class FileOps {
public:
    virtual ~FileOps() = default;
    // POSIX style: a negative result with errno set on failure.
    virtual int Open(const std::string& path, int flags, mode_t mode = 0666);
    virtual int Close(int fd);
    virtual ssize_t PRead(int fd, void* buf, std::size_t n, off_t offset);
    virtual ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset);
    virtual int Truncate(int fd, off_t length);
    // Reserves disk space for [offset, offset + length) without changing the file's size, so that
    // writing there cannot run out of space. EOPNOTSUPP where the file system cannot.
    virtual int Allocate(int fd, off_t offset, off_t length);
    virtual int Sync(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
    virtual int Unlink(const std::string& path);
    // An open-file-description lock on the whole file, without waiting: F_RDLCK, F_WRLCK or
    // F_UNLCK. It conflicts with every other open of the file, also inside this process.
    virtual int Lock(int fd, short type);
    virtual int FStat(int fd, struct stat* st);
    virtual int Stat(const std::string& path, struct stat* st);
};

FileOps& Ops();                // the implementation in use
void SetFileOps(FileOps* ops); // nullptr restores the system's

// Helpers over Ops(); false with errno set on failure.
bool WriteWhole(int fd, std::string_view data, off_t offset);
bool ReadWhole(int fd, std::string& out);   // from offset 0 to the end, replacing `out`
bool SyncFolderOf(const std::string& path); // makes a new or removed directory entry durable

// Test double: counts writes, syncs, renames and removals from its creation and fails (errno EIO)
// or ends the process (_exit(kStoppedExitCode)) at the chosen one, before it takes effect. A failing or stopping write
// may first write some bytes, to leave a torn file behind.
class FaultyFileOps : public FileOps {
public:
    static constexpr int kStoppedExitCode = 86;
    enum class Action { Fail, Stop };

    void FailWrite(int nth, Action action = Action::Fail, std::size_t bytesFirst = 0);
    void FailSync(int nth, Action action = Action::Fail);
    void FailRename(int nth, Action action = Action::Fail);
    void FailUnlink(int nth, Action action = Action::Fail);
    // Every read returns at most this many bytes (0: no limit), as a slow network read may.
    void LimitReads(std::size_t maxBytes) { readLimit_ = maxBytes; }

    int Writes() const { return writes_; }
    int Syncs() const { return syncs_; }
    int Renames() const { return renames_; }
    int Unlinks() const { return unlinks_; }

    ssize_t PRead(int fd, void* buf, std::size_t n, off_t offset) override;
    ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset) override;
    int Sync(int fd) override;
    int Rename(const std::string& from, const std::string& to) override;
    int Unlink(const std::string& path) override;

private:
    struct Fault {
        int nth = 0;
        Action action = Action::Fail;
    };
    bool Hit(Fault& f, int count);

    Fault write_, sync_, rename_, unlink_;
    std::size_t bytesFirst_ = 0;
    std::size_t readLimit_ = 0;
    int writes_ = 0, syncs_ = 0, renames_ = 0, unlinks_ = 0;
    std::mutex syncing_; // a board save syncs its journal and the journal's folder at once
};

// Installs a FileOps for a scope (tests).
class ScopedFileOps {
public:
    explicit ScopedFileOps(FileOps& ops) { SetFileOps(&ops); }
    ~ScopedFileOps() { SetFileOps(nullptr); }
    ScopedFileOps(const ScopedFileOps&) = delete;
    ScopedFileOps& operator=(const ScopedFileOps&) = delete;
};

} // namespace rd
