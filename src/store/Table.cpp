// TMemTable: field values, record bytes, construction, pending edits and field access.
#include "store/Table.h"

#include "store/TableFile.h"
#include "store/TableImpl.h"
#include "store/TableRecord.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace rd {

namespace tf = tablefile;
using memtable::Rec;

// Scans the schema in order and returns the first name that matches ignoring case, so when two
// names differ only in case the earlier one always wins.
int FieldIndexOf(const std::vector<FieldDef>& fields, std::string_view name)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (SameTextIgnoringCase(fields[i].name, name))
            return static_cast<int>(i);
    return -1;
}

// Throws rd::Error with the missing name in brackets, so callers can use the result as an index
// without checking it.
int RequireFieldIndex(const std::vector<FieldDef>& fields, std::string_view name)
{
    const int i = FieldIndexOf(fields, name);
    if (i < 0)
        throw Error("フィールドが見つかりません。[" + std::string(name) + "]");
    return i;
}

// Any value outside the four enumerators, such as one cast from a stored byte, falls through the
// switch to "unknown".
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
    // An empty string leaves v_ as monostate, so Variant("") equals Variant() and IsNull() is
    // true; this is how setting a field to "" ends up storing a missing value.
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
// Trims ASCII blanks, drops one leading '+', and then requires from_chars to consume the rest
// exactly. For example, " +12 " gives 12, while "12a", "+", "++1" and an out-of-range number all
// return false.
bool ParseInteger(std::string_view s, long long& out)
{
    s = TrimAsciiBlanks(s);
    if (!s.empty() && s.front() == '+')
        s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}
} // namespace

// Text that does not parse or overflows reads as 0, so "abc" and "0" give the same result.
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

// Text counts as true only for "True" ignoring case or the exact "1" after trimming, so "2" reads
// false here even though Coerce turns "2" into true for a boolean field.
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

// Converts a value to the field's type before it enters the edit buffer, and null passes through
// unchanged for every type. A text or memo field takes AsString (5 gives "5", true gives "True").
// An integer field takes booleans as 1/0 and parsable text (" 7 " gives 7). A boolean field takes
// nonzero integers, "True"/"False" ignoring case, or integer text ("2" gives true). Anything else
// throws naming the field and the value.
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

// One tag byte plus its payload: "abc" takes 1+4+3 = 8 bytes, an integer 1+8 = 9, and a boolean or
// null only the tag. Encode relies on these sizes to fill its buffer exactly.
std::size_t EncodedSize(const Variant& v)
{
    if (v.IsText())
        return 5 + v.TextView().size();
    if (v.IsInteger())
        return 9;
    return 1;
}

// Sums EncodedSize first so the output is allocated once. Each value is then written as a tag
// followed by its payload, and the length and the integer are copied with memcpy in host byte
// order.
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

// Impl keeps a back pointer to its owning table. Copying is deleted and no move is declared, so
// the pointer keeps naming this object.
TMemTable::TMemTable() : d(std::make_unique<Impl>())
{
    d->self = this;
}

// Delegates first so that self is set before the schema is installed and OpenEmpty runs.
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

// ---- pending edits ----

void TMemTable::CommitChanges()
{
    // On a table that is not active, committing and discarding do nothing.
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

// ---- fields ----

const std::string& TField::FieldName() const
{
    // at() makes a handle whose index no longer fits the schema throw, for example after a load
    // replaced the schema with fewer fields.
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

std::string_view TField::TextView() const
{
    auto& d = *table_->d;
    if (!d.active)
        throw Error("テーブルが開いていません。");
    return d.CurrentText(index_);
}

// Throws unless the table is in its editing state. Coerce runs before the store, so a value that
// cannot be converted leaves the buffer unchanged.
void TField::SetValue(const Variant& v)
{
    auto& d = *table_->d;
    if (!d.Editing())
        throw Error("テーブルが編集中ではありません。[" + FieldName() + "]");
    d.buf[static_cast<std::size_t>(index_)] = rec::Coerce(v, d.schema[static_cast<std::size_t>(index_)]);
}

// Returns null while inserting and for a record inserted since the last commit, because neither
// has a committed value. A modified record reads its saved base bytes, and an unchanged one reads
// its own bytes; SyncMaster first makes the cursor follow the master.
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
