// Changes to records: appends, edits and deletes kept as pending edits, committed or discarded.
#include "store/TableImpl.h"

#include <algorithm>

namespace rd {

namespace tf = tablefile;
using memtable::Lookup;
using memtable::Rec;

// Does nothing unless an append or an edit is pending, so a Post while browsing is harmless.
void TMemTable::Impl::Post()
{
    if (state == TableState::Insert)
        PostInsert();
    else if (state == TableState::Edit)
        PostEdit();
}

void TMemTable::Impl::PostInsert()
{
    // The record takes the next id, and its inserted flag lets Discard drop it and Commit keep it;
    // it goes into every lookup before the cursor moves onto it.
    Rec* r = pool.New();
    r->id = nextId++;
    r->Set(rec::Encode(buf));
    r->inserted = true;
    all.push_back(r);
    MarkDirty(r);
    log.emplace_back(Change::Insert, r);
    for (auto& l : lookups)
        l->Add(r);
    changed = true;
    EndEdit();
    cur = r;
    bof = eof = false;
    // With no sort order, a new record that passes the filter joins the end of the view without a
    // rebuild: in a view of 5 records it takes viewPos 5 and pos follows it. Any other case marks
    // the view for rebuilding.
    if (viewValid) {
        if (order.empty() && InView(r)) {
            r->viewPos = static_cast<std::uint32_t>(view.size());
            r->viewGen = gen;
            view.push_back(r);
            ++live;
            pos = r->viewPos;
        } else {
            viewValid = false;
        }
    }
}

void TMemTable::Impl::PostEdit()
{
    Rec* r = cur;
    // The buffer is encoded before EndEdit ends the edit state; an edit that leaves the bytes
    // unchanged returns without a log entry, a dirty mark or a saved original.
    std::string bytes = rec::Encode(buf);
    EndEdit();
    if (bytes == r->Bytes())
        return;
    // `old` views the record's current bytes, so every use of it (order compare, lookup hashes,
    // the saved original) must come before r->Set replaces them.
    const std::string_view old = r->Bytes();
    bool orderChanged = false;
    // Any change to a sort field may move the record within the view, which then needs rebuilding.
    for (const auto& [f, desc] : order)
        if (rec::Compare(rec::At(old, f), rec::At(bytes, f)) != 0)
            orderChanged = true;
    // A lookup is touched only when this record's hash in it changes.
    for (auto& l : lookups) {
        const std::uint64_t h0 = l->Hash(old), h1 = l->Hash(bytes);
        if (h0 != h1)
            l->Move(r, h0, h1);
    }
    // Only the first edit of a committed record saves its bytes in base, so later edits in the
    // same transaction keep the original for Discard; records appended in this transaction need
    // none, since Discard drops them.
    if (!r->inserted && !r->modified) {
        base.emplace(r, std::string(old));
        r->modified = true;
    }
    const bool wasInView = viewValid && r->viewGen == gen;
    r->Set(bytes);
    MarkDirty(r);
    log.emplace_back(Change::Modify, r);
    changed = true;
    // Three cases: a record that now fails the filter leaves the view; one whose order changed or
    // that has just entered the view forces a rebuild; otherwise it keeps its place.
    if (viewValid) {
        if (!InView(r)) {
            if (wasInView)
                RemoveFromView(r->viewPos); // the cursor moves on, as after a delete
        } else if (orderChanged || !wasInView) {
            viewValid = false;
        }
    }
}

// Only flags the record: it stays in `all` until Purge, which runs on Commit or Discard, so
// Discard can undelete it through its log entry. Lookups drop it under its current bytes.
void TMemTable::Impl::MarkDeleted(Rec* r)
{
    r->deleted = true;
    ++deletedCount;
    log.emplace_back(Change::Delete, r);
    for (auto& l : lookups)
        l->Remove(r, r->Bytes());
    changed = true;
}

// Frees records marked deleted (committed deletes, or discarded appends).
void TMemTable::Impl::Purge()
{
    if (deletedCount == 0)
        return;
    // The cursor must not keep pointing at a record that is about to return to the pool.
    if (cur && cur->deleted)
        cur = nullptr;
    // Compacts `all` in place and keeps the survivors' order: [a, b(deleted), c] becomes [a, c]
    // with w = 2.
    std::size_t w = 0;
    bool dirtyFreed = false;
    for (Rec* r : all) {
        if (r->deleted) {
            // A freed record that belongs to the current view leaves stale view entries, so the
            // view is rebuilt later.
            if (viewValid && r->viewGen == gen)
                viewValid = false;
            // Only a record that has a slot in the file (at != 0) under a known layout leaves a
            // slot to reuse.
            if (r->at != 0 && layout.known)
                freed.push_back({r->at, r->room, r->key}); // dies in the file at the next save
            dirtyFreed = dirtyFreed || r->dirty;
            pool.Free(r);
        } else {
            all[w++] = r;
        }
    }
    all.resize(w);
    deletedCount = 0;
    if (dirtyFreed) // freed records keep their flags until the pool hands them out again
        std::erase_if(dirty, [](const Rec* r) { return r->deleted; });
}

void TMemTable::Impl::Commit()
{
    CheckBrowse();
    if (log.empty())
        return;
    // Clearing the flags of the surviving logged records makes their changes permanent, so a later
    // Discard cannot undo them; deleted records are freed by Purge.
    for (const auto& [kind, r] : log)
        if (!r->deleted)
            r->inserted = r->modified = false;
    Purge();
    base.clear();
    log.clear();
    // Discard reads this to keep the table marked changed after rolling back later edits.
    committedChange = true;
}

void TMemTable::Impl::Discard()
{
    if (Editing())
        EndEdit();
    if (log.empty())
        return;
    // Undoes the log newest first. A logged append becomes a deletion; a deleted record that was
    // not appended in this transaction is restored; one appended and then deleted stays deleted.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
        Rec* r = it->second;
        if (it->first == Change::Insert) {
            if (!r->deleted) {
                r->deleted = true;
                ++deletedCount;
            }
        } else if (it->first == Change::Delete) {
            if (r->deleted && !r->inserted) {
                r->deleted = false;
                --deletedCount;
                if (r->at == 0) // a save since took it out of the file
                    MarkDirty(r);
            }
        }
    }
    // Every edited record gets back the bytes it had before its first edit in the transaction.
    for (auto& [r, bytes] : base) {
        r->Set(bytes);
        r->modified = false;
        MarkDirty(r); // a save since may have written the edit
    }
    base.clear();
    log.clear();
    Purge();
    // Lookups and the view are dropped before Rebuild, because the records have changed under
    // them.
    lookups.clear();
    viewValid = false;
    // Changed now counts only what outlasts the rollback: earlier commits, or saves since the
    // load.
    changed = committedChange || savedSinceLoad;
    Rebuild();
    // The cursor is empty when its record was an append that has just been purged.
    if (!cur)
        GoFirst();
}

// ---- editing ----

void TMemTable::Append()
{
    d->RequireActive();
    d->CheckBrowse();
    // One default Variant per schema field; Post encodes these as the new record.
    d->buf.assign(d->schema.size(), Variant());
    d->state = TableState::Insert;
}

void TMemTable::Edit()
{
    d->RequireActive();
    // An edit or append already pending is kept as it is.
    if (d->Editing())
        return;
    d->SyncMaster();
    if (!d->cur) {
        Append(); // nothing to edit: a new record, as an empty table does
        return;
    }
    d->buf.clear();
    d->buf.reserve(d->schema.size());
    // The buffer holds the current record's values, decoded field by field, so that Post can
    // compare them with its bytes.
    for (std::size_t i = 0; i < d->schema.size(); ++i)
        d->buf.push_back(rec::ToVariant(rec::At(d->cur->Bytes(), static_cast<int>(i))));
    d->state = TableState::Edit;
}

void TMemTable::Post()
{
    d->RequireActive();
    d->Post();
}

void TMemTable::Cancel()
{
    if (d->Editing())
        d->EndEdit();
}

void TMemTable::Delete()
{
    d->RequireActive();
    // Deleting during an append simply drops the unposted record.
    if (d->state == TableState::Insert) {
        Cancel();
        return;
    }
    // A pending edit is dropped before deleting; the record is then checked against the current
    // view generation, because RemoveFromView uses its viewPos.
    Cancel();
    d->SyncMaster();
    d->EnsureView();
    if (!d->cur)
        throw Error("削除するレコードがありません。");
    if (d->cur->viewGen != d->gen)
        d->Rebuild();
    // The rebuild may leave no current record, so the check is repeated.
    if (!d->cur)
        throw Error("削除するレコードがありません。");
    Rec* r = d->cur;
    d->MarkDeleted(r);
    d->RemoveFromView(r->viewPos);
}

void TMemTable::EmptyTable()
{
    d->RequireActive();
    Cancel();
    // Each live record is only marked deleted, so Discard can still bring the table back until a
    // Commit.
    for (Rec* r : d->all)
        if (!r->deleted)
            d->MarkDeleted(r);
    d->lookups.clear();
    d->viewValid = false;
    d->cur = nullptr;
    // Both bof and eof are set, as for an empty table.
    d->bof = d->eof = true;
}

} // namespace rd
