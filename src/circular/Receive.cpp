// Receiving: what waits in the own user box is merged into the local folders and tables, and
// circulars move between 回覧中 and 回覧済 by their confirmation state.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/FolderNames.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/KeptReads.h"
#include "store/Schema.h"
#include "util/Clock.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace rd {

namespace {
// The gbids of the header table whose circular's state is `confirmed`, in table order.
std::vector<std::string> GbidsIn(TMemTable& header, const std::unordered_map<std::string, bool>& states, bool confirmed)
{
    std::vector<std::string> gbids;
    if (std::none_of(states.begin(), states.end(), [&](const auto& s) { return s.second == confirmed; }))
        return gbids;
    TField gbid = header.FieldByName(field::kGbid);
    for (header.First(); !header.Eof(); header.Next()) {
        const auto state = states.find(AsciiUpper(gbid.AsString()));
        if (state != states.end() && state->second == confirmed)
            gbids.push_back(gbid.AsString());
    }
    return gbids;
}

// Copies the listed circulars' header and attachment records into another folder's tables.
void CopyCirculars(TMemTable& header, TMemTable& addFile, const std::vector<std::string>& gbids,
                   TMemTable& targetHeader, TMemTable& targetAddFile)
{
    if (gbids.empty())
        return;
    DetailLink link(addFile, header, field::kGbid);
    for (const auto& gbid : gbids) {
        if (!header.Locate(field::kGbid, {Variant(gbid)}, false))
            continue;
        CopyRecords(addFile, targetAddFile, {});
        CopyRecords(header, targetHeader, {.currentOnly = true});
    }
}

// Deletes the listed circulars' header and attachment records.
void RemoveCirculars(TMemTable& header, TMemTable& addFile, const std::vector<std::string>& gbids)
{
    if (gbids.empty())
        return;
    const std::unordered_set<std::string> gone(gbids.begin(), gbids.end());
    DeleteWhere(addFile, [&] { return gone.count(addFile.FieldByName(field::kGbid).AsString()) > 0; });
    DeleteWhere(header, [&] { return gone.count(header.FieldByName(field::kGbid).AsString()) > 0; });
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
    // A confirmation or route change that a kill or a failed write left unfinished, first: its
    // records then come back with this receive like everyone else's.
    FinishPendingPushes();

    Taken taken;
    try {
        taken = TakeFromUserBox();
    } catch (const std::exception& e) {
        ReportFailure({}, e);
        return 0;
    }
    // A merge that could not write everything back is reported like any other failure: what it
    // wrote stays, what it did not stays in the user box for the next receive.
    if (taken.failure)
        ReportFailure({}, *taken.failure);
    if (taken.headers > 0)
        Listener().RecountFolder(folder::kUnconfirmed);
    try {
        if (taken.statesKnown) {
            // Nothing of 回覧中 was finished (it was in hand): only 回覧済 may hold one that goes back.
            if (!taken.moved && !taken.changed.empty())
                MovePass(folder::kCirculated, folder::kCirculating, taken.changed, false, taken.states);
            if (!taken.changed.empty())
                Listener().RecountFolder(folder::kCirculating);
        } else {
            UpdateCirculationState(taken.changed);
        }
    } catch (const std::exception& e) {
        if (!taken.failure)
            ReportFailure({}, e);
    }
    if (taken.Any())
        Listener().RefreshShownFolder();
    return taken.failure ? 0 : taken.headers;
}

TCircularBoard::Taken TCircularBoard::TakeFromUserBox()
{
    const std::string box = UserBoxPath(folders_, LoginID());
    folders_.EnsureTableFiles(box, UserBoxTables());
    Listener().SaveShownReadMarks();

    // A send holds the local recipient tables while it delivers, also into this box: the local
    // tables are only tried here, and while another program has one the box is let go and taken
    // again, so that neither waits for what the other holds. What the tries read is kept: a table
    // taken again unchanged is not read again.
    struct Slots {
        std::optional<HeldTable> inHeader, inAddFile, inRecipients, inBcc, localRecipients, localBcc, receiveLog;
    } held;
    std::optional<KeptReads> tries(std::in_place, KeptReads::Kind::HeldToo);
    const std::chrono::milliseconds start = Clock::Steady();
    for (;;) {
        held.inHeader.emplace(box + schema::kHeader);
        held.inAddFile.emplace(box + schema::kAddFile);
        held.inRecipients.emplace(box + schema::kSendUser);
        held.inBcc.emplace(box + schema::kSendUserBcc);
        if ((*held.inHeader)->IsEmpty() && (*held.inAddFile)->IsEmpty() && (*held.inRecipients)->IsEmpty() &&
            (*held.inBcc)->IsEmpty())
            return {};
        std::string busy;
        for (auto [slot, name] :
             {std::pair{&held.localRecipients, schema::kSendUser}, std::pair{&held.localBcc, schema::kSendUserBcc},
              std::pair{&held.receiveLog, schema::kHeader}}) {
            slot->emplace(LocalTablePath(folders_, name), HeldTable::TryOnce{});
            if (!(*slot)->Held()) {
                busy = LocalTablePath(folders_, name);
                break;
            }
        }
        if (busy.empty())
            break;
        for (auto* slot : {&held.receiveLog, &held.localBcc, &held.localRecipients, &held.inBcc, &held.inRecipients,
                           &held.inAddFile, &held.inHeader})
            slot->reset();
        const int limit = HoldRetrySeconds();
        if (limit > 0 && Clock::Steady() - start >= std::chrono::seconds(limit))
            throw Error("接続タイムアウトになりました。[" + busy + "]");
        // Long enough for the sender's short waits to take the box meanwhile.
        Clock::Sleep(std::chrono::milliseconds(50));
    }
    tries.reset();
    HeldTable& inHeader = *held.inHeader;
    HeldTable& inAddFile = *held.inAddFile;
    HeldTable& inRecipients = *held.inRecipients;
    HeldTable& inBcc = *held.inBcc;
    HeldTable& localRecipients = *held.localRecipients;
    HeldTable& localBcc = *held.localBcc;
    HeldTable& receiveLog = *held.receiveLog;

    // My deliveries: circulars that the box delivers to this user.
    std::unordered_set<std::string> mine;
    for (inRecipients->First(); !inRecipients->Eof(); inRecipients->Next()) {
        if (SameTextIgnoringCase(inRecipients->FieldByName(field::kSendUserID).AsString(), LoginID()) &&
            inRecipients->FieldByName(field::kKairanFlg).AsBoolean())
            mine.insert(AsciiUpper(inRecipients->FieldByName(field::kGbid).AsString()));
    }

    // Drop what is known. Each incoming record is looked up by its key in the local table (the
    // hashed lookup that the merge below uses too), then compared exactly, so the cost grows
    // with the local tables only linearly. Each key stands once in a local table, since every
    // record reaches it through a copy that replaces by key.
    {
        std::unordered_set<std::string> dropped;
        DeleteWhere(*inHeader, [&] {
            const std::string gbid = inHeader->FieldByName(field::kGbid).AsString();
            if (!receiveLog->Locate(field::kGbid, {Variant(gbid)}, true) ||
                receiveLog->FieldByName(field::kGbid).AsString() != gbid ||
                receiveLog->FieldByName(field::kSendDate).AsString() !=
                    inHeader->FieldByName(field::kSendDate).AsString() ||
                receiveLog->FieldByName(field::kSendUserID).AsString() !=
                    inHeader->FieldByName(field::kSendUserID).AsString())
                return false;
            dropped.insert(gbid);
            return true;
        });
        if (!dropped.empty())
            DeleteWhere(*inAddFile, [&] { return dropped.count(inAddFile->FieldByName(field::kGbid).AsString()) > 0; });
    }
    DeleteWhere(*inRecipients, [&] {
        return localRecipients->Locate(field::kGbidSendSeq,
                                       {inRecipients->FieldByName(field::kGbid).Value(),
                                        inRecipients->FieldByName(field::kSendSeq).Value()},
                                       true) &&
               RecipientFingerprint(*localRecipients) == RecipientFingerprint(*inRecipients);
    });
    DeleteWhere(*inBcc, [&] {
        const std::string gbid = inBcc->FieldByName(field::kGbid).AsString();
        const std::string id = inBcc->FieldByName(field::kSendUserID).AsString();
        return localBcc->Locate(field::kGbidSendUserID, {Variant(gbid), Variant(id)}, true) &&
               localBcc->FieldByName(field::kGbid).AsString() == gbid &&
               localBcc->FieldByName(field::kSendUserID).AsString() == id;
    });

    // From here a failure ends the merge and is reported: whatever was not written back stays in
    // the user box and is taken by the next receive.
    Taken taken;
    try {
        for (inHeader->First(); !inHeader->Eof(); inHeader->Next()) {
            inHeader->Edit();
            inHeader->FieldByName(field::kReadCheck).SetAsBoolean(false);
            inHeader->Post();
        }
        taken.headers = inHeader->RecordCount();
        taken.attachments = inAddFile->RecordCount();
        taken.recipients = inRecipients->RecordCount();
        taken.bcc = inBcc->RecordCount();
        {
            std::unordered_set<std::string> seen;
            for (inRecipients->First(); !inRecipients->Eof(); inRecipients->Next()) {
                std::string gbid = inRecipients->FieldByName(field::kGbid).AsString();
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
                const std::string gbid = inHeader->FieldByName(field::kGbid).AsString();
                if (!mine.count(AsciiUpper(gbid)))
                    continue;
                any = true;
                CopyRecords(*inHeader, *header, {.currentOnly = true});
                inAddFile->SetFilter("gbid=" + QuoteSingle(gbid));
                inAddFile->SetFiltered(true);
                CopyRecords(*inAddFile, *addFile, {});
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
        CopyRecords(*inHeader, *receiveLog, {});
        CopyRecords(*inHeader, *header, {.removeFromSource = true});
        CopyRecords(*inAddFile, *addFile, {.removeFromSource = true});
        CopyRecords(*inRecipients, *localRecipients, {.removeFromSource = true});
        CopyRecords(*inBcc, *localBcc, {.removeFromSource = true});
        // The confirmation state of the changed circulars, from the recipient table in hand,
        // spares reading it again.
        ConfirmationStates states = ConfirmationStatesOf(*localRecipients, taken.changed);

        // The changed circulars that every recipient has confirmed go on to 回覧済 with the 回覧中
        // tables in hand, and 回覧済 is then in hand for those that go back, so that neither
        // folder is read twice.
        std::optional<HeldTable> doneHeader, doneAddFile;
        const std::vector<std::string> finished = GbidsIn(*header, states, true);
        std::vector<std::string> reopened;
        if (!finished.empty()) {
            const std::string circulated = LocalFolderPath(folders_, folder::kCirculated);
            EnsureLocalTables(folders_, circulated, {schema::kHeader, schema::kAddFile});
            doneHeader.emplace(circulated + schema::kHeader);
            doneAddFile.emplace(circulated + schema::kAddFile);
            reopened = GbidsIn(**doneHeader, states, false);
            CopyCirculars(*header, *addFile, finished, **doneHeader, **doneAddFile);
            CopyCirculars(**doneHeader, **doneAddFile, reopened, *header, *addFile);
            // The target first: a failure leaves a circular in both folders, never in neither.
            doneAddFile->Save();
            doneHeader->Save();
            RemoveCirculars(*header, *addFile, finished);
        }

        // The local tables first, the receive log last among them, and the user box at the very
        // end: a write that fails leaves the records in the box, and the next receive takes
        // them again (the log drops the headers already taken).
        addFile.Save();
        header.Save();
        if (!reopened.empty()) {
            RemoveCirculars(**doneHeader, **doneAddFile, reopened);
            doneHeader->Save();
            doneAddFile->Save();
        }
        localRecipients.Save();
        localBcc.Save();
        receiveLog.Save();
        if (!folders_.User.ReceiveLeaves) {
            inAddFile.Save();
            inRecipients.Save();
            inBcc.Save();
            inHeader.Save();
        }
        taken.states = std::move(states);
        taken.statesKnown = true;
        taken.moved = !finished.empty();
    } catch (const std::exception& e) {
        taken.failure.emplace(e.what());
    }
    return taken;
}

void TCircularBoard::UpdateCirculationState(const std::vector<std::string>& gbids)
{
    if (gbids.empty())
        return;
    TMemTable recipients;
    TFileDataSet(recipients).LoadPlain(LocalTablePath(folders_, schema::kSendUser));
    MoveByConfirmation(gbids, ConfirmationStatesOf(recipients, gbids));
}

TCircularBoard::ConfirmationStates TCircularBoard::ConfirmationStatesOf(TMemTable& recipients,
                                                                        const std::vector<std::string>& gbids)
{
    // One pass over the recipient records: the listed circulars are few, the table may be large.
    ConfirmationStates states;
    for (const auto& gbid : gbids)
        states.emplace(AsciiUpper(gbid), true);
    if (states.empty())
        return states;
    const Bookmark mark = recipients.GetBookmark();
    TField gbidField = recipients.FieldByName(field::kGbid);
    TField checkDate = recipients.FieldByName(field::kCheckDate);
    for (recipients.First(); !recipients.Eof(); recipients.Next()) {
        auto it = states.find(AsciiUpper(gbidField.AsString()));
        if (it != states.end() && it->second && checkDate.IsNull())
            it->second = false;
    }
    if (mark)
        recipients.GotoBookmark(mark);
    return states;
}

void TCircularBoard::MoveByConfirmation(const std::vector<std::string>& gbids, const ConfirmationStates& states)
{
    if (gbids.empty())
        return;
    MovePass(folder::kCirculating, folder::kCirculated, gbids, true, states);
    MovePass(folder::kCirculated, folder::kCirculating, gbids, false, states);
    Listener().RecountFolder(folder::kCirculating);
}

void TCircularBoard::MovePass(const std::string& from, const std::string& to, const std::vector<std::string>& gbids,
                              bool wantConfirmed, const ConfirmationStates& states)
{
    if (std::none_of(states.begin(), states.end(), [&](const auto& s) { return s.second == wantConfirmed; }))
        return; // nothing of the list can move this way
    const std::string source = LocalFolderPath(folders_, from);
    const std::string target = LocalFolderPath(folders_, to);
    EnsureLocalTables(folders_, source, {schema::kHeader, schema::kAddFile});
    EnsureLocalTables(folders_, target, {schema::kHeader, schema::kAddFile});
    // Held from reading to writing back, as every write of a local folder that the window and the
    // command-line client of one user may share.
    std::optional<HeldTable> header, addFile, targetHeader, targetAddFile;
    auto movingIn = [&](TMemTable& table) {
        std::vector<Bookmark> marks;
        TField gbidField = table.FieldByName(field::kGbid);
        for (table.First(); !table.Eof(); table.Next()) {
            auto state = states.find(AsciiUpper(gbidField.AsString()));
            if (state != states.end() && state->second == wantConfirmed)
                marks.push_back(table.GetBookmark());
        }
        return marks;
    };
    header.emplace(source + schema::kHeader);
    if (movingIn(**header).empty())
        return; // the other tables are opened only when a circular moves
    if (from == folder::kCirculating) {
        addFile.emplace(source + schema::kAddFile);
        targetHeader.emplace(target + schema::kHeader);
        targetAddFile.emplace(target + schema::kAddFile);
    } else {
        // Both directions take the folders in one order (回覧中 first), so two programs moving
        // opposite ways wait for each other instead of each holding what the other needs.
        header.reset();
        targetHeader.emplace(target + schema::kHeader);
        targetAddFile.emplace(target + schema::kAddFile);
        header.emplace(source + schema::kHeader);
        addFile.emplace(source + schema::kAddFile);
    }
    const std::vector<Bookmark> moving = movingIn(**header);

    {
        DetailLink addFileLink(**addFile, **header, field::kGbid);
        for (Bookmark mark : moving) {
            if (!(*header)->GotoBookmark(mark))
                continue;
            CopyRecords(**addFile, **targetAddFile, {.removeFromSource = true});
            CopyRecords(**header, **targetHeader, {.removeFromSource = true, .currentOnly = true});
        }
        // The target first: a failure leaves a circular in both folders, never in neither; it
        // ends the pass and is reported by the command.
        targetAddFile->Save();
        targetHeader->Save();
        header->Save();
        addFile->Save();
    }
}

} // namespace rd
