// Loading a table from bytes or a file, and its binding to a file.
#include "store/TableImpl.h"

#include "store/FileOps.h"
#include "store/TableFormat.h"

#include <sys/stat.h>

namespace rd {

namespace tf = tablefile;
using memtable::Lookup;
using memtable::Rec;

void TMemTable::Impl::ClearData()
{
    state = active ? TableState::Browse : TableState::Inactive;
    buf.clear();
    pool.Clear();
    all.clear();
    deletedCount = 0;
    backing.reset();
    log.clear();
    base.clear();
    lookups.clear();
    scans.clear();
    view.clear();
    live = dead = 0;
    viewValid = false;
    cur = nullptr;
    pos = 0;
    bof = eof = true;
    changed = committedChange = savedSinceLoad = false;
    layout = Layout{};
    dirty.clear();
    freed.clear();
    masterKnown = false;
    ++contentGeneration;
}

void TMemTable::Impl::OpenEmpty()
{
    active = true;
    ClearData();
    state = TableState::Browse;
}

void TMemTable::Impl::LoadBytes(std::shared_ptr<const void> owner, std::string_view bytes, const std::string& source,
                                tf::Image* checked)
{
    // Refused before anything changes.
    tf::Image image = checked ? std::move(*checked) : tf::Parse(bytes, source);
    // Parsing or taking the checked image comes first, so a parse that throws leaves the old
    // content in place; only after it succeeds is the old content cleared.
    ClearData();
    schema = std::move(image.fields);
    backing = std::move(owner);
    pool.Reserve(image.records.size());
    all.reserve(image.records.size());
    // Slot data is used only when the version is current and there is one slot per record. For
    // example, 3 records with 2 slots load without positions or keys, and the layout stays
    // unknown.
    const bool slotted = image.version == tf::kVersion && image.slots.size() == image.records.size();
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        const std::string_view span = image.records[i];
        Rec* r = pool.New();
        // Ids continue from nextId, which ClearData leaves alone, so ids are not reused across
        // loads.
        r->id = nextId++;
        // Records point into the bytes, which stay alive as long as backing holds their owner.
        r->p = span.data();
        r->n = static_cast<std::uint32_t>(span.size());
        if (slotted) {
            r->at = image.slots[i].at;
            r->room = image.slots[i].room;
            r->key = image.slots[i].key;
        }
        all.push_back(r);
    }
    if (slotted) {
        // Records come in the order of their keys: the last has the highest.
        layout.known = true;
        layout.size = bytes.size();
        // The checksum is the 64-bit value at the start of the file's trailer.
        layout.checksum = tf::detail::Get64(bytes.data() + bytes.size() - tf::kTrailerSize);
        layout.dead = image.deadBytes;
        // The next key is one past the last slot's key, and 1 when there are no slots. For
        // example, a last key of 41 gives 42.
        layout.nextKey = image.slots.empty() ? 1 : std::uint64_t(image.slots.back().key) + 1;
    }
    active = true;
    state = TableState::Browse;
    filterResolved = false;
    orderResolved = false;
    linkResolved = false;
    // The view is built before GoFirst puts the cursor on its first record.
    SyncMaster();
    EnsureView();
    GoFirst();
}

// ---- file binding ----

void TMemTable::SetFileName(const std::string& path)
{
    d->fileName = path;
}

const std::string& TMemTable::FileName() const
{
    return d->fileName;
}

void TMemTable::Open()
{
    // Opening a table that is already active does nothing.
    if (d->active)
        return;
    struct stat st {};
    // An empty file name or a failed stat gives an empty table instead of a load.
    if (!d->fileName.empty() && Ops().Stat(d->fileName, &st) == 0)
        LoadFromFile(d->fileName);
    else
        d->OpenEmpty(); // a missing file is written when the table closes
}

void TMemTable::Close()
{
    if (!d->active)
        return;
    // A pending edit is ended first, so that its record is part of what gets saved.
    if (d->Editing())
        d->EndEdit();
    if (!d->fileName.empty()) {
        struct stat st {};
        bool missing = Ops().Stat(d->fileName, &st) != 0;
        // The table is written when it has changes or its file is gone; an unchanged table over an
        // existing file is not rewritten.
        if (d->changed || missing)
            SaveToFile(d->fileName); // on failure the table stays open with its data
    }
    // Active is cleared before ClearData, so ClearData sets the state to Inactive.
    d->active = false;
    d->ClearData();
    d->state = TableState::Inactive;
}

bool TMemTable::Active() const
{
    return d->active;
}

TableState TMemTable::State() const
{
    return d->state;
}

void TMemTable::LoadFromStream(std::string_view bytes, const std::string& source)
{
    // The bytes are copied into a shared string that becomes the backing, so the caller's buffer
    // need not outlive the table.
    auto owned = std::make_shared<const std::string>(bytes);
    d->LoadBytes(owned, *owned, source.empty() ? std::string("(stream)") : source, nullptr);
}

void TMemTable::LoadFromFileBytes(const tablefile::FileBytes& bytes, const std::string& source,
                                  tablefile::Image& checked)
{
    d->LoadBytes(bytes.data, bytes.View(), source, &checked);
}

void TMemTable::LoadFromFile(const std::string& path)
{
    tf::Image image;
    tf::FileBytes bytes = tf::ReadFile(path, &image); // checked, or taken from the journal
    LoadFromFileBytes(bytes, path, image);
}

void TMemTable::ScanTexts(const std::vector<int>& fields,
                          const std::function<void(const std::string_view* values)>& visit) const
{
    std::vector<std::string_view> values(fields.size());
    // Deleted records are skipped. One values array is reused for every record, and visit sees one
    // entry per field in the order given in fields.
    for (const Rec* r : d->all) {
        if (r->deleted)
            continue;
        rec::Texts(r->Bytes(), fields, values.data());
        visit(values.data());
    }
}

} // namespace rd
