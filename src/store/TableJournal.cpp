// Table files read and written under their locks, with the journal that makes a save all or
// nothing.
#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/TableFormat.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rd::tablefile {

using namespace detail;

namespace {

std::string SysText()
{
    return FailureReason(); // names a link or a FIFO the guard refused
}

int OpenLocked(const std::string& path, int flags, short lockType)
{
    int fd = Ops().Open(path, flags);
    if (fd < 0 && (flags & O_ACCMODE) == O_RDWR && (errno == EACCES || errno == EROFS))
        fd = Ops().Open(path, (flags & ~O_ACCMODE) | O_RDONLY); // a read-only file still reads
    if (fd < 0) {
        if (errno == ENOENT)
            throw Error("ファイルが見つかりません。[" + path + "]");
        throw Error("ファイルを開けません。[" + path + "]\r\n" + SysText());
    }
    if (Ops().Lock(fd, lockType) != 0) {
        int e = errno;
        Ops().Close(fd);
        if (e == EAGAIN || e == EACCES)
            throw Error("ファイルが他で使用中のため開けません。[" + path + "]");
        errno = e;
        throw Error("ファイルをロックできません。[" + path + "]\r\n" + SysText());
    }
    return fd;
}

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0)
            Ops().Close(fd);
    }
};

bool Exists(const std::string& path)
{
    struct stat st {};
    return Ops().Stat(path, &st) == 0;
}

// The space an in-place write needs, taken before the file is touched: on a full disk the save
// then fails while the file still holds its old content. True also where the file system cannot
// reserve (the write itself must then succeed or fail).
bool ReserveInPlace(int fd, std::size_t size)
{
    if (size == 0 || Ops().Allocate(fd, 0, static_cast<off_t>(size)) == 0)
        return true;
    return errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL;
}

// Bytes already sealed (read from a file): written as they stand.
class BytesContent final : public Content {
public:
    explicit BytesContent(std::string_view bytes) : bytes_(bytes) {}
    std::size_t Size() const override { return bytes_.size(); }
    void Rewind() override { pos_ = 0; }
    void Next(char* out, std::size_t n) override
    {
        std::memcpy(out, bytes_.data() + pos_, n);
        pos_ += n;
    }
    bool Sealed(std::uint64_t& checksum) const override
    {
        if (bytes_.size() < kTrailerSize)
            return false;
        checksum = Get64(bytes_.data() + bytes_.size() - kTrailerSize);
        return true;
    }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// Pieces of a multiple of the hash's stripe: only the last one hashes a tail.
constexpr std::size_t kPiece = 256 * 1024;

struct Pieces {
    std::unique_ptr<char[]> out{new char[kPiece + kTrailerSize]};
    std::unique_ptr<char[]> old;
};

// The content from offset 0 piece by piece into the reused buffer, with its checksum after the
// last byte (computed on the way when `compute`), each piece handed to put(piece, offset); false
// as soon as put fails.
template <class Put>
bool ForEachPiece(Content& content, Pieces& pieces, std::uint64_t& checksum, bool compute, Put&& put)
{
    const std::size_t body = content.Size() - kTrailerSize;
    Xxh64 hash;
    content.Rewind();
    char* const buf = pieces.out.get();
    for (std::size_t off = 0;;) {
        const std::size_t n = std::min(kPiece, body - off);
        content.Next(buf, n);
        const bool last = off + n == body;
        if (compute)
            hash.Stripes(buf, last ? n & ~std::size_t(31) : n);
        std::size_t len = n;
        if (last) {
            if (compute)
                checksum = hash.Final(buf + (n & ~std::size_t(31)), n & 31, body);
            Put64(buf + n, checksum);
            len += kTrailerSize;
        }
        if (!put(std::string_view(buf, len), off))
            return false;
        if (last)
            return true;
        off += n;
    }
}

// The content into a new file from offset 0, with its checksum at the end (computed on the way
// unless the content has one); false with errno set on failure.
bool WriteAll(int fd, Content& content, Pieces& pieces, std::uint64_t& checksum)
{
    const bool sealed = content.Sealed(checksum);
    return ForEachPiece(content, pieces, checksum, !sealed, [&](std::string_view piece, std::size_t off) {
        return WriteWhole(fd, piece, static_cast<off_t>(off));
    });
}

// Reads exactly n bytes at `offset`; false when the file has fewer or reading fails.
bool ReadExactly(int fd, char* out, std::size_t n, off_t offset)
{
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = Ops().PRead(fd, out + got, n - got, offset + static_cast<off_t>(got));
        if (r <= 0)
            return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// Writes the blocks of `piece` (at `offset`, a multiple of the block) that differ from the file's
// `oldSize` bytes, read into `old`; runs of changed blocks go in one write each. A record appended
// changes the header's length and count and the end: two blocks, not two whole pieces, to write
// and to sync.
bool WriteChanged(int fd, std::string_view piece, std::size_t offset, std::size_t oldSize, char* old)
{
    constexpr std::size_t kBlock = 4096;
    std::size_t have = offset < oldSize ? std::min(piece.size(), oldSize - offset) : 0;
    if (have > 0 && !ReadExactly(fd, old, have, static_cast<off_t>(offset)))
        have = 0;
    constexpr std::size_t kNone = ~std::size_t(0);
    std::size_t run = kNone;
    for (std::size_t b = 0; b < piece.size(); b += kBlock) {
        const std::size_t e = std::min(b + kBlock, piece.size());
        const bool same = e <= have && std::memcmp(old + b, piece.data() + b, e - b) == 0;
        if (!same && run == kNone)
            run = b;
        if (same && run != kNone) {
            if (!WriteWhole(fd, piece.substr(run, b - run), static_cast<off_t>(offset + run)))
                return false;
            run = kNone;
        }
    }
    return run == kNone || WriteWhole(fd, piece.substr(run), static_cast<off_t>(offset + run));
}

// In place: the content from offset 0, exact length, synced. Blocks that already hold the same
// bytes are not written again: a command's change near the end of a large table leaves most of
// the file as it was. A crash in between leaves a file that fails its checksum, which the journal
// then replaces, as with a whole write.
bool WriteInPlace(int fd, Content& content, Pieces& pieces, std::uint64_t checksum)
{
    const std::size_t size = content.Size();
    struct stat st {};
    const std::size_t oldSize = Ops().FStat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (!pieces.old)
        pieces.old.reset(new char[kPiece + kTrailerSize]);
    return ForEachPiece(content, pieces, checksum, false,
                        [&](std::string_view piece, std::size_t off) {
                            return WriteChanged(fd, piece, off, oldSize, pieces.old.get());
                        }) &&
           Ops().Truncate(fd, static_cast<off_t>(size)) == 0 && Ops().Sync(fd) == 0;
}

bool WriteInPlace(int fd, std::string_view bytes)
{
    BytesContent content(bytes);
    Pieces pieces;
    std::uint64_t checksum = 0;
    content.Sealed(checksum);
    return WriteInPlace(fd, content, pieces, checksum);
}

} // namespace

std::string JournalPath(const std::string& path)
{
    return path + ".journal";
}

FileBytes ReadLocked(int fd, const std::string& path, bool writeLocked, Image* image)
{
    FileBytes bytes;
    std::string reason;
    Image parsed;
    if (!ReadChecked(fd, bytes, image ? &parsed : nullptr, reason))
        throw Error("ファイルを読み込めません。[" + path + "]\r\n" + SysText());
    const std::string journal = JournalPath(path);
    if (reason.empty()) {
        if (writeLocked && Exists(journal))
            Ops().Unlink(journal); // left by a save that finished its in-place write
        if (image)
            *image = std::move(parsed);
        return bytes;
    }

    FileBytes saved;
    std::string journalReason;
    int jfd = Ops().Open(journal, O_RDONLY);
    if (jfd < 0)
        throw Error(Damaged(path, reason));
    {
        FdCloser closer{jfd};
        parsed = Image{};
        if (!ReadChecked(jfd, saved, image ? &parsed : nullptr, journalReason) || !journalReason.empty())
            throw Error(Damaged(path, reason + "\r\nジャーナルも壊れているため復元できません。"));
    }

    // Put the journal's content back in place when we may write; else read it as it stands.
    bool mayWrite = writeLocked || Ops().Lock(fd, F_WRLCK) == 0;
    if (mayWrite) {
        if (WriteInPlace(fd, saved.View())) {
            Ops().Unlink(journal);
            SyncFolderOf(journal);
        }
        if (!writeLocked)
            Ops().Lock(fd, F_RDLCK);
    }
    if (image)
        *image = std::move(parsed);
    return saved;
}

void WriteLocked(int fd, const std::string& path, Content& content)
{
    const std::string journal = JournalPath(path);
    auto fail = [&](int e) {
        errno = e;
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText());
    };
    const std::size_t size = content.Size();
    if (size < kTrailerSize)
        fail(EINVAL);

    // The journal holds the whole new content, synced with its directory entry before the file
    // is touched: from then on a crash at any point leaves the file or the journal valid.
    Pieces pieces;
    std::uint64_t checksum = 0;
    int jfd = Ops().Open(journal, O_WRONLY | O_CREAT | O_TRUNC);
    if (jfd < 0)
        fail(errno);
    bool ok = WriteAll(jfd, content, pieces, checksum) && Ops().Sync(jfd) == 0;
    int e = errno;
    Ops().Close(jfd);
    if (!ok) {
        Ops().Unlink(journal); // the file itself is untouched and valid
        fail(e);
    }
    if (!SyncFolderOf(journal)) {
        e = errno;
        Ops().Unlink(journal);
        fail(e);
    }
    if (!ReserveInPlace(fd, size)) {
        // Nothing of the file was touched: the save must not take effect later either.
        e = errno;
        Ops().Unlink(journal);
        SyncFolderOf(journal);
        fail(e);
    }
    if (!WriteInPlace(fd, content, pieces, checksum)) {
        const int e2 = errno;
        // What the next open finds decides what the failed save leaves: a file still whole with
        // other content keeps it (the journal goes, the save never takes effect); otherwise the
        // journal's content, the new one, is what the table holds from now on, and we say so.
        FileBytes now;
        std::string reason;
        const bool whole = ReadChecked(fd, now, nullptr, reason) && reason.empty();
        if (whole && (now.size != size || Get64(now.data.get() + size - kTrailerSize) != checksum)) {
            Ops().Unlink(journal);
            SyncFolderOf(journal);
            fail(e2);
        }
        errno = e2;
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText() +
                    "\r\n書き込みの途中で失敗したため、保存しようとした内容は次にこのファイルを開くときに"
                    "ジャーナルから復元されます。");
    }
    // The file is whole and synced: the journal's removal need not be durable. A journal that
    // comes back after a crash stands beside a valid file, which readers take over it and the
    // next writer removes.
    Ops().Unlink(journal);
}

void WriteLocked(int fd, const std::string& path, std::string_view bytes)
{
    BytesContent content(bytes);
    WriteLocked(fd, path, content);
}

FileBytes ReadFile(const std::string& path, Image* image)
{
    int fd = OpenLocked(path, O_RDWR, F_RDLCK);
    FdCloser closer{fd};
    return ReadLocked(fd, path, false, image);
}

void WriteFile(const std::string& path, Content& content)
{
    bool created = true;
    int fd = Ops().Open(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
        created = false;
        fd = Ops().Open(path, O_RDWR);
    }
    if (fd < 0)
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText());
    FdCloser closer{fd};
    if (Ops().Lock(fd, F_WRLCK) != 0) {
        int e = errno;
        if (created)
            Ops().Unlink(path);
        if (e == EAGAIN || e == EACCES)
            throw Error("ファイルが他で使用中のため保存できません。[" + path + "]");
        errno = e;
        throw Error("ファイルをロックできません。[" + path + "]\r\n" + SysText());
    }
    try {
        WriteLocked(fd, path, content);
    } catch (...) {
        // A file we created that never got its content is removed, unless a journal can fill it.
        if (created && !Exists(JournalPath(path)))
            Ops().Unlink(path);
        throw;
    }
}

void WriteFile(const std::string& path, std::string_view bytes)
{
    BytesContent content(bytes);
    WriteFile(path, content);
}

} // namespace rd::tablefile
