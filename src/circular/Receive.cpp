// Receiving: what waits in the own user box is merged into the local folders and tables, and
// circulars move between 回覧中 and 回覧済 by their confirmation state.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Text.h"

#include <unordered_map>
#include <unordered_set>

namespace rd {

namespace {
std::string Joined(std::initializer_list<std::string> parts)
{
    std::string key;
    for (const auto& p : parts) {
        key += p;
        key += '\x1f';
    }
    return key;
}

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
} // namespace

int TCircularBoard::ReceiveCirculars()
{
    if (busy_ || receiving_)
        return 0;
    receiving_ = true;
    struct Running {
        bool& flag;
        ~Running() { flag = false; }
    } running{receiving_};
    ButtonsOff buttons(Listener(), {BoardButton::SendReceive, BoardButton::Receive});

    Taken taken;
    try {
        taken = TakeFromUserBox();
    } catch (const std::exception& e) {
        ReportFailure({}, e);
        return 0;
    }
    if (taken.headers > 0)
        Listener().RecountFolder(folder::kUnconfirmed);
    try {
        UpdateCirculationState(taken.changed);
    } catch (const std::exception& e) {
        ReportFailure({}, e);
    }
    if (taken.Any())
        Listener().RefreshShownFolder();
    return taken.headers;
}

TCircularBoard::Taken TCircularBoard::TakeFromUserBox()
{
    const std::string box = UserBoxPath(folders_, LoginID());
    folders_.EnsureTableFiles(box, UserBoxTables());
    Listener().SaveShownReadMarks();

    HeldTable inHeader(box + schema::kHeader);
    HeldTable inAddFile(box + schema::kAddFile);
    HeldTable inRecipients(box + schema::kSendUser);
    HeldTable inBcc(box + schema::kSendUserBcc);
    if (inHeader->IsEmpty() && inAddFile->IsEmpty() && inRecipients->IsEmpty() && inBcc->IsEmpty())
        return {};

    HeldTable localRecipients(LocalTablePath(folders_, schema::kSendUser));
    HeldTable localBcc(LocalTablePath(folders_, schema::kSendUserBcc));
    HeldTable receiveLog(LocalTablePath(folders_, schema::kHeader));

    // My deliveries: circulars that the box delivers to this user.
    std::unordered_set<std::string> mine;
    for (inRecipients->First(); !inRecipients->Eof(); inRecipients->Next()) {
        if (SameTextIgnoringCase(inRecipients->FieldByName("SendUserID").AsString(), LoginID()) &&
            inRecipients->FieldByName("KairanFlg").AsBoolean())
            mine.insert(AsciiUpper(inRecipients->FieldByName("gbid").AsString()));
    }

    // Drop what is known, each by one pass over the local table and one over the incoming one.
    {
        std::unordered_set<std::string> logged;
        for (receiveLog->First(); !receiveLog->Eof(); receiveLog->Next())
            logged.insert(Joined({receiveLog->FieldByName("gbid").AsString(),
                                  receiveLog->FieldByName("SendDate").AsString(),
                                  receiveLog->FieldByName("SendUserID").AsString()}));
        std::unordered_set<std::string> dropped;
        DeleteWhere(*inHeader, [&] {
            const std::string gbid = inHeader->FieldByName("gbid").AsString();
            if (!logged.count(Joined({gbid, inHeader->FieldByName("SendDate").AsString(),
                                      inHeader->FieldByName("SendUserID").AsString()})))
                return false;
            dropped.insert(gbid);
            return true;
        });
        if (!dropped.empty())
            DeleteWhere(*inAddFile, [&] { return dropped.count(inAddFile->FieldByName("gbid").AsString()) > 0; });
    }
    {
        std::unordered_set<std::string> known;
        for (localRecipients->First(); !localRecipients->Eof(); localRecipients->Next())
            known.insert(RecipientFingerprint(*localRecipients));
        DeleteWhere(*inRecipients, [&] { return known.count(RecipientFingerprint(*inRecipients)) > 0; });
    }
    {
        std::unordered_set<std::string> known;
        for (localBcc->First(); !localBcc->Eof(); localBcc->Next())
            known.insert(Joined({localBcc->FieldByName("gbid").AsString(),
                                 localBcc->FieldByName("SendUserID").AsString()}));
        DeleteWhere(*inBcc, [&] {
            return known.count(Joined({inBcc->FieldByName("gbid").AsString(),
                                       inBcc->FieldByName("SendUserID").AsString()})) > 0;
        });
    }

    // From here a failure is not reported: whatever was not written back stays in the user box
    // and is taken by the next receive.
    Taken taken;
    try {
        for (inHeader->First(); !inHeader->Eof(); inHeader->Next()) {
            inHeader->Edit();
            inHeader->FieldByName("ReadCheck").SetAsBoolean(false);
            inHeader->Post();
        }
        taken.headers = inHeader->RecordCount();
        taken.attachments = inAddFile->RecordCount();
        taken.recipients = inRecipients->RecordCount();
        taken.bcc = inBcc->RecordCount();
        {
            std::unordered_set<std::string> seen;
            for (inRecipients->First(); !inRecipients->Eof(); inRecipients->Next()) {
                std::string gbid = inRecipients->FieldByName("gbid").AsString();
                if (seen.insert(AsciiUpper(gbid)).second)
                    taken.changed.push_back(std::move(gbid));
            }
        }

        {
            const std::string unconfirmed = LocalFolderPath(folders_, folder::kUnconfirmed);
            HeldTable header(unconfirmed + schema::kHeader);
            HeldTable addFile(unconfirmed + schema::kAddFile);
            bool any = false;
            for (inHeader->First(); !inHeader->Eof(); inHeader->Next()) {
                const std::string gbid = inHeader->FieldByName("gbid").AsString();
                if (!mine.count(AsciiUpper(gbid)))
                    continue;
                any = true;
                CopyRecords(*inHeader, *header, false, true);
                inAddFile->SetFilter("gbid=" + QuoteSingle(gbid));
                inAddFile->SetFiltered(true);
                CopyRecords(*inAddFile, *addFile, false, false);
                ClearFilter(*inAddFile);
            }
            if (any) {
                addFile.Save();
                header.Save();
            }
        }

        const std::string circulating = LocalFolderPath(folders_, folder::kCirculating);
        HeldTable header(circulating + schema::kHeader);
        HeldTable addFile(circulating + schema::kAddFile);
        CopyRecords(*inHeader, *receiveLog, false, false);
        CopyRecords(*inHeader, *header, true, false);
        CopyRecords(*inAddFile, *addFile, true, false);
        CopyRecords(*inRecipients, *localRecipients, true, false);
        CopyRecords(*inBcc, *localBcc, true, false);

        // The local tables first, the receive log last among them, and the user box at the very
        // end: a write that fails leaves the records in the box, and the next receive takes
        // them again (the log drops the headers already taken).
        addFile.Save();
        header.Save();
        localRecipients.Save();
        localBcc.Save();
        receiveLog.Save();
        if (!folders_.User.ReceiveLeaves) {
            inAddFile.Save();
            inRecipients.Save();
            inBcc.Save();
            inHeader.Save();
        }
    } catch (const std::exception&) {
    }
    return taken;
}

void TCircularBoard::UpdateCirculationState(const std::vector<std::string>& gbids)
{
    if (gbids.empty())
        return;
    TMemTable recipients;
    TFileDataSet(recipients).LoadPlain(LocalTablePath(folders_, schema::kSendUser));
    MovePass(folder::kCirculating, folder::kCirculated, gbids, true, recipients);
    MovePass(folder::kCirculated, folder::kCirculating, gbids, false, recipients);
    Listener().RecountFolder(folder::kCirculating);
}

void TCircularBoard::MovePass(const std::string& from, const std::string& to, const std::vector<std::string>& gbids,
                              bool wantConfirmed, TMemTable& recipients)
{
    const std::string source = LocalFolderPath(folders_, from);
    const std::string target = LocalFolderPath(folders_, to);
    TMemTable header, addFile, targetHeader, targetAddFile;
    TFileDataSet headerSet(header), addFileSet(addFile), targetHeaderSet(targetHeader),
        targetAddFileSet(targetAddFile);
    headerSet.LoadPlain(source + schema::kHeader);
    addFileSet.LoadPlain(source + schema::kAddFile);
    targetHeaderSet.LoadPlain(target + schema::kHeader);
    targetAddFileSet.LoadPlain(target + schema::kAddFile);

    try {
        DetailLink recipientLink(recipients, header, "gbid;SendSeq");
        DetailLink addFileLink(addFile, header, "gbid");
        std::unordered_map<std::string, Bookmark> where;
        for (header.First(); !header.Eof(); header.Next())
            where.emplace(AsciiUpper(header.FieldByName("gbid").AsString()), header.GetBookmark());
        bool moved = false;
        for (const auto& gbid : gbids) {
            auto it = where.find(AsciiUpper(gbid));
            if (it == where.end() || !header.GotoBookmark(it->second))
                continue;
            const bool confirmed = AllConfirmed(recipients);
            ClearFilter(recipients);
            if (confirmed != wantConfirmed)
                continue;
            CopyRecords(addFile, targetAddFile, true, false);
            CopyRecords(header, targetHeader, true, true);
            where.erase(it);
            moved = true;
        }
        if (moved) {
            // The target first: a failure leaves a circular in both folders, never in neither.
            targetAddFileSet.SavePlain();
            targetHeaderSet.SavePlain();
            headerSet.SavePlain();
            addFileSet.SavePlain();
        }
    } catch (const std::exception&) {
        ClearFilter(recipients);
    }
}

} // namespace rd
