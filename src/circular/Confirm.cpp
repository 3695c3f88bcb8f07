/*
 * Runs the commands on a shown circular: confirming or clearing one's own receipt, forwarding to
 * the next recipient, changing a route, and deleting. TCircularCommands reads the circular through
 * TShownFolder and asks the user through CircularPrompts and Interaction. It does the shared-store
 * work through TCircularBoard. ConfirmCircular follows this order: take the lock, note the pending
 * work, push to the user boxes, store locally, drop the note, move folders, refresh. LockHold and
 * PendingRelease end their holds in their destructors, so early returns and exceptions still
 * release them.
 */
#include "circular/Confirm.h"

#include "circular/CircularTables.h"
#include "circular/Locks.h"
#include "circular/Move.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <optional>
#include <set>

namespace rd {

namespace {

// Holds a circular's lock from a successful LockCircular to its end, also when an error ends
// the command.
class LockHold {
public:
    LockHold(TCircularBoard& board, std::string gbid) : board_(board), gbid_(std::move(gbid)) {}
    // held_ records whether LockCircular succeeded, so only a lock this object took is unlocked.
    // Release clears the flag first, which makes a second call do nothing.
    bool Take(int kind) { return held_ = board_.LockCircular(gbid_, kind); }
    void Release()
    {
        if (held_) {
            held_ = false;
            board_.UnlockCircular(gbid_);
        }
    }
    // Exceptions from the unlock are swallowed, because a destructor running during unwinding
    // would terminate the program if it threw.
    ~LockHold()
    {
        try {
            Release();
        } catch (...) {
        }
    }

private:
    TCircularBoard& board_;
    std::string gbid_;
    bool held_ = false;
};

// Ends the command's hold of its note on every path: a note a failure left is finished by the
// next receive.
class PendingRelease {
public:
    PendingRelease(TCircularBoard& board, std::string gbid) : board_(board), gbid_(std::move(gbid)) {}
    // Runs on every exit from the command, including refused and cancelled returns. Copying is
    // deleted, so ReleasePending runs once per guard.
    ~PendingRelease() { board_.ReleasePending(gbid_); }
    PendingRelease(const PendingRelease&) = delete;
    PendingRelease& operator=(const PendingRelease&) = delete;

private:
    TCircularBoard& board_;
    std::string gbid_;
};

// A record counts as the user's own only when its ID matches the login ID (ignoring case) and its
// KairanFlg is set.
bool OwnDelivered(TMemTable& recipients, const std::string& loginID)
{
    return SameTextIgnoringCase(recipients.FieldByName(field::kSendUserID).AsString(), loginID) &&
           recipients.FieldByName(field::kKairanFlg).AsBoolean();
}

} // namespace

std::string ForwardQuestion(const std::string& name)
{
    return "次に" + name + "さんに送付します。";
}

TCircularCommands::TCircularCommands(TCircularBoard& board, TShownFolder& shown, CircularPrompts& prompts)
    : board_(board), shown_(shown), prompts_(prompts)
{
}

// Collects the own delivered records in table order. Confirm picks the first one not yet
// confirmed, else the last. Clear picks the last confirmed one, else the first. With confirmed,
// unconfirmed, unconfirmed, Confirm lands on the second and Clear on the first. Returns false if
// the user has no such record.
bool TCircularCommands::FindOwnRecord(TMemTable& recipients, const std::string& loginID, ConfirmMode mode)
{
    std::vector<Bookmark> own;
    std::vector<bool> confirmed;
    for (recipients.First(); !recipients.Eof(); recipients.Next()) {
        if (OwnDelivered(recipients, loginID)) {
            own.push_back(recipients.GetBookmark());
            confirmed.push_back(!recipients.FieldByName(field::kCheckDate).AsString().empty());
        }
    }
    if (own.empty())
        return false;
    Bookmark chosen = 0;
    if (mode == ConfirmMode::Confirm) {
        chosen = own.back();
        for (std::size_t i = 0; i < own.size(); ++i)
            if (!confirmed[i]) {
                chosen = own[i];
                break;
            }
    } else {
        chosen = own.front();
        for (std::size_t i = own.size(); i-- > 0;)
            if (confirmed[i]) {
                chosen = own[i];
                break;
            }
    }
    recipients.GotoBookmark(chosen);
    return true;
}

CommandResult TCircularCommands::ConfirmCircular(const std::string& selected, ConfirmMode mode)
{
    const std::string folder = shown_.Folder();
    // Only the unconfirmed and confirmed folders offer these commands; anywhere else nothing
    // happens.
    if (selected.empty() || (folder != folder::kUnconfirmed && folder != folder::kConfirmed))
        return CommandResult::Nothing;
    Interaction& face = board_.Face();
    TCircularBoard::BusyMark busy(board_);
    BusyCursor cursor(face);
    if (!shown_.LocateCircular(selected))
        return CommandResult::Nothing;
    TMemTable& header = shown_.Header();
    TMemTable& recipients = shown_.Recipients();
    const std::string gbid = header.FieldByName(field::kGbid).AsString();
    const bool sequential = header.FieldByName(field::kWorkFlowFlg).AsBoolean();
    if (!FindOwnRecord(recipients, board_.LoginID(), mode))
        return CommandResult::Nothing;
    // The own record's bookmark is kept because the server check, the scans and the forward move
    // the cursor. Each later step returns to it with GotoBookmark.
    const Bookmark own = recipients.GetBookmark();

    LockHold lock(board_, gbid);
    // Only a sequential circular is locked; LockHold then releases the lock on any return below.
    if (sequential && !lock.Take(kLockConfirm))
        return CommandResult::Refused;
    PendingRelease noteEnds(board_, gbid);

    std::string comment, time, source, target, operation;
    try {
        if (mode == ConfirmMode::Confirm) {
            // A difference between the local recipients and the server refuses the command before
            // anything is written.
            if (sequential && board_.CheckServerChanged(gbid, recipients))
                return CommandResult::Refused;
            recipients.GotoBookmark(own);
            ReadCheckRequest request;
            request.userName = board_.UserName();
            request.subject = header.FieldByName(field::kSubject).AsString();
            request.comment = recipients.FieldByName(field::kComment).AsString();
            request.editMode = !recipients.FieldByName(field::kCheckDate).AsString().empty();
            if (!prompts_.ReadCheck(request))
                return CommandResult::Cancelled;
            comment = TrimComment(request.comment);
            time = NowText();
            source = folder::kUnconfirmed;
            target = folder::kConfirmed;
            operation = "確認";
        } else {
            if (sequential)
                return CommandResult::Nothing; // a sequential circular is never cleared
            if (face.Info(kClearQuestion, Buttons::YesNo) != Answer::Yes)
                return CommandResult::Cancelled;
            source = folder::kConfirmed;
            target = folder::kUnconfirmed;
            // In clear mode, comment and time stay empty, so the edit below blanks both Comment
            // and CheckDate.
            operation = "確認クリア";
        }
    } catch (const std::exception& e) {
        board_.ReportFailure({}, e);
        return CommandResult::Failed;
    }

    // The own record, into every participant's user box, then the local file. When a forward
    // follows, it stores the circular's records with the own one, so that the local table is
    // written once; the note keeps the own record safe until then.
    bool forwardStores = false;
    try {
        recipients.GotoBookmark(own);
        recipients.Edit();
        recipients.FieldByName(field::kComment).SetAsString(comment);
        recipients.FieldByName(field::kCheckDate).SetAsString(time);
        recipients.Post();
        // Noted first: a kill or a failed write from here on is finished at the next receive.
        board_.NotePending(kPendingConfirm, header, shown_.AddFile(), shown_.Bcc(), recipients);
        if (sequential && mode == ConfirmMode::Confirm) {
            // Decided before the push. When no later recipient has been delivered and a next
            // recipient exists, the forward will store the table, so the local write waits for it.
            forwardStores = NoLaterDelivered(recipients) && TCircularBoard::FindNextRecipient(recipients) == 1;
            recipients.GotoBookmark(own);
        }
        board_.PushRecipientRecords(header, recipients, true, shown_.Bcc());
        if (forwardStores)
            recipients.CommitChanges(); // a cancelled route change must not undo it
        else
            board_.StoreRecipients(recipients, true);
    } catch (const std::exception& e) {
        // On failure, the uncommitted edit of the own record is discarded before the error is
        // reported.
        recipients.DiscardChanges();
        board_.ReportFailure(operation + "に失敗しました。", e);
        return CommandResult::Failed;
    }

    // Each step below runs even if an earlier one failed. Only the first error is reported, after
    // the refresh and the unlock.
    std::optional<Error> failure;
    bool forwarded = true;
    if (sequential && mode == ConfirmMode::Confirm) {
        recipients.GotoBookmark(own);
        if (NoLaterDelivered(recipients)) {
            try {
                AskForwardToNext();
            } catch (const std::exception& e) {
                failure.emplace(e.what());
                forwarded = false;
                if (forwardStores) {
                    // The own record at least; should this fail too, the note finishes it.
                    try {
                        recipients.GotoBookmark(own);
                        board_.StoreRecipients(recipients, true);
                    } catch (const std::exception&) {
                    }
                }
            }
        }
    }
    try {
        // Every participant has what he needs: what is left is local only.
        if (forwarded)
            board_.DropPending(gbid);
    } catch (const std::exception& e) {
        failure.emplace(e.what());
    }
    try {
        // The circular moves only when the shown folder is the source folder and the forward went
        // through. Otherwise it stays where it is, and its note is kept.
        if (forwarded && folder == source)
            MoveSelected(shown_, {gbid}, target);
    } catch (const std::exception& e) {
        if (!failure)
            failure.emplace(e.what());
    }
    try {
        board_.UpdateStoredCirculationState(gbid);
    } catch (const std::exception& e) {
        if (!failure)
            failure.emplace(e.what());
    }
    // Both modes change the unconfirmed count, so that folder is recounted whichever folder is
    // shown.
    board_.Listener().RecountFolder(folder::kUnconfirmed);
    board_.Listener().RefreshFolder(folder);
    lock.Release();
    if (failure) {
        board_.ReportFailure({}, *failure);
        return CommandResult::Failed;
    }
    return CommandResult::Done;
}

// Loops while FindNextRecipient returns 1. Agreeing sends the forward. Declining opens the route
// change, and cancelling that asks again.
void TCircularCommands::AskForwardToNext()
{
    TMemTable& recipients = shown_.Recipients();
    for (;;) {
        if (TCircularBoard::FindNextRecipient(recipients) != 1)
            return;
        const std::string name = recipients.FieldByName(field::kSendUserName).AsString();
        if (prompts_.AskForward(name)) {
            board_.ForwardSelected(shown_.Header(), shown_.AddFile(), shown_.Bcc(), recipients, true);
            return;
        }
        if (ShowRouteChange(false))
            return;
        // Cancelled: the question again, until one of the two is done.
    }
}

// Allowed only for a sequential circular, and only for an administrator or the creator (ID
// compared ignoring case).
bool TCircularCommands::MayChangeRoute()
{
    TMemTable& header = shown_.Header();
    return header.FieldByName(field::kWorkFlowFlg).AsBoolean() &&
           (adminRights_ ||
            SameTextIgnoringCase(header.FieldByName(field::kCreateUserID).AsString(), board_.LoginID()));
}

// Works only in the circulating folder, and it always takes the lock. A failed
// UpdateStoredCirculationState is reported, but the command still returns Done.
CommandResult TCircularCommands::ChangeRoute(const std::string& selected)
{
    if (selected.empty() || shown_.Folder() != folder::kCirculating || !shown_.LocateCircular(selected))
        return CommandResult::Nothing;
    if (!MayChangeRoute())
        return CommandResult::Nothing;
    const std::string gbid = shown_.Header().FieldByName(field::kGbid).AsString();
    LockHold lock(board_, gbid);
    if (!lock.Take(kLockRouteChange))
        return CommandResult::Refused;
    PendingRelease noteEnds(board_, gbid);
    try {
        if (board_.CheckServerChanged(gbid, shown_.Recipients()))
            return CommandResult::Refused;
        if (!ShowRouteChange(true))
            return CommandResult::Cancelled;
        board_.DropPending(gbid);
    } catch (const std::exception& e) {
        lock.Release();
        board_.ReportFailure({}, e);
        return CommandResult::Failed;
    }
    lock.Release(); // before the folders are re-sorted
    try {
        board_.UpdateStoredCirculationState(gbid);
    } catch (const std::exception& e) {
        board_.ReportFailure({}, e);
    }
    board_.Listener().RefreshFolder(folder::kCirculating);
    return CommandResult::Done;
}

// authorMode true is the author's route change; false is the one reached when a recipient declines
// to forward. On cancel the route's edits are discarded. Otherwise the pending note is written
// before ForwardSelected, so an interrupted forward can be finished later.
bool TCircularCommands::ShowRouteChange(bool authorMode)
{
    TRouteChange route(board_.Face(), shown_.Header(), shown_.Recipients(), authorMode, board_.UserName());
    route.Begin();
    if (!prompts_.RouteChange(route)) {
        route.Discard();
        return false;
    }
    BusyCursor cursor(board_.Face());
    board_.NotePending(kPendingRoute, shown_.Header(), shown_.AddFile(), shown_.Bcc(), shown_.Recipients());
    board_.ForwardSelected(shown_.Header(), shown_.AddFile(), shown_.Bcc(), shown_.Recipients(), false);
    return true;
}

// Outside the trash, the selection moves there without a question, and three folders get a
// recount. Inside the trash, the user is asked first, and the shown folder is closed before
// DeleteFromTrash rewrites the trash tables.
CommandResult TCircularCommands::DeleteSelected(const std::vector<std::string>& gbids)
{
    if (gbids.empty())
        return CommandResult::Nothing;
    Interaction& face = board_.Face();
    TCircularBoard::BusyMark busy(board_);
    BusyCursor cursor(face);
    const std::string folder = shown_.Folder();
    if (folder.empty())
        return CommandResult::Nothing;
    try {
        if (folder != folder::kTrash) {
            MoveSelected(shown_, gbids, folder::kTrash);
            if (folder == folder::kOutbox || folder == folder::kUnconfirmed || folder == folder::kCirculating)
                board_.Listener().RecountFolder(folder);
        } else {
            if (face.Info(kDeleteQuestion, Buttons::YesNo) != Answer::Yes)
                return CommandResult::Cancelled;
            shown_.Close();
            DeleteFromTrash(board_.Folders(), gbids);
        }
    } catch (const std::exception& e) {
        face.Fail(std::string(kDeleteFailedText) + "\r\n" + e.what());
        return CommandResult::Failed;
    }
    board_.Listener().RefreshFolder(folder);
    return CommandResult::Done;
}

// Removes the given gbids from the trash and returns them as stored. Gbids are located ignoring
// case, and unknown ones are skipped. The stored spelling selects the attachments, and its upper
// case selects the shared recipient and Bcc records that may go. Those two tables are saved only
// if a record was removed.
std::vector<std::string> DeleteFromTrash(const TDataFolders& folders, const std::vector<std::string>& gbids)
{
    const std::string trash = LocalFolderPath(folders, folder::kTrash);
    EnsureLocalTables(folders, trash, {schema::kHeader, schema::kAddFile});
    HeldTable header(trash + schema::kHeader);
    HeldTable addFile(trash + schema::kAddFile);
    std::vector<std::string> deleted;
    std::set<std::string> gone; // upper case
    for (const auto& gbid : gbids) {
        if (!header->Locate(field::kGbid, {Variant(gbid)}, true))
            continue;
        const std::string real = header->FieldByName(field::kGbid).AsString();
        DeleteWhere(*addFile, [&] { return addFile->FieldByName(field::kGbid).AsString() == real; });
        header->Delete();
        deleted.push_back(real);
        gone.insert(AsciiUpper(real));
    }
    if (deleted.empty())
        return deleted;
    // The recipient and Bcc records are shared by every folder: they stay while another folder
    // still holds the circular (its copy would otherwise show no recipients).
    for (const auto& info : CircularFolders()) {
        if (std::string(info.name) == folder::kTrash)
            continue;
        const std::string path = LocalFolderPath(folders, info.name) + schema::kHeader;
        if (!FileExists(path))
            continue;
        TMemTable other;
        TFileDataSet set(other);
        set.LoadPlain(path);
        for (other.First(); !other.Eof(); other.Next())
            gone.erase(AsciiUpper(other.FieldByName(field::kGbid).AsString()));
        set.Release();
    }
    header.Save();
    addFile.Save();
    // When every deleted circular is still held by another folder, the shared tables are not
    // opened at all.
    if (gone.empty())
        return deleted;
    const std::string local = folders.LocalCircularFolder();
    EnsureLocalTables(folders, local, {schema::kSendUser, schema::kSendUserBcc});
    HeldTable recipients(local + schema::kSendUser);
    HeldTable bcc(local + schema::kSendUserBcc);
    auto isGone = [&](TMemTable& t) { return gone.count(AsciiUpper(t.FieldByName(field::kGbid).AsString())) > 0; };
    const int r = DeleteWhere(*recipients, [&] { return isGone(*recipients); });
    const int b = DeleteWhere(*bcc, [&] { return isGone(*bcc); });
    if (r > 0)
        recipients.Save();
    if (b > 0)
        bcc.Save();
    return deleted;
}

} // namespace rd
