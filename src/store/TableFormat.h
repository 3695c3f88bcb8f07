#pragma once
// What the format and the journal of table files share: little-endian numbers, the streaming
// checksum, and reading a whole file while checking it.
#include "store/TableFile.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace rd::tablefile::detail {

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
    Xxh64() = default;
    explicit Xxh64(std::uint64_t seed) : v1_(seed + P1 + P2), v2_(seed + P2), v3_(seed), v4_(seed - P1), seed_(seed) {}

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
            h = seed_ + P5;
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
    std::uint64_t seed_ = 0;
    std::size_t done_ = 0;
};

// The checksum of a file of the current version: the sum (mod 2^64) of the XXH64 of each block of
// kBlock bytes before the trailer, seeded with the block's index. A save that changes a few blocks
// updates it from their old and new bytes alone, without reading the rest of the file.
inline std::uint64_t BlockSum(const char* p, std::size_t n, std::uint64_t index)
{
    Xxh64 hash(index);
    return hash.Finish(p, n);
}

// The block sums of the whole blocks of p[from, upTo) added to `sum`; `from` is a block boundary.
// Returns the offset up to which blocks were taken.
inline std::size_t AddBlockSums(const char* p, std::size_t from, std::size_t upTo, std::uint64_t& sum)
{
    while (upTo >= from + kBlock) {
        sum += BlockSum(p + from, kBlock, from / kBlock);
        from += kBlock;
    }
    return from;
}

// Magic, version, flags and total length.
constexpr std::size_t kFixedHead = 8 + 4 + 4 + 8;

// A file's schema up to its record count, with the tags each field allows (a bit per tag).
struct Schema {
    std::vector<FieldDef> fields;
    std::vector<std::uint8_t> allowed;
    std::uint64_t count = 0;
    std::size_t end = 0; // where the records begin
};
enum class SchemaState { Short, Bad, Done };
// The schema from the first `lim` bytes of a file whose body (everything before the checksum) is
// `body` bytes; Short while more bytes are needed.
SchemaState ReadSchema(const char* p, std::size_t lim, std::size_t body, Schema& out);
// One record of `len` bytes, all of them present: every value fits and matches its field's type.
bool RecordValid(const char* record, std::uint32_t len, const std::uint8_t* allowed, std::size_t fields);

// Opens `path` and takes a lock of `lockType` at once, or throws the message a user sees.
int OpenLocked(const std::string& path, int flags, short lockType);
bool Exists(const std::string& path);
// Closes `fd` (when not negative) at the end of the scope.
struct FdCloser {
    int fd;
    ~FdCloser();
};

// A buffer for a file's bytes, not zero-filled; a large one on huge pages.
std::shared_ptr<char[]> NewBuffer(std::size_t n);

std::string Damaged(const std::string& source, const std::string& reason);
// Empty when `b` is a whole, undamaged table (parsed into `image` when given), else the reason.
std::string Check(std::string_view b, Image* image);
// True for the reason a file of a later version gets: it is refused as such, never as damage that a
// journal could mend.
bool Newer(const std::string& reason);
// Throws the error for `reason`: a later version, or damage.
[[noreturn]] void Refuse(const std::string& source, const std::string& reason);

// Reads the whole open file in pieces, checking each piece as it comes. False with errno set
// when reading fails; else `reason` is empty for a whole, undamaged table.
bool ReadChecked(int fd, FileBytes& out, Image* image, std::string& reason);

} // namespace rd::tablefile::detail
