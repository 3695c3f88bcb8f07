#include "store/Table.h"

#include "store/FileOps.h"
#include "store/Filter.h"
#include "store/HugePages.h"
#include "store/TableFile.h"
#include "store/TableRecord.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>

namespace rd {

namespace tf = tablefile;
using rec::Val;

int FieldIndexOf(const std::vector<FieldDef>& fields, std::string_view name)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameTextIgnoringCase(fields[i].name, name))
            return static_cast<int>(i);
    return -1;
}

int RequireFieldIndex(const std::vector<FieldDef>& fields, std::string_view name)
{
    const int i = FieldIndexOf(fields, name);
    if (i < 0)
        throw Error("フィールドが見つかりません。[" + std::string(name) + "]");
    return i;
}

const char* FieldTypeName(FieldType t)
{
    switch (t) {
    case FieldType::Text:
        return "text";
    case FieldType::Memo:
        return "memo";
    case FieldType::Integer:
        return "integer";
    case FieldType::Boolean:
        return "boolean";
    }
    return "unknown";
}

// ---- Variant ----

Variant::Variant(std::string s)
{
    if (!s.empty())
        v_ = std::move(s);
}

std::string Variant::AsString() const
{
    if (const auto* s = std::get_if<std::string>(&v_))
        return *s;
    if (const auto* i = std::get_if<long long>(&v_))
        return std::to_string(*i);
    if (const auto* b = std::get_if<bool>(&v_))
        return *b ? "True" : "False";
    return {};
}

namespace {
bool ParseInteger(std::string_view s, long long& out)
{
    s = TrimAsciiBlanks(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}
} // namespace

long long Variant::AsInteger() const
{
    if (const auto* i = std::get_if<long long>(&v_))
        return *i;
    if (const auto* b = std::get_if<bool>(&v_))
        return *b ? 1 : 0;
    long long v = 0;
    if (const auto* s = std::get_if<std::string>(&v_))
        if (ParseInteger(*s, v))
            return v;
    return 0;
}

bool Variant::AsBoolean() const
{
    if (const auto* b = std::get_if<bool>(&v_))
        return *b;
    if (const auto* i = std::get_if<long long>(&v_))
        return *i != 0;
    if (const auto* s = std::get_if<std::string>(&v_)) {
        std::string_view t = TrimAsciiBlanks(*s);
        return SameTextIgnoringCase(t, "True") || t == "1";
    }
    return false;
}

// ---- record bytes ----

namespace rec {

Variant Coerce(const Variant& v, const FieldDef& f)
{
    if (v.IsNull())
        return v;
    switch (f.type) {
    case FieldType::Text:
    case FieldType::Memo:
        return v.IsText() ? v : Variant(v.AsString());
    case FieldType::Integer: {
        if (v.IsInteger())
            return v;
        if (v.IsBoolean())
            return Variant(v.AsBoolean() ? 1LL : 0LL);
        long long i = 0;
        if (ParseInteger(v.TextView(), i))
            return Variant(i);
        throw Error("フィールド「" + f.name + "」に整数でない値「" + v.AsString() + "」は設定できません。");
    }
    case FieldType::Boolean: {
        if (v.IsBoolean())
            return v;
        if (v.IsInteger())
            return Variant(v.AsInteger() != 0);
        std::string_view t = TrimAsciiBlanks(v.TextView());
        long long i = 0;
        if (SameTextIgnoringCase(t, "True"))
            return Variant(true);
        if (SameTextIgnoringCase(t, "False"))
            return Variant(false);
        if (ParseInteger(t, i))
            return Variant(i != 0);
        throw Error("フィールド「" + f.name + "」に真偽値でない値「" + v.AsString() + "」は設定できません。");
    }
    }
    return v;
}

std::size_t EncodedSize(const Variant& v)
{
    if (v.IsText())
        return 5 + v.TextView().size();
    if (v.IsInteger())
        return 9;
    return 1;
}

std::string Encode(const std::vector<Variant>& values)
{
    std::size_t n = 0;
    for (const Variant& v : values)
        n += EncodedSize(v);
    std::string out(n, '\0');
    char* p = out.data();
    for (const Variant& v : values) {
        if (v.IsText()) {
            std::string_view t = v.TextView();
            auto len = static_cast<std::uint32_t>(t.size());
            *p++ = static_cast<char>(tf::kText);
            std::memcpy(p, &len, 4);
            std::memcpy(p + 4, t.data(), t.size());
            p += 4 + t.size();
        } else if (v.IsInteger()) {
            std::int64_t i = v.AsInteger();
            *p++ = static_cast<char>(tf::kInteger);
            std::memcpy(p, &i, 8);
            p += 8;
        } else if (v.IsBoolean()) {
            *p++ = static_cast<char>(v.AsBoolean() ? tf::kTrue : tf::kFalse);
        } else {
            *p++ = static_cast<char>(tf::kNull);
        }
    }
    return out;
}

} // namespace rec

// ---- the table ----

namespace {

struct Rec {
    Bookmark id = 0;
    const char* p = nullptr; // its bytes: inside the loaded file's buffer, or in `own`
    std::uint32_t n = 0;
    std::uint32_t viewPos = 0;
    std::uint32_t viewGen = 0; // equals the table's view generation while it is in the view
    bool deleted = false;
    bool inserted = false; // since the last load or commit
    bool modified = false; // its committed bytes are kept aside
    std::unique_ptr<char[]> own;

    std::string_view Bytes() const { return {p, n}; }
    void Set(std::string_view bytes)
    {
        auto copy = std::make_unique_for_overwrite<char[]>(bytes.size() ? bytes.size() : 1);
        std::memcpy(copy.get(), bytes.data(), bytes.size());
        own = std::move(copy);
        p = own.get();
        n = static_cast<std::uint32_t>(bytes.size());
    }
};

// A chunk of records. A large one sits on huge pages where the system allows it: loading a
// table of 300,000 records then costs a few page faults instead of thousands.
class RecChunk {
public:
    explicit RecChunk(std::size_t n) : n_(n)
    {
        const std::size_t bytes = n * sizeof(Rec);
        void* p = bytes >= kHugePage ? AllocateHugePages(bytes) : std::malloc(bytes);
        if (!p)
            throw std::bad_alloc();
        recs_ = static_cast<Rec*>(p);
        std::uninitialized_value_construct_n(recs_, n);
    }
    ~RecChunk()
    {
        std::destroy_n(recs_, n_);
        std::free(recs_);
    }
    RecChunk(const RecChunk&) = delete;
    RecChunk& operator=(const RecChunk&) = delete;
    Rec& operator[](std::size_t i) { return recs_[i]; }

private:
    Rec* recs_ = nullptr;
    std::size_t n_;
};

// Records live in chunks so that loading many costs few allocations and pointers stay put.
class RecPool {
public:
    Rec* New()
    {
        if (!free_.empty()) {
            Rec* r = free_.back();
            free_.pop_back();
            *r = Rec{};
            return r;
        }
        if (used_ == cap_)
            AddChunk(std::clamp<std::size_t>(cap_ * 2, 16, 4096));
        return &(*chunks_.back())[used_++];
    }
    void Reserve(std::size_t n)
    {
        if (cap_ - used_ < n)
            AddChunk(n);
    }
    void Free(Rec* r)
    {
        r->own.reset();
        free_.push_back(r);
    }
    void Clear()
    {
        chunks_.clear();
        free_.clear();
        used_ = cap_ = 0;
    }

private:
    void AddChunk(std::size_t n)
    {
        chunks_.push_back(std::make_unique<RecChunk>(n));
        used_ = 0;
        cap_ = n;
    }
    std::vector<std::unique_ptr<RecChunk>> chunks_;
    std::vector<Rec*> free_;
    std::size_t used_ = 0, cap_ = 0;
};

enum class Change : std::uint8_t { Insert, Modify, Delete };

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
    if (v.tag == tf::kText) {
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
    } else if (v.tag == tf::kInteger) {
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

std::vector<std::string> SplitFields(std::string_view list)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = list.find(';', start);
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

constexpr std::size_t kMaxLookups = 8;
// Building a lookup hashes every record into a table as large as the records, and in a command's
// fresh process its new pages cost several scans; one search is a cheaper pass over the records.
// A search on the same fields builds the lookup after this many scans.
constexpr int kScansBeforeLookup = 4;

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

struct TMemTable::Impl {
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

    void ResolveAll()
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

    // -- master link --

    Variant CurrentValue(int i)
    {
        if (Editing())
            return buf[static_cast<std::size_t>(i)];
        SyncMaster();
        return cur ? rec::ToVariant(rec::At(cur->Bytes(), i)) : Variant();
    }

    void SyncMaster()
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
    Lookup* LookupOrScan(const std::vector<int>& fields, bool ignoreCase)
    {
        for (auto& l : lookups)
            if (l->fields == fields && l->ignoreCase == ignoreCase)
                return l.get();
        auto it = std::find_if(scans.begin(), scans.end(),
                               [&](const Scans& s) { return s.fields == fields && s.ignoreCase == ignoreCase; });
        if (it == scans.end())
            it = scans.insert(scans.end(), Scans{fields, ignoreCase, 0});
        if (it->count < kScansBeforeLookup) {
            ++it->count;
            return nullptr;
        }
        return &BuildLookup(fields, ignoreCase);
    }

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

    Lookup& BuildLookup(const std::vector<int>& fields, bool ignoreCase)
    {
        if (lookups.size() >= kMaxLookups)
            lookups.erase(lookups.begin());
        auto l = std::make_unique<Lookup>();
        l->fields = fields;
        l->ignoreCase = ignoreCase;
        l->Build(all, all.size() - deletedCount);
        lookups.push_back(std::move(l));
        return *lookups.back();
    }

    // -- the view --

    bool Before(const Rec* a, const Rec* b) const
    {
        for (const auto& [f, desc] : order) {
            int c = rec::Compare(rec::At(a->Bytes(), f), rec::At(b->Bytes(), f));
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        return a->id < b->id;
    }

    void Rebuild()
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

    void SortView()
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

    void EnsureView()
    {
        if (!viewValid)
            Rebuild();
    }

    void Compact()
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
    void Step(bool forward)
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

    void GoFirst()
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
    void RemoveFromView(std::size_t p)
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

    // -- changes --

    void Post()
    {
        if (state == TableState::Insert)
            PostInsert();
        else if (state == TableState::Edit)
            PostEdit();
    }

    void PostInsert()
    {
        Rec* r = pool.New();
        r->id = nextId++;
        r->Set(rec::Encode(buf));
        r->inserted = true;
        all.push_back(r);
        log.emplace_back(Change::Insert, r);
        for (auto& l : lookups)
            l->Add(r);
        changed = true;
        EndEdit();
        cur = r;
        bof = eof = false;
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

    void PostEdit()
    {
        Rec* r = cur;
        std::string bytes = rec::Encode(buf);
        EndEdit();
        if (bytes == r->Bytes())
            return;
        const std::string_view old = r->Bytes();
        bool orderChanged = false;
        for (const auto& [f, desc] : order)
            if (rec::Compare(rec::At(old, f), rec::At(bytes, f)) != 0)
                orderChanged = true;
        for (auto& l : lookups) {
            const std::uint64_t h0 = l->Hash(old), h1 = l->Hash(bytes);
            if (h0 != h1)
                l->Move(r, h0, h1);
        }
        if (!r->inserted && !r->modified) {
            base.emplace(r, std::string(old));
            r->modified = true;
        }
        const bool wasInView = viewValid && r->viewGen == gen;
        r->Set(bytes);
        log.emplace_back(Change::Modify, r);
        changed = true;
        if (viewValid) {
            if (!InView(r)) {
                if (wasInView)
                    RemoveFromView(r->viewPos); // the cursor moves on, as after a delete
            } else if (orderChanged || !wasInView) {
                viewValid = false;
            }
        }
    }

    void MarkDeleted(Rec* r)
    {
        r->deleted = true;
        ++deletedCount;
        log.emplace_back(Change::Delete, r);
        for (auto& l : lookups)
            l->Remove(r, r->Bytes());
        changed = true;
    }

    // Frees records marked deleted (committed deletes, or discarded appends).
    void Purge()
    {
        if (deletedCount == 0)
            return;
        if (cur && cur->deleted)
            cur = nullptr;
        std::size_t w = 0;
        for (Rec* r : all) {
            if (r->deleted) {
                if (viewValid && r->viewGen == gen)
                    viewValid = false;
                pool.Free(r);
            } else {
                all[w++] = r;
            }
        }
        all.resize(w);
        deletedCount = 0;
    }

    void Commit()
    {
        CheckBrowse();
        if (log.empty())
            return;
        for (const auto& [kind, r] : log)
            if (!r->deleted)
                r->inserted = r->modified = false;
        Purge();
        base.clear();
        log.clear();
        committedChange = true;
    }

    void Discard()
    {
        if (Editing())
            EndEdit();
        if (log.empty())
            return;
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
                }
            }
        }
        for (auto& [r, bytes] : base) {
            r->Set(bytes);
            r->modified = false;
        }
        base.clear();
        log.clear();
        Purge();
        lookups.clear();
        viewValid = false;
        changed = committedChange || savedSinceLoad;
        Rebuild();
        if (!cur)
            GoFirst();
    }

    // -- whole table --

    void ClearData()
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
        masterKnown = false;
        ++contentGeneration;
    }

    void LoadBytes(std::shared_ptr<const void> owner, std::string_view bytes, const std::string& source,
                   tf::Image* checked)
    {
        // Refused before anything changes.
        tf::Image image = checked ? std::move(*checked) : tf::Parse(bytes, source);
        ClearData();
        schema = std::move(image.fields);
        backing = std::move(owner);
        pool.Reserve(image.records.size());
        all.reserve(image.records.size());
        for (std::string_view span : image.records) {
            Rec* r = pool.New();
            r->id = nextId++;
            r->p = span.data();
            r->n = static_cast<std::uint32_t>(span.size());
            all.push_back(r);
        }
        active = true;
        state = TableState::Browse;
        filterResolved = false;
        orderResolved = false;
        linkResolved = false;
        SyncMaster();
        EnsureView();
        GoFirst();
    }

    void OpenEmpty()
    {
        active = true;
        ClearData();
        state = TableState::Browse;
    }

    std::size_t Size() const
    {
        std::size_t total = tf::HeaderSize(schema) + tf::kTrailerSize;
        for (const Rec* r : all)
            if (!r->deleted)
                total += tf::kRecordPrefix + r->n;
        return total;
    }

    std::string Save() const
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
};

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

TMemTable::TMemTable() : d(std::make_unique<Impl>())
{
    d->self = this;
}

TMemTable::TMemTable(std::vector<FieldDef> schema) : TMemTable()
{
    d->schema = std::move(schema);
    d->OpenEmpty();
}

TMemTable::~TMemTable() = default;

const std::vector<FieldDef>& TMemTable::FieldDefs() const
{
    return d->schema;
}

int TMemTable::FieldCount() const
{
    return static_cast<int>(d->schema.size());
}

int TMemTable::FieldIndex(std::string_view name) const
{
    return d->IndexOf(name);
}

TField TMemTable::FieldByName(std::string_view name)
{
    return TField(this, d->RequireField(name));
}

TField TMemTable::Fields(int index)
{
    if (index < 0 || index >= FieldCount())
        throw Error("フィールドの番号が範囲外です。[" + std::to_string(index) + "]");
    return TField(this, index);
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
    if (d->active)
        return;
    struct stat st {};
    if (!d->fileName.empty() && Ops().Stat(d->fileName, &st) == 0)
        LoadFromFile(d->fileName);
    else
        d->OpenEmpty(); // a missing file is written when the table closes
}

void TMemTable::Close()
{
    if (!d->active)
        return;
    if (d->Editing())
        d->EndEdit();
    if (!d->fileName.empty()) {
        struct stat st {};
        bool missing = Ops().Stat(d->fileName, &st) != 0;
        if (d->changed || missing)
            SaveToFile(d->fileName); // on failure the table stays open with its data
    }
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
    auto owned = std::make_shared<const std::string>(bytes);
    d->LoadBytes(owned, *owned, source.empty() ? std::string("(stream)") : source, nullptr);
}

void TMemTable::LoadFromFileBytes(const tablefile::FileBytes& bytes, const std::string& source,
                                  tablefile::Image& checked)
{
    d->LoadBytes(bytes.data, bytes.View(), source, &checked);
}

std::string TMemTable::SaveToStream() const
{
    return d->Save();
}

std::size_t TMemTable::StreamSize() const
{
    return d->Size();
}

void TMemTable::LoadFromFile(const std::string& path)
{
    tf::Image image;
    tf::FileBytes bytes = tf::ReadFile(path, &image); // checked, or taken from the journal
    LoadFromFileBytes(bytes, path, image);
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

void TMemTable::ScanTexts(const std::vector<int>& fields,
                          const std::function<void(const std::string_view* values)>& visit) const
{
    std::vector<std::string_view> values(fields.size());
    for (const Rec* r : d->all) {
        if (r->deleted)
            continue;
        rec::Texts(r->Bytes(), fields, values.data());
        visit(values.data());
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

// ---- pending edits ----

void TMemTable::CommitChanges()
{
    if (d->active)
        d->Commit();
}

void TMemTable::DiscardChanges()
{
    if (d->active)
        d->Discard();
}

int TMemTable::ChangeCount() const
{
    return static_cast<int>(d->log.size());
}

// ---- navigation ----

void TMemTable::First()
{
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

Bookmark TMemTable::GetBookmark() const
{
    if (!d->active || d->state == TableState::Insert)
        return 0;
    d->SyncMaster();
    return d->cur ? d->cur->id : 0;
}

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

// ---- editing ----

void TMemTable::Append()
{
    d->RequireActive();
    d->CheckBrowse();
    d->buf.assign(d->schema.size(), Variant());
    d->state = TableState::Insert;
}

void TMemTable::Edit()
{
    d->RequireActive();
    if (d->Editing())
        return;
    d->SyncMaster();
    if (!d->cur) {
        Append(); // nothing to edit: a new record, as an empty table does
        return;
    }
    d->buf.clear();
    d->buf.reserve(d->schema.size());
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
    if (d->state == TableState::Insert) {
        Cancel();
        return;
    }
    Cancel();
    d->SyncMaster();
    d->EnsureView();
    if (!d->cur)
        throw Error("削除するレコードがありません。");
    if (d->cur->viewGen != d->gen)
        d->Rebuild();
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
    for (Rec* r : d->all)
        if (!r->deleted)
            d->MarkDeleted(r);
    d->lookups.clear();
    d->viewValid = false;
    d->cur = nullptr;
    d->bof = d->eof = true;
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
        if (best->viewGen == d->gen)
            d->pos = best->viewPos;
        else
            d->viewValid = false;
    }
    d->bof = d->eof = false;
    return true;
}

// ---- filter ----

void TMemTable::SetFilter(const std::string& text)
{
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

// ---- fields ----

const std::string& TField::FieldName() const
{
    return table_->d->schema.at(static_cast<std::size_t>(index_)).name;
}

FieldType TField::DataType() const
{
    return table_->d->schema.at(static_cast<std::size_t>(index_)).type;
}

Variant TField::Value() const
{
    auto& d = *table_->d;
    if (!d.active)
        throw Error("テーブルが開いていません。");
    return d.CurrentValue(index_);
}

void TField::SetValue(const Variant& v)
{
    auto& d = *table_->d;
    if (!d.Editing())
        throw Error("テーブルが編集中ではありません。[" + FieldName() + "]");
    d.buf[static_cast<std::size_t>(index_)] = rec::Coerce(v, d.schema[static_cast<std::size_t>(index_)]);
}

Variant TField::OldValue() const
{
    auto& d = *table_->d;
    if (!d.active || d.state == TableState::Insert)
        return Variant();
    d.SyncMaster();
    const Rec* r = d.cur;
    if (!r || r->inserted)
        return Variant();
    if (r->modified)
        return rec::ToVariant(rec::At(d.base.at(const_cast<Rec*>(r)), index_));
    return rec::ToVariant(rec::At(r->Bytes(), index_));
}

} // namespace rd
