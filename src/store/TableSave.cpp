// A table's file content, produced from its records for a stream, a file or a held file: the whole
// table with its slots in order, or only the slots that changed since the file was loaded or saved.
#include "store/TableImpl.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace rd {

namespace tf = tablefile;
using memtable::Lookup;
using memtable::Rec;

std::size_t TMemTable::Impl::Size() const
{
    std::size_t total = tf::HeaderSize(schema) + tf::kTrailerSize;
    for (const Rec* r : all)
        if (!r->deleted)
            total += tf::SlotRoom(r->n);
    return total;
}

std::string TMemTable::Impl::Save() const
{
    // Appended in order into reserved space: no zero-filled full-size image first.
    const std::size_t total = Size();
    std::string out;
    out.reserve(total);
    out.resize(tf::HeaderSize(schema));
    tf::WriteHeader(out.data(), schema, total, all.size() - deletedCount);
    std::uint32_t key = 0;
    for (const Rec* r : all) {
        if (r->deleted)
            continue;
        const std::uint32_t room = tf::SlotRoom(r->n);
        const std::size_t at = out.size();
        out.resize(at + room);
        tf::WriteSlot(out.data() + at, room, r->Bytes(), ++key);
    }
    out.append(tf::kTrailerSize, '\0');
    tf::Seal(out);
    return out;
}

bool TMemTable::Impl::PlanPatches(Plan& plan) const
{
    const std::size_t header = tf::HeaderSize(schema);
    if (!layout.known || layout.size < header + tf::kTrailerSize)
        return false;
    // Beyond this many pieces a whole write costs little more and needs no block of each in memory.
    const std::size_t maxPieces = std::max<std::size_t>(256, layout.size / tf::kBlock / 4);
    auto& pieces = plan.patches.pieces;
    std::uint64_t end = layout.size - tf::kTrailerSize;
    plan.dead = layout.dead;
    plan.nextKey = layout.nextKey;
    auto kill = [&](std::uint64_t at, std::uint32_t room) {
        std::string bytes(room, '\0');
        tf::WriteDeadSlot(bytes.data(), room);
        pieces.push_back({at, std::move(bytes)});
        plan.dead += room;
    };
    for (const tf::Slot& s : freed) {
        if (pieces.size() > maxPieces)
            return false;
        kill(s.at, s.room);
    }
    for (const auto& [kind, r] : log)
        if (kind == Change::Delete && r->deleted && r->at != 0) {
            if (pieces.size() > maxPieces)
                return false;
            kill(r->at, r->room);
            plan.unplaced.push_back(r);
        }
    for (Rec* r : dirty) {
        if (r->deleted)
            continue;
        if (pieces.size() > maxPieces)
            return false;
        tf::Slot slot{r->at, r->room, r->key};
        if (r->at == 0 || tf::kSlotHead + r->n > r->room) {
            // A new record takes the next key; one that outgrew its slot keeps its own, so that
            // it keeps its place among the others.
            if (r->at != 0)
                kill(r->at, r->room);
            else
                slot.key = static_cast<std::uint32_t>(plan.nextKey++);
            slot.at = end;
            slot.room = tf::SlotRoom(r->n);
            end += slot.room;
        }
        std::string bytes(slot.room, '\0');
        tf::WriteSlot(bytes.data(), slot.room, r->Bytes(), slot.key);
        pieces.push_back({slot.at, std::move(bytes)});
        plan.placed.emplace_back(r, slot);
    }
    const std::uint64_t size = end + tf::kTrailerSize;
    if (pieces.size() > maxPieces || plan.dead * 4 > size || plan.nextKey > std::numeric_limits<std::uint32_t>::max())
        return false; // time to write the table afresh, slots in order
    std::string head(header, '\0');
    tf::WriteHeader(head.data(), schema, size, all.size() - deletedCount);
    pieces.push_back({0, std::move(head)});
    std::sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    for (std::size_t i = 1; i < pieces.size(); ++i)
        if (pieces[i].at < pieces[i - 1].at + pieces[i - 1].bytes.size())
            return false; // never expected; a whole write is right in any case
    plan.patches.oldSize = layout.size;
    plan.patches.oldChecksum = layout.checksum;
    plan.patches.size = size;
    return true;
}

void TMemTable::Impl::SavedPatches(const Plan& plan, const tf::Written& written)
{
    for (const auto& [r, slot] : plan.placed) {
        r->at = slot.at;
        r->room = slot.room;
        r->key = slot.key;
    }
    for (Rec* r : plan.unplaced)
        r->at = 0;
    layout.known = true;
    layout.size = plan.patches.size;
    layout.checksum = written.checksum;
    layout.dead = plan.dead;
    layout.nextKey = plan.nextKey;
}

void TMemTable::Impl::SavedWhole(const tf::Written& written)
{
    std::uint64_t at = tf::HeaderSize(schema);
    std::uint32_t key = 0;
    for (Rec* r : all) {
        if (r->deleted) {
            r->at = 0;
            continue;
        }
        r->at = at;
        r->room = tf::SlotRoom(r->n);
        r->key = ++key;
        at += r->room;
    }
    layout.known = true;
    layout.size = at + tf::kTrailerSize;
    layout.checksum = written.checksum;
    layout.dead = 0;
    layout.nextKey = std::uint64_t(key) + 1;
}

void TMemTable::Impl::Saved(const std::string& path, const Plan* plan, const tf::Written& written)
{
    if (written.patched)
        SavedPatches(*plan, written);
    else
        SavedWhole(written);
    for (Rec* r : dirty)
        r->dirty = false;
    dirty.clear();
    freed.clear();
    if (path == fileName) {
        changed = false;
        savedSinceLoad = true;
    }
}

namespace {

// The table's file content produced straight from its records, piece by piece, slots in order;
// with the patches that make it from the file last loaded or saved, when they are known.
class RecordContent final : public tf::Content {
public:
    RecordContent(const std::vector<FieldDef>& schema, const std::vector<Rec*>& all, std::size_t live,
                  const TMemTable::Impl& table, const tf::Patches* patches)
        : schema_(schema), all_(all), live_(live), table_(table), patches_(patches)
    {
    }
    std::size_t Size() const override
    {
        if (size_ == 0)
            size_ = table_.Size(); // only when the whole content is wanted
        return size_;
    }
    void Rewind() override
    {
        if (head_.empty()) {
            head_.assign(tf::HeaderSize(schema_), '\0');
            tf::WriteHeader(head_.data(), schema_, Size(), live_);
        }
        pos_ = 0;
        rec_ = 0;
        within_ = 0;
        key_ = 0;
    }
    void Next(char* out, std::size_t n) override
    {
        if (pos_ < head_.size()) {
            const std::size_t k = std::min(n, head_.size() - pos_);
            std::memcpy(out, head_.data() + pos_, k);
            pos_ += k;
            out += k;
            n -= k;
        }
        while (n > 0) {
            const Rec* r = all_[rec_];
            if (r->deleted) {
                ++rec_;
                continue;
            }
            const std::uint32_t room = tf::SlotRoom(r->n);
            if (within_ == 0 && n >= room) {
                tf::WriteSlot(out, room, r->Bytes(), ++key_);
                out += room;
                n -= room;
                ++rec_;
                continue;
            }
            // A slot split between two pieces.
            if (within_ == 0) {
                slot_.resize(room);
                tf::WriteSlot(slot_.data(), room, r->Bytes(), ++key_);
            }
            const std::size_t k = std::min<std::size_t>(n, room - within_);
            std::memcpy(out, slot_.data() + within_, k);
            out += k;
            n -= k;
            within_ += k;
            if (within_ == room) {
                within_ = 0;
                ++rec_;
            }
        }
    }
    const tf::Patches* Patched() const override { return patches_; }

private:
    const std::vector<FieldDef>& schema_;
    const std::vector<Rec*>& all_;
    std::size_t live_;
    const TMemTable::Impl& table_;
    const tf::Patches* patches_;
    mutable std::size_t size_ = 0;
    std::string head_, slot_;
    std::size_t pos_ = 0, rec_ = 0, within_ = 0;
    std::uint32_t key_ = 0;
};

} // namespace

std::string TMemTable::SaveToStream() const
{
    return d->Save();
}

std::size_t TMemTable::StreamSize() const
{
    return d->Size();
}

namespace {

template <class Write>
void SaveWith(TMemTable::Impl& d, const std::string& path, Write&& write)
{
    TMemTable::Impl::Plan plan;
    const bool patched = d.PlanPatches(plan);
    RecordContent content(d.schema, d.all, d.all.size() - d.deletedCount, d, patched ? &plan.patches : nullptr);
    tf::Written written;
    try {
        written = write(content);
    } catch (...) {
        d.layout.known = false; // the file holds the old or the new content: the next save writes it whole
        throw;
    }
    d.Saved(path, &plan, written);
}

} // namespace

void TMemTable::SaveToFile(const std::string& path) const
{
    SaveWith(*d, path, [&](tf::Content& content) { return tf::WriteFile(path, content); });
}

void TMemTable::SaveToLockedFile(int fd, const std::string& path) const
{
    SaveWith(*d, path, [&](tf::Content& content) { return tf::WriteLocked(fd, path, content); });
}

bool TMemTable::Modified() const
{
    return d->changed || d->Editing();
}

std::uint64_t TMemTable::ContentGeneration() const
{
    return d->contentGeneration;
}

} // namespace rd
