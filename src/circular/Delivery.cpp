// Sending: the outbox into the recipients' user boxes, forwarding along a route, and pushing
// recipient records to every participant.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/FolderNames.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <algorithm>
#include <optional>

namespace rd {

namespace {
bool SelectedCircular(TMemTable& header, const std::string& gbid)
{
    return gbid.empty() || header.FieldByName(field::kGbid).AsString() == gbid;
}

// The recipient whose box a forward has just written (the table stands on him), or nobody.
std::vector<std::string> DeliveredTo(bool delivered, TMemTable& recipients)
{
    if (!delivered)
        return {};
    return {recipients.FieldByName(field::kSendUserID).AsString()};
}
} // namespace

TCircularBoard::TCircularBoard(TDataFolders& folders, Interaction& face, std::string userName)
    : folders_(folders), face_(face), userName_(std::move(userName))
{
}

void TCircularBoard::SetListener(CircularBoardListener* listener)
{
    listener_ = listener ? listener : &defaultListener_;
}

void TCircularBoard::ReportFailure(const std::string& ownText, const std::exception& e)
{
    if (!ownText.empty())
        face_.Fail(ownText);
    if (folders_.ServerFolderReachable(face_, true))
        face_.Fail(e.what());
}

int TCircularBoard::FindNextRecipient(TMemTable& recipients)
{
    const Bookmark mark = recipients.GetBookmark();
    for (recipients.First(); !recipients.Eof(); recipients.Next()) {
        if (recipients.FieldByName(field::kCheckDate).AsString().empty())
            return recipients.FieldByName(field::kKairanFlg).AsBoolean() ? 0 : 1;
    }
    if (mark)
        recipients.GotoBookmark(mark);
    return -1;
}

void TCircularBoard::DeliverToUser(const std::string& userID, const std::string& userName, TMemTable& bcc,
                                   TMemTable& recipients, TMemTable& addFile, TMemTable& header)
{
    const std::string box = UserBoxPath(folders_, userID);
    folders_.EnsureTableFiles(box, UserBoxTables());
    HeldTable targetHeader(box + schema::kHeader);
    HeldTable targetAddFile(box + schema::kAddFile);
    HeldTable targetRecipients(box + schema::kSendUser);
    HeldTable targetBcc(box + schema::kSendUserBcc);

    CopyRecords(header, *targetHeader, {.currentOnly = true});
    CopyRecords(addFile, *targetAddFile, {});
    {
        KeepPosition keep(recipients);
        CopyRecords(recipients, *targetRecipients, {});
    }
    {
        KeepPosition keep(bcc);
        CopyRecords(bcc, *targetBcc, {});
    }
    Listener().StatusText(header.FieldByName(field::kSubject).AsString() + " - " + userName);
    // The details before the header: a failed write never leaves a header whose recipient
    // records are missing (a receiver would log it as taken and never file it as his).
    targetAddFile.Save();
    targetRecipients.Save();
    targetBcc.Save();
    targetHeader.Save();
}

std::vector<std::string> TCircularBoard::Participants(TMemTable& header, TMemTable& recipients, TMemTable& bcc)
{
    std::vector<std::string> ids;
    auto add = [&](const std::string& id) {
        if (id.empty())
            return;
        for (const auto& known : ids) {
            if (SameTextIgnoringCase(known, id))
                return;
        }
        ids.push_back(id);
    };
    const bool sequential = header.FieldByName(field::kWorkFlowFlg).AsBoolean();
    {
        KeepPosition keep(recipients);
        for (recipients.First(); !recipients.Eof(); recipients.Next()) {
            if (!sequential || recipients.FieldByName(field::kKairanFlg).AsBoolean())
                add(recipients.FieldByName(field::kSendUserID).AsString());
        }
    }
    {
        KeepPosition keep(bcc);
        for (bcc.First(); !bcc.Eof(); bcc.Next())
            add(bcc.FieldByName(field::kSendUserID).AsString());
    }
    add(header.FieldByName(field::kCreateUserID).AsString());
    return ids;
}

void TCircularBoard::PushRecipientRecords(TMemTable& header, TMemTable& recipients, bool currentOnly, TMemTable& bcc,
                                          const std::vector<std::string>& delivered)
{
    const std::vector<std::string> ids = Participants(header, recipients, bcc);
    KeepPosition keep(recipients);
    for (const auto& id : ids) {
        if (std::any_of(delivered.begin(), delivered.end(),
                        [&](const std::string& d) { return SameTextIgnoringCase(d, id); }))
            continue; // his box has just had every record of the circular
        const std::string box = UserBoxPath(folders_, id);
        folders_.EnsureTableFiles(box, PushBoxTables());
        HeldTable target(box + schema::kSendUser);
        CopyRecords(recipients, *target, {.currentOnly = currentOnly});
        target.Save();
    }
}

bool TCircularBoard::DeliverToNext(TMemTable& header, TMemTable& addFile, TMemTable& bcc, TMemTable& recipients)
{
    if (FindNextRecipient(recipients) != 1)
        return false;
    const Variant sendUserID = header.FieldByName(field::kSendUserID).Value();
    const Variant sendUserName = header.FieldByName(field::kSendUserName).Value();
    const Variant sendDate = header.FieldByName(field::kSendDate).Value();
    auto restore = [&] {
        if (header.State() == TableState::Edit || header.State() == TableState::Insert)
            header.Cancel();
        if (recipients.State() == TableState::Edit || recipients.State() == TableState::Insert)
            recipients.Cancel();
        header.Edit();
        header.FieldByName(field::kSendUserID).SetValue(sendUserID);
        header.FieldByName(field::kSendUserName).SetValue(sendUserName);
        header.FieldByName(field::kSendDate).SetValue(sendDate);
        header.Post();
    };
    try {
        header.Edit();
        header.FieldByName(field::kSendUserID).SetAsString(LoginID());
        header.FieldByName(field::kSendUserName).SetAsString(userName_);
        header.FieldByName(field::kSendDate).SetAsString(NowText());
        header.Post();
        recipients.Edit();
        recipients.FieldByName(field::kKairanFlg).SetAsBoolean(true);
        recipients.Post();
        DeliverToUser(recipients.FieldByName(field::kSendUserID).AsString(),
                      recipients.FieldByName(field::kSendUserName).AsString(), bcc, recipients, addFile, header);
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return true;
}

bool TCircularBoard::ForwardToNext(TMemTable& header, TMemTable& addFile, bool currentOnly, TMemTable& bcc,
                                   TMemTable& recipients)
{
    const bool delivered = DeliverToNext(header, addFile, bcc, recipients);
    PushRecipientRecords(header, recipients, currentOnly, bcc, DeliveredTo(delivered, recipients));
    // The circular's records only, under the hold that sending uses: another program of this
    // user changing other records meanwhile loses nothing.
    StoreRecipients(recipients);
    return delivered;
}

void TCircularBoard::StoreRecipients(TMemTable& recipients, bool currentOnly)
{
    const std::string path = LocalTablePath(folders_, schema::kSendUser);
    EnsureLocalTables(folders_, folders_.LocalCircularFolder(), {schema::kSendUser});
    stored_.reset();
    HeldTable local(path);
    std::string gbid;
    {
        KeepPosition keep(recipients);
        if (!recipients.IsEmpty())
            gbid = recipients.FieldByName(field::kGbid).AsString();
        CopyRecords(recipients, *local, {.currentOnly = currentOnly});
    }
    local.Save();
    // Stored: a later discard (a cancelled dialog) or close must not undo or rewrite it.
    recipients.CommitChanges();
    // The circular's state as the file now has it, so that moving it by its state needs no
    // second read of the table.
    if (!gbid.empty()) {
        const ConfirmationStates states = ConfirmationStatesOf(*local, {gbid});
        stored_.emplace(AsciiUpper(gbid), states.begin()->second);
    }
}

void TCircularBoard::UpdateStoredCirculationState(const std::string& gbid)
{
    const std::optional<std::pair<std::string, bool>> stored = std::move(stored_);
    stored_.reset();
    if (stored && stored->first == AsciiUpper(gbid))
        MoveByConfirmation({gbid}, ConfirmationStates{{stored->first, stored->second}});
    else
        UpdateCirculationState({gbid});
}

void TCircularBoard::ForwardSelected(TMemTable& header, TMemTable& addFile, TMemTable& bcc, TMemTable& recipients,
                                     bool currentOnly)
{
    try {
        ForwardToNext(header, addFile, currentOnly, bcc, recipients);
    } catch (const std::exception&) {
        face_.Fail(kSendFailedText);
        throw;
    }
}

void TCircularBoard::FileSent(const std::string& folder, TMemTable& sendHeader, TMemTable& sendAddFile,
                              const std::string& gbid)
{
    const std::string path = LocalFolderPath(folders_, folder);
    EnsureLocalTables(folders_, path, {schema::kHeader, schema::kAddFile});
    // Held like every other write of a local folder that two programs of one user may share.
    HeldTable targetHeader(path + schema::kHeader);
    HeldTable targetAddFile(path + schema::kAddFile);
    KeepPosition keep(sendHeader);
    for (sendHeader.First(); !sendHeader.Eof(); sendHeader.Next()) {
        if (!SelectedCircular(sendHeader, gbid))
            continue;
        CopyRecords(sendAddFile, *targetAddFile, {});
        CopyRecords(sendHeader, *targetHeader, {.currentOnly = true});
    }
    targetAddFile.Save();
    targetHeader.Save();
}

bool TCircularBoard::SendOutbox(const std::string& gbid)
{
    std::optional<OutboxTables> tables;
    return SendFrom(tables, gbid);
}

bool TCircularBoard::SendFrom(std::optional<OutboxTables>& held, const std::string& gbid)
{
    BusyMark busy(*this);
    bool ok = true;
    {
        ButtonsOff buttons(Listener(), {BoardButton::SendReceive, BoardButton::SendOutbox});
        try {
            // The outbox stays held until its sent circulars are filed: a composer of another
            // program of this user waits meanwhile. The local recipient and Bcc tables are held
            // too, read once and written back once per circular, as soon as it is delivered; a
            // receive that holds a user box meanwhile only tries them and lets the box go.
            if (!held)
                held.emplace(folders_);
            OutboxTables& tables = *held;
            TMemTable& header = tables.header;
            TMemTable& addFile = tables.addFile;
            TMemTable& recipients = tables.recipients;
            TMemTable& bcc = tables.bcc;
            DetailLink addFileLink(addFile, header, field::kGbid);
            DetailLink recipientLink(recipients, header, field::kGbidSendSeq);
            DetailLink bccLink(bcc, header, field::kGbid);

            for (header.First(); !header.Eof(); header.Next()) {
                if (!SelectedCircular(header, gbid))
                    continue;
                const bool sequential = header.FieldByName(field::kWorkFlowFlg).AsBoolean();
                if (sequential && FindNextRecipient(recipients) != 1)
                    continue;
                header.Edit();
                header.FieldByName(field::kCreateDate).SetAsString(NowText());
                header.Post();
                // The Bcc recipients after the first recipient of a route, so that they have his
                // delivered record with the circular and need no push of it.
                std::vector<std::string> delivered;
                if (sequential)
                    delivered = DeliveredTo(DeliverToNext(header, addFile, bcc, recipients), recipients);
                for (bcc.First(); !bcc.Eof(); bcc.Next()) {
                    delivered.push_back(bcc.FieldByName(field::kSendUserID).AsString());
                    DeliverToUser(delivered.back(), bcc.FieldByName(field::kSendUserName).AsString(), bcc, recipients,
                                  addFile, header);
                }
                if (sequential) {
                    PushRecipientRecords(header, recipients, true, bcc, delivered);
                } else {
                    for (recipients.First(); !recipients.Eof(); recipients.Next()) {
                        recipients.Edit();
                        recipients.FieldByName(field::kKairanFlg).SetAsBoolean(true);
                        recipients.Post();
                    }
                    for (recipients.First(); !recipients.Eof(); recipients.Next())
                        DeliverToUser(recipients.FieldByName(field::kSendUserID).AsString(),
                                      recipients.FieldByName(field::kSendUserName).AsString(), bcc, recipients, addFile,
                                      header);
                }
                // The recipient records tell which recipients have had the circular: stored as
                // soon as it is delivered, so that sending again after a later failure does not
                // deliver a sequential circular twice.
                tables.Save(recipients);
            }

            // Filing: a sent circular leaves the outbox only once it stands in 回覧中 and in
            // 送信済; when either cannot be written it stays in the outbox, and sending again
            // files it (a delivered sequential circular is not delivered twice, a broadcast one
            // is replaced record by record).
            std::optional<Error> filingFailure;
            try {
                FileSent(folder::kCirculating, header, addFile, gbid);
                FileSent(folder::kSent, header, addFile, gbid);
            } catch (const std::exception& e) {
                filingFailure.emplace(e.what());
            }
            if (!filingFailure) {
                header.First();
                while (!header.Eof()) {
                    if (!SelectedCircular(header, gbid)) {
                        header.Next();
                        continue;
                    }
                    addFile.First();
                    while (!addFile.Eof())
                        addFile.Delete();
                    header.Delete();
                }
            }
            // The outbox header before its attachments: a failure between the two leaves
            // attachment records of no header, never a header without its attachments.
            tables.Save(header);
            tables.Save(addFile);
            if (filingFailure)
                throw *filingFailure;
        } catch (const std::exception& e) {
            held.reset(); // nothing stays held while the boxes are shown
            ReportFailure(kSendFailedText, e);
            ok = false;
        }
        held.reset();
        Listener().RecountFolder(folder::kOutbox);
        Listener().RecountFolder(folder::kCirculating);
        Listener().RefreshFolder(folder::kCirculating);
        Listener().RefreshFolder(folder::kOutbox);
        Listener().RefreshFolder(folder::kSent);
    }
    Listener().StatusText({});
    return ok;
}

} // namespace rd
