/*
 * Ties an in-memory table to a table file in two ways. A hold opens the file read-write under an
 * exclusive OFD lock, through OpenWithRetry or one attempt. The lock stays until Release or the
 * next open, and SaveHeld writes back through that same descriptor. Plain loads and saves read or
 * write by path and keep nothing open. Every load reads the bytes, checks their field layout,
 * fills the table while it is bound to no file name, and binds the name only once loading
 * succeeded.
 */
#include "store/FileDataSet.h"

#include "store/FileOps.h"
#include "store/LayoutCheck.h"
#include "store/TableFile.h"
#include "store/TableRecord.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <thread>

namespace rd {

// ---- HeldFile ----

HeldFile::HeldFile(HeldFile&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_))
{
    // Leaves the source with no descriptor, so its destructor closes nothing.
    o.fd_ = -1;
}

HeldFile& HeldFile::operator=(HeldFile&& o) noexcept
{
    if (this != &o) {
        // Frees this object's own descriptor, and with it its lock, before taking the other's.
        Close();
        fd_ = o.fd_;
        path_ = std::move(o.path_);
        o.fd_ = -1;
    }
    return *this;
}

HeldFile::~HeldFile()
{
    Close();
}

void HeldFile::Close()
{
    if (fd_ >= 0) {
        Ops().Close(fd_); // closing the descriptor ends its lock
        fd_ = -1;
    }
    path_.clear();
}

// ---- holding ----

namespace {
// Read and written atomically, so setting the period from one thread while another opens files is
// not a data race.
std::atomic<int> holdRetrySeconds{30};
// Between attempts: short enough to take a released file at once, long enough not to spin a
// core or flood the file server.
constexpr auto kRetryPause = std::chrono::milliseconds(10);
} // namespace

int HoldRetrySeconds()
{
    return holdRetrySeconds.load();
}

void SetHoldRetrySeconds(int seconds)
{
    holdRetrySeconds.store(seconds);
}

HeldFile OpenWithRetry(const std::string& path, int seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // A missing file fails here and is retried just like a locked one, so a file that never
        // appears also ends in the time-out.
        int fd = Ops().Open(path, O_RDWR);
        if (fd < 0 && GuardRefused(errno)) // a link or a FIFO: waiting changes nothing
            throw Error("ファイルを開けません。[" + path + "]\r\n" + FailureReason());
        if (fd >= 0) {
            // The lock does not wait: a failure means another open holds the file, so this
            // descriptor is closed and the open is tried again after the pause.
            if (Ops().Lock(fd, F_WRLCK) == 0)
                return HeldFile(fd, path);
            Ops().Close(fd);
        }
        if (seconds > 0) {
            // Counted in whole seconds: with seconds = 1 the loop ends at the first check at or
            // after one second, about 100 pauses of 10 ms.
            auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
            if (elapsed.count() >= seconds)
                throw Error("接続タイムアウトになりました。[" + path + "]");
        }
        std::this_thread::sleep_for(kRetryPause);
    }
}

// ---- TFileDataSet ----

TFileDataSet::TFileDataSet(TMemTable& table) : table_(table) {}

TFileDataSet::~TFileDataSet() = default;

void TFileDataSet::OpenHeld(const std::string& path)
{
    if (path.empty())
        throw Error("開くファイルが指定されていません。");
    // `path` may be the table's own binding, which changes below.
    const std::string target = path; // NOLINT(performance-unnecessary-copy-initialization)
    // The old hold must go first: its OFD lock conflicts with every other open, this process's
    // included, so reopening the same file while still holding it would never get the lock.
    held_.Close();
    Adopt(OpenWithRetry(target, HoldRetrySeconds()), target);
}

bool TFileDataSet::TryOpenHeld(const std::string& path)
{
    if (path.empty())
        throw Error("開くファイルが指定されていません。");
    // `path` may be the table's own binding, which Adopt changes.
    const std::string target = path; // NOLINT(performance-unnecessary-copy-initialization)
    held_.Close();
    const int fd = Ops().Open(target, O_RDWR);
    if (fd < 0) {
        if (GuardRefused(errno))
            throw Error("ファイルを開けません。[" + target + "]\r\n" + FailureReason());
        return false;
    }
    if (Ops().Lock(fd, F_WRLCK) != 0) {
        Ops().Close(fd);
        return false;
    }
    Adopt(HeldFile(fd, target), target);
    return true;
}

void TFileDataSet::Adopt(HeldFile held, const std::string& target)
{
    tablefile::Image image;
    tablefile::FileBytes bytes = tablefile::ReadLocked(held.Fd(), target, true, &image);
    // The layout is checked before the table is touched, so a file with the wrong fields leaves
    // the table as it was.
    schema::CheckLayout(target, image.fields);
    const std::string previous = table_.FileName();
    table_.SetFileName(""); // the table never reads or writes a held file by name
    try {
        table_.LoadFromFileBytes(bytes, target, image);
    } catch (...) {
        table_.SetFileName(previous);
        throw; // `held` closes: nothing stays held after a failed open
    }
    table_.SetFileName(target);
    // The hold is kept only after a successful load; heldGeneration_ then marks the content the
    // file has, which SaveHeld compares to skip a needless write.
    held_ = std::move(held);
    heldGeneration_ = table_.ContentGeneration();
}

void TFileDataSet::OpenHeld()
{
    OpenHeld(std::string(table_.FileName()));
}

void TFileDataSet::SaveHeld()
{
    if (!held_.IsOpen())
        throw Error("保存するファイルがありません。");
    // Never write into a file that is no longer the one at its path (renamed or replaced).
    struct stat heldStat {
    }, pathStat{};
    // Compares the device and inode of the open descriptor with those now at the path; any
    // difference, or a failing stat, refuses the save.
    if (Ops().FStat(held_.Fd(), &heldStat) != 0 || Ops().Stat(held_.Path(), &pathStat) != 0 ||
        heldStat.st_dev != pathStat.st_dev || heldStat.st_ino != pathStat.st_ino)
        throw Error("開いているファイルが移動または置き換えられたため保存できません。[" + held_.Path() + "]");
    // Pending edits are committed first, so Modified and the generation tested below include them.
    table_.CommitChanges();
    if (!table_.Modified() && table_.FileName() == held_.Path() && table_.ContentGeneration() == heldGeneration_)
        return; // the held file holds this content already: nothing to write or sync
    table_.SaveToLockedFile(held_.Fd(), held_.Path());
    heldGeneration_ = table_.ContentGeneration();
}

void TFileDataSet::Release()
{
    // The lock is freed before the table is touched.
    held_.Close();
    const std::string binding = table_.FileName();
    table_.SetFileName("");
    if (table_.Active())
        table_.Close(); // unbound: writes nothing
    // The binding comes back, so OpenHeld() or LoadPlain() without a path can reopen the same file
    // later.
    table_.SetFileName(binding);
}

void TFileDataSet::LoadPlain(const std::string& path)
{
    // `path` may be the table's own binding, which changes below.
    const std::string target = path; // NOLINT(performance-unnecessary-copy-initialization)
    // On failure the previous binding is restored; on success the table ends bound to target.
    const std::string previous = table_.FileName();
    table_.SetFileName("");
    try {
        tablefile::Image image;
        tablefile::FileBytes bytes = tablefile::ReadFile(target, &image);
        schema::CheckLayout(target, image.fields);
        table_.LoadFromFileBytes(bytes, target, image);
    } catch (...) {
        table_.SetFileName(previous);
        throw;
    }
    table_.SetFileName(target);
}

void TFileDataSet::LoadPlainWhere(const std::string& path, const std::string& field, const std::string& value)
{
    tablefile::Image image;
    const tablefile::FileBytes bytes = tablefile::ReadWhere(path, field, value, image);
    schema::CheckLayout(path, image.fields);
    table_.SetFileName("");
    table_.LoadFromFileBytes(bytes, path, image);
}

void TFileDataSet::ScanPlain(const std::string& path, const std::vector<std::string>& fields,
                             const std::function<void(const std::string_view* values)>& visit)
{
    tablefile::Image image;
    const tablefile::FileBytes bytes = tablefile::ReadFile(path, &image);
    schema::CheckLayout(path, image.fields);
    std::vector<int> indexes;
    indexes.reserve(fields.size());
    // Each name is looked up once, so a name the file lacks throws before any record is visited.
    for (const std::string& name : fields)
        indexes.push_back(RequireFieldIndex(image.fields, name));
    std::vector<std::string_view> values(indexes.size());
    for (const std::string_view record : image.records) {
        // The same values array is refilled for every record, so visit must copy whatever it keeps
        // past its call.
        rec::Texts(record, indexes, values.data());
        visit(values.data());
    }
}

void TFileDataSet::ScanPlainInFileOrder(const std::string& path, const std::vector<std::string>& fields,
                                        const std::function<void(const std::string_view* values)>& visit)
{
    tablefile::ScanInFileOrder(path, fields, visit);
}

void TFileDataSet::LoadPlain()
{
    LoadPlain(std::string(table_.FileName()));
}

void TFileDataSet::SavePlain(const std::string& path)
{
    // An inactive table writes nothing, not even an empty file.
    if (!table_.Active())
        return;
    table_.CommitChanges();
    table_.SaveToFile(path);
}

void TFileDataSet::SavePlain()
{
    SavePlain(std::string(table_.FileName()));
}

void TFileDataSet::DiscardEdits()
{
    if (table_.Active())
        table_.DiscardChanges();
}

} // namespace rd
