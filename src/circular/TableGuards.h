#pragma once
// Small scope guards and table helpers shared by the circular board's operations.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/FolderNames.h"
#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "store/Table.h"
#include "util/Paths.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace rd {

// Links a detail table to its master by gbid for the lifetime of the guard.
class DetailLink {
public:
    DetailLink(TMemTable& detail, TMemTable& master, const std::string& order) : detail_(detail)
    {
        detail_.SetIndexFieldNames(order);
        detail_.SetMasterSource(&master);
        detail_.SetMasterFields(field::kGbid);
    }
    ~DetailLink() { detail_.SetMasterSource(nullptr); }
    DetailLink(const DetailLink&) = delete;
    DetailLink& operator=(const DetailLink&) = delete;

private:
    TMemTable& detail_;
};

// Keeps a table's position across an operation that walks it.
class KeepPosition {
public:
    explicit KeepPosition(TMemTable& table) : table_(table), mark_(table.GetBookmark()) {}
    ~KeepPosition()
    {
        if (mark_)
            table_.GotoBookmark(mark_);
    }
    KeepPosition(const KeepPosition&) = delete;
    KeepPosition& operator=(const KeepPosition&) = delete;

private:
    TMemTable& table_;
    Bookmark mark_;
};

// Disables main window buttons for the lifetime of the guard; at its end enables them again and
// clears the status text.
class ButtonsOff {
public:
    ButtonsOff(CircularBoardListener& listener, std::initializer_list<BoardButton> buttons)
        : listener_(listener), buttons_(buttons)
    {
        for (BoardButton b : buttons_)
            listener_.EnableButton(b, false);
    }
    ~ButtonsOff()
    {
        for (BoardButton b : buttons_)
            listener_.EnableButton(b, true);
    }
    ButtonsOff(const ButtonsOff&) = delete;
    ButtonsOff& operator=(const ButtonsOff&) = delete;

private:
    CircularBoardListener& listener_;
    std::vector<BoardButton> buttons_;
};

// Deletes the records of the table's view for which `drop` answers true; returns how many.
template <class Pred>
int DeleteWhere(TMemTable& table, Pred drop)
{
    int count = 0;
    table.First();
    while (!table.Eof()) {
        if (drop()) {
            table.Delete();
            ++count;
        } else {
            table.Next();
        }
    }
    return count;
}

// Creates those of the local table files that are missing from the templates (a hold needs an
// existing file); asks nothing of the server when all are there.
inline void EnsureLocalTables(const TDataFolders& folders, const std::string& folder,
                              std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (!FileExists(folder + name)) {
            folders.EnsureTableFiles(folder, std::vector<std::string>(names.begin(), names.end()));
            return;
        }
    }
}

// The tables of the outbox's circulars: 送信's header and attachments and the local circular
// folder's recipient and Bcc records, all four held from reading to writing back, so that outbox
// changes of two programs of one user (the window and the command-line client) take turns
// instead of overwriting each other. A send keeps them while it delivers into user boxes; a
// receive, which holds its user box first, only tries the local tables and lets the box go while
// another program has them, so the two never wait for each other.
class OutboxTables {
public:
    explicit OutboxTables(const TDataFolders& folders)
        : headerSet_(header), addFileSet_(addFile), recipientSet_(recipients), bccSet_(bcc)
    {
        const std::string outbox = LocalFolderPath(folders, folder::kOutbox);
        const std::string local = folders.LocalCircularFolder();
        EnsureLocalTables(folders, outbox, {schema::kHeader, schema::kAddFile});
        EnsureLocalTables(folders, local, {schema::kSendUser, schema::kSendUserBcc});
        try {
            headerSet_.OpenHeld(outbox + schema::kHeader);
            addFileSet_.OpenHeld(outbox + schema::kAddFile);
            recipientSet_.OpenHeld(local + schema::kSendUser);
            bccSet_.OpenHeld(local + schema::kSendUserBcc);
        } catch (...) {
            Release();
            throw;
        }
    }
    ~OutboxTables() { Release(); }
    OutboxTables(const OutboxTables&) = delete;
    OutboxTables& operator=(const OutboxTables&) = delete;

    // Writes a held table back (the table must be one of the four, held).
    void Save(TMemTable& table) { SetOf(table).SaveHeld(); }

    TMemTable header, addFile, recipients, bcc;

private:
    TFileDataSet& SetOf(TMemTable& table)
    {
        return &table == &header       ? headerSet_
               : &table == &addFile    ? addFileSet_
               : &table == &recipients ? recipientSet_
                                       : bccSet_;
    }
    void Release()
    {
        for (TFileDataSet* set : {&bccSet_, &recipientSet_, &addFileSet_, &headerSet_})
            if (set->Holding())
                set->Release();
    }
    TFileDataSet headerSet_, addFileSet_, recipientSet_, bccSet_;
};

} // namespace rd
