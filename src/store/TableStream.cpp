// The records of a table file that hold one key, read a piece of the file at a time: a show of one
// circular in a history of years keeps one piece and the records found in memory, not the tables.
#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/TableFormat.h"
#include "store/LayoutCheck.h"
#include "util/Error.h"
#include "util/Text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace rd::tablefile {

using namespace detail;

namespace {

constexpr std::size_t kPiece = std::size_t{1024} * 1024;

// The value of field `index` of a record not checked yet, as a text (empty for any other value);
// false when the record is malformed before it ends.
bool TextAt(const char* p, std::size_t len, std::size_t index, std::string_view& text)
{
    std::size_t off = 0;
    for (std::size_t i = 0;; ++i) {
        if (off >= len)
            return false;
        const auto tag = static_cast<std::uint8_t>(p[off++]);
        std::size_t size = 0;
        if (tag == kText) {
            if (len - off < 4)
                return false;
            size = 4 + std::size_t(Get32(p + off));
        } else if (tag == kInteger) {
            size = 8;
        } else if (tag > kTrue) {
            return false;
        }
        if (len - off < size)
            return false;
        if (i == index) {
            text = tag == kText ? std::string_view(p + off + 4, size - 4) : std::string_view();
            return true;
        }
        off += size;
    }
}

struct Found {
    std::uint32_t key = 0;
    std::string bytes;
};

// A window over the file: bytes [at, at + have) in `buf`.
class Window {
public:
    Window(int fd, std::size_t size) : fd_(fd), size_(size), buf_(std::min(size, kPiece)) {}

    std::size_t End() const { return at_ + have_; }
    const char* At(std::size_t off) const { return buf_.data() + (off - at_); }

    // Drops what lies before `keepFrom` and reads until the window reaches `upTo` (or the file's
    // end); false when reading fails or the file ends first.
    bool Reach(std::size_t keepFrom, std::size_t upTo)
    {
        upTo = std::min(upTo, size_);
        if (End() >= upTo)
            return true;
        if (keepFrom > at_) {
            const std::size_t drop = std::min(keepFrom - at_, have_);
            std::memmove(buf_.data(), buf_.data() + drop, have_ - drop);
            have_ -= drop;
            at_ += drop;
        }
        if (buf_.size() < upTo - at_)
            buf_.resize(upTo - at_); // a record larger than a piece
        while (End() < upTo) {
            // As much as fits: fewer, larger reads.
            const std::size_t want = std::min(buf_.size() - have_, size_ - End());
            const ssize_t r = Ops().PRead(fd_, buf_.data() + have_, want, static_cast<off_t>(End()));
            if (r <= 0)
                return false;
            have_ += static_cast<std::size_t>(r);
        }
        return true;
    }

private:
    int fd_;
    std::size_t size_;
    std::vector<char> buf_;
    std::size_t at_ = 0, have_ = 0;
};

// The sums of the whole blocks of the window from `summed` up to `upTo`.
void SumBlocks(const Window& w, std::size_t upTo, std::size_t& summed, std::uint64_t& sum)
{
    for (; summed + kBlock <= upTo; summed += kBlock)
        sum += BlockSum(w.At(summed), kBlock, summed / kBlock);
}

enum class Streamed {
    No,      // not a whole current-version file as far as its head tells: nothing was visited
    Damaged, // found so after some records were visited
    Done,
};

// Visits every live record of the open file as the pieces come: onRecord(record, length, key)
// returns false for a malformed record. `onSchema` sees the schema before any record.
template <class OnSchema, class OnRecord>
Streamed Stream(int fd, OnSchema&& onSchema, OnRecord&& onRecord)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kFixedHead + kTrailerSize))
        return Streamed::No;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t body = size - kTrailerSize;
    Window w(fd, size);
    if (!w.Reach(0, kPiece))
        return Streamed::No;
    const char* p = w.At(0);
    if (std::memcmp(p, kMagic, 8) != 0 || Get32(p + 8) != kVersion || Get64(p + 16) != size)
        return Streamed::No;
    Schema schema;
    for (SchemaState state; (state = ReadSchema(w.At(0), w.End(), body, schema)) != SchemaState::Done;) {
        if (state == SchemaState::Bad || w.End() >= body || !w.Reach(0, w.End() + kPiece))
            return Streamed::No;
        schema = Schema{};
    }
    onSchema(schema);

    std::uint64_t sum = 0, live = 0;
    std::size_t summed = 0, off = schema.end;
    while (off < body) {
        if (!w.Reach(std::min(off, summed), off + kSlotHead))
            return Streamed::Damaged;
        const std::uint32_t room = Get32(w.At(off)), len = Get32(w.At(off) + 4);
        if (room < kSlotHead || room > body - off)
            return Streamed::Damaged;
        if (w.End() < off + room && !w.Reach(std::min(off, summed), std::max(off + room, w.End() + kPiece)))
            return Streamed::Damaged;
        // Every whole block in the window is summed before the window moves past it.
        SumBlocks(w, std::min(w.End(), body), summed, sum);
        if (len != kDeadSlot) {
            if (len > room - kSlotHead || ++live > schema.count ||
                !onRecord(w.At(off) + kSlotHead, len, Get32(w.At(off) + 8)))
                return Streamed::Damaged;
        }
        off += room;
    }
    if (off != body || live != schema.count || !w.Reach(std::min(off, summed), size))
        return Streamed::Damaged;
    SumBlocks(w, body, summed, sum);
    if (summed < body)
        sum += BlockSum(w.At(summed), body - summed, summed / kBlock);
    return Get64(w.At(body)) == sum ? Streamed::Done : Streamed::Damaged;
}

// The bytes of `records` in one buffer, with the image's views into it.
FileBytes Gather(const std::vector<std::string_view>& records, Image& image)
{
    std::size_t total = 0;
    for (const auto r : records)
        total += r.size();
    FileBytes out;
    out.data = NewBuffer(std::max<std::size_t>(total, 1));
    out.size = total;
    image.records.clear();
    image.slots.clear();
    image.records.reserve(records.size());
    char* q = out.data.get();
    for (const auto r : records) {
        std::memcpy(q, r.data(), r.size());
        image.records.emplace_back(q, r.size());
        q += r.size();
    }
    image.version = 0; // a part: the layout of no file
    image.deadBytes = 0;
    return out;
}

} // namespace

FileBytes ReadWhere(const std::string& path, const std::string& field, std::string_view value, Image& image)
{
    const int fd = OpenLocked(path, O_RDWR, F_RDLCK);
    FdCloser closer{fd};
    if (!Exists(JournalPath(path))) {
        std::size_t index = 0;
        const std::uint8_t* allowed = nullptr;
        std::size_t fieldCount = 0;
        std::vector<Found> found;
        auto onSchema = [&](Schema& schema) {
            index = static_cast<std::size_t>(RequireFieldIndex(schema.fields, field));
            image.fields = schema.fields;
            allowed = schema.allowed.data();
            fieldCount = schema.allowed.size();
        };
        auto onRecord = [&](const char* record, std::uint32_t len, std::uint32_t key) {
            std::string_view text;
            if (!TextAt(record, len, index, text))
                return false;
            if (text.empty() || !SameTextIgnoringCase(text, value))
                return true;
            if (!RecordValid(record, len, allowed, fieldCount))
                return false;
            found.push_back({key, std::string(record, len)});
            return true;
        };
        if (Stream(fd, onSchema, onRecord) == Streamed::Done) {
            // Slots moved by a save stand out of their keys' order.
            std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
            std::vector<std::string_view> records;
            records.reserve(found.size());
            for (const Found& f : found)
                records.emplace_back(f.bytes);
            return Gather(records, image);
        }
    }
    // Anything else as a whole load takes it: mended from its journal, or refused.
    Image whole;
    const FileBytes bytes = ReadLocked(fd, path, false, &whole);
    const auto index = static_cast<std::size_t>(RequireFieldIndex(whole.fields, field));
    std::vector<std::string_view> records;
    for (const std::string_view r : whole.records) {
        std::string_view text;
        if (TextAt(r.data(), r.size(), index, text) && !text.empty() && SameTextIgnoringCase(text, value))
            records.push_back(r);
    }
    image.fields = std::move(whole.fields);
    return Gather(records, image);
}

void ScanInFileOrder(const std::string& path, const std::vector<std::string>& fields,
                     const std::function<void(const std::string_view* values)>& visit)
{
    const int fd = OpenLocked(path, O_RDWR, F_RDLCK);
    FdCloser closer{fd};
    std::vector<std::size_t> indexes;
    std::vector<std::string_view> values(fields.size());
    auto resolve = [&](const std::vector<FieldDef>& defs) {
        schema::CheckLayout(path, defs);
        indexes.clear();
        for (const std::string& name : fields)
            indexes.push_back(static_cast<std::size_t>(RequireFieldIndex(defs, name)));
    };
    Streamed streamed = Streamed::No;
    if (!Exists(JournalPath(path))) {
        auto onRecord = [&](const char* record, std::uint32_t len, std::uint32_t) {
            for (std::size_t k = 0; k < indexes.size(); ++k)
                if (!TextAt(record, len, indexes[k], values[k]))
                    return false;
            visit(values.data());
            return true;
        };
        streamed = Stream(
            fd, [&](Schema& schema) { resolve(schema.fields); }, onRecord);
        if (streamed == Streamed::Done)
            return;
    }
    Image whole;
    const FileBytes bytes = ReadLocked(fd, path, false, &whole); // names the damage, or mends the file
    if (streamed == Streamed::Damaged)
        throw Error(Damaged(path, "構造が正しくありません。")); // records were visited: never twice
    resolve(whole.fields);
    for (const std::string_view r : whole.records) {
        for (std::size_t k = 0; k < indexes.size(); ++k)
            TextAt(r.data(), r.size(), indexes[k], values[k]);
        visit(values.data());
    }
}

} // namespace rd::tablefile
