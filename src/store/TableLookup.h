#pragma once
// Records of a table found by the values of some fields without a pass over all of them.
#include "store/TableFile.h"
#include "store/TableRecord.h"
#include "store/TableRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace rd::memtable {

using rec::Val;

constexpr std::uint64_t kFnvBasis = 1469598103934665603ULL;
constexpr std::uint64_t kFnvPrime = 1099511628211ULL;

// AsciiUpperChar on each of eight bytes at once; bytes from 0x80 up stay as they are.
inline std::uint64_t FoldWord(std::uint64_t w)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const std::uint64_t low7 = w & ~kHigh;
    const std::uint64_t atLeastA = low7 + (0x80 - 'a') * kOnes;   // high bit set when >= 'a'
    const std::uint64_t aboveZ = low7 + (0x80 - 'z' - 1) * kOnes; // high bit set when > 'z'
    const std::uint64_t lower = atLeastA & ~aboveZ & ~w & kHigh;
    return w ^ (lower >> 2); // 0x80 >> 2 is the case bit 0x20
}

inline std::uint64_t Mix(std::uint64_t h, const Val& v, bool ignoreCase)
{
    h = (h ^ v.tag) * kFnvPrime;
    if (v.tag == tablefile::kText) {
        // Eight bytes a step; the last step takes the remaining 1..7 bytes.
        std::string_view t = v.text;
        while (!t.empty()) {
            std::uint64_t w = 0;
            const std::size_t n = std::min<std::size_t>(8, t.size());
            std::memcpy(&w, t.data(), n);
            t.remove_prefix(n);
            if (ignoreCase)
                w = FoldWord(w);
            h = (h ^ w) * kFnvPrime;
            h ^= h >> 29;
        }
    } else if (v.tag == tablefile::kInteger) {
        h = (h ^ static_cast<std::uint64_t>(v.i)) * kFnvPrime;
    }
    return h;
}

// Records by the values of some fields, kept up to date by every change once built. A flat
// open-addressing table of distinct hashes (linear probing, backward-shift erase) holding each
// hash's first record, further records with the same hash chained in one node array: building it
// for a table of distinct keys costs one allocation, not one node per record, and many records
// with the same values make no longer probes.
struct Lookup {
    std::vector<int> fields;
    bool ignoreCase = false;

    std::uint64_t Hash(std::string_view bytes) const
    {
        std::uint64_t h = kFnvBasis;
        for (int f : fields)
            h = Mix(h, rec::At(bytes, f), ignoreCase);
        return h;
    }
    static std::uint64_t HashValues(const std::vector<Variant>& values, bool ignoreCase)
    {
        std::uint64_t h = kFnvBasis;
        for (const Variant& v : values)
            h = Mix(h, rec::Of(v), ignoreCase);
        return h;
    }

    void Build(const std::vector<Rec*>& all, std::size_t liveCount)
    {
        Resize(liveCount);
        // Records beyond the first of their hash take nodes: room for all at once, not grown step
        // by step (each step copying every node); pages never used are never touched.
        nodes_.reserve(liveCount);
        // Hashes first, then the inserts with their slots fetched a few ahead: each insert
        // otherwise waits for one cache miss in a table larger than the cache.
        std::vector<std::pair<std::uint64_t, Rec*>> items;
        items.reserve(liveCount);
        for (Rec* r : all)
            if (!r->deleted)
                items.emplace_back(Hash(r->Bytes()), r);
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (k + kAhead < items.size())
                __builtin_prefetch(&slots_[Home(Tag(items[k + kAhead].first))]);
            Insert(items[k].first, items[k].second);
        }
    }
    void Add(Rec* r) { Insert(Hash(r->Bytes()), r); }
    void Remove(Rec* r, std::string_view bytes) { Erase(Hash(bytes), r); }
    void Move(Rec* r, std::uint64_t from, std::uint64_t to)
    {
        Erase(from, r);
        Insert(to, r);
    }
    // Calls f(rec) for every record stored under hash h (equal values, and rare collisions).
    template <class F>
    void ForEach(std::uint64_t h, F&& f) const
    {
        const std::size_t i = Find(h);
        if (i == kNone)
            return;
        f(slots_[i].rec);
        for (std::uint32_t n = slots_[i].more; n != kEnd; n = nodes_[n].next)
            f(nodes_[n].rec);
    }

private:
    static constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    static constexpr std::size_t kNone = ~std::size_t(0);
    // One distinct hash: its first record here, any others in a chain of nodes.
    struct Slot {
        Rec* rec = nullptr;    // null: empty
        std::uint32_t tag = 0; // the hash folded to 32 bits
        std::uint32_t more = kEnd;
    };
    struct Node {
        Rec* rec = nullptr;
        std::uint32_t next = kEnd;
    };
    std::vector<Slot> slots_;
    std::vector<Node> nodes_;
    std::uint32_t freeNodes_ = kEnd;
    std::size_t mask_ = 0, used_ = 0;

    static std::uint32_t Tag(std::uint64_t h) { return static_cast<std::uint32_t>(h ^ (h >> 32)); }
    std::size_t Home(std::uint32_t x) const
    {
        x ^= x >> 16; // every bit of the tag reaches the ones the mask keeps
        x *= 0x7feb352du;
        x ^= x >> 15;
        x *= 0x846ca68bu;
        x ^= x >> 16;
        return x & mask_;
    }
    // The slot of the tag, or the empty slot where it would go.
    std::size_t Probe(std::uint32_t tag) const
    {
        std::size_t i = Home(tag);
        while (slots_[i].rec && slots_[i].tag != tag)
            i = (i + 1) & mask_;
        return i;
    }
    std::size_t Find(std::uint64_t h) const
    {
        if (slots_.empty())
            return kNone;
        const std::size_t i = Probe(Tag(h));
        return slots_[i].rec ? i : kNone;
    }
    // Room for n distinct hashes at a load of at most 7/8.
    void Resize(std::size_t n)
    {
        std::size_t cap = 16;
        while (cap * 7 < n * 8 + 8)
            cap *= 2;
        std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(cap));
        mask_ = cap - 1;
        for (const Slot& s : old)
            if (s.rec)
                slots_[Probe(s.tag)] = s;
    }
    std::uint32_t NewNode(Rec* r, std::uint32_t next)
    {
        std::uint32_t n;
        if (freeNodes_ != kEnd) {
            n = freeNodes_;
            freeNodes_ = nodes_[n].next;
        } else {
            n = static_cast<std::uint32_t>(nodes_.size());
            nodes_.emplace_back();
        }
        nodes_[n] = {r, next};
        return n;
    }
    void FreeNode(std::uint32_t n)
    {
        nodes_[n] = {nullptr, freeNodes_};
        freeNodes_ = n;
    }
    void Insert(std::uint64_t h, Rec* r)
    {
        if ((used_ + 1) * 8 > slots_.size() * 7)
            Resize(std::max<std::size_t>(used_ + 1, slots_.size()));
        const std::uint32_t tag = Tag(h);
        Slot& s = slots_[Probe(tag)];
        if (!s.rec) {
            s = {r, tag, kEnd};
            ++used_;
        } else {
            s.more = NewNode(r, s.more);
        }
    }
    void Erase(std::uint64_t h, Rec* r)
    {
        std::size_t i = Find(h);
        if (i == kNone)
            return;
        Slot& s = slots_[i];
        if (s.rec != r) {
            std::uint32_t* link = &s.more;
            while (*link != kEnd && nodes_[*link].rec != r)
                link = &nodes_[*link].next;
            if (*link != kEnd) {
                const std::uint32_t n = *link;
                *link = nodes_[n].next;
                FreeNode(n);
            }
            return;
        }
        if (s.more != kEnd) { // the next record of the chain takes the slot
            const std::uint32_t n = s.more;
            s.rec = nodes_[n].rec;
            s.more = nodes_[n].next;
            FreeNode(n);
            return;
        }
        // The hash has no record left: pull back every following slot whose home does not lie
        // between the hole and itself.
        for (std::size_t j = (i + 1) & mask_; slots_[j].rec; j = (j + 1) & mask_) {
            const std::size_t home = Home(slots_[j].tag);
            if (((j - home) & mask_) >= ((j - i) & mask_)) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i] = Slot{};
        --used_;
    }
};

} // namespace rd::memtable
