#pragma once
// The ".gbd" table file: a fixed header (magic, version, total length), the schema (field
// names, types and sizes), the records, and a checksum of everything before it.
//
//   magic[8] "\x89RDT\r\n\x1a\n" | u32 version (2) | u32 flags (0) | u64 total length
//   u32 field count | per field: u8 type, u32 size, u32 name length, name bytes (UTF-8)
//   u64 record count (live records)
//   slots up to the checksum, one after the other: u32 room (the slot's bytes, head included),
//     u32 length (0xFFFFFFFF: a dead slot), u32 order key, the record's bytes, zeros up to the room
//   u64 checksum: the sum (mod 2^64) of the XXH64 of each 4096-byte block before it, each seeded
//     with the block's index
// A record holds one value per field, in field order: u8 tag (0 missing, 1 text, 2 integer,
// 3 false, 4 true); a text continues with u32 length and the bytes, an integer with 8 bytes.
// All numbers are little-endian.
//
// The records' order is that of their keys, not of their slots. A save rewrites only what changed:
// a record that still fits its slot in place, one that outgrew it (keeping its key) or a new one
// (with the next key) in a slot appended at the end, a deleted one's slot marked dead and zeroed;
// the checksum follows from the old and new sums of the blocks touched. When dead slots pass a
// quarter of the file, the save writes the whole table afresh, slots in order.
//
// Version 1 (read, converted by the next save): no slots, each record as u32 length and its bytes,
// and the checksum one XXH64 (seed 0) of every byte before it. A file of a later version is
// refused, and never written over or restored from a journal.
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
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rd::tablefile {

inline constexpr char kMagic[8] = {'\x89', 'R', 'D', 'T', '\r', '\n', '\x1a', '\n'};
inline constexpr std::uint32_t kVersion = 2;  // the version written
inline constexpr std::uint32_t kVersion1 = 1; // still read
inline constexpr std::size_t kTrailerSize = 8;
inline constexpr std::size_t kRecordPrefix = 4; // version 1
inline constexpr std::size_t kSlotHead = 12;
inline constexpr std::uint32_t kDeadSlot = 0xFFFFFFFFu;
inline constexpr std::size_t kBlock = 4096;

// The room a fresh slot gives a record of n bytes: some spare, so that a value that grows a little
// (a comment, a date) is written in place.
constexpr std::uint32_t SlotRoom(std::size_t n)
{
    return static_cast<std::uint32_t>((kSlotHead + n + n / 8 + 7) & ~std::size_t(7));
}

enum Tag : std::uint8_t { kNull = 0, kText = 1, kInteger = 2, kFalse = 3, kTrue = 4 };

std::uint64_t Checksum(std::string_view bytes);

// The checksum of the current version over `body` (every byte before the trailer).
std::uint64_t BlockChecksum(std::string_view body);

// Header and schema up to and including the record count.
std::size_t HeaderSize(const std::vector<FieldDef>& fields);
char* WriteHeader(char* out, const std::vector<FieldDef>& fields, std::uint64_t totalLength, std::uint64_t recordCount);
// Stores the checksum of the version the bytes name in the last kTrailerSize bytes.
void Seal(std::string& bytes);
// One slot's bytes at `out` (room bytes): a record of `record` with `key`, or a dead slot.
void WriteSlot(char* out, std::uint32_t room, std::string_view record, std::uint32_t key);
void WriteDeadSlot(char* out, std::uint32_t room);

// Where a record of a current-version file lies.
struct Slot {
    std::uint64_t at = 0; // offset of the slot; 0 for none
    std::uint32_t room = 0;
    std::uint32_t key = 0;
};

struct Image {
    std::uint32_t version = kVersion;
    std::vector<FieldDef> fields;
    std::vector<std::string_view> records; // views into the parsed bytes, in order
    std::vector<Slot> slots;               // parallel to records (current version only)
    std::uint64_t deadBytes = 0;           // rooms of the dead slots
};

// Checks length, checksum and structure; throws rd::Error naming `source` when damaged.
Image Parse(std::string_view bytes, const std::string& source);
bool IsValid(std::string_view bytes) noexcept;

// The message for a table file written by a newer program.
std::string NewerVersionText(const std::string& path);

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

// A save of a few changed ranges of a file whose whole content the saver knows: valid only over the
// file of `oldSize` bytes whose checksum is `oldChecksum`.
struct Patches {
    std::uint64_t oldSize = 0, oldChecksum = 0;
    std::uint64_t size = 0; // the new length, never less than the old one
    struct Piece {
        std::uint64_t at = 0;
        std::string bytes;
    };
    std::vector<Piece> pieces; // sorted by offset, not overlapping, all before the new trailer
};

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
    // The same content as patches over the file it was loaded from, when known.
    virtual const Patches* Patched() const { return nullptr; }
};

// What a save wrote: the checksum of the new content, and whether only the patches went in.
struct Written {
    std::uint64_t checksum = 0;
    bool patched = false;
};

// With `fd` open read-write and write-locked: journal of the blocks that differ, space reserved,
// commit, in-place write, journal removal. Throws rd::Error naming `path` on failure; the file or the journal is always
// valid afterwards. A save that fails before the in-place write started (the journal, or the space for the file on a
// full disk) never takes effect; one that fails inside it says that the new content will be restored from the journal.
// The content's patches are taken when the file is the one they apply to; else the whole content is compared. A file
// of a later version is refused.
Written WriteLocked(int fd, const std::string& path, Content& content);
Written WriteLocked(int fd, const std::string& path, std::string_view bytes);

// The records of the file at `path` whose field `field` holds the text `value` (ASCII letters in
// any case), in the order of a whole load, as bytes and an image of them alone: the image names no
// slots, so that a part is never taken for the file's layout. A whole, undamaged file of the
// current version with no journal beside it is read a piece at a time, so that memory stays that
// of one piece and the records found; any other goes through ReadFile (mended from its journal, or
// refused as ReadFile refuses it). Opens and locks as ReadFile.
FileBytes ReadWhere(const std::string& path, const std::string& field, std::string_view value, Image& image);

// The texts of `fields` (empty for any other value) of every record of the file at `path`, read as
// ReadWhere reads, in the order of the file's slots, not of the records' keys: for what does not
// depend on the order. A file found damaged after some records were visited throws as ReadFile
// does: the caller drops what it gathered. Checks the layout as a plain load does.
void ScanInFileOrder(const std::string& path, const std::vector<std::string>& fields,
                     const std::function<void(const std::string_view* values)>& visit);

// Plain load: open with a read lock (refused at once when another holds the file).
FileBytes ReadFile(const std::string& path, Image* image = nullptr);
// Plain save: create or open with a write lock (refused at once when another has the file open).
Written WriteFile(const std::string& path, Content& content);
Written WriteFile(const std::string& path, std::string_view bytes);

} // namespace rd::tablefile
