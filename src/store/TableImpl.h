#pragma once
// The inside of TMemTable, shared by the files that implement it: records, pending edits, the
// view with its filter, order and master link, and the lookups.
#include "store/Filter.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "store/TableLookup.h"
#include "store/TableRecord.h"
#include "store/TableRecords.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rd {

namespace memtable {

// Field names joined by ";", blanks around each trimmed, empty ones dropped.
std::vector<std::string> SplitFields(std::string_view list);

constexpr std::size_t kMaxLookups = 8;
// Building a lookup hashes every record into a table as large as the records, and in a command's
// fresh process its new pages cost several scans; one search is a cheaper pass over the records.
// A search on the same fields builds the lookup after this many scans.
constexpr int kScansBeforeLookup = 4;

} // namespace memtable

struct TMemTable::Impl {
    using Rec = memtable::Rec;
    using RecPool = memtable::RecPool;
    using Change = memtable::Change;
    using Lookup = memtable::Lookup;

    TMemTable* self = nullptr;
    std::vector<FieldDef> schema;
    std::string fileName;
    bool active = false;
    TableState state = TableState::Inactive;

    std::shared_ptr<const void> backing; // owns the loaded file's bytes
    RecPool pool;
    std::vector<Rec*> all; // every record in file order (ascending id), deleted ones until commit
    std::size_t deletedCount = 0;
    Bookmark nextId = 1;

    std::vector<std::pair<Change, Rec*>> log;
    std::unordered_map<Rec*, std::string> base; // committed bytes of modified records
    bool changed = false;                       // since the load or the last write to its file
    bool committedChange = false;               // a commit since the load carried changes
    bool savedSinceLoad = false;                // written to its own file since the load
    std::uint64_t contentGeneration = 0;        // counts the times the whole content was replaced

    // Where the records lie in the file last loaded or saved (`at` of each record), so that a save
    // of a few changes writes only their slots.
    struct Layout {
        bool known = false;
        std::uint64_t size = 0, checksum = 0; // of that file: a save checks it is still the same
        std::uint64_t dead = 0;               // rooms of its dead slots
        std::uint64_t nextKey = 1;
    };
    Layout layout;
    std::vector<Rec*> dirty;            // records whose slots are to be written
    std::vector<tablefile::Slot> freed; // slots of records freed since

    std::vector<Variant> buf; // the record being edited or appended

    Rec* cur = nullptr;
    std::size_t pos = 0;
    bool bof = true, eof = true;

    std::vector<Rec*> view; // the visible records in order; null slots for removed ones
    std::size_t live = 0, dead = 0;
    bool viewValid = false;
    std::uint32_t gen = 0;

    std::string filterText;
    bool filtered = false;
    std::unique_ptr<rec::FilterExpr> filter;
    bool filterResolved = false;

    std::string indexFieldNames, indexName;
    struct Named {
        std::string name, field;
        bool descending = false;
    };
    std::vector<Named> named;
    std::vector<std::pair<int, bool>> order; // field, descending
    bool orderResolved = false;

    TMemTable* master = nullptr;
    std::string masterFields;
    std::vector<std::string> linkNames;
    std::vector<int> linkFields;
    bool linkResolved = false;
    bool masterKnown = false, masterHas = false;
    std::vector<Variant> masterVals;
    std::vector<TMemTable*> details;

    std::vector<std::unique_ptr<Lookup>> lookups;
    struct Scans {
        std::vector<int> fields;
        bool ignoreCase = false;
        int count = 0;
    };
    std::vector<Scans> scans; // searches done without a lookup since the content was replaced

    ~Impl()
    {
        if (master)
            std::erase(master->d->details, self);
        for (TMemTable* t : details) {
            t->d->master = nullptr;
            t->d->viewValid = false;
        }
    }

    // -- small helpers --

    void RequireActive() const
    {
        if (!active)
            throw Error("テーブルが開いていません。");
    }

    int IndexOf(std::string_view name) const { return FieldIndexOf(schema, name); }
    int RequireField(std::string_view name) const { return RequireFieldIndex(schema, name); }

    bool Editing() const { return state == TableState::Edit || state == TableState::Insert; }
    void EndEdit()
    {
        state = TableState::Browse;
        buf.clear();
    }
    void CheckBrowse()
    {
        if (Editing())
            Post();
    }
    bool LinkOn() const { return master != nullptr && !linkNames.empty(); }
    bool FilterOn() const { return filtered && filter != nullptr; }
    // Before a move: an edit in progress is posted and the view follows the master and changes.
    bool EnterView()
    {
        if (!active)
            return false;
        CheckBrowse();
        SyncMaster();
        EnsureView();
        return true;
    }

    Rec* FindById(Bookmark id) const
    {
        auto it = std::lower_bound(all.begin(), all.end(), id, [](const Rec* r, Bookmark b) { return r->id < b; });
        return it != all.end() && (*it)->id == id ? *it : nullptr;
    }

    // -- resolution of names against the schema --

    void ResolveAll();

    // -- master link --

    Variant CurrentValue(int i);
    std::string_view CurrentText(int i);

    void SyncMaster();

    bool MasterMatch(const Rec* r) const
    {
        if (!masterHas)
            return false;
        for (std::size_t k = 0; k < linkFields.size(); ++k)
            if (!rec::Equal(rec::At(r->Bytes(), linkFields[k]), rec::Of(masterVals[k]), false))
                return false;
        return true;
    }

    bool InView(const Rec* r) const
    {
        if (r->deleted)
            return false;
        if (LinkOn() && !MasterMatch(r))
            return false;
        return !FilterOn() || filter->Matches(r->Bytes());
    }

    // -- lookups --

    // The lookup on `fields`, or null when this search had better scan the records.
    Lookup* LookupOrScan(const std::vector<int>& fields, bool ignoreCase);

    // Calls f(rec) for every record whose `fields` may equal `values` (a superset: the caller
    // compares), through the lookup or a scan.
    template <class F>
    void ForEachCandidate(const std::vector<int>& fields, const std::vector<Variant>& values, bool ignoreCase, F&& f)
    {
        if (Lookup* l = LookupOrScan(fields, ignoreCase)) {
            l->ForEach(Lookup::HashValues(values, ignoreCase), f);
            return;
        }
        for (Rec* r : all)
            if (!r->deleted)
                f(r);
    }

    Lookup& BuildLookup(const std::vector<int>& fields, bool ignoreCase);

    // -- the view --

    bool Before(const Rec* a, const Rec* b) const;

    void Rebuild();

    void SortView();

    void EnsureView()
    {
        if (!viewValid)
            Rebuild();
    }

    void Compact();

    long NextLive(std::size_t from) const
    {
        for (std::size_t i = from; i < view.size(); ++i)
            if (view[i])
                return static_cast<long>(i);
        return -1;
    }

    long PrevLive(long from) const
    {
        for (long i = std::min<long>(from, static_cast<long>(view.size()) - 1); i >= 0; --i)
            if (view[static_cast<std::size_t>(i)])
                return i;
        return -1;
    }

    void MoveTo(long i)
    {
        cur = view[static_cast<std::size_t>(i)];
        pos = static_cast<std::size_t>(i);
    }

    // One record on in the view; at the end, the cursor stays and Eof (Bof) is set.
    void Step(bool forward);

    void GoFirst();

    // Takes slot `p` out of the view and puts the cursor on a neighbour: the next record, or
    // the previous one when it was the last.
    void RemoveFromView(std::size_t p);

    // -- changes --

    void Post();

    void PostInsert();

    void PostEdit();

    void MarkDeleted(Rec* r);

    // Frees records marked deleted (committed deletes, or discarded appends).
    void Purge();

    void Commit();

    void Discard();

    // Without a known layout the next save writes the whole table anyway.
    void MarkDirty(Rec* r)
    {
        if (layout.known && !r->dirty) {
            r->dirty = true;
            dirty.push_back(r);
        }
    }

    // -- saving: only the changed slots, or the whole table --

    struct Plan {
        tablefile::Patches patches;
        std::vector<std::pair<Rec*, tablefile::Slot>> placed; // records written, with their slots
        std::vector<Rec*> unplaced;                           // deleted records whose slots died
        std::uint64_t dead = 0, nextKey = 1;
    };
    // False when the whole table had better be written: no known layout, or too much dead room.
    bool PlanPatches(Plan& plan) const;
    void SavedPatches(const Plan& plan, const tablefile::Written& written);
    void SavedWhole(const tablefile::Written& written);
    void Saved(const std::string& path, const Plan* plan, const tablefile::Written& written);

    // -- whole table --

    void ClearData();

    void LoadBytes(std::shared_ptr<const void> owner, std::string_view bytes, const std::string& source,
                   tablefile::Image* checked);

    void OpenEmpty();

    std::size_t Size() const;

    std::string Save() const;
};

} // namespace rd
