#pragma once
// The four table kinds of a circular (header, attachments, recipients, Bcc), where their copies
// live, and the one routine that copies records between copies of a kind.
#include "store/DataFolders.h"
#include "store/Table.h"

#include <string>
#include <string_view>
#include <cstdint>
#include <vector>

namespace rd {

// local circular folder + name + "/"
std::string LocalFolderPath(const TDataFolders& folders, const std::string& folderName);
// local circular folder + file name
std::string LocalTablePath(const TDataFolders& folders, const std::string& fileName);
inline constexpr const char* kInvalidUserIDText = "ユーザーＩＤに、フォルダ名に使用できない文字が含まれています。";
// server circular folder + user ID + "/"; throws rd::Error (kInvalidUserIDText) for an ID that
// is empty, "." or "..", or holds a character that cannot stand in a folder name.
std::string UserBoxPath(const TDataFolders& folders, const std::string& userID);

// The four table kinds of a user box, in the order they are opened and written.
const std::vector<std::string>& UserBoxTables();
// The three a recipient push needs in a user box (header, attachments, recipients).
const std::vector<std::string>& PushBoxTables();

// The tables created at start: header and attachments in each of the seven local folders (the
// folders are created), and the local circular folder's own tables.
void EnsureLocalCircularTables(const TDataFolders& folders);

// Key fields of a target table, by the last component of its file name; empty for a table of
// any other name (its records are always appended).
std::string CopyKeyFields(std::string_view targetFileName);

struct CopyOptions {
    bool removeFromSource = false; // the copied records are deleted from the source
    bool currentOnly = false;      // the source's current record alone
};

// Copies the source's records (those its filter and master link let through) into the target,
// replacing the target record with the same key (ignoring case) whole, field by field by
// position. Nothing is saved.
void CopyRecords(TMemTable& source, TMemTable& target, CopyOptions options);

// True when no record after the current one (route order) has been delivered (KairanFlg); the
// current record stays current.
bool NoLaterDelivered(TMemTable& recipients);
// True when no recipient record in the table's view has an empty CheckDate (also when it has
// none). Leaves the filter set; the caller clears it.
bool AllConfirmed(TMemTable& recipients);
// AllConfirmed for every circular of a folder at once: one pass over the recipient records
// (whatever the table's filter, order or master link) notes the circulars that still wait for a
// confirmation. The same answer as AllConfirmed under a master link on gbid.
class AllConfirmedIndex {
public:
    explicit AllConfirmedIndex(const TMemTable& recipients);
    // The same from the recipient table file at `path`, read without building a table.
    static AllConfirmedIndex OfFile(const std::string& path);
    bool AllConfirmed(std::string_view gbid) const;

private:
    AllConfirmedIndex() = default;
    void Note(std::string_view gbid, std::string_view checkDate)
    {
        if (checkDate.empty())
            Insert(gbid);
    }
    void Insert(std::string_view gbid);
    std::size_t Find(std::string_view gbid, std::uint64_t hash) const; // its slot, or an empty one
    void Grow();
    // The first slot a gbid's probe looks at.
    static std::size_t Home(std::uint64_t hash, std::size_t mask) { return (hash ^ (hash >> 29)) & mask; }

    // gbids with a recipient record of no CheckDate: an open-addressing set of their hashes and
    // places in one text, so that a look-up costs a probe in a small array, not a node per gbid.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu; // the length of an unused slot
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0, length = kEmpty;
        bool Used() const { return length != kEmpty; }
    };
    std::vector<Slot> slots_;
    std::string texts_;
    std::size_t count_ = 0;
};
// Clears what AllConfirmed left.
void ClearFilter(TMemTable& table);

// The six fields by which two recipient records are the same (gbid, SendUserID, CheckDate,
// Comment, SendSeq, KairanFlg), of the current record, as one comparable text.
std::string RecipientFingerprint(TMemTable& recipients);

} // namespace rd
