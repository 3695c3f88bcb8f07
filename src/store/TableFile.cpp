#include "store/TableFile.h"

#include "store/FileOps.h"
#include "util/Error.h"

#include <cerrno>
#include <cstring>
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

// XXH64: fast enough that checking a file costs little next to reading it.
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

std::string Damaged(const std::string& source, const std::string& reason)
{
    return "テーブルファイルが壊れています。[" + source + "]\r\n" + reason;
}

// Empty when the header, the length and the checksum are right, else the reason.
std::string Intact(std::string_view b)
{
    constexpr std::size_t fixed = 8 + 4 + 4 + 8;
    if (b.empty())
        return "ファイルが空です。";
    if (b.size() < fixed + 4 + 8 + kTrailerSize || std::memcmp(b.data(), kMagic, 8) != 0)
        return b.size() < 8 || std::memcmp(b.data(), kMagic, 8) != 0 ? "テーブルファイルの形式ではありません。"
                                                                      : "ファイルが途中で切れています。";
    const char* p = b.data();
    if (Get32(p + 8) != kVersion)
        return "対応していない版の形式です。";
    if (Get64(p + 16) != b.size())
        return Get64(p + 16) > b.size() ? "ファイルが途中で切れています。"
                                        : "ファイルの長さが一致しません。";
    const std::size_t body = b.size() - kTrailerSize;
    if (Checksum(b.substr(0, body)) != Get64(p + body))
        return "チェックサムが一致しません。";
    return {};
}

// Empty when the schema and every record are well formed (on intact bytes), else the reason.
// A file can be intact and still malformed only when made so on purpose; it must not crash us.
std::string Structure(std::string_view b, Image* image)
{
    constexpr std::size_t fixed = 8 + 4 + 4 + 8;
    const char* p = b.data();
    const std::size_t body = b.size() - kTrailerSize;
    const std::string bad = "構造が正しくありません。";
    std::size_t off = fixed;
    auto need = [&](std::size_t n) { return n <= body - off; };
    if (!need(4))
        return bad;
    std::uint32_t fieldCount = Get32(p + off);
    off += 4;
    if (fieldCount > 4096)
        return bad;
    std::vector<FieldDef> fields;
    fields.reserve(fieldCount);
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        if (!need(9))
            return bad;
        auto type = static_cast<std::uint8_t>(p[off]);
        std::uint32_t size = Get32(p + off + 1);
        std::uint32_t nameLen = Get32(p + off + 5);
        off += 9;
        if (type < 1 || type > 4 || size > 0x7fffffff || !need(nameLen) || nameLen == 0)
            return bad;
        fields.push_back({std::string(p + off, nameLen), static_cast<FieldType>(type), static_cast<int>(size)});
        off += nameLen;
    }
    // The tags each field may hold, as bits.
    std::vector<std::uint8_t> allowed(fieldCount);
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        FieldType t = fields[i].type;
        allowed[i] = static_cast<std::uint8_t>(
            (1u << kNull) | (t == FieldType::Text || t == FieldType::Memo ? 1u << kText : 0u) |
            (t == FieldType::Integer ? 1u << kInteger : 0u) |
            (t == FieldType::Boolean ? (1u << kFalse) | (1u << kTrue) : 0u));
    }
    if (!need(8))
        return bad;
    std::uint64_t recordCount = Get64(p + off);
    off += 8;
    if (recordCount > (body - off) / kRecordPrefix)
        return bad;
    if (image)
        image->records.reserve(recordCount);
    for (std::uint64_t r = 0; r < recordCount; ++r) {
        if (!need(4))
            return bad;
        std::uint32_t len = Get32(p + off);
        off += 4;
        if (!need(len))
            return bad;
        __builtin_prefetch(p + off + 1024); // the walk hops from value to value: fetch ahead
        // Every value must fit its record and match its field's type.
        const auto* q = reinterpret_cast<const unsigned char*>(p + off);
        const auto* end = q + len;
        for (std::uint32_t i = 0; i < fieldCount; ++i) {
            if (q >= end)
                return bad;
            unsigned tag = *q++;
            if (tag > kTrue || !((allowed[i] >> tag) & 1u))
                return bad;
            if (tag == kText) {
                if (end - q < 4)
                    return bad;
                std::uint32_t n = Get32(reinterpret_cast<const char*>(q));
                q += 4;
                if (n == 0 || static_cast<std::size_t>(end - q) < n)
                    return bad;
                q += n;
            } else if (tag == kInteger) {
                if (end - q < 8)
                    return bad;
                q += 8;
            }
        }
        if (q != end)
            return bad;
        if (image)
            image->records.emplace_back(p + off, len);
        off += len;
    }
    if (off != body)
        return bad;
    if (image)
        image->fields = std::move(fields);
    return {};
}

std::string Check(std::string_view b, Image* image)
{
    std::string reason = Intact(b);
    return reason.empty() ? Structure(b, image) : reason;
}

std::string SysText()
{
    return std::strerror(errno);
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

// In place: exact length, content from offset 0, synced.
bool WriteInPlace(int fd, std::string_view bytes)
{
    return Ops().Truncate(fd, static_cast<off_t>(bytes.size())) == 0 && WriteWhole(fd, bytes, 0) &&
           Ops().Sync(fd) == 0;
}

} // namespace

std::uint64_t Checksum(std::string_view bytes)
{
    const char* p = bytes.data();
    const std::size_t len = bytes.size();
    const char* const end = p + len;
    std::uint64_t h;
    if (len >= 32) {
        const char* const limit = end - 32;
        std::uint64_t v1 = P1 + P2, v2 = P2, v3 = 0, v4 = 0 - P1;
        do {
            v1 = Round(v1, Get64(p));
            v2 = Round(v2, Get64(p + 8));
            v3 = Round(v3, Get64(p + 16));
            v4 = Round(v4, Get64(p + 24));
            p += 32;
        } while (p <= limit);
        h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
        h = Merge(h, v1);
        h = Merge(h, v2);
        h = Merge(h, v3);
        h = Merge(h, v4);
    } else {
        h = P5;
    }
    h += len;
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

std::size_t HeaderSize(const std::vector<FieldDef>& fields)
{
    std::size_t n = 8 + 4 + 4 + 8 + 4 + 8;
    for (const FieldDef& f : fields)
        n += 9 + f.name.size();
    return n;
}

char* WriteHeader(char* out, const std::vector<FieldDef>& fields, std::uint64_t totalLength,
                  std::uint64_t recordCount)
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

Image Parse(std::string_view bytes, const std::string& source, bool intactChecked)
{
    Image image;
    std::string reason = intactChecked ? Structure(bytes, &image) : Check(bytes, &image);
    if (!reason.empty())
        throw Error(Damaged(source, reason));
    return image;
}

bool IsIntact(std::string_view bytes) noexcept
{
    try {
        return Intact(bytes).empty();
    } catch (...) {
        return false;
    }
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

std::string ReadLocked(int fd, const std::string& path, bool writeLocked)
{
    std::string bytes;
    if (!ReadWhole(fd, bytes))
        throw Error("ファイルを読み込めません。[" + path + "]\r\n" + SysText());
    const std::string journal = JournalPath(path);
    std::string reason = Intact(bytes); // the structure is checked when the bytes are parsed
    if (reason.empty()) {
        if (writeLocked && Exists(journal))
            Ops().Unlink(journal); // left by a save that finished its in-place write
        return bytes;
    }

    std::string saved;
    int jfd = Ops().Open(journal, O_RDONLY);
    if (jfd < 0)
        throw Error(Damaged(path, reason));
    {
        FdCloser closer{jfd};
        if (!ReadWhole(jfd, saved) || !IsIntact(saved))
            throw Error(Damaged(path, reason + "\r\nジャーナルも壊れているため復元できません。"));
    }

    // Put the journal's content back in place when we may write; else read it as it stands.
    bool mayWrite = writeLocked || Ops().Lock(fd, F_WRLCK) == 0;
    if (mayWrite) {
        if (WriteInPlace(fd, saved)) {
            Ops().Unlink(journal);
            SyncFolderOf(journal);
        }
        if (!writeLocked)
            Ops().Lock(fd, F_RDLCK);
    }
    return saved;
}

void WriteLocked(int fd, const std::string& path, std::string_view bytes)
{
    const std::string journal = JournalPath(path);
    auto fail = [&](int e) {
        errno = e;
        throw Error("テーブルファイルの保存に失敗しました。[" + path + "]\r\n" + SysText());
    };

    int jfd = Ops().Open(journal, O_WRONLY | O_CREAT | O_TRUNC);
    if (jfd < 0)
        fail(errno);
    bool ok = WriteWhole(jfd, bytes, 0) && Ops().Sync(jfd) == 0;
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
    if (!WriteInPlace(fd, bytes))
        fail(errno); // the journal stays: the next open restores from it
    Ops().Unlink(journal);
    SyncFolderOf(journal);
}

std::string ReadFile(const std::string& path)
{
    int fd = OpenLocked(path, O_RDWR, F_RDLCK);
    FdCloser closer{fd};
    return ReadLocked(fd, path, false);
}

void WriteFile(const std::string& path, std::string_view bytes)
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
        WriteLocked(fd, path, bytes);
    } catch (...) {
        // A file we created that never got its content is removed, unless a journal can fill it.
        if (created && !Exists(JournalPath(path)))
            Ops().Unlink(path);
        throw;
    }
}

} // namespace rd::tablefile
