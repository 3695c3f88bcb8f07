// relaydesk-cli backup / restore: the file menu's backup and restore commands for the user given
// by --user, with their rules and messages. A restore needs --yes, which answers the question
// before it.
#include "cli/ClientSession.h"

#include "settings/BackupCommands.h"
#include "store/UserTable.h"

#include <ostream>

namespace rd::cli {

namespace {
// These usage lines are printed on errors and registered with each command.
constexpr const char* kBackupUsage = "backup local FOLDER | backup boards FOLDER | backup org FILE";
constexpr const char* kRestoreUsage =
    "restore local FOLDER --yes | restore boards FOLDER --yes | restore org FILE --yes";

// Refusal texts for users whose rights do not allow a board or org-chart backup or restore.
constexpr const char* kBoardsRefused = "掲示板のバックアップと復元は管理者だけが行えます。";
constexpr const char* kOrgRefused = "組織図のバックアップと復元はAdministratorだけが行えます。";
constexpr const char* kOrgFromDirectory = "ユーザーをActive Directoryから取得しているため、組織図は扱えません。";

// The dialogs answered with the path given on the command line: once; a second browse (after a
// refused folder) is cancelled, so a refusal ends the command.
class GivenPath : public BackupDialogs {
public:
    explicit GivenPath(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> BrowseFolder(const std::string&, const std::string&) override { return Take(); }
    std::optional<std::string> SaveOrgChartFile() override { return Take(); }
    std::optional<std::string> OpenOrgChartFile() override { return Take(); }

private:
    std::optional<std::string> Take()
    {
        if (used_)
            return std::nullopt;
        used_ = true;
        return path_;
    }
    std::string path_;
    bool used_ = false;
};

// Backup and restore share one path: parse the arguments, log in, check rights, then run the
// matching menu command with the given path as the dialog answer.
int Run(Context& ctx, const std::vector<std::string>& raw, bool restore)
{
    const char* usage = restore ? kRestoreUsage : kBackupUsage;
    Args args(raw);
    const bool yes = args.Flag("--yes");
    const auto& rest = args.Rest();
    // For example, `restore local X` without `--yes` prints the usage line plus the confirmation
    // hint, while `restore local` alone prints only the usage line.
    if (rest.size() != 2 || (rest[0] != "local" && rest[0] != "boards" && rest[0] != "org") || (restore && !yes)) {
        ctx.err << "usage: relaydesk-cli " << usage << "\n";
        if (restore && !yes && rest.size() == 2)
            ctx.err << "--yes answers \"" << backup_texts::kConfirmRestore << "\"\n";
        return kUsage;
    }
    const std::string what = rest[0];
    ClientSession session(ctx);
    if (int rc = session.LogIn(what == "local"); rc != kOk)
        return rc;
    // Built from the session's admin rights, whether the login ID is the administrator's, and the
    // directory flag.
    const BackupUser user{session.hasAdminRights, IsAdministratorID(session.folders->LoginID()),
                          session.folders->AdsFlg};
    if (what == "boards" && !TBackupCommands::BoardsOffered(user))
        return session.Refuse(kBoardsRefused);
    // A user in directory mode gets a separate message that explains why the org chart is
    // unavailable.
    if (what == "org" && !TBackupCommands::OrgChartOffered(user))
        return session.Refuse(user.adsFlg ? kOrgFromDirectory : kOrgRefused);

    // One answer per command, so a folder that is refused cannot be retried with another path.
    GivenPath dialogs(rest[1]);
    TBackupCommands commands(*session.folders, user, session.face, dialogs);
    CommandOutcome outcome;
    if (what == "local")
        outcome = restore ? commands.RestoreRDMenuClick() : commands.BackupRDMenuClick();
    else if (what == "boards")
        outcome = restore ? commands.RestoreWBMenuClick() : commands.BackupWBMenuClick();
    else
        outcome = restore ? commands.RestoreSTMenuClick() : commands.BackupSTMenuClick();
    // Any outcome other than `Done` (cancelled, refused) maps to `kRefused`; messages come from
    // the command itself.
    if (outcome != CommandOutcome::Done)
        return kRefused;
    // Only a board restore prints a result on stdout: the text returned by `RestoredBoards`.
    if (restore && what == "boards")
        ctx.out << commands.RestoredBoards() << "\n";
    return kOk;
}

int Backup(Context& ctx, const std::vector<std::string>& args)
{
    return Run(ctx, args, false);
}
int Restore(Context& ctx, const std::vector<std::string>& args)
{
    return Run(ctx, args, true);
}

// Registration runs during static initialization, through these namespace-scope initializers.
const bool registeredBackup = RegisterCommand({"backup", kBackupUsage, Backup});
const bool registeredRestore = RegisterCommand({"restore", kRestoreUsage, Restore});
} // namespace

} // namespace rd::cli
