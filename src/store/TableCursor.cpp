// Moving through the view, and the filter, order and master link that shape it.
#include "store/TableImpl.h"

#include <algorithm>

namespace rd {

using memtable::Rec;
using memtable::SplitFields;

// ---- navigation ----

void TMemTable::First()
{
    // When EnterView declines, the cursor stays where it was.
    if (!d->EnterView())
        return;
    d->GoFirst();
}

void TMemTable::Next()
{
    if (d->EnterView())
        d->Step(true);
}

void TMemTable::Prior()
{
    if (d->EnterView())
        d->Step(false);
}

void TMemTable::Last()
{
    if (!d->EnterView())
        return;
    // Walks back from the last view slot to a live one. If there is none, the cursor is cleared
    // and both ends report true. Otherwise it lands on that record with eof set, so Eof() is true
    // right after Last while Bof() is false.
    long i = d->PrevLive(static_cast<long>(d->view.size()) - 1);
    if (i < 0) {
        d->cur = nullptr;
        d->bof = d->eof = true;
    } else {
        d->MoveTo(i);
        d->bof = false;
        d->eof = true;
    }
}

// A closed table, or one with no current record, counts as being at the end. SyncMaster first
// picks up a master's move.
bool TMemTable::Eof() const
{
    if (!d->active)
        return true;
    d->SyncMaster();
    return d->eof || d->cur == nullptr;
}

bool TMemTable::Bof() const
{
    if (!d->active)
        return true;
    d->SyncMaster();
    return d->bof || d->cur == nullptr;
}

// Counts live records after the view is rebuilt, not view slots.
int TMemTable::RecordCount() const
{
    if (!d->active)
        return 0;
    d->SyncMaster();
    d->EnsureView();
    return static_cast<int>(d->live);
}

int TMemTable::RecNo() const
{
    if (!d->active)
        return 0;
    d->SyncMaster();
    d->EnsureView();
    if (!d->cur)
        return 0;
    d->Compact();
    return static_cast<int>(d->pos) + 1;
}

// A number below 1 or beyond the compacted view leaves the cursor unchanged.
void TMemTable::SetRecNo(int recNo)
{
    if (!d->EnterView())
        return;
    d->Compact();
    if (recNo >= 1 && static_cast<std::size_t>(recNo) <= d->view.size()) {
        d->MoveTo(recNo - 1);
        d->bof = d->eof = false;
    }
}

// Returns 0 while inserting and when there is no current record.
Bookmark TMemTable::GetBookmark() const
{
    if (!d->active || d->state == TableState::Insert)
        return 0;
    d->SyncMaster();
    return d->cur ? d->cur->id : 0;
}

// The record must exist, must not be deleted, and must belong to the current view, which is
// checked by its viewGen matching gen after EnsureView. A record hidden by the filter therefore
// fails here, even though BookmarkValid still returns true for it.
bool TMemTable::GotoBookmark(Bookmark b)
{
    if (!d->active || b == 0)
        return false;
    d->CheckBrowse();
    d->SyncMaster();
    Rec* r = d->FindById(b);
    if (!r || r->deleted)
        return false;
    d->EnsureView();
    if (r->viewGen != d->gen)
        return false;
    d->cur = r;
    d->pos = r->viewPos;
    d->bof = d->eof = false;
    return true;
}

bool TMemTable::BookmarkValid(Bookmark b) const
{
    const Rec* r = d->active && b != 0 ? d->FindById(b) : nullptr;
    return r && !r->deleted;
}

// ---- filter ----

void TMemTable::SetFilter(const std::string& text)
{
    // Parsing happens before any state changes, so malformed text throws and keeps the old filter,
    // and blank text clears it. With no schema yet, the names stay unresolved and filterResolved
    // is false.
    std::unique_ptr<rec::FilterExpr> parsed;
    if (!TrimAsciiBlanks(text).empty()) {
        parsed = rec::FilterExpr::Parse(text);
        if (!d->schema.empty())
            parsed->Resolve(d->schema);
    }
    d->CheckBrowse();
    d->filterText = text;
    d->filterResolved = parsed && parsed->Resolved();
    d->filter = std::move(parsed);
    // The view is rebuilt and the cursor moved to the first record only while filtering is on; new
    // text with filtering off leaves the view alone.
    if (d->filtered) {
        d->viewValid = false;
        if (d->active) {
            d->SyncMaster();
            d->EnsureView();
            d->GoFirst();
        }
    }
}

const std::string& TMemTable::Filter() const
{
    return d->filterText;
}

void TMemTable::SetFiltered(bool on)
{
    if (d->filtered == on)
        return;
    d->CheckBrowse();
    d->filtered = on;
    d->viewValid = false;
    if (d->active) {
        d->SyncMaster();
        d->EnsureView();
        d->GoFirst();
    }
}

bool TMemTable::Filtered() const
{
    return d->filtered;
}

// ---- ordering ----

void TMemTable::SetIndexFieldNames(const std::string& fields)
{
    // Names are checked against the schema only once it exists. Setting field names clears the
    // named index, so whichever ordering was set last wins.
    if (!d->schema.empty())
        for (const std::string& f : SplitFields(fields))
            d->RequireField(f);
    d->CheckBrowse();
    d->indexFieldNames = fields;
    d->indexName.clear();
    d->orderResolved = false;
    d->viewValid = false;
}

const std::string& TMemTable::IndexFieldNames() const
{
    return d->indexFieldNames;
}

// An existing name, compared ignoring case, is replaced in place. The view is invalidated only
// when that index is the selected one.
void TMemTable::AddIndex(const std::string& name, const std::string& field, bool descending)
{
    if (name.empty())
        throw Error("インデックス名がありません。");
    if (!d->schema.empty())
        d->RequireField(field);
    auto it = std::find_if(d->named.begin(), d->named.end(),
                           [&](const Impl::Named& n) { return SameTextIgnoringCase(n.name, name); });
    if (it != d->named.end())
        *it = {name, field, descending};
    else
        d->named.push_back({name, field, descending});
    if (SameTextIgnoringCase(d->indexName, name)) {
        d->orderResolved = false;
        d->viewValid = false;
    }
}

// An unknown name throws before any state changes; an empty name selects file order.
void TMemTable::SetIndexName(const std::string& name)
{
    if (!name.empty() && std::none_of(d->named.begin(), d->named.end(),
                                      [&](const Impl::Named& n) { return SameTextIgnoringCase(n.name, name); }))
        throw Error("インデックスが見つかりません。[" + name + "]");
    d->CheckBrowse();
    d->indexName = name;
    d->indexFieldNames.clear();
    d->orderResolved = false;
    d->viewValid = false;
}

const std::string& TMemTable::IndexName() const
{
    return d->indexName;
}

// ---- master link ----

void TMemTable::SetMasterSource(TMemTable* master)
{
    // Keeps the master's details list in step: the table leaves the old master's list and joins
    // the new one. Setting the same master again returns early, so the table is never listed
    // twice.
    if (master == this)
        throw Error("テーブル自身をマスターにはできません。");
    if (d->master == master)
        return;
    if (d->master)
        std::erase(d->master->d->details, this);
    d->master = master;
    if (master)
        master->d->details.push_back(this);
    d->masterKnown = false;
    d->linkResolved = false;
    d->viewValid = false;
}

TMemTable* TMemTable::MasterSource() const
{
    return d->master;
}

// The names are not checked here; the link is resolved again later because linkResolved is reset.
void TMemTable::SetMasterFields(const std::string& field)
{
    d->masterFields = field;
    d->linkNames = SplitFields(field);
    d->masterKnown = false;
    d->linkResolved = false;
    d->viewValid = false;
}

const std::string& TMemTable::MasterFields() const
{
    return d->masterFields;
}

} // namespace rd
