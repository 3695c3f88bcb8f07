#pragma once
// The six backup and restore commands of the main window's file menu, with their dialogs,
// questions and messages. The GUI answers the dialogs with real windows, the command-line client
// with the folder or file it was given, tests with a script.
#include "settings/Backup.h"
#include "util/Interaction.h"

#include <optional>
#include <string>

namespace rd {

class TDataFolders;

class BackupDialogs {
public:
    virtual ~BackupDialogs() = default;
    // The folder browse dialog with this title, opened at `start`; nothing when cancelled.
    virtual std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) = 0;
    // The save dialog of the chart file ("組織図.dat", its filter, asking before overwriting);
    // nothing when cancelled.
    virtual std::optional<std::string> SaveOrgChartFile() = 0;
    // The open dialog of the chart file (an existing file); nothing when cancelled.
    virtual std::optional<std::string> OpenOrgChartFile() = 0;
    // A long copy begins: the returned progress is called before each file (false: the person
    // cancelled). EndCopy closes whatever BeginCopy opened.
    virtual CopyProgress BeginCopy(bool restore) { return {}; }
    virtual void EndCopy() {}
    // A local restore succeeded: the application ends.
    virtual void Terminate() {}
};

// Who runs the commands.
struct BackupUser {
    bool hasAdminRights = false;  // the administrator flag
    bool isAdministrator = false; // the built-in Administrator
    bool adsFlg = false;          // users come from the directory source
};

enum class CommandOutcome {
    Done,      // backed up or restored
    Failed,    // the failure message was shown
    Cancelled, // a dialog, the question or the progress was cancelled; nothing changed
    NotOffered // the command is not offered to this user
};

class TBackupCommands {
public:
    TBackupCommands(TDataFolders& folders, const BackupUser& user, Interaction& face, BackupDialogs& dialogs)
        : folders_(folders), user_(user), face_(face), dialogs_(dialogs)
    {
    }

    static bool LocalOffered(const BackupUser&) { return true; }
    static bool BoardsOffered(const BackupUser& u) { return u.hasAdminRights; }
    static bool OrgChartOffered(const BackupUser& u) { return u.isAdministrator && !u.adsFlg; }

    CommandOutcome BackupRDMenuClick();
    CommandOutcome BackupWBMenuClick();
    CommandOutcome BackupSTMenuClick();
    CommandOutcome RestoreRDMenuClick();
    CommandOutcome RestoreWBMenuClick();
    CommandOutcome RestoreSTMenuClick();
    // Restored boards of the last board restore, and the status text that reports them.
    int RestoredBoards() const { return restoredBoards_; }
    static std::string RestoredBoardsText(int count);

private:
    CommandOutcome BackupFolder(const std::string& start, bool (*backup)(const TDataFolders&, const std::string&,
                                                                         const CopyProgress&, std::string*));
    bool Confirm();

    TDataFolders& folders_;
    BackupUser user_;
    Interaction& face_;
    BackupDialogs& dialogs_;
    int restoredBoards_ = 0;
};

} // namespace rd
