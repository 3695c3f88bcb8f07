// The records of a table file that hold one key, read a piece of the file at a time: a show of one
// circular in a history of years keeps one piece and the records found in memory, not the tables.
#include "store/TableFile.h"

#include "store/FileOps.h"
#include "store/TableFormat.h"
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

constexpr std::size_t kPiece = 1024 * 1024;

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

// The records found, or nullopt when the file is not a whole, undamaged table of the current
// version as read here (the caller then reads it whole, which names the fault or mends it).
// `onSchema` gives the index of the field to match, or throws.
template <class OnSchema>
std::optional<std::pair<Schema, std::vector<Found>>> Stream(int fd, OnSchema&& onSchema, std::string_view value)
{
    struct stat st {};
    if (Ops().FStat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kFixedHead + kTrailerSize))
        return std::nullopt;
    const auto size = static_cast<std::size_t>(st.st_size);
    const std::size_t body = size - kTrailerSize;
    Window w(fd, size);
    if (!w.Reach(0, kPiece))
        return std::nullopt;
    const char* p = w.At(0);
    if (std::memcmp(p, kMagic, 8) != 0 || Get32(p + 8) != kVersion || Get64(p + 16) != size)
        return std::nullopt;
    Schema schema;
    for (SchemaState state; (state = ReadSchema(w.At(0), w.End(), body, schema)) != SchemaState::Done;) {
        if (state == SchemaState::Bad || w.End() >= body || !w.Reach(0, w.End() + kPiece))
            return std::nullopt;
        schema = Schema{};
    }
    const std::size_t field = onSchema(schema.fields);

    std::vector<Found> found;
    std::uint64_t sum = 0, live = 0;
    std::size_t summed = 0, off = schema.end;
    while (off < body) {
        if (!w.Reach(std::min(off, summed), off + kSlotHead))
            return std::nullopt;
        const std::uint32_t room = Get32(w.At(off)), len = Get32(w.At(off) + 4);
        if (room < kSlotHead || room > body - off)
            return std::nullopt;
        if (w.End() < off + room && !w.Reach(std::min(off, summed), std::max(off + room, w.End() + kPiece)))
            return std::nullopt;
        // Every whole block in the window is summed before the window moves past it.
        SumBlocks(w, std::min(w.End(), body), summed, sum);
        if (len != kDeadSlot) {
            const char* record = w.At(off) + kSlotHead;
            if (len > room - kSlotHead)
                return std::nullopt;
            ++live;
            std::string_view text;
            if (!TextAt(record, len, field, text))
                return std::nullopt;
            if (!text.empty() && SameTextIgnoringCase(text, value)) {
                if (!RecordValid(record, len, schema.allowed.data(), schema.allowed.size()))
                    return std::nullopt;
                found.push_back({Get32(w.At(off) + 8), std::string(record, len)});
            }
        }
        off += room;
    }
    if (off != body || live != schema.count || !w.Reach(std::min(off, summed), size))
        return std::nullopt;
    SumBlocks(w, body, summed, sum);
    if (summed < body)
        sum += BlockSum(w.At(summed), body - summed, summed / kBlock);
    if (Get64(w.At(body)) != sum)
        return std::nullopt;
    // Slots moved by a save stand out of their keys' order.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.key < b.key; });
    return std::pair{std::move(schema), std::move(found)};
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
    std::vector<std::string_view> records;
    if (!Exists(JournalPath(path))) {
        auto onSchema = [&](const std::vector<FieldDef>& fields) {
            return static_cast<std::size_t>(RequireFieldIndex(fields, field));
        };
        if (auto streamed = Stream(fd, onSchema, value)) {
            image.fields = std::move(streamed->first.fields);
            for (const Found& f : streamed->second)
                records.emplace_back(f.bytes);
            return Gather(records, image);
        }
    }
    Image whole;
    const FileBytes bytes = ReadLocked(fd, path, false, &whole);
    const auto index = static_cast<std::size_t>(RequireFieldIndex(whole.fields, field));
    for (const std::string_view r : whole.records) {
        std::string_view text;
        if (TextAt(r.data(), r.size(), index, text) && !text.empty() && SameTextIgnoringCase(text, value))
            records.push_back(r);
    }
    image.fields = std::move(whole.fields);
    return Gather(records, image);
}

} // namespace rd::tablefile
