// Table files read and written under their locks, with the journal that makes a save all or
// nothing.
#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/KeptReads.h"
#include "store/TableFormat.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace rd::tablefile {

using namespace detail;

namespace {

std::string SysText()
{
    return FailureReason(); // names a link or a FIFO the guard refused
}

} // namespace

namespace detail {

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

FdCloser::~FdCloser()
{
    if (fd >= 0)
        Ops().Close(fd);
}

bool Exists(const std::string& path)
{
    struct stat st {};
    return Ops().Stat(path, &st) == 0;
}

} // namespace detail

namespace {

// The space an in-place write needs, taken before the file is touched: on a full disk the save
// then fails while the file still holds its old content. True also where the file system cannot
// reserve (the write itself must then succeed or fail).
bool ReserveInPlace(int fd, std::size_t size, std::size_t from = 0)
{
    if (size <= from || Ops().Allocate(fd, static_cast<off_t>(from), static_cast<off_t>(size - from)) == 0)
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

// Pieces of a whole number of blocks, so that each block's sum is taken within one piece.
constexpr std::size_t kPiece = std::size_t{256} * 1024;
static_assert(kPiece % kBlock == 0);

struct Pieces {
    std::unique_ptr<char[]> out, old;
    char* Out()
    {
        if (!out)
            out.reset(new char[kPiece + kTrailerSize]);
        return out.get();
    }
};

// The content from offset 0 piece by piece into the reused buffer, with its checksum after the
// last byte (computed on the way when `compute`), each piece handed to put(piece, offset); false
// as soon as put fails.
template <class Put>
bool ForEachPiece(Content& content, Pieces& pieces, std::uint64_t& checksum, bool compute, Put&& put)
{
    const std::size_t body = content.Size() - kTrailerSize;
    std::uint64_t sum = 0;
    content.Rewind();
    char* const buf = pieces.Out();
    for (std::size_t off = 0;;) {
        const std::size_t n = std::min(kPiece, body - off);
        content.Next(buf, n);
        const bool last = off + n == body;
        if (compute)
            for (std::size_t b = 0; b < n; b += kBlock)
                sum += BlockSum(buf + b, std::min(kBlock, n - b), (off + b) / kBlock);
        std::size_t len = n;
        if (last) {
            if (compute)
                checksum = sum;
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

// ---- the journal ----
//
// "<file>.journal" holds the blocks of the new content that differ from the file:
//   magic[8] "\x89RDJ\r\n\x1a\n" | u32 version | u32 run count | u64 old length
//   | u64 old checksum (the old file's last 8 bytes) | u64 new length | u64 new checksum
//   | u64 body length (every byte up to and including the journal's checksum)
//   per run: u64 offset, u64 length, the new bytes
//   u64 checksum (XXH64, seed 0, of every byte before it)
//   the commit word, added once the body and its directory entry are synced
// Every byte that differs between the old and the new content lies in a run, so the runs laid
// over the old file, over one that an in-place write left half done, or over the new one give the
// new content, which its checksum then confirms. Over a whole file it is laid only when that file
// is the old or the new one.

constexpr char kJournalMagic[8] = {'\x89', 'R', 'D', 'J', '\r', '\n', '\x1a', '\n'};
constexpr std::uint32_t kJournalVersion = 1;
constexpr std::size_t kJournalHead = 8 + 4 + 4 + 8 + 8 + 8 + 8 + 8;
constexpr std::size_t kRunHead = 16;
constexpr char kCommit[8] = {'C', 'O', 'M', 'M', 'I', 'T', 'T', 'D'};

struct Run {
    std::uint64_t off = 0, len = 0;
};

// The length and last 8 bytes of a file (its checksum when it is whole).
struct Ends {
    std::uint64_t size = 0, last = 0;
};

// XXH64 over bytes handed in pieces of any length.
class HashStream {
public:
    void Update(const char* p, std::size_t n)
    {
        total_ += n;
        if (tailLen_ > 0) {
            const std::size_t k = std::min(n, sizeof tail_ - tailLen_);
            std::memcpy(tail_ + tailLen_, p, k);
            tailLen_ += k;
            p += k;
            n -= k;
            if (tailLen_ < sizeof tail_)
                return;
            hash_.Stripes(tail_, sizeof tail_);
            tailLen_ = 0;
        }
        const std::size_t whole = n & ~std::size_t(31);
        hash_.Stripes(p, whole);
        std::memcpy(tail_, p + whole, n - whole);
        tailLen_ = n - whole;
    }
    std::uint64_t Final() const { return hash_.Final(tail_, tailLen_, total_); }

private:
    Xxh64 hash_;
    char tail_[32] = {};
    std::size_t tailLen_ = 0, total_ = 0;
};

// The runs of blocks of the new content that differ from the file's bytes (every block past its
// old end), the content's checksum and the file's ends. False with errno set when the file cannot
// be read.
bool FindRuns(int fd, Content& content, Pieces& pieces, std::uint64_t& checksum, std::vector<Run>& runs, Ends& before)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return false;
    const std::size_t oldSize = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (!pieces.old)
        pieces.old.reset(new char[kPiece + kTrailerSize]);
    char* const old = pieces.old.get();
    before.size = oldSize;
    if (oldSize >= kTrailerSize) {
        if (!ReadExactly(fd, old, kTrailerSize, static_cast<off_t>(oldSize - kTrailerSize))) {
            if (errno == 0)
                errno = EIO;
            return false;
        }
        before.last = Get64(old);
    }
    const bool sealed = content.Sealed(checksum);
    return ForEachPiece(content, pieces, checksum, !sealed, [&](std::string_view piece, std::size_t offset) {
        const std::size_t have = offset < oldSize ? std::min(piece.size(), oldSize - offset) : 0;
        if (have > 0 && !ReadExactly(fd, old, have, static_cast<off_t>(offset))) {
            if (errno == 0)
                errno = EIO;
            return false;
        }
        for (std::size_t b = 0; b < piece.size(); b += kBlock) {
            const std::size_t e = std::min(b + kBlock, piece.size());
            if (e <= have && std::memcmp(old + b, piece.data() + b, e - b) == 0)
                continue;
            const std::uint64_t at = offset + b;
            if (!runs.empty() && runs.back().off + runs.back().len == at)
                runs.back().len += e - b;
            else
                runs.push_back({at, e - b});
        }
        return true;
    });
}

// Buffered sequential writes of the journal, hashed on the way.
class JournalOut {
public:
    // `expected`: the journal's length, when it is smaller than the buffer would be.
    JournalOut(int fd, std::size_t expected)
        : fd_(fd), size_(std::clamp<std::size_t>(expected, 64, kSize)), buf_(new char[size_ + kTrailerSize])
    {
    }
    bool Put(const char* p, std::size_t n)
    {
        while (n > 0) {
            const std::size_t k = std::min(n, size_ - used_);
            std::memcpy(buf_.get() + used_, p, k);
            used_ += k;
            p += k;
            n -= k;
            if (used_ == size_ && !Flush(0))
                return false;
        }
        return true;
    }
    // The checksum of everything put, written with the last bytes.
    bool Seal()
    {
        hash_.Update(buf_.get(), used_);
        Put64(buf_.get() + used_, hash_.Final());
        used_ += kTrailerSize;
        return Flush(used_);
    }

private:
    static constexpr std::size_t kSize = std::size_t{256} * 1024;
    // Writes the buffer; its first `hashed` bytes are already in the hash.
    bool Flush(std::size_t hashed)
    {
        hash_.Update(buf_.get() + hashed, used_ - hashed);
        if (!WriteWhole(fd_, std::string_view(buf_.get(), used_), static_cast<off_t>(pos_)))
            return false;
        pos_ += used_;
        used_ = 0;
        return true;
    }
    int fd_;
    std::size_t size_;
    std::unique_ptr<char[]> buf_;
    std::size_t used_ = 0, pos_ = 0;
    HashStream hash_;
};

// The journal's head and, through putRuns, its runs, then its checksum; `body` gets its length.
// False with errno set.
template <class PutRuns>
bool WriteJournalWith(int jfd, std::uint64_t size, std::uint64_t checksum, const std::vector<Run>& runs,
                      const Ends& before, std::size_t& body, PutRuns&& putRuns)
{
    body = kJournalHead + kTrailerSize;
    for (const Run& r : runs)
        body += kRunHead + r.len;
    char head[kJournalHead];
    std::memcpy(head, kJournalMagic, 8);
    char* p = Put32(head + 8, kJournalVersion);
    p = Put32(p, static_cast<std::uint32_t>(runs.size()));
    p = Put64(p, before.size);
    p = Put64(p, before.last);
    p = Put64(p, size);
    p = Put64(p, checksum);
    Put64(p, body);
    JournalOut out(jfd, body);
    return out.Put(head, kJournalHead) && putRuns(out) && out.Seal();
}

// The journal's body for `runs` of the content. False with errno set.
bool WriteJournal(int jfd, Content& content, Pieces& pieces, std::uint64_t checksum, const std::vector<Run>& runs,
                  const Ends& before, std::size_t& body)
{
    return WriteJournalWith(jfd, content.Size(), checksum, runs, before, body, [&](JournalOut& out) {
        std::size_t k = 0; // the run being copied
        bool failed = false;
        if (!runs.empty())
            ForEachPiece(content, pieces, checksum, false, [&](std::string_view piece, std::size_t off) {
                const std::size_t end = off + piece.size();
                while (k < runs.size() && runs[k].off < end) {
                    const Run& r = runs[k];
                    if (r.off >= off) {
                        char rh[kRunHead];
                        Put64(Put64(rh, r.off), r.len);
                        if (!out.Put(rh, kRunHead))
                            return !(failed = true);
                    }
                    const std::size_t from = std::max<std::size_t>(r.off, off);
                    const std::size_t to = std::min<std::size_t>(r.off + r.len, end);
                    if (!out.Put(piece.data() + (from - off), to - from))
                        return !(failed = true);
                    if (r.off + r.len > end)
                        break; // it goes on in the next piece
                    ++k;
                }
                return k < runs.size(); // the rest of the content need not be produced
            });
        return !failed && k == runs.size();
    });
}

// The journal's body for runs whose new bytes are at hand, one after the other in `bytes`.
bool WriteJournal(int jfd, std::uint64_t size, std::uint64_t checksum, const std::vector<Run>& runs,
                  std::string_view bytes, const Ends& before, std::size_t& body)
{
    return WriteJournalWith(jfd, size, checksum, runs, before, body, [&](JournalOut& out) {
        std::size_t at = 0;
        for (const Run& r : runs) {
            char rh[kRunHead];
            Put64(Put64(rh, r.off), r.len);
            if (!out.Put(rh, kRunHead) || !out.Put(bytes.data() + at, r.len))
                return false;
            at += r.len;
        }
        return true;
    });
}

enum class Fit { Yes, OtherFile, Failed };

// For a save of patches: the runs of blocks that differ, each block built from the file's old bytes
// with the patches laid over them, their new bytes one after the other in `bytes`, and the new
// checksum from the old one and the old and new sums of those blocks. OtherFile (nothing found)
// unless the file is the one the patches apply to; Failed with errno set when it cannot be read.
Fit PatchRuns(int fd, const Patches& c, std::vector<Run>& runs, std::string& bytes, std::uint64_t& checksum,
              Ends& before)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return Fit::Failed;
    const std::size_t oldSize = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    if (oldSize != c.oldSize || oldSize < kTrailerSize || c.size < oldSize)
        return Fit::OtherFile;
    const std::size_t oldBody = oldSize - kTrailerSize, body = c.size - kTrailerSize;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
        const auto& piece = c.pieces[i];
        if (piece.at > body || piece.bytes.size() > body - piece.at ||
            (i > 0 && piece.at < c.pieces[i - 1].at + c.pieces[i - 1].bytes.size()))
            return Fit::OtherFile;
    }
    char last[kTrailerSize];
    if (!ReadExactly(fd, last, kTrailerSize, static_cast<off_t>(oldBody))) {
        if (errno == 0)
            errno = EIO;
        return Fit::Failed;
    }
    if (Get64(last) != c.oldChecksum)
        return Fit::OtherFile;
    before = {oldSize, c.oldChecksum};
    std::uint64_t sum = c.oldChecksum;
    char old[kBlock], now[kBlock];
    std::size_t first = 0; // the first piece that may reach the block at hand
    std::size_t done = 0;  // blocks below this one are done
    for (const auto& piece : c.pieces) {
        if (piece.bytes.empty())
            continue;
        for (std::size_t b = std::max(done, piece.at / kBlock); b <= (piece.at + piece.bytes.size() - 1) / kBlock;
             ++b) {
            const std::size_t start = b * kBlock;
            const std::size_t oldLen = start < oldBody ? std::min(kBlock, oldBody - start) : 0;
            const std::size_t newLen = std::min(kBlock, body - start);
            if (oldLen > 0 && !ReadExactly(fd, old, oldLen, static_cast<off_t>(start))) {
                if (errno == 0)
                    errno = EIO;
                return Fit::Failed;
            }
            std::memcpy(now, old, oldLen);
            std::memset(now + oldLen, 0, kBlock - oldLen);
            while (c.pieces[first].at + c.pieces[first].bytes.size() <= start)
                ++first;
            for (std::size_t j = first; j < c.pieces.size() && c.pieces[j].at < start + newLen; ++j) {
                const auto& q = c.pieces[j];
                const std::size_t from = std::max<std::size_t>(q.at, start);
                const std::size_t to = std::min<std::size_t>(q.at + q.bytes.size(), start + newLen);
                if (from < to)
                    std::memcpy(now + (from - start), q.bytes.data() + (from - q.at), to - from);
            }
            if (oldLen > 0)
                sum -= BlockSum(old, oldLen, b);
            sum += BlockSum(now, newLen, b);
            if (oldLen != newLen || std::memcmp(old, now, newLen) != 0) {
                if (!runs.empty() && runs.back().off + runs.back().len == start)
                    runs.back().len += newLen;
                else
                    runs.push_back({start, newLen});
                bytes.append(now, newLen);
            }
            done = b + 1;
        }
    }
    checksum = sum;
    if (c.size != oldSize || sum != c.oldChecksum) {
        char trailer[kTrailerSize];
        Put64(trailer, sum);
        if (!runs.empty() && runs.back().off + runs.back().len == body)
            runs.back().len += kTrailerSize;
        else
            runs.push_back({body, kTrailerSize});
        bytes.append(trailer, kTrailerSize);
    }
    return Fit::Yes;
}

// The runs copied from the journal into the file in place, exact length, synced.
bool ApplyRuns(int fd, int jfd, const std::vector<Run>& runs, std::size_t size, Pieces& pieces)
{
    std::uint64_t at = kJournalHead;
    char* const buf = pieces.Out();
    for (const Run& r : runs) {
        at += kRunHead;
        for (std::uint64_t done = 0; done < r.len;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, r.len - done));
            if (!ReadExactly(jfd, buf, n, static_cast<off_t>(at + done)) ||
                !WriteWhole(fd, std::string_view(buf, n), static_cast<off_t>(r.off + done)))
                return false;
            done += n;
        }
        at += r.len;
    }
    return Ops().Truncate(fd, static_cast<off_t>(size)) == 0 && Ops().Sync(fd) == 0;
}

// The runs whose bytes are at hand written into the file in place, exact length, synced.
bool ApplyRuns(int fd, const std::vector<Run>& runs, std::string_view bytes, std::size_t size)
{
    std::size_t at = 0;
    for (const Run& r : runs) {
        if (!WriteWhole(fd, bytes.substr(at, r.len), static_cast<off_t>(r.off)))
            return false;
        at += r.len;
    }
    return Ops().Truncate(fd, static_cast<off_t>(size)) == 0 && Ops().Sync(fd) == 0;
}

struct JournalImage {
    Ends before;
    std::uint64_t size = 0, checksum = 0;
    std::vector<std::pair<Run, const char*>> runs;
    bool committed = false;
};

// False unless `j` is a whole journal whose runs fit the new length.
bool ParseJournal(std::string_view j, JournalImage& out)
{
    const char* const p = j.data();
    if (j.size() < kJournalHead + kTrailerSize || std::memcmp(p, kJournalMagic, 8) != 0 ||
        Get32(p + 8) != kJournalVersion)
        return false;
    const std::uint32_t count = Get32(p + 12);
    out.before = {Get64(p + 16), Get64(p + 24)};
    out.size = Get64(p + 32);
    out.checksum = Get64(p + 40);
    const std::uint64_t body = Get64(p + 48);
    if (body < kJournalHead + kTrailerSize || body > j.size() || j.size() - body > sizeof kCommit ||
        out.size < kTrailerSize)
        return false;
    // A commit word cut short by a crash is no commit.
    out.committed = j.size() - body == sizeof kCommit && std::memcmp(p + body, kCommit, sizeof kCommit) == 0;
    const std::size_t end = body - kTrailerSize;
    if (Get64(p + end) != Checksum(j.substr(0, end)))
        return false;
    std::size_t off = kJournalHead;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - off < kRunHead)
            return false;
        const Run r{Get64(p + off), Get64(p + off + 8)};
        off += kRunHead;
        if (r.len > end - off || r.off > out.size || r.len > out.size - r.off)
            return false;
        out.runs.emplace_back(r, p + off);
        off += r.len;
    }
    return off == end;
}

// The file's bytes with the journal's runs laid over them, at the new length.
FileBytes Applied(const FileBytes& file, const JournalImage& j)
{
    FileBytes out;
    out.size = j.size;
    out.data = NewBuffer(out.size);
    const std::size_t keep = std::min(file.size, out.size);
    if (keep > 0)
        std::memcpy(out.data.get(), file.data.get(), keep);
    std::memset(out.data.get() + keep, 0, out.size - keep);
    for (const auto& [r, bytes] : j.runs)
        std::memcpy(out.data.get() + r.off, bytes, r.len);
    return out;
}

// The whole open file as it stands; false with errno set when reading fails.
bool ReadRaw(int fd, FileBytes& out)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return false;
    out.size = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    out.data = NewBuffer(out.size + 1);
    return ReadExactly(fd, out.data.get(), out.size, 0);
}

enum class Taken { No, Yes, Newer };

// The content the journal beside a file stands for, when it is to be taken: a committed journal
// always, one that never reached its commit only in place of a damaged file (its in-place write
// began, so the body was whole and synced), and a journal that holds a whole table, as they did
// before they held only the changes, only in place of a damaged file. Parsed into `image`. Newer
// when it stands for a table of a later version, which is refused as the file would be.
Taken FromJournal(int jfd, const FileBytes& file, bool fileDamaged, FileBytes& out, Image& image)
{
    FileBytes j;
    if (!ReadRaw(jfd, j))
        return Taken::No;
    if (j.size >= 8 && std::memcmp(j.data.get(), kMagic, 8) == 0) {
        if (!fileDamaged)
            return Taken::No;
        out = std::move(j);
    } else {
        JournalImage ji;
        if (!ParseJournal(j.View(), ji) || !(ji.committed || fileDamaged))
            return Taken::No;
        if (!fileDamaged) {
            const std::uint64_t last = Get64(file.data.get() + file.size - kTrailerSize);
            if (!(file.size == ji.before.size && last == ji.before.last) &&
                !(file.size == ji.size && last == ji.checksum))
                return Taken::No; // the file was replaced since
        }
        out = Applied(file, ji);
        if (Get64(out.data.get() + out.size - kTrailerSize) != ji.checksum)
            return Taken::No; // laid over a file it does not belong to
    }
    const std::string reason = Check(out.View(), &image);
    if (Newer(reason))
        return Taken::Newer;
    return reason.empty() ? Taken::Yes : Taken::No;
}

// Refuses to write over a table file of a later version.
void RefuseNewer(int fd, const std::string& path)
{
    char head[12];
    if (ReadExactly(fd, head, sizeof head, 0) && std::memcmp(head, kMagic, 8) == 0 && Get32(head + 8) > kVersion)
        throw Error(NewerVersionText(path));
}

} // namespace

std::string JournalPath(const std::string& path)
{
    return path + ".journal";
}

namespace {
FileBytes ReadFromDisk(int fd, const std::string& path, bool writeLocked, Image* image)
{
    FileBytes bytes;
    std::string reason;
    Image parsed;
    if (!ReadChecked(fd, bytes, image ? &parsed : nullptr, reason))
        throw Error("ファイルを読み込めません。[" + path + "]\r\n" + SysText());
    if (Newer(reason))
        Refuse(path, reason); // its journal, if any, is the later version's too: left alone
    const std::string journal = JournalPath(path);
    const int jfd = Ops().Open(journal, O_RDONLY);
    if (jfd < 0) {
        if (!reason.empty())
            Refuse(path, reason);
        if (image)
            *image = std::move(parsed);
        return bytes;
    }
    FileBytes saved;
    Image savedImage;
    Taken taken = Taken::No;
    {
        FdCloser closer{jfd};
        taken = FromJournal(jfd, bytes, !reason.empty(), saved, savedImage);
    }
    if (taken == Taken::Newer)
        throw Error(NewerVersionText(path)); // a later version's save, committed: nothing of ours to mend
    if (taken == Taken::No) {
        if (!reason.empty())
            throw Error(Damaged(path, reason + "\r\nジャーナルも壊れているため復元できません。"));
        // Beside a valid file: left by a save that never reached its commit, or one that did not
        // belong to this file.
        if (writeLocked)
            Ops().Unlink(journal);
        if (image)
            *image = std::move(parsed);
        return bytes;
    }

    // Put the journal's content in place when we may write; else read it as it stands.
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
        *image = std::move(savedImage);
    return saved;
}
} // namespace

FileBytes ReadLocked(int fd, const std::string& path, bool writeLocked, Image* image)
{
    FileBytes bytes;
    if (image && TakeKept(fd, path, writeLocked, bytes, *image))
        return bytes;
    bytes = ReadFromDisk(fd, path, writeLocked, image);
    if (image)
        Keep(fd, path, writeLocked, bytes, *image);
    return bytes;
}

Written WriteLocked(int fd, const std::string& path, Content& content)
{
    const std::string journal = JournalPath(path);
    auto fail = [&](int e) {
        errno = e;
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText());
    };
    RefuseNewer(fd, path);

    Pieces pieces;
    Written written;
    std::uint64_t& checksum = written.checksum;
    std::vector<Run> runs;
    std::string runBytes; // the runs' new bytes when they come from patches
    Ends before;
    std::size_t size = 0;
    if (const Patches* patches = content.Patched()) {
        const Fit fit = PatchRuns(fd, *patches, runs, runBytes, checksum, before);
        if (fit == Fit::Failed)
            fail(errno);
        written.patched = fit == Fit::Yes;
        size = patches->size;
    }
    if (!written.patched) {
        runs.clear();
        runBytes.clear();
        size = content.Size();
        if (size < kTrailerSize)
            fail(EINVAL);
        if (!FindRuns(fd, content, pieces, checksum, runs, before))
            fail(errno);
    }
    struct stat st {};
    if (runs.empty() && Ops().FStat(fd, &st) == 0 && static_cast<std::size_t>(st.st_size) == size) {
        // The file already holds this content; a journal left beside it must not lay other
        // bytes over it later.
        if (Ops().Unlink(journal) == 0)
            SyncFolderOf(journal);
        return written;
    }

    // The journal holds what changes, synced with its directory entry, then committed: from the
    // commit on a crash at any point leaves the new content, before it the old one.
    int jfd = Ops().Open(journal, O_RDWR | O_CREAT | O_TRUNC);
    if (jfd < 0)
        fail(errno);
    FdCloser closer{jfd};
    // Before the commit nothing of the file was touched: the save must not take effect later.
    auto drop = [&](int e) {
        Ops().Truncate(jfd, 0); // no longer a journal, even if it cannot be removed
        Ops().Unlink(journal);
        SyncFolderOf(journal);
        fail(e);
    };
    std::size_t body = 0;
    const bool journaled = written.patched ? WriteJournal(jfd, size, checksum, runs, runBytes, before, body)
                                           : WriteJournal(jfd, content, pieces, checksum, runs, before, body);
    if (!journaled || Ops().Sync(jfd) != 0 || !SyncFolderOf(journal))
        drop(errno);
    // Patches only grow the file, and what they overwrite already has its place.
    if (!ReserveInPlace(fd, size, written.patched ? before.size : 0) ||
        !WriteWhole(jfd, std::string_view(kCommit, sizeof kCommit), static_cast<off_t>(body)))
        drop(errno);
    if (!(written.patched ? ApplyRuns(fd, runs, runBytes, size) : ApplyRuns(fd, jfd, runs, size, pieces))) {
        const int e2 = errno;
        // What the next open finds decides what the failed save leaves: a file still whole with
        // other content keeps it (the journal goes, the save never takes effect); otherwise the
        // journal's content, the new one, is what the table holds from now on, and we say so.
        FileBytes now;
        std::string reason;
        const bool whole = ReadChecked(fd, now, nullptr, reason) && reason.empty();
        if (whole && (now.size != size || Get64(now.data.get() + size - kTrailerSize) != checksum))
            drop(e2);
        errno = e2;
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText() +
                    "\r\n書き込みの途中で失敗したため、保存しようとした内容は次にこのファイルを開くときに"
                    "ジャーナルから復元されます。");
    }
    // The file is whole and synced: the journal's removal need not be durable. A journal that
    // comes back after a crash lays the same bytes over the file again.
    Ops().Unlink(journal);
    return written;
}

Written WriteLocked(int fd, const std::string& path, std::string_view bytes)
{
    BytesContent content(bytes);
    return WriteLocked(fd, path, content);
}

FileBytes ReadFile(const std::string& path, Image* image)
{
    int fd = OpenLocked(path, O_RDWR, F_RDLCK);
    FdCloser closer{fd};
    return ReadLocked(fd, path, false, image);
}

Written WriteFile(const std::string& path, Content& content)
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
        return WriteLocked(fd, path, content);
    } catch (...) {
        // A file we created that never got its content is removed, unless a journal can fill it.
        if (created && !Exists(JournalPath(path)))
            Ops().Unlink(path);
        throw;
    }
}

Written WriteFile(const std::string& path, std::string_view bytes)
{
    BytesContent content(bytes);
    return WriteFile(path, content);
}

} // namespace rd::tablefile
