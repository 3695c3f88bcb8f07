// The view of a table: names resolved against the schema, the master link, and the visible
// records in their order.
#include "store/TableImpl.h"

#include <algorithm>
#include <cstring>

namespace rd {

namespace tf = tablefile;
using memtable::Lookup;
using memtable::Rec;
using memtable::SplitFields;
using rec::Val;

namespace {

// A value's place in the order of rec::Compare, as far as 24 bytes of it tell: the tag in the top
// byte, then a text's first bytes (big-endian, zero-padded) or an integer's value. Keys that differ
// order their values as rec::Compare does; equal keys say nothing. Inverted for a descending order.
struct SortKey {
    std::uint64_t w[3] = {0, 0, 0};
    std::uint32_t pos = 0;

    static std::uint64_t BigEndian(std::string_view t, std::size_t from)
    {
        unsigned char b[8] = {};
        if (from < t.size())
            std::memcpy(b, t.data() + from, std::min<std::size_t>(8, t.size() - from));
        std::uint64_t w = 0;
        for (unsigned char c : b)
            w = (w << 8) | c;
        return w;
    }
    static SortKey Of(const Val& v, std::uint32_t pos, bool descending)
    {
        SortKey key;
        key.pos = pos;
        key.w[0] = std::uint64_t(v.tag) << 56;
        if (v.tag == tf::kText) {
            // The tag's byte leaves seven bytes in the first word.
            key.w[0] |= BigEndian(v.text, 0) >> 8;
            key.w[1] = BigEndian(v.text, 7);
            key.w[2] = BigEndian(v.text, 15);
        } else if (v.tag == tf::kInteger) {
            key.w[1] = static_cast<std::uint64_t>(v.i) ^ (std::uint64_t(1) << 63);
        }
        if (descending)
            for (std::uint64_t& w : key.w)
                w = ~w;
        return key;
    }
};

} // namespace

void TMemTable::Impl::ResolveAll()
{
    if (filter && !filterResolved) {
        filter->Resolve(schema);
        filterResolved = true;
    }
    if (!orderResolved) {
        std::vector<std::pair<int, bool>> o;
        if (!indexName.empty()) {
            auto it = std::find_if(named.begin(), named.end(),
                                   [&](const Named& n) { return SameTextIgnoringCase(n.name, indexName); });
            if (it == named.end())
                throw Error("インデックスが見つかりません。[" + indexName + "]");
            o.emplace_back(RequireField(it->field), it->descending);
        } else {
            for (const std::string& f : SplitFields(indexFieldNames))
                o.emplace_back(RequireField(f), false);
        }
        order = std::move(o);
        orderResolved = true;
    }
    if (LinkOn() && !linkResolved) {
        std::vector<int> l;
        for (const std::string& f : linkNames)
            l.push_back(RequireField(f));
        linkFields = std::move(l);
        linkResolved = true;
    }
}

Variant TMemTable::Impl::CurrentValue(int i)
{
    if (Editing())
        return buf[static_cast<std::size_t>(i)];
    SyncMaster();
    return cur ? rec::ToVariant(rec::At(cur->Bytes(), i)) : Variant();
}

std::string_view TMemTable::Impl::CurrentText(int i)
{
    if (Editing())
        return buf[static_cast<std::size_t>(i)].TextView();
    SyncMaster();
    if (!cur)
        return {};
    const Val v = rec::At(cur->Bytes(), i);
    return v.tag == tablefile::kText ? v.text : std::string_view();
}

void TMemTable::Impl::SyncMaster()
{
    if (!LinkOn() || !active)
        return;
    ResolveAll();
    Impl& m = *master->d;
    bool has = m.active;
    if (has && !m.Editing()) {
        m.SyncMaster();
        has = m.cur != nullptr;
    }
    std::vector<Variant> vals;
    if (has) {
        for (std::size_t k = 0; k < linkNames.size(); ++k) {
            int mi = m.IndexOf(linkNames[k]);
            if (mi < 0)
                throw Error("マスターのフィールドが見つかりません。[" + linkNames[k] + "]");
            try {
                vals.push_back(rec::Coerce(m.CurrentValue(mi), schema[static_cast<std::size_t>(linkFields[k])]));
            } catch (const Error&) {
                has = false; // a value this table's field cannot hold matches nothing
            }
        }
    }
    if (!has)
        vals.clear();
    if (masterKnown && has == masterHas && vals == masterVals)
        return;
    masterKnown = true;
    masterHas = has;
    masterVals = std::move(vals);
    viewValid = false;
    if (!Editing()) {
        Rebuild();
        GoFirst();
    }
}

bool TMemTable::Impl::Before(const Rec* a, const Rec* b) const
{
    for (const auto& [f, desc] : order) {
        int c = rec::Compare(rec::At(a->Bytes(), f), rec::At(b->Bytes(), f));
        if (c != 0)
            return desc ? c > 0 : c < 0;
    }
    return a->id < b->id;
}

void TMemTable::Impl::Rebuild()
{
    ResolveAll();
    if (++gen == 0)
        gen = 1;
    view.clear();
    dead = 0;
    if (active) {
        if (LinkOn()) {
            if (masterHas) {
                ForEachCandidate(linkFields, masterVals, false, [&](Rec* r) {
                    if (InView(r))
                        view.push_back(r);
                });
                std::sort(view.begin(), view.end(), [](const Rec* a, const Rec* b) { return a->id < b->id; });
            }
        } else if (!FilterOn() && deletedCount == 0) {
            view = all;
        } else {
            view.reserve(all.size() - deletedCount);
            for (Rec* r : all)
                if (InView(r))
                    view.push_back(r);
        }
        if (!order.empty())
            SortView();
    }
    for (std::size_t i = 0; i < view.size(); ++i) {
        view[i]->viewPos = static_cast<std::uint32_t>(i);
        view[i]->viewGen = gen;
    }
    live = view.size();
    viewValid = true;
    if (cur && cur->viewGen == gen) {
        pos = cur->viewPos;
    } else if (!view.empty()) {
        cur = view[0];
        pos = 0;
        bof = true;
        eof = false;
    } else {
        cur = nullptr;
        pos = 0;
        bof = eof = true;
    }
}

void TMemTable::Impl::SortView()
{
    // Decode the keys once, then sort positions.
    const std::size_t k = order.size(), n = view.size();
    std::vector<Val> keys(n * k);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < k; ++j)
            keys[i * k + j] = rec::At(view[i]->Bytes(), order[j].first);
    auto before = [&](std::uint32_t a, std::uint32_t b) {
        for (std::size_t j = 0; j < k; ++j) {
            int c = rec::Compare(keys[a * k + j], keys[b * k + j]);
            if (c != 0)
                return order[j].second ? c > 0 : c < 0;
        }
        return view[a]->id < view[b]->id;
    };
    // The sort compares packed prefixes of the first key, held beside the positions, and
    // reads the values themselves only when those are equal: comparing the texts in place
    // costs a cache miss per record in a large table.
    std::vector<SortKey> sorted(n);
    const bool desc = order[0].second;
    for (std::size_t i = 0; i < n; ++i)
        sorted[i] = SortKey::Of(keys[i * k], static_cast<std::uint32_t>(i), desc);
    auto less = [&](const SortKey& a, const SortKey& b) {
        if (a.w[0] != b.w[0])
            return a.w[0] < b.w[0];
        if (a.w[1] != b.w[1])
            return a.w[1] < b.w[1];
        if (a.w[2] != b.w[2])
            return a.w[2] < b.w[2];
        return before(a.pos, b.pos);
    };
    // Tables grow in the order of their dates: records already in order, or in the reverse
    // order, need one pass instead of a sort.
    bool ascending = true, descending = true;
    for (std::size_t i = 1; i < n && (ascending || descending); ++i) {
        const bool b = less(sorted[i], sorted[i - 1]);
        ascending = ascending && !b;
        descending = descending && b;
    }
    if (descending)
        std::reverse(sorted.begin(), sorted.end());
    else if (!ascending)
        std::sort(sorted.begin(), sorted.end(), less);
    std::vector<Rec*> records(n);
    for (std::size_t i = 0; i < n; ++i)
        records[i] = view[sorted[i].pos];
    view = std::move(records);
}

void TMemTable::Impl::Compact()
{
    if (dead == 0)
        return;
    std::size_t w = 0;
    for (Rec* r : view)
        if (r) {
            r->viewPos = static_cast<std::uint32_t>(w);
            view[w++] = r;
        }
    view.resize(w);
    dead = 0;
    if (cur)
        pos = cur->viewPos;
}

// One record on in the view; at the end, the cursor stays and Eof (Bof) is set.
void TMemTable::Impl::Step(bool forward)
{
    if (!cur) {
        bof = eof = true;
        return;
    }
    long i = forward ? NextLive(pos + 1) : PrevLive(static_cast<long>(pos) - 1);
    if (i < 0) {
        (forward ? eof : bof) = true;
    } else {
        MoveTo(i);
        bof = eof = false;
    }
}

void TMemTable::Impl::GoFirst()
{
    long i = NextLive(0);
    if (i < 0) {
        cur = nullptr;
        bof = eof = true;
    } else {
        MoveTo(i);
        bof = true;
        eof = false;
    }
}

// Takes slot `p` out of the view and puts the cursor on a neighbour: the next record, or
// the previous one when it was the last.
void TMemTable::Impl::RemoveFromView(std::size_t p)
{
    Rec* r = view[p];
    view[p] = nullptr;
    r->viewGen = 0;
    --live;
    ++dead;
    long i = NextLive(p + 1);
    if (i < 0)
        i = PrevLive(static_cast<long>(p) - 1);
    if (i < 0) {
        cur = nullptr;
        bof = eof = true;
    } else {
        MoveTo(i);
        bof = eof = false;
    }
    if (dead > 64 && dead > live)
        Compact();
}

} // namespace rd
