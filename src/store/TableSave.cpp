// A table's file content, produced from its records for a stream, a file or a held file.
#include "store/TableImpl.h"

#include <algorithm>
#include <cstring>

namespace rd {

namespace tf = tablefile;
using memtable::Lookup;
using memtable::Rec;

std::size_t TMemTable::Impl::Size() const
{
    std::size_t total = tf::HeaderSize(schema) + tf::kTrailerSize;
    for (const Rec* r : all)
        if (!r->deleted)
            total += tf::kRecordPrefix + r->n;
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
    for (const Rec* r : all) {
        if (r->deleted)
            continue;
        const std::uint32_t n = r->n;
        out.append(reinterpret_cast<const char*>(&n), 4);
        out.append(r->p, n);
    }
    out.append(tf::kTrailerSize, '\0');
    tf::Seal(out);
    return out;
}

namespace {

// The table's file content produced straight from its records, piece by piece.
class RecordContent final : public tf::Content {
public:
    RecordContent(const std::vector<FieldDef>& schema, const std::vector<Rec*>& all, std::size_t live, std::size_t size)
        : all_(all), size_(size), head_(tf::HeaderSize(schema), '\0')
    {
        tf::WriteHeader(head_.data(), schema, size, live);
    }
    std::size_t Size() const override { return size_; }
    void Rewind() override
    {
        pos_ = 0;
        rec_ = 0;
        within_ = 0;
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
            const std::uint32_t len = r->n;
            const std::size_t whole = tf::kRecordPrefix + len;
            if (within_ == 0 && n >= whole) {
                std::memcpy(out, &len, 4);
                std::memcpy(out + 4, r->p, len);
                out += whole;
                n -= whole;
                ++rec_;
                continue;
            }
            // A record split between two pieces.
            while (n > 0 && within_ < whole) {
                std::size_t k;
                if (within_ < 4) {
                    k = std::min(n, 4 - within_);
                    std::memcpy(out, reinterpret_cast<const char*>(&len) + within_, k);
                } else {
                    k = std::min(n, whole - within_);
                    std::memcpy(out, r->p + (within_ - 4), k);
                }
                out += k;
                n -= k;
                within_ += k;
            }
            if (within_ == whole) {
                within_ = 0;
                ++rec_;
            }
        }
    }

private:
    const std::vector<Rec*>& all_;
    std::size_t size_;
    std::string head_;
    std::size_t pos_ = 0, rec_ = 0, within_ = 0;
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

void TMemTable::SaveToFile(const std::string& path) const
{
    RecordContent content(d->schema, d->all, d->all.size() - d->deletedCount, d->Size());
    tf::WriteFile(path, content);
    if (path == d->fileName) {
        d->changed = false;
        d->savedSinceLoad = true;
    }
}

void TMemTable::SaveToLockedFile(int fd, const std::string& path) const
{
    RecordContent content(d->schema, d->all, d->all.size() - d->deletedCount, d->Size());
    tf::WriteLocked(fd, path, content);
    if (path == d->fileName) {
        d->changed = false;
        d->savedSinceLoad = true;
    }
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
