// What a confirmation or a route change still has to write: noted in the local data folder
// before its first write into a user box, dropped after its last. A note left by a process that
// was killed, or by a write that failed, is finished at the user's next start or receive, so
// that every participant's copy agrees and a sequential circular moves on without anyone acting.
#include "circular/CircularBoard.h"
#include "circular/CircularTables.h"
#include "circular/Folders.h"
#include "circular/Locks.h"
#include "circular/Move.h"
#include "circular/TableGuards.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "util/Error.h"
#include "util/GuardedFiles.h"
#include "util/Paths.h"
#include "util/Text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace rd {

namespace {

constexpr const char* kIntentFile = "intent";

// The circular's four kinds of records, as noted.
struct Noted {
    TMemTable header, addFile, recipients, bcc;
    std::string kind;
    std::string ownSeq; // the confirmed record's SendSeq (confirmation only)
};

bool LocateSeq(TMemTable& recipients, const std::string& seq)
{
    for (recipients.First(); !recipients.Eof(); recipients.Next())
        if (recipients.FieldByName(field::kSendSeq).AsString() == seq)
            return true;
    return false;
}

} // namespace

TCircularBoard::~TCircularBoard()
{
    for (const auto& [gbid, fd] : pendingHolds_)
        Ops().Close(fd);
}

std::string TCircularBoard::PendingFolder() const
{
    return folders_.LocalDataFolder() + ";pending/";
}

void TCircularBoard::NotePending(const std::string& kind, TMemTable& header, TMemTable& addFile, TMemTable& bcc,
                                 TMemTable& recipients)
{
    const std::string gbid = header.FieldByName(field::kGbid).AsString();
    DropPending(gbid); // an older note of the circular: this one holds everything it did
    const std::string folder = PendingFolder() + gbid + "/";
    if (!ForceFolders(folder))
        throw Error("フォルダを作成できません。[" + folder + "]");
    // The note's folder is this command's own (its intent comes last): each table is written
    // once, straight from the records.
    auto put = [&folder](TMemTable& source, const char* name, bool currentOnly) {
        TMemTable target(schema::FieldsOf(name));
        KeepPosition keep(source);
        CopyRecords(source, target, {.currentOnly = currentOnly});
        target.SaveToFile(folder + name);
    };
    put(header, schema::kHeader, true);
    put(addFile, schema::kAddFile, false);
    put(bcc, schema::kSendUserBcc, false);
    put(recipients, schema::kSendUser, false);
    const std::string own = kind == kPendingConfirm ? recipients.FieldByName(field::kSendSeq).AsString() : "";
    // Last: a note without its intent was never acted on.
    WriteFileAtomic(folder + kIntentFile, kind + "\n" + own + "\n");
    // Held while this command runs: a receive of another program of this user leaves it alone.
    const int fd = Ops().Open(folder + kIntentFile, O_RDWR);
    if (fd >= 0 && Ops().Lock(fd, F_WRLCK) == 0)
        pendingHolds_[AsciiUpper(gbid)] = fd;
    else if (fd >= 0)
        Ops().Close(fd);
}

void TCircularBoard::DropPending(const std::string& gbid)
{
    const std::string folder = PendingFolder() + gbid + "/";
    struct stat st {};
    if (GuardedLstat(WithoutTrailingSeparator(folder), &st) != 0)
        return;
    if (Ops().Unlink(folder + kIntentFile) != 0 && errno != ENOENT)
        throw Error("ファイルを削除できません。[" + folder + kIntentFile + "]\r\n" + FailureReason());
    SyncFolderOf(folder + kIntentFile);
    ReleasePending(gbid);
    DeleteFolderTree(folder, true);
}

void TCircularBoard::ReleasePending(const std::string& gbid)
{
    const auto held = pendingHolds_.find(AsciiUpper(gbid));
    if (held != pendingHolds_.end()) {
        Ops().Close(held->second);
        pendingHolds_.erase(held);
    }
}

int TCircularBoard::FinishPendingPushes()
{
    int finished = 0;
    for (const std::string& gbid : ListFolders(PendingFolder())) {
        const std::string folder = PendingFolder() + gbid + "/";
        try {
            if (!FileExists(folder + kIntentFile)) {
                DeleteFolderTree(folder, true); // noted only in part: nothing was written after it
                continue;
            }
            if (FinishPending(gbid))
                ++finished;
        } catch (const std::exception& e) {
            ReportFailure({}, e); // the note stays for the next receive
        }
    }
    return finished;
}

bool TCircularBoard::FinishPending(const std::string& gbid)
{
    const std::string folder = PendingFolder() + gbid + "/";
    if (pendingHolds_.count(AsciiUpper(gbid)))
        return false; // this board's own command is still at it
    // A command of another program of this user that still runs holds its intent file.
    const int hold = Ops().Open(folder + kIntentFile, O_RDWR);
    if (hold < 0)
        throw Error("ファイルを読み込めません。[" + folder + kIntentFile + "]\r\n" + FailureReason());
    struct Closing {
        int fd;
        ~Closing() { Ops().Close(fd); }
    } closing{hold};
    if (Ops().Lock(hold, F_WRLCK) != 0)
        return false;
    Noted n;
    {
        const std::string intent = ReadWholeFile(folder + kIntentFile);
        const auto lineEnd = intent.find('\n');
        n.kind = intent.substr(0, lineEnd);
        if (lineEnd != std::string::npos) {
            const auto second = intent.find('\n', lineEnd + 1);
            n.ownSeq = intent.substr(lineEnd + 1, second == std::string::npos ? second : second - lineEnd - 1);
        }
    }
    TFileDataSet(n.header).LoadPlain(folder + schema::kHeader);
    TFileDataSet(n.addFile).LoadPlain(folder + schema::kAddFile);
    TFileDataSet(n.recipients).LoadPlain(folder + schema::kSendUser);
    TFileDataSet(n.bcc).LoadPlain(folder + schema::kSendUserBcc);
    n.recipients.SetIndexFieldNames(field::kGbidSendSeq); // route order
    n.header.First();
    if (n.header.Eof() || (n.kind != kPendingConfirm && n.kind != kPendingRoute)) {
        DropPending(gbid); // nothing that could be finished
        return false;
    }
    const bool sequential = n.header.FieldByName(field::kWorkFlowFlg).AsBoolean();

    // A sequential circular is finished under its lock, as the command itself would be: the
    // command's own lock is still there after a kill; another holder means someone works on it.
    std::optional<LockInfo> held;
    if (sequential) {
        const std::string lockPath = LockFilePath(folders_, gbid);
        if (LockPathTaken(lockPath)) {
            try {
                held = ReadLockFile(lockPath);
            } catch (const std::exception&) {
                return false; // damaged or being written: next time
            }
            if (!IsOwnLock(*held, LoginID()))
                return false;
        } else if (!LockCircular(gbid, n.kind == kPendingRoute ? kLockRouteChange : kLockConfirm)) {
            return false;
        }
        if (ChangedSinceNoted(gbid, n.recipients)) {
            // Someone else changed the route meanwhile: what was noted is out of date and pushing it
            // would undo their change.
            DropPending(gbid);
            UnlockCircular(gbid);
            return false;
        }
    }

    if (n.kind == kPendingConfirm) {
        if (!LocateSeq(n.recipients, n.ownSeq)) {
            DropPending(gbid);
            if (sequential)
                UnlockCircular(gbid);
            return false;
        }
        const bool confirmed = !n.recipients.FieldByName(field::kCheckDate).AsString().empty();
        PushRecipientRecords(n.header, n.recipients, true, n.bcc);
        StoreRecipients(n.recipients, true);
        if (sequential && NoLaterDelivered(n.recipients) && FindNextRecipient(n.recipients) == 1)
            ForwardToNext(n.header, n.addFile, true, n.bcc, n.recipients);
        // Into 確認済, or back into 未確認 for a cleared confirmation, as the command files it.
        TShownFolder shown(folders_.LocalCircularFolder());
        shown.Show(confirmed ? folder::kUnconfirmed : folder::kConfirmed);
        if (shown.FindCircular(gbid))
            MoveSelected(shown, {gbid}, confirmed ? folder::kConfirmed : folder::kUnconfirmed);
        shown.Close();
    } else {
        ForwardToNext(n.header, n.addFile, false, n.bcc, n.recipients);
    }
    DropPending(gbid);
    if (sequential)
        UnlockCircular(gbid);
    UpdateStoredCirculationState(gbid);
    return true;
}

bool TCircularBoard::ChangedSinceNoted(const std::string& gbid, TMemTable& noted)
{
    // A record of the circular in the own user box that neither the note nor the local copy
    // holds came from someone else's later change.
    const std::string box = UserBoxPath(folders_, LoginID());
    folders_.EnsureTableFiles(box, UserBoxTables());
    TMemTable inBox, local;
    TFileDataSet(inBox).LoadPlain(box + schema::kSendUser);
    const std::string localPath = LocalTablePath(folders_, schema::kSendUser);
    if (FileExists(localPath))
        TFileDataSet(local).LoadPlain(localPath);
    // The noted records as the command's own forward pushed them: delivered.
    TMemTable forwarded;
    TFileDataSet(forwarded).LoadPlain(PendingFolder() + gbid + "/" + schema::kSendUser);
    for (forwarded.First(); !forwarded.Eof(); forwarded.Next()) {
        forwarded.Edit();
        forwarded.FieldByName(field::kKairanFlg).SetAsBoolean(true);
        forwarded.Post();
    }
    std::vector<std::string> known;
    for (TMemTable* t : {&noted, &local, &forwarded}) {
        if (!t->Active())
            continue;
        KeepPosition keep(*t);
        for (t->First(); !t->Eof(); t->Next())
            if (SameTextIgnoringCase(t->FieldByName(field::kGbid).AsString(), gbid))
                known.push_back(RecipientFingerprint(*t));
    }
    for (inBox.First(); !inBox.Eof(); inBox.Next()) {
        if (!SameTextIgnoringCase(inBox.FieldByName(field::kGbid).AsString(), gbid))
            continue;
        if (std::find(known.begin(), known.end(), RecipientFingerprint(inBox)) == known.end())
            return true;
    }
    return false;
}

} // namespace rd
