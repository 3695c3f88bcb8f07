#pragma once
// TCircularBoard: the operations of the circular board that move circulars between PCs —
// saving to the outbox, sending and forwarding into user boxes, receiving from the own user box
// and moving circulars between 回覧中 and 回覧済. The circular board window only connects its
// buttons, status bar and folder tree to the listener and shows messages through Interaction.
#include "store/DataFolders.h"
#include "store/Table.h"
#include "store/UserTable.h"
#include "util/Error.h"
#include "util/Interaction.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace rd {

class OutboxTables;

// The main window buttons that the circular board disables while it sends or receives.
enum class BoardButton { SendReceive, SendOutbox, Receive };

// What the circular board window is told while an operation runs. Every method has an empty
// default, so the command-line client and tests connect only what they watch.
class CircularBoardListener {
public:
    virtual ~CircularBoardListener() = default;
    // Panel 1 of the board's status bar (empty clears it).
    virtual void StatusText(const std::string& text) {}
    virtual void EnableButton(BoardButton button, bool enabled) {}
    // Recount a counted folder of the tree.
    virtual void RecountFolder(const std::string& folder) {}
    // Reload a folder's list when it is the folder shown.
    virtual void RefreshFolder(const std::string& folder) {}
    // Reload the list of whatever folder is shown.
    virtual void RefreshShownFolder() {}
    // Write the pending read marks of the folder shown (before receiving writes 未確認).
    // Throws rd::Error when they cannot be written.
    virtual void SaveShownReadMarks() {}
};

// One recipient chosen in the composer (the name and ID of an organization chart entry).
struct RecipientEntry {
    std::string userID;
    std::string userName;
    bool operator==(const RecipientEntry&) const = default;
};

// What the composer stores.
struct OutboxCircular {
    bool workFlowFlg = false;               // sequential
    std::vector<RecipientEntry> recipients; // route order
    std::string subject;
    std::string remark;
    std::vector<std::string> attachments; // full paths, list order
    std::string replaceID{};              // gbid of the outbox circular this one replaces
};

// Failure texts.
inline constexpr const char* kOutboxSaveFailedText = "送信フォルダへの保存に失敗しました。";
inline constexpr const char* kSendFailedText = "送信に失敗しました。";
inline constexpr const char* kServerChangedText =
    "サーバーの回覧者の内容が変更されています。\r\n受信を行ってから、再度処理を行ってください。";

inline constexpr const char* kPendingConfirm = "confirm";
inline constexpr const char* kPendingRoute = "route";

class TCircularBoard {
public:
    // `folders` carries the login ID, the places and the settings (ReceiveLeaves,
    // WorkFlowAdminSend); `userName` is the logged-in user's name.
    TCircularBoard(TDataFolders& folders, Interaction& face, std::string userName);
    ~TCircularBoard();
    TCircularBoard(const TCircularBoard&) = delete;
    TCircularBoard& operator=(const TCircularBoard&) = delete;

    void SetListener(CircularBoardListener* listener);
    CircularBoardListener& Listener() { return *listener_; }
    const std::string& LoginID() const { return folders_.LoginID(); }
    const std::string& UserName() const { return userName_; }
    TDataFolders& Folders() { return folders_; }
    Interaction& Face() { return face_; }

    // The busy mark: set while sending, deleting or confirming; a receive does nothing then.
    bool Busy() const { return busy_; }
    bool Receiving() const { return receiving_; }
    class BusyMark {
    public:
        explicit BusyMark(TCircularBoard& board) : board_(board), was_(board.busy_) { board_.busy_ = true; }
        ~BusyMark() { board_.busy_ = was_; }
        BusyMark(const BusyMark&) = delete;
        BusyMark& operator=(const BusyMark&) = delete;

    private:
        TCircularBoard& board_;
        bool was_;
    };

    // ---- Outbox --------------------------------------------------------------------------
    // Stores the circular in 送信 (header, attachments) and the local circular folder
    // (recipients, administrators' Bcc records); replaces `replaceID`. Returns the new gbid, or
    // empty after a failure (the failure boxes have been shown).
    std::string SaveToOutbox(const OutboxCircular& circular);
    // SaveToOutbox, then SendOutbox of the new circular, with the tables read once for both.
    struct Sent {
        std::string gbid; // empty when it could not be saved (nothing was sent)
        bool sent = false;
    };
    Sent SaveAndSend(const OutboxCircular& circular);
    // The user table as the caller read it for this command: saving takes the administrators
    // for a sequential circular's Bcc records from it instead of reading the table again.
    void KnowUsers(std::vector<UserRecord> users) { users_ = std::move(users); }
    // The identifier of a circular saved now: fourteen digits of local time and the login ID.
    // Never one this board handed out, one of the `known` tables holds, or one that another PC
    // of this user reserved in the server data folder: it waits for the next second when it
    // would be. Throws rd::Error when the reservation cannot be written.
    std::string NewGbid(const std::vector<const TMemTable*>& known);

    // ---- Sending -------------------------------------------------------------------------
    // Sends the outbox circulars (or the one given) and files them into 回覧中 and 送信済.
    // True when everything was sent and filed; false after a failure (boxes shown).
    bool SendOutbox(const std::string& gbid = {});
    // On a recipient table standing as one circular's records in route order: 1 the first
    // unconfirmed recipient has not had it (left on him), 0 he has it now (left on him), -1 all
    // confirmed (position kept).
    static int FindNextRecipient(TMemTable& recipients);
    // Writes the circular on which `header` stands, with its attachment, recipient and Bcc
    // records, into the user's box.
    void DeliverToUser(const std::string& userID, const std::string& userName, TMemTable& bcc, TMemTable& recipients,
                       TMemTable& addFile, TMemTable& header);
    // Delivers the circular to its next recipient when he has not had it, and pushes the
    // recipient records to every participant. The header's forwarder fields are restored in
    // every case. True when it delivered.
    bool ForwardToNext(TMemTable& header, TMemTable& addFile, bool currentOnly, TMemTable& bcc, TMemTable& recipients);
    // ForwardToNext on a folder's tables standing on the selected circular; on failure shows
    // "送信に失敗しました。" and rethrows.
    void ForwardSelected(TMemTable& header, TMemTable& addFile, TMemTable& bcc, TMemTable& recipients,
                         bool currentOnly);
    // Writes the current recipient record (or all of the circular's) into every participant's
    // user box, except those of `delivered`, whose boxes have just had every record of the
    // circular.
    void PushRecipientRecords(TMemTable& header, TMemTable& recipients, bool currentOnly, TMemTable& bcc,
                              const std::vector<std::string>& delivered = {});
    // The participants: recipients in route order (sequential: delivered ones only), then Bcc
    // recipients, then the author; no duplicates (ignoring case). Table positions are kept.
    static std::vector<std::string> Participants(TMemTable& header, TMemTable& recipients, TMemTable& bcc);

    // Writes the recipient records in the table's view (with `currentOnly` the current one
    // alone) into the local recipient file under its hold, as sending does, and commits them in
    // the table, so that nothing writes the whole table back later.
    void StoreRecipients(TMemTable& recipients, bool currentOnly = false);

    // ---- Locks of sequential circulars ----------------------------------------------------
    // Takes the lock file of `gbid` (kind kLockConfirm or kLockRouteChange); true when the
    // caller holds it now (newly or already: same PC and login ID). A refusal or failure has been
    // shown.
    bool LockCircular(const std::string& gbid, int kind);
    // Deletes the lock file; false (after its box) when it is missing or cannot be deleted.
    bool UnlockCircular(const std::string& gbid);
    // True (after telling the person) when the own user box holds recipient records of `gbid`
    // that `localRecipients` lacks or holds differently. Throws rd::Error when the user box
    // cannot be read.
    bool CheckServerChanged(const std::string& gbid, TMemTable& localRecipients);
    // With it on, a refused lock is offered for removal (users with administrator rights in the
    // window).
    void SetOfferLockRemoval(bool on) { offerLockRemoval_ = on; }

    // ---- Unfinished confirmations and route changes ----------------------------------------
    // Notes the circular's records (the tables standing on it; a confirmation's own record as
    // the current one) in the local data folder before the command's first write into a user
    // box; DropPending removes the note after its last. Both throw rd::Error.
    void NotePending(const std::string& kind, TMemTable& header, TMemTable& addFile, TMemTable& bcc,
                     TMemTable& recipients);
    void DropPending(const std::string& gbid);
    // The command that noted `gbid` has ended: its note, when one is left, may be finished now.
    void ReleasePending(const std::string& gbid);
    // Finishes what noted commands left undone (a kill, a failed write): their records pushed to
    // every participant, a sequential circular forwarded, the local copy stored. Run at start and
    // at each receive; failures are shown and the note stays. Returns how many were finished.
    int FinishPendingPushes();

    // ---- Receiving -----------------------------------------------------------------------
    // Takes what waits in the own user box. Returns the number of new circulars.
    int ReceiveCirculars();
    // Moves the listed circulars between 回覧中 and 回覧済 by their confirmation state.
    void UpdateCirculationState(const std::vector<std::string>& gbids);
    // The same for the circular whose records StoreRecipients wrote last, from the state it saw
    // then (read again when another circular was stored since).
    void UpdateStoredCirculationState(const std::string& gbid);

private:
    // Whether every recipient of a circular has confirmed, by gbid in upper case.
    using ConfirmationStates = std::unordered_map<std::string, bool>;
    struct Taken {
        int headers = 0, attachments = 0, recipients = 0, bcc = 0;
        std::vector<std::string> changed; // gbids of the recipient records taken
        bool statesKnown = false;         // `states` holds every changed circular's state
        bool moved = false;               // and the circulars have moved by it already
        ConfirmationStates states;
        std::optional<Error> failure; // the merge ended here; reported by the receive
        bool Any() const { return headers + attachments + recipients + bcc > 0; }
    };
    static ConfirmationStates ConfirmationStatesOf(TMemTable& recipients, const std::vector<std::string>& gbids);
    void MoveByConfirmation(const std::vector<std::string>& gbids, const ConfirmationStates& states);
    Taken TakeFromUserBox();
    // The delivering part of ForwardToNext: the next recipient gets the circular when he has not
    // had it (the recipient table is left on his record); the header's forwarder fields are
    // restored in every case. True when it delivered.
    bool DeliverToNext(TMemTable& header, TMemTable& addFile, TMemTable& bcc, TMemTable& recipients);
    // SendOutbox over the outbox tables in hand (held and read when empty); they are released
    // at the end.
    bool SendFrom(std::optional<OutboxTables>& tables, const std::string& gbid);
    // The composer's records appended to the tables in hand and saved; the new gbid, or empty
    // after a failure (boxes shown).
    std::string Compose(OutboxTables& tables, const OutboxCircular& circular);

public:
    // The failure text of a command, then the error's own text when the server can be reached.
    void ReportFailure(const std::string& ownText, const std::exception& e);

private:
    std::string PendingFolder() const; // local data folder + ";pending/"
    bool FinishPending(const std::string& gbid);
    bool ChangedSinceNoted(const std::string& gbid, TMemTable& noted);
    void FileSent(const std::string& folder, TMemTable& sendHeader, TMemTable& sendAddFile, const std::string& gbid);
    void MovePass(const std::string& from, const std::string& to, const std::vector<std::string>& gbids,
                  bool wantConfirmed, const ConfirmationStates& states);

    TDataFolders& folders_;
    Interaction& face_;
    std::string userName_;
    CircularBoardListener defaultListener_;
    CircularBoardListener* listener_ = &defaultListener_;
    bool busy_ = false;
    bool receiving_ = false;
    bool offerLockRemoval_ = false;
    // The intent file of each note this board's running command wrote, held (an
    // open-file-description lock) so that no other program finishes a command that still runs.
    std::map<std::string, int> pendingHolds_;
    // Every gbid this board has handed out (upper case): a second save within the same second
    // never reuses one, even when the first circular has left the tables looked at.
    std::set<std::string> issued_;
    std::optional<std::vector<UserRecord>> users_;
    // The circular the last StoreRecipients wrote (upper case) and whether all had confirmed it.
    std::optional<std::pair<std::string, bool>> stored_;
};

} // namespace rd
