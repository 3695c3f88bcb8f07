// The table file's format: header, schema, records and checksum, checked as the bytes arrive.
#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/HugePages.h"
#include "store/TableFormat.h"
#include "util/Error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rd::tablefile {

using namespace detail;

namespace detail {

// Reads the schema from kFixedHead on. need(n) compares n with lim - off rather than adding, so
// the test cannot overflow. Short means more bytes may complete the schema; Bad means no more
// bytes can.
SchemaState ReadSchema(const char* p, std::size_t lim, std::size_t body, Schema& out)
{
    std::size_t off = kFixedHead;
    auto need = [&](std::size_t n) { return off <= lim && n <= lim - off; };
    if (!need(4))
        return SchemaState::Short;
    const std::uint32_t fieldCount = Get32(p + off);
    off += 4;
    if (fieldCount > 4096)
        return SchemaState::Bad;
    for (std::uint32_t i = 0; i < fieldCount; ++i) {
        if (!need(9))
            return SchemaState::Short;
        auto type = static_cast<std::uint8_t>(p[off]);
        std::uint32_t size = Get32(p + off + 1);
        std::uint32_t nameLen = Get32(p + off + 5);
        off += 9;
        // The type must be 1 to 4, the size must fit the int it is stored as, and the name must
        // not be empty.
        if (type < 1 || type > 4 || size > 0x7fffffff || nameLen == 0)
            return SchemaState::Bad;
        if (!need(nameLen))
            return SchemaState::Short;
        auto t = static_cast<FieldType>(type);
        out.fields.push_back({std::string(p + off, nameLen), t, static_cast<int>(size)});
        // A bitmask of the tags this field may carry, with null always allowed: a Boolean field
        // gets bits 0, 3 and 4, which is 25, and an Integer field gets bits 0 and 2, which is 5.
        out.allowed.push_back(static_cast<std::uint8_t>(
            (1u << kNull) | (t == FieldType::Text || t == FieldType::Memo ? 1u << kText : 0u) |
            (t == FieldType::Integer ? 1u << kInteger : 0u) |
            (t == FieldType::Boolean ? (1u << kFalse) | (1u << kTrue) : 0u)));
        off += nameLen;
    }
    if (!need(8))
        return SchemaState::Short;
    out.count = Get64(p + off);
    off += 8;
    // The count may not exceed the number of minimal records that fit between the schema and the
    // trailer: with 100 bytes left and a 4-byte prefix, at most 25. This also bounds the reserve
    // calls in Header.
    if (out.count > (body - off) / kRecordPrefix)
        return SchemaState::Bad;
    out.end = off;
    return SchemaState::Done;
}

// Walks exactly one value per field. The tag must be known and allowed for its field; a text needs
// a length and at least one byte; an integer needs 8 bytes; null, false and true carry nothing.
// Bytes left over after the last field fail the record.
bool RecordValid(const char* record, std::uint32_t len, const std::uint8_t* allowed, std::size_t fields)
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
            // Compares against end - q instead of advancing q first, so a huge length cannot move
            // the pointer past the buffer.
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

} // namespace detail

namespace {

// The reason Check gives for a file of a later version: callers refuse it as such, not as damage.
constexpr const char* kNewerReason = "新しい版の形式です。";

// Checks a table's bytes as they arrive: the checksum and the walk over the records advance
// together over each piece while it is still in the cache. A file that passes the checksum but is
// malformed was made so on purpose; it must not crash us either.
class Checker {
public:
    // With no image given, results go into local_ and are dropped with the Checker.
    explicit Checker(Image* image) : external_(image), image_(image ? image : &local_) {}
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // `p` holds the first `avail` bytes of what should be `size` bytes.
    void Feed(const char* p, std::size_t avail, std::size_t size)
    {
        // The first Feed pins the buffer and the expected size. body_ is everything before the
        // trailer, or 0 when the size cannot even hold the trailer.
        if (!base_) {
            base_ = p;
            size_ = size;
            body_ = size >= kTrailerSize ? size - kTrailerSize : 0;
        }
        // A different buffer or size, for example a reallocated read buffer, stops the incremental
        // work; Finish then resets and checks the whole bytes again in one call.
        if (p != base_ || size != size_) {
            restart_ = true;
            return;
        }
        // Capping at body_ keeps the trailer out of both the checksum and the walk.
        const std::size_t lim = std::min(avail, body_);
        // The version is read once, as soon as the fixed head has arrived; for an unknown version
        // nothing is summed or walked, and Finish names it.
        if (version_ == 0) {
            if (lim < kFixedHead)
                return;
            version_ = Get32(p + 8);
        }
        // The checksum advances even after the structure is found bad, so Finish can report a
        // checksum mismatch ahead of a structure error.
        if (version_ == kVersion1)
            hash_.Feed(p, lim);
        else if (version_ == kVersion)
            summed_ = AddBlockSums(p, summed_, lim, sum_);
        else
            return;
        if (bad_)
            return;
        // Until the whole schema is in, each Feed parses it again from its start.
        if (!started_ && !Header(p, lim))
            return;
        if (version_ == kVersion1)
            WalkRecords(p, lim);
        else
            WalkSlots(p, lim);
    }

    // Empty when `b` is a whole, undamaged table, else the reason.
    std::string Finish(std::string_view b)
    {
        // A final Feed with every byte available makes the walks end at lim == body_, so any
        // record or slot left incomplete becomes bad.
        if (restart_ || (base_ && (base_ != b.data() || size_ != b.size())))
            Reset();
        Feed(b.data(), b.size(), b.size());
        // The reasons are tried in a fixed order: empty, magic, minimum length, version, stored
        // length, checksum, structure.
        if (b.empty())
            return "ファイルが空です。";
        if (b.size() < 8 || std::memcmp(b.data(), kMagic, 8) != 0)
            return "テーブルファイルの形式ではありません。";
        // The minimum is the fixed head, the field count, the record count and the trailer.
        if (b.size() < kFixedHead + 4 + 8 + kTrailerSize)
            return "ファイルが途中で切れています。";
        const char* p = b.data();
        const std::uint32_t version = Get32(p + 8);
        if (version > kVersion)
            return kNewerReason;
        if (version != kVersion && version != kVersion1)
            return "対応していない版の形式です。";
        // The length stored at offset 16 is compared with the bytes present: a larger one means
        // truncation, a smaller one a mismatch.
        if (Get64(p + 16) != b.size())
            return Get64(p + 16) > b.size() ? "ファイルが途中で切れています。" : "ファイルの長さが一致しません。";
        // sum_ covers the whole blocks up to summed_; the tail is summed with its own block index.
        // With body 10000 and summed_ 8192, 1808 bytes are summed as block 2.
        const std::uint64_t sum =
            version == kVersion1
                ? hash_.Finish(p, body_)
                : sum_ + (body_ > summed_ ? BlockSum(p + summed_, body_ - summed_, summed_ / kBlock) : 0);
        if (Get64(p + body_) != sum)
            return "チェックサムが一致しません。";
        // The walk must have met the header's record count, stopped exactly at the trailer, and
        // merged its moved records without a duplicate key.
        if (bad_ || !started_ || walked_ != count_ || off_ != body_ || !MergeMoved())
            return "構造が正しくありません。";
        // The image gets its version, fields and dead bytes only once every check has passed.
        image_->version = version;
        image_->fields = std::move(fields_);
        image_->deadBytes = dead_;
        return {};
    }

private:
    void Reset()
    {
        // A partial walk may already have pushed views into the caller's image, so it is cleared
        // as well.
        if (external_)
            *external_ = Image{};
        local_ = Image{};
        base_ = nullptr;
        size_ = body_ = 0;
        restart_ = started_ = bad_ = false;
        version_ = 0;
        off_ = 0;
        fields_.clear();
        allowed_.clear();
        count_ = walked_ = 0;
        hash_ = Xxh64();
        sum_ = 0;
        summed_ = 0;
        dead_ = 0;
        lastKey_ = 0;
        moved_.clear();
    }

    // The schema, up to the record count. False while more bytes are needed (within `lim`) or
    // when it is malformed (bad_).
    bool Header(const char* p, std::size_t lim)
    {
        Schema schema;
        switch (ReadSchema(p, lim, body_, schema)) {
        case SchemaState::Short:
            return Short(lim);
        case SchemaState::Bad:
            return Bad();
        case SchemaState::Done:
            break;
        }
        count_ = schema.count;
        // The reserves are bounded by ReadSchema's check of the count against the body.
        image_->records.reserve(count_);
        if (version_ == kVersion)
            image_->slots.reserve(count_);
        fields_ = std::move(schema.fields);
        allowed_ = std::move(schema.allowed);
        off_ = schema.end;
        started_ = true;
        return true;
    }

    // Version 1: records one after the other, each after its length.
    void WalkRecords(const char* p, std::size_t lim)
    {
        // In locals, as in the hash: the record bytes could alias the members.
        const std::uint8_t* const allowed = allowed_.data();
        const std::size_t fields = allowed_.size();
        // The walk resumes at off_. A record that does not lie entirely within lim waits for the
        // next piece, unless lim is already the whole body, which makes it bad.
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
            if (!RecordValid(p + off + 4, len, allowed, fields)) {
                bad = true;
                break;
            }
            image_->records.emplace_back(p + off + 4, len);
            off += 4 + std::size_t(len);
        }
        off_ = off;
        walked_ = walked;
        bad_ = bad;
    }

    // The current version: slots up to the checksum. Records come in the order of their keys; one
    // whose key is not above the last taken was moved and waits to be merged in at the end.
    void WalkSlots(const char* p, std::size_t lim)
    {
        const std::uint8_t* const allowed = allowed_.data();
        const std::size_t fields = allowed_.size();
        std::size_t off = off_;
        std::uint64_t walked = walked_;
        bool bad = false;
        while (off < lim) {
            if (lim - off < kSlotHead) {
                bad = lim == body_;
                break;
            }
            const std::uint32_t room = Get32(p + off), len = Get32(p + off + 4), key = Get32(p + off + 8);
            // A room smaller than the slot head, or one reaching past the trailer, is bad at once;
            // a room of at least kSlotHead also guarantees that off advances.
            if (room < kSlotHead || room > body_ - off) {
                bad = true;
                break;
            }
            if (room > lim - off)
                break; // the rest comes with the next piece
            // Dead slots count toward deadBytes and are not records.
            if (len == kDeadSlot) {
                dead_ += room;
            } else {
                // A live slot's record must fit its room and must not raise the live count above
                // the header's count.
                if (len > room - kSlotHead || walked >= count_ ||
                    !RecordValid(p + off + kSlotHead, len, allowed, fields)) {
                    bad = true;
                    break;
                }
                ++walked;
                const std::string_view record(p + off + kSlotHead, len);
                const Slot slot{off, room, key};
                // A key above the last in-order key is appended; any other waits in moved_. With
                // keys 1, 2, 5, 3, the records with 1, 2 and 5 are taken in order and 3 is set
                // aside.
                if (image_->records.empty() || key > lastKey_) {
                    image_->records.push_back(record);
                    image_->slots.push_back(slot);
                    lastKey_ = key;
                } else {
                    moved_.emplace_back(record, slot);
                }
            }
            off += room;
        }
        off_ = off;
        walked_ = walked;
        bad_ = bad;
    }

    // The moved records into their places by key; false when two records share a key.
    bool MergeMoved()
    {
        if (moved_.empty())
            return true;
        // Sorts the moved records by key and merges them with the in-order ones: in-order 1, 2, 5
        // and moved 3 give 1, 2, 3, 5.
        std::sort(moved_.begin(), moved_.end(),
                  [](const auto& a, const auto& b) { return a.second.key < b.second.key; });
        std::vector<std::string_view> records;
        std::vector<Slot> slots;
        records.reserve(image_->records.size() + moved_.size());
        slots.reserve(records.capacity());
        std::size_t i = 0, k = 0;
        const std::size_t n = image_->records.size();
        while (i < n || k < moved_.size()) {
            // Equal keys meeting at the merge front, or two equal neighbours among the sorted
            // moved records, make the file bad.
            if (k < moved_.size() && i < n && moved_[k].second.key == image_->slots[i].key)
                return false;
            if (k > 0 && k < moved_.size() && moved_[k].second.key == moved_[k - 1].second.key)
                return false;
            if (k == moved_.size() || (i < n && image_->slots[i].key < moved_[k].second.key)) {
                records.push_back(image_->records[i]);
                slots.push_back(image_->slots[i]);
                ++i;
            } else {
                records.push_back(moved_[k].first);
                slots.push_back(moved_[k].second);
                ++k;
            }
        }
        image_->records = std::move(records);
        image_->slots = std::move(slots);
        moved_.clear();
        return true;
    }

    bool Short(std::size_t lim)
    {
        if (lim >= body_)
            bad_ = true; // the whole file is here and the header does not fit in it
        return false;
    }
    // Marks the file malformed whatever bytes are still to come.
    bool Bad()
    {
        bad_ = true;
        return false;
    }

    // The caller's image, or null; image_ is where results go, either it or local_.
    Image* external_;
    Image local_;
    Image* image_;
    const char* base_ = nullptr;
    std::size_t size_ = 0, body_ = 0;
    bool restart_ = false, started_ = false, bad_ = false;
    std::uint32_t version_ = 0;
    std::size_t off_ = 0;
    std::vector<FieldDef> fields_;
    std::vector<std::uint8_t> allowed_;
    // count_ comes from the header, and walked_ counts the live records validated so far.
    std::uint64_t count_ = 0, walked_ = 0;
    Xxh64 hash_;             // version 1
    std::uint64_t sum_ = 0;  // the current version: the block sums so far
    std::size_t summed_ = 0; // up to here
    std::uint64_t dead_ = 0;
    // The key of the last record taken in order; slots must raise it, or they count as moved.
    std::uint32_t lastKey_ = 0;
    std::vector<std::pair<std::string_view, Slot>> moved_;
};

} // namespace

namespace detail {

std::string Check(std::string_view b, Image* image)
{
    // A fresh Checker, given the whole bytes in a single Finish.
    Checker checker(image);
    return checker.Finish(b);
}

// A buffer for a file's bytes, not zero-filled; a large one on huge pages.
std::shared_ptr<char[]> NewBuffer(std::size_t n)
{
    // Buffers under four huge pages use plain new[]; larger ones come from the huge-page allocator
    // and are released with free.
    if (n < 4 * kHugePage)
        return std::shared_ptr<char[]>(new char[n]);
    return std::shared_ptr<char[]>(static_cast<char*>(AllocateHugePages(n)), [](char* q) { std::free(q); });
}

std::string Damaged(const std::string& source, const std::string& reason)
{
    return "テーブルファイルが壊れています。[" + source + "]\r\n" + reason;
}

bool Newer(const std::string& reason)
{
    // The reason is recognised by comparing its text with kNewerReason.
    return reason == kNewerReason;
}

void Refuse(const std::string& source, const std::string& reason)
{
    // A newer file gets the upgrade message naming the source; any other reason is reported as
    // damage.
    if (Newer(reason))
        throw Error(NewerVersionText(source));
    throw Error(Damaged(source, reason));
}

// Reads the whole open file in pieces, checking each piece as it comes. False with errno set
// when reading fails; else `reason` is empty for a whole, undamaged table.
bool ReadChecked(int fd, FileBytes& out, Image* image, std::string& reason)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0)
        return false;
    // A negative or zero size from fstat reads as 0 expected bytes.
    const std::size_t expected = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    constexpr std::size_t kPiece = std::size_t{256} * 1024;
    std::size_t capacity = expected + 1; // one spare byte: reaching the end needs no second buffer
    out.data = NewBuffer(capacity);
    out.size = 0;
    Checker checker(image);
    // Reads 256 KiB pieces at rising offsets, feeding the Checker the whole prefix each time. A
    // file that grew moves the buffer, and a size that differs from fstat's makes Finish start
    // again, so the final check still covers exactly the bytes read.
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
        // A read of zero bytes is end of file.
        if (r == 0)
            break;
        out.size += static_cast<std::size_t>(r);
        checker.Feed(out.data.get(), out.size, expected);
    }
    reason = checker.Finish(out.View());
    return true;
}

} // namespace detail

std::uint64_t Checksum(std::string_view bytes)
{
    // The version 1 checksum: one hash over every byte given.
    Xxh64 hash;
    return hash.Finish(bytes.data(), bytes.size());
}

std::uint64_t BlockChecksum(std::string_view body)
{
    std::uint64_t sum = 0;
    // Whole blocks first, then the tail with its block index: a 5000-byte body gives block 0 (4096
    // bytes) and a 904-byte block 1.
    const std::size_t whole = AddBlockSums(body.data(), 0, body.size(), sum);
    if (whole < body.size())
        sum += BlockSum(body.data() + whole, body.size() - whole, whole / kBlock);
    return sum;
}

std::string NewerVersionText(const std::string& path)
{
    return "このテーブルファイルは新しい版のプログラムで保存されているため、この版では読み書きできません。"
           "プログラムを新しい版に更新してください。[" +
           path + "]";
}

std::size_t HeaderSize(const std::vector<FieldDef>& fields)
{
    // Magic 8, version 4, flags 4, total length 8, field count 4 and record count 8 make 36 bytes,
    // plus 9 and the name per field: a single field "id" gives 47.
    std::size_t n = 8 + 4 + 4 + 8 + 4 + 8;
    for (const FieldDef& f : fields)
        n += 9 + f.name.size();
    return n;
}

// Writes HeaderSize(fields) bytes, always with the current version and zero flags; a negative
// field size is stored as 0. Returns the position just past the record count.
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
        out = std::copy(f.name.begin(), f.name.end(), out);
    }
    return Put64(out, recordCount);
}

void Seal(std::string& bytes)
{
    // The bytes must already end in trailer space. The version at offset 8 picks the checksum; a
    // body shorter than 12 bytes gets the block checksum.
    const std::size_t body = bytes.size() - kTrailerSize;
    const std::string_view content = std::string_view(bytes).substr(0, body);
    const bool v1 = body >= 12 && Get32(bytes.data() + 8) == kVersion1;
    Put64(bytes.data() + body, v1 ? Checksum(content) : BlockChecksum(content));
}

void WriteSlot(char* out, std::uint32_t room, std::string_view record, std::uint32_t key)
{
    // Head, record, then zero padding: room must be at least kSlotHead plus the record's size.
    char* p = Put32(Put32(Put32(out, room), static_cast<std::uint32_t>(record.size())), key);
    std::memcpy(p, record.data(), record.size());
    std::memset(p + record.size(), 0, room - kSlotHead - record.size());
}

void WriteDeadSlot(char* out, std::uint32_t room)
{
    // A dead slot has kDeadSlot as its length and 0 as its key, and the rest of its room is
    // zeroed.
    char* p = Put32(Put32(Put32(out, room), kDeadSlot), 0);
    std::memset(p, 0, room - kSlotHead);
}

Image Parse(std::string_view bytes, const std::string& source)
{
    Image image;
    // Refuse throws, so an image is returned only for bytes that passed every check.
    std::string reason = Check(bytes, &image);
    if (!reason.empty())
        Refuse(source, reason);
    return image;
}

bool IsValid(std::string_view bytes) noexcept
{
    // No image is filled; any exception, such as a failed allocation, counts as invalid.
    try {
        return Check(bytes, nullptr).empty();
    } catch (...) {
        return false;
    }
}

} // namespace rd::tablefile
