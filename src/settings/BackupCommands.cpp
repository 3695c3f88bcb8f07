/*
 * Runs the backup and restore menu commands. Each asks for a folder or file through BackupDialogs
 * and confirms any restore, then runs the copy under a busy cursor; folder copies also run inside
 * a CopyScope, whose progress window closes before any message appears. The board and chart
 * commands first check that the user is offered them. Restore commands reopen their dialog until
 * the choice passes its check or the person cancels. A cancelled dialog, question or progress
 * gives Cancelled, and a failed copy shows its failure text and gives Failed. A successful
 * local-data restore ends the application through Terminate, and a board restore leaves its count
 * in restoredBoards_.
 */
#include "settings/BackupCommands.h"

#include "store/DataFolders.h"

namespace rd {

namespace t = backup_texts;

namespace {
// Opens the progress window for a copy and closes it on every path.
class CopyScope {
public:
    // BeginCopy is called in the constructor so that the destructor's EndCopy always pairs with
    // it, even when the copy throws.
    CopyScope(BackupDialogs& dialogs, bool restore) : dialogs_(dialogs), progress_(dialogs.BeginCopy(restore)) {}
    ~CopyScope() { dialogs_.EndCopy(); }
    // A copy of the scope would run EndCopy a second time.
    CopyScope(const CopyScope&) = delete;
    CopyScope& operator=(const CopyScope&) = delete;
    const CopyProgress& Progress() const { return progress_; }
    // Whether the person cancelled: the progress said so.
    CopyProgress Watching(bool& cancelled) const
    {
        // When BeginCopy gave no callback, an empty progress is passed on and cancelled stays
        // false.
        if (!progress_)
            return {};
        // The lambda holds this scope and the caller's flag by reference, so both must outlive the
        // copy call; in BackupFolder they live until the block ends. The flag lets a cancel be
        // told apart from a failure, since the backup function answers only a bool.
        return [this, &cancelled](std::size_t done, std::size_t total) {
            if (!progress_(done, total)) {
                cancelled = true;
                return false;
            }
            return true;
        };
    }

private:
    BackupDialogs& dialogs_;
    CopyProgress progress_;
};
} // namespace

std::string TBackupCommands::RestoredBoardsText(int count)
{
    return std::to_string(count) + "件の掲示板を復元しました。";
}

bool TBackupCommands::Confirm()
{
    return face_.Info(t::kConfirmRestore, Buttons::OkCancel) == Answer::Ok;
}

// Serves both the local-data and the board backup, which differ only in the start folder and the
// copy function passed in.
CommandOutcome TBackupCommands::BackupFolder(const std::string& start,
                                             bool (*backup)(const TDataFolders&, const std::string&,
                                                            const CopyProgress&, std::string*))
{
    const auto folder = dialogs_.BrowseFolder(t::kBackupDestination, start);
    if (!folder)
        return CommandOutcome::Cancelled;
    bool ok;
    bool cancelled = false;
    std::string failure;
    {
        BusyCursor busy(face_);
        CopyScope scope(dialogs_, false);
        // Because cancelled is checked before ok below, a cancel made through the progress answers
        // Cancelled whatever backup returned.
        ok = backup(folders_, *folder, scope.Watching(cancelled), &failure);
    }
    // The progress window is gone before any result is shown.
    if (cancelled)
        return CommandOutcome::Cancelled;
    if (!ok) {
        face_.Fail(t::BackupFailedText(failure));
        return CommandOutcome::Failed;
    }
    face_.Info(t::kBackedUp);
    return CommandOutcome::Done;
}

CommandOutcome TBackupCommands::BackupRDMenuClick()
{
    // The local-data backup has no offer check, since LocalOffered answers true for every user.
    return BackupFolder(folders_.User.RelaydeskBackupDir, &BackupLocalData);
}

CommandOutcome TBackupCommands::BackupWBMenuClick()
{
    if (!BoardsOffered(user_))
        return CommandOutcome::NotOffered;
    return BackupFolder(folders_.User.KeijiBackupDir, &BackupBoards);
}

CommandOutcome TBackupCommands::BackupSTMenuClick()
{
    if (!OrgChartOffered(user_))
        return CommandOutcome::NotOffered;
    // The chart backup writes one file chosen in the save dialog and runs without a progress
    // window.
    const auto file = dialogs_.SaveOrgChartFile();
    if (!file)
        return CommandOutcome::Cancelled;
    bool ok;
    {
        BusyCursor busy(face_);
        ok = BackupOrgChart(folders_, *file);
    }
    if (!ok) {
        face_.Fail(t::kOrgBackupFailed);
        return CommandOutcome::Failed;
    }
    face_.Info(t::kBackedUp);
    return CommandOutcome::Done;
}

CommandOutcome TBackupCommands::RestoreRDMenuClick()
{
    std::optional<std::string> folder;
    // After the "not a local backup" message, the browse dialog opens again at the same start
    // folder; only a cancel leaves the loop without a folder.
    for (;;) {
        folder = dialogs_.BrowseFolder(t::kRestoreSource, folders_.User.RelaydeskBackupDir);
        if (!folder)
            return CommandOutcome::Cancelled;
        if (IsLocalDataBackup(*folder))
            break;
        face_.Info(t::kNotLocalBackup);
    }
    // Anything but OK in the question cancels before any file is copied.
    if (!Confirm())
        return CommandOutcome::Cancelled;
    CopyResult result;
    std::string failure;
    {
        BusyCursor busy(face_);
        CopyScope scope(dialogs_, true);
        // The progress is passed directly rather than through Watching, because RestoreLocalData
        // reports a cancel itself as CopyResult::Cancelled.
        result = RestoreLocalData(folders_, *folder, scope.Progress(), &failure);
    }
    if (result == CopyResult::Cancelled)
        return CommandOutcome::Cancelled;
    if (result != CopyResult::Ok) {
        face_.Fail(t::RestoreFailedText(failure));
        return CommandOutcome::Failed;
    }
    // The message comes before Terminate so that it is seen before the application ends.
    face_.Info(t::kRestoredRestart);
    dialogs_.Terminate();
    return CommandOutcome::Done;
}

CommandOutcome TBackupCommands::RestoreWBMenuClick()
{
    // The count is reset first, so RestoredBoards reads 0 after any early return, including
    // NotOffered and a cancel.
    restoredBoards_ = 0;
    if (!BoardsOffered(user_))
        return CommandOutcome::NotOffered;
    std::optional<std::string> folder;
    for (;;) {
        folder = dialogs_.BrowseFolder(t::kRestoreSource, folders_.User.KeijiBackupDir);
        if (!folder)
            return CommandOutcome::Cancelled;
        // A folder counts as a board backup when it holds at least one board backup file.
        if (!BoardBackupFiles(*folder).empty())
            break;
        face_.Info(t::kNotBoardBackup);
    }
    if (!Confirm())
        return CommandOutcome::Cancelled;
    CopyResult result;
    std::string failure;
    {
        BusyCursor busy(face_);
        CopyScope scope(dialogs_, true);
        // RestoreBoards writes its count into restoredBoards_; for example, 3 restored boards give
        // the status text "3件の掲示板を復元しました。".
        result = RestoreBoards(folders_, *folder, &restoredBoards_, scope.Progress(), &failure);
    }
    if (result == CopyResult::Cancelled)
        return CommandOutcome::Cancelled;
    if (result != CopyResult::Ok) {
        face_.Fail(t::RestoreFailedText(failure));
        return CommandOutcome::Failed;
    }
    face_.Status(RestoredBoardsText(restoredBoards_));
    face_.Info(t::kRestored);
    return CommandOutcome::Done;
}

CommandOutcome TBackupCommands::RestoreSTMenuClick()
{
    if (!OrgChartOffered(user_))
        return CommandOutcome::NotOffered;
    std::optional<std::string> file;
    for (;;) {
        file = dialogs_.OpenOrgChartFile();
        if (!file)
            return CommandOutcome::Cancelled;
        if (IsOrgChartFile(*file))
            break;
        face_.Info(t::kNotOrgChart);
    }
    if (!Confirm())
        return CommandOutcome::Cancelled;
    bool ok;
    {
        BusyCursor busy(face_);
        ok = RestoreOrgChart(folders_, *file);
    }
    if (!ok) {
        face_.Fail(t::kRestoreFailed);
        return CommandOutcome::Failed;
    }
    face_.Info(t::kRestored);
    return CommandOutcome::Done;
}

} // namespace rd
