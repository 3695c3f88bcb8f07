// The six backup and restore commands: their dialogs, questions and messages, who is offered
// which, and that a refusal or a cancel changes nothing.
#include "settings/BackupCommands.h"

#include "shell/SessionScript.h"
#include "store/Schema.h"
#include "util/Paths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace rd {
namespace {

namespace t = backup_texts;

// Answers every browse, save and open dialog from the front of `paths`, in the order the command
// asks, and counts each call. A test fills `paths` before a command and compares the counters and
// `browsed` after it.
struct ScriptedDialogs : BackupDialogs {
    std::deque<std::optional<std::string>> paths;             // answers of the browse, save and open dialogs
    std::vector<std::pair<std::string, std::string>> browsed; // title, starting folder
    // Each counter is raised only by its own override, so a test can check how many times a
    // command opened each dialog or ended the program.
    int saves = 0, opens = 0, copies = 0, ended = 0, terminated = 0;
    // Read by every call of the progress callback that BeginCopy hands out. When it is true, every
    // step returns false, and the commands then report Cancelled.
    bool cancelCopy = false;

    std::optional<std::string> Next()
    {
        if (paths.empty())
            return std::nullopt;
        auto p = paths.front();
        paths.pop_front();
        return p;
    }
    std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) override
    {
        // Keeps the title and starting folder, so tests can tell a backup browse
        // (kBackupDestination) from a restore browse (kRestoreSource) and see which configured
        // folder it opened on.
        browsed.emplace_back(title, start);
        return Next();
    }
    std::optional<std::string> SaveOrgChartFile() override
    {
        ++saves;
        return Next();
    }
    std::optional<std::string> OpenOrgChartFile() override
    {
        ++opens;
        return Next();
    }
    // The bool argument is ignored. The lambda captures `this`, so `cancelCopy` is read at each
    // step rather than when BeginCopy is called, and the callback must not outlive `dialogs`.
    CopyProgress BeginCopy(bool) override
    {
        ++copies;
        return [this](std::size_t, std::size_t) { return !cancelCopy; };
    }
    void EndCopy() override { ++ended; }
    void Terminate() override { ++terminated; }
};

// Builds a local data folder for login "taro" holding both backup subfolders and a user.ini, so a
// backup from it also contains the folders a local restore checks for.
struct BackupCommandsTest : test::SessionFixture, ::testing::Test {
    ScriptedDialogs dialogs;
    std::string local;

    BackupCommandsTest()
    {
        folders.SetLoginID("taro");
        local = folders.LocalDataFolder();
        ForceFolders(local + "回覧板");
        ForceFolders(local + "掲示板");
        test::ScratchFolder::Put(local + "user.ini", "[CircleBord]\r\n");
        folders.User.RelaydeskBackupDir = dir / "rd";
        folders.User.KeijiBackupDir = dir / "kb";
    }
    TBackupCommands Commands(BackupUser user = {true, true, false})
    {
        return TBackupCommands(folders, user, face, dialogs);
    }
};

TEST_F(BackupCommandsTest, LocalBackupShowsItsResultAndLeavesTheSettingAlone)
{
    auto commands = Commands();
    dialogs.paths = {dir / "chosen"};
    EXPECT_EQ(commands.BackupRDMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(dialogs.browsed, (std::vector<std::pair<std::string, std::string>>{{t::kBackupDestination, dir / "rd"}}));
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kBackedUp});
    EXPECT_EQ(face.shown[0].kind, MessageKind::Information);
    EXPECT_EQ(ReadWholeFile(dir / "chosen/user.ini"), "[CircleBord]\r\n");
    EXPECT_EQ(folders.User.RelaydeskBackupDir, dir / "rd");
    EXPECT_EQ(dialogs.copies, 1);
    EXPECT_EQ(dialogs.ended, 1);
    EXPECT_EQ(face.busyDepth, 0);

    face.shown.clear();
    // Here the parent of the chosen folder does not exist, so the backup fails. The message gives
    // the folder and strerror(ENOENT).
    dialogs.paths = {dir / "no/parent"};
    EXPECT_EQ(commands.BackupRDMenuClick(), CommandOutcome::Failed);
    // The failure names the folder and the system's reason, not a guess at the cause.
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"バックアップに失敗しました。\r\nフォルダを作成できません。[" +
                                                     dir / "no/parent" + "]\r\n" + std::strerror(ENOENT)});
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);

    face.shown.clear();
    // Nothing is queued here, so the browse is cancelled. The next call cancels from the copy
    // progress instead, and neither cancel shows a message.
    EXPECT_EQ(commands.BackupRDMenuClick(), CommandOutcome::Cancelled); // browse cancelled
    dialogs.paths = {dir / "cancelled"};
    dialogs.cancelCopy = true;
    EXPECT_EQ(commands.BackupRDMenuClick(), CommandOutcome::Cancelled);
    EXPECT_TRUE(face.Texts().empty());
}

TEST_F(BackupCommandsTest, LocalRestoreAsksAgainForAFolderWithoutTheBackupFoldersThenConfirms)
{
    ASSERT_TRUE(BackupLocalData(folders, dir / "good"));
    test::ScratchFolder::Put(local + "user.ini", "[CircleBord]\r\nStartHide=1\r\n");
    ForceFolders(dir / "half/回覧板");
    auto commands = Commands();

    // A refused folder, then cancel: nothing changes.
    dialogs.paths = {dir / "half"};
    EXPECT_EQ(commands.RestoreRDMenuClick(), CommandOutcome::Cancelled);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kNotLocalBackup});
    EXPECT_EQ(dialogs.browsed.size(), 2u);
    EXPECT_EQ(dialogs.browsed[0], std::make_pair(std::string(t::kRestoreSource), dir / "rd"));

    // The question answered with Cancel: nothing changes.
    face.shown.clear();
    dialogs.paths = {dir / "good"};
    // Answers the OK/Cancel question that is asked after a folder is accepted. Because of this
    // answer the restore stops before copying and Terminate is not called.
    face.QueueAnswer(Answer::Cancel);
    EXPECT_EQ(commands.RestoreRDMenuClick(), CommandOutcome::Cancelled);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kConfirmRestore});
    EXPECT_EQ(face.shown[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Information);
    EXPECT_EQ(ReadWholeFile(local + "user.ini"), "[CircleBord]\r\nStartHide=1\r\n");
    EXPECT_EQ(dialogs.terminated, 0);

    // Cancelled while copying: nothing changes and nothing is shown after the question.
    face.shown.clear();
    dialogs.paths = {dir / "good"};
    dialogs.cancelCopy = true;
    EXPECT_EQ(commands.RestoreRDMenuClick(), CommandOutcome::Cancelled);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kConfirmRestore});
    EXPECT_EQ(ReadWholeFile(local + "user.ini"), "[CircleBord]\r\nStartHide=1\r\n");

    face.shown.clear();
    dialogs.cancelCopy = false;
    // The first folder is refused and the second accepted, so three messages appear in order.
    // Success restores user.ini to its backed-up text and ends the program exactly once.
    dialogs.paths = {dir / "half", dir / "good"};
    EXPECT_EQ(commands.RestoreRDMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(face.Texts(), (std::vector<std::string>{t::kNotLocalBackup, t::kConfirmRestore, t::kRestoredRestart}));
    EXPECT_EQ(ReadWholeFile(local + "user.ini"), "[CircleBord]\r\n");
    EXPECT_EQ(dialogs.terminated, 1);
    EXPECT_EQ(face.busyDepth, 0);
}

TEST_F(BackupCommandsTest, FailedRestoresShowTheRestoreFailureAndTheProgramGoesOn)
{
    ForceFolders(dir / "bad/回覧板");
    ForceFolders(dir / "bad/掲示板");
    // A table that does not open makes the restore fail after the question was answered. That
    // gives two messages, the question first, and the program keeps running.
    test::ScratchFolder::Put(dir / "bad/回覧板/cb_header.gbd", "torn");
    auto commands = Commands();
    dialogs.paths = {dir / "bad"};
    EXPECT_EQ(commands.RestoreRDMenuClick(), CommandOutcome::Failed);
    ASSERT_EQ(face.Texts().size(), 2u);
    // rfind(prefix, 0) == 0 is a prefix test, since the failure text goes on with a reason after
    // the file name.
    EXPECT_EQ(face.Texts()[1].rfind(
                  "復元に失敗しました。\r\nテーブルファイルが壊れています。[" + dir / "bad/回覧板/cb_header.gbd]", 0),
              0u)
        << face.Texts()[1];
    EXPECT_EQ(face.shown[1].kind, MessageKind::Error);
    EXPECT_EQ(dialogs.terminated, 0);
    EXPECT_EQ(ReadWholeFile(local + "user.ini"), "[CircleBord]\r\n");
}

TEST_F(BackupCommandsTest, BoardRestoreNeedsBoardFilesAndReportsTheCount)
{
    ForceFolders(dir / "boards");
    test::ScratchFolder::Put(dir / "boards/総務.txt", "掲示");
    test::ScratchFolder::Put(dir / "boards/営業.txt", "掲示");
    ForceFolders(dir / "none");
    auto commands = Commands();
    // "none" has no board files and is refused. "boards" holds two .txt boards, and that count of
    // 2 appears in both RestoredBoards and the status line.
    dialogs.paths = {dir / "none", dir / "boards"};
    EXPECT_EQ(commands.RestoreWBMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(dialogs.browsed[0], std::make_pair(std::string(t::kRestoreSource), dir / "kb"));
    EXPECT_EQ(face.Texts(), (std::vector<std::string>{t::kNotBoardBackup, t::kConfirmRestore, t::kRestored}));
    EXPECT_EQ(commands.RestoredBoards(), 2);
    EXPECT_EQ(face.statuses, std::vector<std::string>{TBackupCommands::RestoredBoardsText(2)});
    EXPECT_EQ(ReadWholeFile(server + "掲示板/総務.txt"), "掲示");

    face.shown.clear();
    dialogs.paths = {dir / "kbackup"};
    EXPECT_EQ(commands.BackupWBMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(dialogs.browsed.back(), std::make_pair(std::string(t::kBackupDestination), dir / "kb"));
    EXPECT_EQ(ReadWholeFile(dir / "kbackup/営業.txt"), "掲示");
}

TEST_F(BackupCommandsTest, OrgChartCommandsRefuseOtherFilesAndReportFailures)
{
    auto commands = Commands();
    dialogs.paths = {dir / "組織図.dat"};
    EXPECT_EQ(commands.BackupSTMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kBackedUp});

    face.shown.clear();
    // Saving into a missing folder fails with the fixed org-chart message and gives no reason
    // text.
    dialogs.paths = {dir / "missing/組織図.dat"};
    EXPECT_EQ(commands.BackupSTMenuClick(), CommandOutcome::Failed);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{t::kOrgBackupFailed});

    face.shown.clear();
    test::ScratchFolder::Put(dir / "header.dat", schema::TemplateBytes(schema::kHeader));
    // A header-table template is not a user table, so it is refused and the open dialog is asked
    // again, which is why `opens` is 2.
    dialogs.paths = {dir / "header.dat", dir / "組織図.dat"};
    EXPECT_EQ(commands.RestoreSTMenuClick(), CommandOutcome::Done);
    EXPECT_EQ(dialogs.opens, 2);
    EXPECT_EQ(face.Texts(), (std::vector<std::string>{t::kNotOrgChart, t::kConfirmRestore, t::kRestored}));
}

TEST_F(BackupCommandsTest, EachCommandIsOfferedOnlyToItsUsers)
{
    // The local commands are offered to every user. Boards need the first flag. The org chart
    // needs the first two flags and not the third, as the last row shows.
    struct Case {
        BackupUser user;
        bool boards, org;
    } cases[] = {
        {{false, false, false}, false, false},
        {{true, false, false}, true, false},
        {{true, true, false}, true, true},
        {{true, true, true}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(TBackupCommands::LocalOffered(c.user));
        EXPECT_EQ(TBackupCommands::BoardsOffered(c.user), c.boards);
        EXPECT_EQ(TBackupCommands::OrgChartOffered(c.user), c.org);
        auto commands = Commands(c.user);
        // Clears the queue so that each case starts with no answers.
        dialogs.paths.clear();
        if (!c.boards) {
            EXPECT_EQ(commands.BackupWBMenuClick(), CommandOutcome::NotOffered);
            EXPECT_EQ(commands.RestoreWBMenuClick(), CommandOutcome::NotOffered);
        }
        if (!c.org) {
            EXPECT_EQ(commands.BackupSTMenuClick(), CommandOutcome::NotOffered);
            EXPECT_EQ(commands.RestoreSTMenuClick(), CommandOutcome::NotOffered);
        }
    }
    // These checks cover all four cases: a command that is not offered returns NotOffered without
    // opening any dialog.
    EXPECT_TRUE(dialogs.browsed.empty());
    EXPECT_EQ(dialogs.saves + dialogs.opens, 0);
}

} // namespace
} // namespace rd
