#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/HugePages.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace rd::tablefile {

namespace {

inline std::uint32_t Get32(const char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v; // the format is little-endian, as every platform we build for
}
inline std::uint64_t Get64(const char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline char* Put32(char* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
    return p + 4;
}
inline char* Put64(char* p, std::uint64_t v)
{
    std::memcpy(p, &v, 8);
    return p + 8;
}

// XXH64, fed in stripes of 32 bytes as the data comes, so that checking runs over bytes that are
// still in the cache.
constexpr std::uint64_t P1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t P2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t P3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t P4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t P5 = 0x27D4EB2F165667C5ULL;

inline std::uint64_t Rotl(std::uint64_t x, int r)
{
    return (x << r) | (x >> (64 - r));
}
inline std::uint64_t Round(std::uint64_t acc, std::uint64_t input)
{
    acc += input * P2;
    acc = Rotl(acc, 31);
    return acc * P1;
}
inline std::uint64_t Merge(std::uint64_t acc, std::uint64_t val)
{
    acc ^= Round(0, val);
    return acc * P1 + P4;
}

class Xxh64 {
public:
    // Takes the whole stripes of data[Done(), upTo).
    void Feed(const char* data, std::size_t upTo)
    {
        const char* p = data + done_;
        const std::size_t n = (upTo & ~std::size_t(31)) > done_ ? (upTo & ~std::size_t(31)) - done_ : 0;
        Stripes(p, n);
        done_ += n;
    }

    std::uint64_t Finish(const char* data, std::size_t len)
    {
        Feed(data, len);
        return Final(data + done_, len - done_, len);
    }

    // The whole stripes of p[0, n), n a multiple of 32, for a hash fed piece by piece.
    void Stripes(const char* p, std::size_t n)
    {
        const char* const end = p + n;
        if (p >= end)
            return;
        // In locals: stores through the char data could alias the members and keep them in memory.
        std::uint64_t v1 = v1_, v2 = v2_, v3 = v3_, v4 = v4_;
        for (; p < end; p += 32) {
            v1 = Round(v1, Get64(p));
            v2 = Round(v2, Get64(p + 8));
            v3 = Round(v3, Get64(p + 16));
            v4 = Round(v4, Get64(p + 24));
        }
        v1_ = v1, v2_ = v2, v3_ = v3, v4_ = v4;
    }

    // The hash of `len` bytes whose whole stripes went through Stripes and whose last
    // tailLen (< 32) bytes are at `tail`.
    std::uint64_t Final(const char* tail, std::size_t tailLen, std::size_t len) const
    {
        std::uint64_t h;
        if (len >= 32) {
            h = Rotl(v1_, 1) + Rotl(v2_, 7) + Rotl(v3_, 12) + Rotl(v4_, 18);
            h = Merge(h, v1_);
            h = Merge(h, v2_);
            h = Merge(h, v3_);
            h = Merge(h, v4_);
        } else {
            h = P5;
        }
        h += len;
        const char* p = tail;
        const char* const end = tail + tailLen;
        while (end - p >= 8) {
            h ^= Round(0, Get64(p));
            h = Rotl(h, 27) * P1 + P4;
            p += 8;
        }
        if (end - p >= 4) {
            h ^= static_cast<std::uint64_t>(Get32(p)) * P1;
            h = Rotl(h, 23) * P2 + P3;
            p += 4;
        }
        while (p < end) {
            h ^= static_cast<std::uint64_t>(static_cast<unsigned char>(*p)) * P5;
            h = Rotl(h, 11) * P1;
            ++p;
        }
        h ^= h >> 33;
        h *= P2;
        h ^= h >> 29;
        h *= P3;
        h ^= h >> 32;
        return h;
    }

private:
    std::uint64_t v1_ = P1 + P2, v2_ = P2, v3_ = 0, v4_ = 0 - P1;
    std::size_t done_ = 0;
};

std::string Damaged(const std::string& source, const std::string& reason)
{
    return "テーブルファイルが壊れています。[" + source + "]\r\n" + reason;
}

// Checks a table's bytes as they arrive: the checksum and the walk over the records advance
// together over each piece while it is still in the cache. A file that passes the checksum but is
// malformed was made so on purpose; it must not crash us either.
class Checker {
public:
    explicit Checker(Image* image) : image_(image) {}

    // `p` holds the first `avail` bytes of what should be `size` bytes.
    void Feed(const char* p, std::size_t avail, std::size_t size)
    {
        if (!base_) {
            base_ = p;
            size_ = size;
            body_ = size >= kTrailerSize ? size - kTrailerSize : 0;
        }
        if (p != base_ || size != size_) {
            restart_ = true;
            return;
        }
        hash_.Feed(p, std::min(avail, body_));
        if (bad_)
            return;
        if (!started_ && !Header(p, std::min(avail, body_)))
            return;
        // In locals, as in the hash: the record bytes could alias the members.
        const std::size_t lim = std::min(avail, body_);
        const std::uint8_t* const allowed = allowed_.data();
        const std::size_t fields = allowed_.size();
        std::size_t off = off_;
        std::uint64_t walked = walked_;
        bool bad = false;
        while (walked < count_) {
            if (off + 4 > lim) {
                bad = lim == body_;
                break;
            }
            const std::uint32_t len = Get32(p + off);
            if (off + 4 + std::size_t(len) > lim) {
                bad = lim == body_;
                break;
            }
            ++walked;
            if (!Record(p + off + 4, len, allowed, fields)) {
                bad = true;
                break;
            }
            if (image_)
                image_->records.emplace_back(p + off + 4, len);
            off += 4 + std::size_t(len);
        }
        off_ = off;
        walked_ = walked;
        bad_ = bad;
    }

    // Empty when `b` is a whole, undamaged table, else the reason.
    std::string Finish(std::string_view b)
    {
        if (restart_ || (base_ && (base_ != b.data() || size_ != b.size()))) {
            Image* image = image_;
            if (image)
                *image = Image{};
            *this = Checker(image);
        }
        Feed(b.data(), b.size(), b.size());
        constexpr std::size_t fixed = 8 + 4 + 4 + 8;
        if (b.empty())
            return "ファイルが空です。";
        if (b.size() < 8 || std::memcmp(b.data(), kMagic, 8) != 0)
            return "テーブルファイルの形式ではありません。";
        if (b.size() < fixed + 4 + 8 + kTrailerSize)
            return "ファイルが途中で切れています。";
        const char* p = b.data();
        if (Get32(p + 8) != kVersion)
            return "対応していない版の形式です。";
        if (Get64(p + 16) != b.size())
            return Get64(p + 16) > b.size() ? "ファイルが途中で切れています。" : "ファイルの長さが一致しません。";
        if (Get64(p + body_) != hash_.Finish(p, body_))
            return "チェックサムが一致しません。";
        if (bad_ || !started_ || walked_ != count_ || off_ != body_)
            return "構造が正しくありません。";
        if (image_)
            image_->fields = std::move(fields_);
        return {};
    }

private:
    // The schema, up to the record count. False while more bytes are needed (within `lim`) or
    // when it is malformed (bad_).
    bool Header(const char* p, std::size_t lim)
    {
        std::size_t off = 8 + 4 + 4 + 8;
        bool short_ = false;
        auto need = [&](std::size_t n) {
            if (off <= lim && n <= lim - off)
                return true;
            short_ = true;
            return false;
        };
        std::vector<FieldDef> fields;
        std::vector<std::uint8_t> allowed;
        if (!need(4))
            return Short(lim);
        const std::uint32_t fieldCount = Get32(p + off);
        off += 4;
        if (fieldCount > 4096)
            return Bad();
        for (std::uint32_t i = 0; i < fieldCount; ++i) {
            if (!need(9))
                return Short(lim);
            auto type = static_cast<std::uint8_t>(p[off]);
            std::uint32_t size = Get32(p + off + 1);
            std::uint32_t nameLen = Get32(p + off + 5);
            off += 9;
            if (type < 1 || type > 4 || size > 0x7fffffff || nameLen == 0)
                return Bad();
            if (!need(nameLen))
                return Short(lim);
            auto t = static_cast<FieldType>(type);
            fields.push_back({std::string(p + off, nameLen), t, static_cast<int>(size)});
            allowed.push_back(static_cast<std::uint8_t>(
                (1u << kNull) | (t == FieldType::Text || t == FieldType::Memo ? 1u << kText : 0u) |
                (t == FieldType::Integer ? 1u << kInteger : 0u) |
                (t == FieldType::Boolean ? (1u << kFalse) | (1u << kTrue) : 0u)));
            off += nameLen;
        }
        if (!need(8))
            return Short(lim);
        count_ = Get64(p + off);
        off += 8;
        if (count_ > (body_ - off) / kRecordPrefix)
            return Bad();
        if (image_)
            image_->records.reserve(count_);
        fields_ = std::move(fields);
        allowed_ = std::move(allowed);
        off_ = off;
        started_ = true;
        return true;
    }

    bool Short(std::size_t lim)
    {
        if (lim >= body_)
            bad_ = true; // the whole file is here and the header does not fit in it
        return false;
    }
    bool Bad()
    {
        bad_ = true;
        return false;
    }

    // One record of `len` bytes, all of them present: every value fits and matches its field's
    // type.
    static bool Record(const char* record, std::uint32_t len, const std::uint8_t* allowed, std::size_t fields)
    {
        const auto* q = reinterpret_cast<const unsigned char*>(record);
        const auto* const end = q + len;
        for (std::size_t i = 0; i < fields; ++i) {
            if (q >= end)
                return false;
            unsigned tag = *q++;
            if (tag > kTrue || !((allowed[i] >> tag) & 1u))
                return false;
            if (tag == kText) {
                if (end - q < 4)
                    return false;
                std::uint32_t n = Get32(reinterpret_cast<const char*>(q));
                q += 4;
                if (n == 0 || static_cast<std::size_t>(end - q) < n)
                    return false;
                q += n;
            } else if (tag == kInteger) {
                if (end - q < 8)
                    return false;
                q += 8;
            }
        }
        return q == end;
    }

    Image* image_;
    const char* base_ = nullptr;
    std::size_t size_ = 0, body_ = 0;
    bool restart_ = false, started_ = false, bad_ = false;
    std::size_t off_ = 0;
    std::vector<FieldDef> fields_;
    std::vector<std::uint8_t> allowed_;
    std::uint64_t count_ = 0, walked_ = 0;
    Xxh64 hash_;
};

std::string Check(std::string_view b, Image* image)
{
    Checker checker(image);
    return checker.Finish(b);
}

// A buffer for a file's bytes, not zero-filled; a large one on huge pages.
std::shared_ptr<char[]> NewBuffer(std::size_t n)
{
    if (n < 4 * kHugePage)
        return std::shared_ptr<char[]>(new char[n]);
    return std::shared_ptr<char[]>(static_cast<char*>(AllocateHugePages(n)), [](char* q) { std::free(q); });
}

// Reads the whole open file in pieces, checking each piece as it comes. False with errno set
// when reading fails; else `reason` is empty for a whole, undamaged table.
bool ReadChecked(int fd, FileBytes& out, Image* image, std::string& reason)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return false;
    const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    constexpr std::size_t kPiece = 256 * 1024;
    std::size_t capacity = expected + 1; // one spare byte: reaching the end needs no second buffer
    out.data = NewBuffer(capacity);
    out.size = 0;
    Checker checker(image);
    for (;;) {
        if (out.size == capacity) { // the file grew since fstat: checked again at the end
            std::shared_ptr<char[]> bigger = NewBuffer(capacity + kPiece);
            std::memcpy(bigger.get(), out.data.get(), out.size);
            out.data = std::move(bigger);
            capacity += kPiece;
        }
        ssize_t r = Ops().PRead(fd, out.data.get() + out.size, std::min(kPiece, capacity - out.size),
                                static_cast<off_t>(out.size));
        if (r < 0)
            return false;
        if (r == 0)
            break;
        out.size += static_cast<std::size_t>(r);
        checker.Feed(out.data.get(), out.size, expected);
    }
    reason = checker.Finish(out.View());
    return true;
}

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

std::uint64_t Checksum(std::string_view bytes)
{
    Xxh64 hash;
    return hash.Finish(bytes.data(), bytes.size());
}

std::size_t HeaderSize(const std::vector<FieldDef>& fields)
{
    std::size_t n = 8 + 4 + 4 + 8 + 4 + 8;
    for (const FieldDef& f : fields)
        n += 9 + f.name.size();
    return n;
}

char* WriteHeader(char* out, const std::vector<FieldDef>& fields, std::uint64_t totalLength, std::uint64_t recordCount)
{
    std::memcpy(out, kMagic, 8);
    out = Put32(out + 8, kVersion);
    out = Put32(out, 0);
    out = Put64(out, totalLength);
    out = Put32(out, static_cast<std::uint32_t>(fields.size()));
    for (const FieldDef& f : fields) {
        *out++ = static_cast<char>(f.type);
        out = Put32(out, static_cast<std::uint32_t>(f.size < 0 ? 0 : f.size));
        out = Put32(out, static_cast<std::uint32_t>(f.name.size()));
        std::memcpy(out, f.name.data(), f.name.size());
        out += f.name.size();
    }
    return Put64(out, recordCount);
}

void Seal(std::string& bytes)
{
    const std::size_t body = bytes.size() - kTrailerSize;
    Put64(bytes.data() + body, Checksum(std::string_view(bytes).substr(0, body)));
}

Image Parse(std::string_view bytes, const std::string& source)
{
    Image image;
    std::string reason = Check(bytes, &image);
    if (!reason.empty())
        throw Error(Damaged(source, reason));
    return image;
}

bool IsValid(std::string_view bytes) noexcept
{
    try {
        return Check(bytes, nullptr).empty();
    } catch (...) {
        return false;
    }
}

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
