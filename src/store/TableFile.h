#pragma once
// The ".gbd" table file: a fixed header (magic, version, total length), the schema (field
// names, types and sizes), the records, and a checksum of everything before it.
//
//   magic[8] "\x89RDT\r\n\x1a\n" | u32 version | u32 flags (0) | u64 total length
//   u32 field count | per field: u8 type, u32 size, u32 name length, name bytes (UTF-8)
//   u64 record count | per record: u32 length, record bytes
//   u64 checksum (XXH64, seed 0, of every byte before it)
// A record holds one value per field, in field order: u8 tag (0 missing, 1 text, 2 integer,
// 3 false, 4 true); a text continues with u32 length and the bytes, an integer with 8 bytes.
// All numbers are little-endian.
//
// Writing follows the journal rule: the blocks of the new content that differ from the file, with
// their offsets, the new length and checksum, go to "<file>.journal" first (synced, with its
// directory entry), then the file's space is reserved and the journal committed, then those blocks
// go into the file in place (exact length, synced), then the journal is removed.
// A reader that finds a committed journal, or a damaged file beside a valid journal, takes the
// journal's blocks laid over the file; a journal that never reached its commit leaves a whole file
// as it is.
#include "store/Table.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rd::tablefile {

inline constexpr char kMagic[8] = {'\x89', 'R', 'D', 'T', '\r', '\n', '\x1a', '\n'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kRecordPrefix = 4;

enum Tag : std::uint8_t { kNull = 0, kText = 1, kInteger = 2, kFalse = 3, kTrue = 4 };

std::uint64_t Checksum(std::string_view bytes);

// Header and schema up to and including the record count.
std::size_t HeaderSize(const std::vector<FieldDef>& fields);
char* WriteHeader(char* out, const std::vector<FieldDef>& fields, std::uint64_t totalLength, std::uint64_t recordCount);
// Stores the checksum in the last kTrailerSize bytes.
void Seal(std::string& bytes);

struct Image {
    std::vector<FieldDef> fields;
    std::vector<std::string_view> records; // views into the parsed bytes
};

// Checks length, checksum and structure; throws rd::Error naming `source` when damaged.
Image Parse(std::string_view bytes, const std::string& source);
bool IsValid(std::string_view bytes) noexcept;

// A whole file's bytes, read into a buffer that is not zero-filled first.
struct FileBytes {
    std::shared_ptr<char[]> data;
    std::size_t size = 0;
    std::string_view View() const { return {data.get(), size}; }
};

std::string JournalPath(const std::string& path);

// With `fd` open and locked: the file's bytes, or, when they are damaged and the journal is
// valid, the journal's bytes, written back in place when the lock allows it (a read lock is
// upgraded for that when possible). With a write lock a stale journal beside a valid file is
// removed. Throws rd::Error naming `path` when neither is valid. With `image`, also the parsed
// schema and records of the returned bytes (views into their buffer).
FileBytes ReadLocked(int fd, const std::string& path, bool writeLocked, Image* image = nullptr);

// The content of a save, produced in order piece by piece, once to find what differs from the file
// and once for the journal, so that no full-size copy of a table is needed.
class Content {
public:
    virtual ~Content() = default;
    // The whole file's length, checksum included.
    virtual std::size_t Size() const = 0;
    // Back to the first byte.
    virtual void Rewind() = 0;
    // The next n bytes before the checksum into `out` (n never runs past them).
    virtual void Next(char* out, std::size_t n) = 0;
    // True with the checksum when the content already ends with one; else it is computed.
    virtual bool Sealed(std::uint64_t& /*checksum*/) const { return false; }
};

// With `fd` open read-write and write-locked: journal of the blocks that differ, space reserved,
// commit, in-place write, journal removal. Throws rd::Error naming `path` on failure; the file or the journal is always
// valid afterwards. A save that fails before the in-place write started (the journal, or the space for the file on a
// full disk) never takes effect; one that fails inside it says that the new content will be restored from the journal.
void WriteLocked(int fd, const std::string& path, Content& content);
void WriteLocked(int fd, const std::string& path, std::string_view bytes);

// Plain load: open with a read lock (refused at once when another holds the file).
FileBytes ReadFile(const std::string& path, Image* image = nullptr);
// Plain save: create or open with a write lock (refused at once when another has the file open).
void WriteFile(const std::string& path, Content& content);
void WriteFile(const std::string& path, std::string_view bytes);

} // namespace rd::tablefile
