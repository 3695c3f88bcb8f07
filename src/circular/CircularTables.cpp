/*
 * Builds the paths and table lists of circulars, copies records between copies of one table kind,
 * and answers questions about recipient tables. The path helpers join a folder taken from
 * TDataFolders with a name; UserBoxPath checks the ID first. CopyRecords gets its key fields from
 * CopyKeyFields, using the target's file name, and splits them with SplitFields to find a matching
 * target record. AllConfirmedIndex is filled once, either from a table or straight from a file,
 * into an open-addressing hash set. Insert calls Grow before the load passes one half, which keeps
 * the probe loop in Find finite.
 */
#include "circular/CircularTables.h"

#include "circular/FolderNames.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Paths.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace rd {

std::string LocalFolderPath(const TDataFolders& folders, const std::string& folderName)
{
    return folders.LocalCircularFolder() + folderName + kPathSeparator;
}

std::string LocalTablePath(const TDataFolders& folders, const std::string& fileName)
{
    return folders.LocalCircularFolder() + fileName;
}

std::string UserBoxPath(const TDataFolders& folders, const std::string& userID)
{
    // The ID names a folder: one that could name another place is refused, not followed.
    if (userID.empty() || userID == "." || userID == ".." || !IsValidFolderName(userID))
        throw Error(kInvalidUserIDText);
    return folders.ServerCircularFolder() + userID + kPathSeparator;
}

// A function-local static is built on the first call, and every caller gets a reference to the
// same vector.
const std::vector<std::string>& UserBoxTables()
{
    static const std::vector<std::string> names{schema::kHeader, schema::kAddFile, schema::kSendUser,
                                                schema::kSendUserBcc};
    return names;
}

const std::vector<std::string>& PushBoxTables()
{
    static const std::vector<std::string> names{schema::kHeader, schema::kAddFile, schema::kSendUser};
    return names;
}

void EnsureLocalCircularTables(const TDataFolders& folders)
{
    for (const auto& info : CircularFolders())
        folders.EnsureTableFiles(LocalFolderPath(folders, info.name), {schema::kHeader, schema::kAddFile});
    folders.EnsureTableFiles(folders.LocalCircularFolder(), {schema::kHeader, schema::kSendUser, schema::kSendGroup,
                                                             schema::kSendGroupUser, schema::kSendUserBcc});
}

std::string CopyKeyFields(std::string_view targetFileName)
{
    if (targetFileName == schema::kHeader)
        return field::kGbid;
    if (targetFileName == schema::kAddFile)
        return field::kGbidFileName;
    if (targetFileName == schema::kSendUser)
        return field::kGbidSendSeq;
    if (targetFileName == schema::kSendUserBcc)
        return field::kGbidSendUserID;
    return {};
}

namespace {
// Splits on ';' and keeps empty pieces. "A;B" gives A and B. "A;" gives A and an empty name. An
// empty text gives no names at all, because of the emptiness test.
std::vector<std::string> SplitFields(const std::string& fields)
{
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start <= fields.size() && !fields.empty()) {
        std::size_t end = fields.find(';', start);
        if (end == std::string::npos)
            end = fields.size();
        names.push_back(fields.substr(start, end - start));
        start = end + 1;
    }
    return names;
}
} // namespace

void CopyRecords(TMemTable& source, TMemTable& target, CopyOptions options)
{
    const std::string keys = CopyKeyFields(FileNameOf(target.FileName()));
    const std::vector<std::string> keyNames = SplitFields(keys);
    const int fieldCount = std::min(source.FieldCount(), target.FieldCount());
    std::vector<Variant> values(keyNames.size());

    // The attachment key is looked up as stored: a path with an apostrophe finds its record.
    auto copyCurrent = [&] {
        // Reads the source's key values in the order of keyNames, and Locate moves the target onto
        // a match. A match is overwritten through Edit; otherwise a record is appended. Either
        // way, every field both tables share is set by position before Post.
        bool found = false;
        if (!keyNames.empty()) {
            for (std::size_t i = 0; i < keyNames.size(); ++i)
                values[i] = source.FieldByName(keyNames[i]).Value();
            found = target.Locate(keys, values, true);
        }
        if (found)
            target.Edit();
        else
            target.Append();
        for (int i = 0; i < fieldCount; ++i)
            target.Fields(i).SetValue(source.Fields(i).Value());
        target.Post();
    };

    if (options.currentOnly) {
        if (source.IsEmpty())
            return;
        copyCurrent();
        if (options.removeFromSource)
            source.Delete();
        return;
    }
    // Every record is copied before any is deleted, so the removal pass starts over from the first
    // record.
    for (source.First(); !source.Eof(); source.Next())
        copyCurrent();
    if (options.removeFromSource) {
        source.First();
        while (!source.Eof())
            source.Delete();
    }
}

// Walks forward from the record after the current one and stops at the first record whose
// KairanFlg is set. The bookmark then puts the cursor back on the current record.
bool NoLaterDelivered(TMemTable& recipients)
{
    const auto mark = recipients.GetBookmark();
    bool none = true;
    for (recipients.Next(); none && !recipients.Eof(); recipients.Next())
        none = !recipients.FieldByName(field::kKairanFlg).AsBoolean();
    recipients.GotoBookmark(mark);
    return none;
}

bool AllConfirmed(TMemTable& recipients)
{
    // The filter keeps only records whose CheckDate is empty or null. An empty filtered view means
    // every recipient has confirmed.
    recipients.SetFilter("(CheckDate='' OR CheckDate IS NULL)");
    if (!recipients.Filtered())
        recipients.SetFiltered(true);
    return recipients.IsEmpty();
}

AllConfirmedIndex::AllConfirmedIndex(const TMemTable& recipients)
{
    const std::vector<FieldDef>& fields = recipients.FieldDefs();
    recipients.ScanTexts({RequireFieldIndex(fields, field::kGbid), RequireFieldIndex(fields, field::kCheckDate)},
                         [&](const std::string_view* v) { Note(v[0], v[1]); });
}

AllConfirmedIndex AllConfirmedIndex::OfFile(const std::string& path)
{
    AllConfirmedIndex index;
    // Read a piece at a time: the recipients of a history of years are never in memory at once.
    TFileDataSet::ScanPlainInFileOrder(path, {field::kGbid, field::kCheckDate},
                                       [&](const std::string_view* v) { index.Note(v[0], v[1]); });
    return index;
}

// While count_ is zero, slots_ may still be empty, and slots_.size() - 1 in Find would wrap. This
// early return avoids that. Otherwise a used slot means the gbid still has a waiting record, hence
// the negation.
bool AllConfirmedIndex::AllConfirmed(std::string_view gbid) const
{
    if (count_ == 0)
        return true;
    return !slots_[Find(gbid, std::hash<std::string_view>()(gbid))].Used();
}

// Linear probing starts at Home and steps by one with wraparound. The mask works as a modulo
// because the size is always 64 doubled. The loop stops at the gbid's own slot or at the first
// unused one.
std::size_t AllConfirmedIndex::Find(std::string_view gbid, std::uint64_t hash) const
{
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = Home(hash, mask);; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (!s.Used() || (s.hash == hash && std::string_view(texts_).substr(s.offset, s.length) == gbid))
            return i;
    }
}

// Grow runs before Find, so the slot reference stays valid. The first insert grows from 0 to 64
// slots, since (0+1)*2 > 0. With 64 slots the 32nd gbid fits (32*2 = 64), and the 33rd triggers
// growth to 128. A gbid already present is ignored.
void AllConfirmedIndex::Insert(std::string_view gbid)
{
    if ((count_ + 1) * 2 > slots_.size())
        Grow();
    const std::uint64_t hash = std::hash<std::string_view>()(gbid);
    Slot& s = slots_[Find(gbid, hash)];
    if (s.Used())
        return;
    // A slot keeps an offset and a length into texts_, not a pointer, so later appends that
    // reallocate the text leave them valid.
    s = {hash, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(gbid.size())};
    texts_.append(gbid);
    ++count_;
}

// Twice the slots (at least 64), every gbid in its new place; at most half of them used.
void AllConfirmedIndex::Grow()
{
    // std::exchange installs the larger array and hands back the old one. Its used slots are
    // placed again by their stored hash, so no gbid is hashed twice.
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
        if (!s.Used())
            continue;
        std::size_t i = Home(s.hash, mask);
        while (slots_[i].Used())
            i = (i + 1) & mask;
        slots_[i] = s;
    }
}

void ClearFilter(TMemTable& table)
{
    table.SetFilter("");
    table.SetFiltered(false);
}

// Fields are joined with the 0x1F separator, so the boundaries stay part of the text. gbid "ab"
// with user "c" differs from "a" with "bc". SendSeq is written in decimal and KairanFlg as 1 or 0.
std::string RecipientFingerprint(TMemTable& recipients)
{
    std::string key = recipients.FieldByName(field::kGbid).AsString();
    key += '\x1f';
    key += recipients.FieldByName(field::kSendUserID).AsString();
    key += '\x1f';
    key += recipients.FieldByName(field::kCheckDate).AsString();
    key += '\x1f';
    key += recipients.FieldByName(field::kComment).AsString();
    key += '\x1f';
    key += std::to_string(recipients.FieldByName(field::kSendSeq).AsInteger());
    key += '\x1f';
    key += recipients.FieldByName(field::kKairanFlg).AsBoolean() ? '1' : '0';
    return key;
}

} // namespace rd
