#pragma once
// Backup and restore of a user's local data folder, the server's boards and the organization
// chart (cb_user.gbd).
//
// Reading: every file is read under a read lock, waiting (as a hold does) while another program
// holds it, and a table file is read through the table format's check, so a backup never holds a
// table torn by a save in progress. Writing: each copy goes to a sibling temporary file that is
// synced and renamed over the target, so an interrupted copy leaves the target as it was.
// Restores never delete before they copy: the local data is copied into a sibling folder, checked
// and swapped in whole; boards are written (and the ones the backup lacks removed) under their
// locks, all held until the end, and put back as they were when one fails; the chart is written
// through its hold and journal. A backup folder is outside input: nothing in it is followed
// through a link or opened in a way that can block.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace rd {

class TDataFolders;

// Called before each file of a long copy with the files done and the total; returning false
// cancels the copy.
using CopyProgress = std::function<bool(std::size_t done, std::size_t total)>;

enum class CopyResult { Ok, Failed, Cancelled };

// Copies the local data folder (or the server board folder) into `folder`, which is created when
// only it is missing: missing subfolders are created, a file is copied when the target lacks it or
// is older (whole seconds); newer or equal targets are skipped. Copies keep the source's
// modification time. Only the program's own tables are read as tables; every other file (such as
// the display list "wb_disp.gbd") is copied as it is. Links and other special files are never
// followed or opened: each is a failure. Goes on after a failure; true when every folder and copy
// succeeded (a cancelled copy returns false). `failure` receives the first failure's text, which
// names the file and the reason (empty when cancelled).
bool BackupLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress = {},
                     std::string* failure = nullptr);
bool BackupBoards(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress = {},
                  std::string* failure = nullptr);

// The backup timer's work: the local data into RelaydeskBackupDir when set, then, for users with
// administrator rights, the boards into KeijiBackupDir when set. Results are ignored.
void BackupTimerTimer(const TDataFolders& folders, bool hasAdminRights);

// A local data backup holds the folders "回覧板" and "掲示板".
bool IsLocalDataBackup(const std::string& folder);

// Replaces the local data folder by a copy of `folder`: the copy is made into a sibling folder,
// every table taken is checked as loading checks it (whole, and with the fields of its kind), and
// only then is it swapped in; the old data stays as a sibling folder until the swap succeeded and
// is removed afterwards. A backup that holds anything but plain files and folders (links, named
// pipes, devices, sockets) is refused before anything is copied. Failed or Cancelled leave the
// local data folder exactly as it was; `failure` names the file and the reason.
CopyResult RestoreLocalData(const TDataFolders& folders, const std::string& folder, const CopyProgress& progress = {},
                            std::string* failure = nullptr);

// The board files of a board backup: folder + name of every "*.txt" entry directly in it that is
// no folder (links and special files too, so that a restore can name them as it refuses them).
std::vector<std::string> BoardBackupFiles(const std::string& folder);

// Returns the server's boards to the backup's state: every board file of the backup is written
// through that board's hold and journal (waiting while another program holds it), and every board
// the backup lacks is removed under its hold once all others are written. A backup board that is
// a link or no plain file refuses the restore before any board is touched. All holds are kept
// until the end; on a failure or a cancel every board gets its old content back (a board the
// restore created is removed, one it removed comes back). `restored` receives the count of the
// backup's boards, `failure` the file and the reason of a failure.
CopyResult RestoreBoards(const TDataFolders& folders, const std::string& folder, int* restored = nullptr,
                         const CopyProgress& progress = {}, std::string* failure = nullptr);

// Copies cb_user.gbd, read under its lock, to `file` (overwritten). False on any failure.
bool BackupOrgChart(const TDataFolders& folders, const std::string& file);
// A whole, undamaged table file with the fields of the user table.
bool IsOrgChartFile(const std::string& file);
// Writes the chart file over cb_user.gbd through its hold and journal. False (the user table
// unchanged) when the file is no chart file or the write failed.
bool RestoreOrgChart(const TDataFolders& folders, const std::string& file);

namespace backup_texts {
inline constexpr const char* kBackupDestination = "バックアップ先を指定してください";
inline constexpr const char* kRestoreSource = "復元するデータが存在するフォルダを指定してください";
inline constexpr const char* kBackedUp = "正常にバックアップされました。";
inline constexpr const char* kBackupFailed = "バックアップに失敗しました。\r\nバックアップ先のフォルダの内容をクリアす"
                                             "るか、\r\n書き込みが可能か確認してください。";
inline constexpr const char* kOrgBackupFailed =
    "バックアップに失敗しました。\r\nバックアップ先のフォルダが書き込みが可能か確認してください。";
inline constexpr const char* kNotLocalBackup = "Relaydeskのバックアップデータがあるフォルダを指定してください。";
inline constexpr const char* kNotBoardBackup = "掲示板のバックアップデータがあるフォルダを指定してください。";
inline constexpr const char* kNotOrgChart = "組織図ファイルを指定してください。";
inline constexpr const char* kConfirmRestore = "復元を開始します。よろしいですか？";
inline constexpr const char* kRestoredRestart = "正常に復元されました。\r\nアプリケーションを再起動してください。";
inline constexpr const char* kRestored = "正常に復元されました。";
// A failure whose file and reason are known: the first line of the message, then the file and
// the reason, instead of the general advice.
std::string BackupFailedText(const std::string& failure);
std::string RestoreFailedText(const std::string& failure);
inline constexpr const char* kRestoreFailed = "復元に失敗しました。\r\nファイルが使用されている可能性がありますので、\r"
                                              "\nアプリケーションを再起動してから再度、行ってください。";
inline constexpr const char* kOrgFileName = "組織図.dat";
inline constexpr const char* kOrgFilter = "組織図ファイル（*.dat）|*.dat";
} // namespace backup_texts

namespace backup_detail {
// Tests turn the atomic exchange of the local data folder off to exercise the two-rename swap.
void SetExchangeSwap(bool enabled);
} // namespace backup_detail

} // namespace rd
