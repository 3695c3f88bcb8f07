#pragma once
// The in-memory table that every table file rests on: a schema of typed fields, records with a
// pending-edit log, a cursor that moves inside the current filter, index order and master link,
// and whole-table persistence in our ".gbd" file format.
//
// Empty text and a missing value are the same: setting a field to "" stores a missing value.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace rd {

namespace tablefile {
struct Image;
struct FileBytes;
} // namespace tablefile

enum class FieldType : std::uint8_t { Text = 1, Memo = 2, Integer = 3, Boolean = 4 };

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int size = 0; // maximum characters of a text field; 0 = unlimited
    bool operator==(const FieldDef&) const = default;
};

const char* FieldTypeName(FieldType t);                                       // "text", "memo", "integer", "boolean"
int FieldIndexOf(const std::vector<FieldDef>& fields, std::string_view name); // ignoring case; -1 when absent
int RequireFieldIndex(const std::vector<FieldDef>& fields, std::string_view name); // throws when absent

// One field value. Null is a missing value; an empty text is stored as null.
class Variant {
public:
    Variant() = default;
    Variant(std::string s);
    Variant(const char* s) : Variant(std::string(s)) {}
    Variant(long long i) : v_(i) {}
    Variant(int i) : v_(static_cast<long long>(i)) {}
    Variant(bool b) : v_(b) {}

    bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }
    bool IsText() const { return std::holds_alternative<std::string>(v_); }
    bool IsInteger() const { return std::holds_alternative<long long>(v_); }
    bool IsBoolean() const { return std::holds_alternative<bool>(v_); }

    std::string AsString() const; // null: ""; integer: decimal; boolean: "True"/"False"
    long long AsInteger() const;  // null or unparsable text: 0; boolean: 1/0
    bool AsBoolean() const;       // null: false; integer: != 0; text: "True"/"1" ignoring case
    // The stored text without a copy; empty unless IsText().
    std::string_view TextView() const
    {
        const auto* s = std::get_if<std::string>(&v_);
        return s ? std::string_view(*s) : std::string_view();
    }

    bool operator==(const Variant& o) const = default;

private:
    std::variant<std::monostate, std::string, long long, bool> v_;
};

class TMemTable;

// A handle on one field of a table's current record (valid while the table lives).
class TField {
public:
    TField(TMemTable* table, int index) : table_(table), index_(index) {}
    const std::string& FieldName() const;
    FieldType DataType() const;
    int Index() const { return index_; }

    Variant Value() const;
    void SetValue(const Variant& v);
    Variant OldValue() const; // the value before pending edits (committed base data)
    bool IsNull() const { return Value().IsNull(); }

    std::string AsString() const { return Value().AsString(); }
    // A text value without a copy (empty for any other); valid until the table moves or changes.
    std::string_view TextView() const;
    long long AsInteger() const { return Value().AsInteger(); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    void SetAsString(const std::string& s) { SetValue(Variant(s)); }
    void SetAsInteger(long long i) { SetValue(Variant(i)); }
    void SetAsBoolean(bool b) { SetValue(Variant(b)); }
    void Clear() { SetValue(Variant()); }

private:
    TMemTable* table_;
    int index_;
};

using Bookmark = std::uint64_t; // a record's identity; 0 is no record

enum class TableState { Inactive, Browse, Edit, Insert };

class TMemTable {
public:
    TMemTable();
    explicit TMemTable(std::vector<FieldDef> schema); // open, empty
    ~TMemTable();
    TMemTable(const TMemTable&) = delete;
    TMemTable& operator=(const TMemTable&) = delete;

    // Schema
    const std::vector<FieldDef>& FieldDefs() const;
    int FieldCount() const;
    int FieldIndex(std::string_view name) const; // ignoring case; -1 when absent
    TField FieldByName(std::string_view name);   // throws rd::Error for an unknown field
    TField Fields(int index);

    // File binding and persistence. Open loads the bound file; Close writes a bound table back
    // when it changed since the load, or when its file is missing, then empties it.
    void SetFileName(const std::string& path);
    const std::string& FileName() const;
    void Open();
    void Close();
    bool Active() const;
    TableState State() const;

    // Whole table from/to bytes in the ".gbd" format; `source` names the file in error texts.
    // A load replaces schema and records and leaves the table open on its first record.
    void LoadFromStream(std::string_view bytes, const std::string& source = {});
    std::string SaveToStream() const; // committed and pending records as they stand now
    std::size_t StreamSize() const;   // exactly SaveToStream().size()
    // LoadFromStream on bytes read by tablefile::ReadLocked, kept without a copy, with what it
    // parsed from them (so that they are not checked twice).
    void LoadFromFileBytes(const tablefile::FileBytes& bytes, const std::string& source, tablefile::Image& checked);
    void LoadFromFile(const std::string& path);
    void SaveToFile(const std::string& path) const;
    // One pass over every record that is not deleted, in file order, whatever the view (filter,
    // order, master link): `visit` gets the texts of `fields` (indexes; empty for a missing or
    // non-text value). For summaries of a whole table without building a view per key.
    void ScanTexts(const std::vector<int>& fields,
                   const std::function<void(const std::string_view* values)>& visit) const;
    // tablefile::WriteLocked of the table's content, made piece by piece from the records.
    void SaveToLockedFile(int fd, const std::string& path) const;
    // Records changed since the load or the last write to its own file (FileName()).
    bool Modified() const;
    // Changes whenever the whole content is replaced (a load, a close).
    std::uint64_t ContentGeneration() const;

    // Pending edits
    void CommitChanges();
    void DiscardChanges(); // cancels an edit in progress, undoes everything since load/commit
    int ChangeCount() const;

    // Navigation inside the current filter, index order and master link
    void First();
    void Next();
    void Prior();
    void Last();
    bool Eof() const;
    bool Bof() const;
    int RecordCount() const;
    int RecNo() const; // 1-based; 0 when the view is empty
    void SetRecNo(int recNo);
    bool IsEmpty() const { return RecordCount() == 0; }

    Bookmark GetBookmark() const;
    bool GotoBookmark(Bookmark b); // false when the record is gone or not in the view
    void FreeBookmark(Bookmark) {}
    bool BookmarkValid(Bookmark b) const;

    // Editing. Append starts a new record (Insert state); Edit the current one; Post stores it;
    // Cancel drops it. Delete removes the current record and leaves the cursor on a neighbour.
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void EmptyTable(); // deletes every record (as pending edits)

    // Lookup: fields joined by ";", one value per field. True with the cursor on the first
    // match in the current order; false (cursor unchanged) when nothing matches.
    bool Locate(std::string_view fields, const std::vector<Variant>& values, bool caseInsensitive);

    // Filter text: field = 'text' ('' inside), field = True, field = 1, field IS NULL,
    // AND, OR, parentheses. A malformed text throws rd::Error when set.
    void SetFilter(const std::string& text);
    const std::string& Filter() const;
    void SetFiltered(bool on);
    bool Filtered() const;

    // Ordering: ascending on fields joined by ";" (empty: file order), or a named index.
    void SetIndexFieldNames(const std::string& fields);
    const std::string& IndexFieldNames() const;
    void AddIndex(const std::string& name, const std::string& field, bool descending);
    void SetIndexName(const std::string& name); // empty selects the default order
    const std::string& IndexName() const;

    // Detail link: only records whose `field` equals the master's current value are visible.
    void SetMasterSource(TMemTable* master);
    TMemTable* MasterSource() const;
    void SetMasterFields(const std::string& field);
    const std::string& MasterFields() const;

    struct Impl;

private:
    friend class TField;
    std::unique_ptr<Impl> d;
};

} // namespace rd
