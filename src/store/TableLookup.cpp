// Finding records by field values: Locate, through a lookup once the same search repeats.
#include "store/TableImpl.h"

#include <algorithm>

namespace rd {

namespace memtable {

// Splits on ';', trims ASCII blanks and drops empty parts. For example, " a; ;b;" gives {"a",
// "b"}.
std::vector<std::string> SplitFields(std::string_view list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = list.find(';', start);
        // For the last part, semi is npos, which as a length takes the rest of the list.
        std::string_view part =
            TrimAsciiBlanks(list.substr(start, semi == std::string_view::npos ? semi : semi - start));
        if (!part.empty())
            out.emplace_back(part);
        if (semi == std::string_view::npos)
            break;
        start = semi + 1;
    }
    return out;
}

} // namespace memtable

using memtable::kMaxLookups;
using memtable::kScansBeforeLookup;
using memtable::Lookup;
using memtable::Rec;
using memtable::SplitFields;

// The lookup on `fields`, or null when this search had better scan the records.
Lookup* TMemTable::Impl::LookupOrScan(const std::vector<int>& fields, bool ignoreCase)
{
    // A lookup already built for these fields and case setting is reused without counting.
    for (auto& l : lookups)
        if (l->fields == fields && l->ignoreCase == ignoreCase)
            return l.get();
    auto it = std::find_if(scans.begin(), scans.end(),
                           [&](const Scans& s) { return s.fields == fields && s.ignoreCase == ignoreCase; });
    if (it == scans.end())
        it = scans.insert(scans.end(), Scans{fields, ignoreCase, 0});
    // The first kScansBeforeLookup searches on the same fields return null, so they scan; each one
    // bumps the counter. The next search builds the lookup, and later searches find it in the loop
    // above.
    if (it->count < kScansBeforeLookup) {
        ++it->count;
        return nullptr;
    }
    return &BuildLookup(fields, ignoreCase);
}

Lookup& TMemTable::Impl::BuildLookup(const std::vector<int>& fields, bool ignoreCase)
{
    // At the limit, the lookup built earliest, at the front, is dropped first.
    if (lookups.size() >= kMaxLookups)
        lookups.erase(lookups.begin());
    auto l = std::make_unique<Lookup>();
    l->fields = fields;
    l->ignoreCase = ignoreCase;
    // The count of live records sizes the table before the records are inserted.
    l->Build(all, all.size() - deletedCount);
    lookups.push_back(std::move(l));
    return *lookups.back();
}

// ---- lookup ----

bool TMemTable::Locate(std::string_view fields, const std::vector<Variant>& values, bool caseInsensitive)
{
    if (!d->active)
        return false;
    d->CheckBrowse();
    std::vector<int> idx;
    for (const std::string& f : SplitFields(fields))
        idx.push_back(d->RequireField(f));
    // For example, fields "A;B" with one value throws, as does an empty field list.
    if (idx.empty() || idx.size() != values.size())
        throw Error("検索するフィールドと値の数が一致しません。[" + std::string(fields) + "]");
    std::vector<Variant> wanted;
    wanted.reserve(values.size());
    try {
        for (std::size_t k = 0; k < idx.size(); ++k)
            wanted.push_back(rec::Coerce(values[k], d->schema[static_cast<std::size_t>(idx[k])]));
    } catch (const Error&) {
        return false; // a value the field cannot hold matches nothing
    }
    d->SyncMaster();
    d->ResolveAll();

    Rec* best = nullptr;
    // Candidates can include hash collisions, so every field is compared again. Among matches in
    // the view, the one that comes Before the others wins.
    d->ForEachCandidate(idx, wanted, caseInsensitive, [&](Rec* r) {
        for (std::size_t k = 0; k < idx.size(); ++k)
            if (!rec::Equal(rec::At(r->Bytes(), idx[k]), rec::Of(wanted[k]), caseInsensitive))
                return;
        if (d->InView(r) && (!best || d->Before(r, best)))
            best = r;
    });
    if (!best)
        return false;
    d->cur = best;
    if (d->viewValid) {
        // The stored view position is used only when it was recorded for the current generation;
        // otherwise the view is marked invalid rather than trusting a stale position.
        if (best->viewGen == d->gen)
            d->pos = best->viewPos;
        else
            d->viewValid = false;
    }
    d->bof = d->eof = false;
    return true;
}

} // namespace rd
