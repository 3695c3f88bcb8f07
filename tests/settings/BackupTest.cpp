// Backup and restore of the local data, the boards and the organization chart: what a backup
// holds, what a restore puts back, and that a restore that fails or is cancelled at any point
// leaves everything as it was.
#include "settings/Backup.h"

#include "board/BoardFiles.h"
#include "board/DisplayList.h"
#include "shell/SessionScript.h"
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/TableFile.h"
#include "util/Paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rd {
namespace {

namespace fs = std::filesystem;

// Every file below `folder` with its bytes, by relative path (folders as "name/" with no bytes).
std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> out;
    if (!FolderExists(folder))
        return out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string rel = fs::relative(e.path(), folder).string();
        if (e.is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = ReadWholeFile(e.path().string());
    }
    return out;
}

void SetTime(const std::string& path, std::time_t when)
{
    const struct timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A special file of the kind named at `path`: "link" (to `to`), "fifo", "socket" or "device".
// False when this process may not make it.
bool Plant(const std::string& kind, const std::string& path, const std::string& to = {})
{
    if (kind == "link")
        return ::symlink(to.c_str(), path.c_str()) == 0;
    if (kind == "fifo")
        return ::mkfifo(path.c_str(), 0666) == 0;
    if (kind == "device")
        return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A table with `n` records at `path`: of the kind its file name gives, else of the user table's
// kind (`kind` forces one).
void WriteUsers(const std::string& path, int n, const std::string& name = "user", const char* kind = nullptr)
{
    const std::string file = FileNameOf(path);
    const auto& names = schema::TableNames();
    const bool known = std::find(names.begin(), names.end(), file) != names.end();
    const auto& fields = schema::FieldsOf(kind ? kind : known ? file : schema::kUser);
    TMemTable t(fields);
    for (int i = 0; i < n; ++i) {
        t.Append();
        for (const FieldDef& f : fields) {
            if (f.type == FieldType::Text)
                t.FieldByName(f.name).SetAsString(name + std::to_string(i));
        }
        t.Post();
    }
    tablefile::WriteFile(path, t.SaveToStream());
}

struct BackupTest : test::SessionFixture, ::testing::Test {
    std::string local;
    std::string backup = dir / "backup/";

    BackupTest()
    {
        folders.SetLoginID("taro");
        local = folders.LocalDataFolder();
        ForceFolders(local + "回覧板/未確認");
        ForceFolders(local + "回覧板/送信済");
        ForceFolders(local + "掲示板");
        WriteUsers(local + "回覧板/未確認/cb_header.gbd", 3, "h");
        WriteUsers(local + "回覧板/送信済/cb_header.gbd", 5, "s");
        WriteUsers(local + "回覧板/cb_sendgroup.gbd", 2, "g");
        Put(local + "user.ini", "[CircleBord]\r\nTimerBackup=1\r\n");
        Put(local + "回覧板/signature.dat", "署名");
        Put(local + "掲示板/お知らせ.txt", "掲示\r\n");
        SetTime(local + "user.ini", 1700000000);
    }
    ~BackupTest() override { backup_detail::SetExchangeSwap(true); }

    static void Put(const std::string& path, const std::string& bytes) { test::ScratchFolder::Put(path, bytes); }

    // Changes of every kind to the local data: a changed, a new and a removed file.
    void Scribble()
    {
        WriteUsers(local + "回覧板/未確認/cb_header.gbd", 9, "x");
        Put(local + "回覧板/new.txt", "new");
        RemoveFile(local + "掲示板/お知らせ.txt");
    }
    std::string DataFolder() const { return folders.ProgramFolder() + "data/"; }
};

TEST_F(BackupTest, BackupThenRestoreGivesBackByteIdenticalLocalData)
{
    const auto before = Snapshot(local);
    ASSERT_TRUE(BackupLocalData(folders, backup));
    EXPECT_EQ(Snapshot(backup), before);
    Scribble();
    ASSERT_NE(Snapshot(local), before);
    EXPECT_EQ(RestoreLocalData(folders, backup), CopyResult::Ok);
    EXPECT_EQ(Snapshot(local), before);
    // No folder is left beside the local data folder.
    EXPECT_EQ(ListFolders(DataFolder()), std::vector<std::string>{"taro"});
}

TEST_F(BackupTest, RepeatedBackupCopiesOnlyWhatChangedAndUpdatesReadOnlyCopies)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    FaultyFileOps ops; // counts every copy's rename
    ScopedFileOps scope(ops);
    ASSERT_TRUE(BackupLocalData(folders, backup));
    EXPECT_EQ(ops.Renames(), 0);

    // A newer source is copied even over a read-only copy; an older one is not.
    ::chmod((backup + "user.ini").c_str(), 0444);
    Put(local + "user.ini", "[CircleBord]\r\nTimerBackup=0\r\n");
    SetTime(local + "user.ini", 1800000000);
    Put(local + "回覧板/signature.dat", "古い署名");
    SetTime(local + "回覧板/signature.dat", 1600000000);
    ASSERT_TRUE(BackupLocalData(folders, backup));
    EXPECT_EQ(ops.Renames(), 1);
    EXPECT_EQ(ReadWholeFile(backup + "user.ini"), "[CircleBord]\r\nTimerBackup=0\r\n");
    EXPECT_EQ(ReadWholeFile(backup + "回覧板/signature.dat"), "署名");
}

TEST_F(BackupTest, BackupCreatesOnlyTheBackupFolderItselfAndReportsFailedCopies)
{
    EXPECT_FALSE(BackupLocalData(folders, dir / "missing/parent/backup"));
    EXPECT_FALSE(FolderExists(dir / "missing"));
    EXPECT_FALSE(BackupLocalData(folders, ""));

    // A failed copy does not stop the others, and leaves no partial file.
    FaultyFileOps ops;
    ScopedFileOps scope(ops);
    ops.FailRename(2);
    EXPECT_FALSE(BackupLocalData(folders, backup));
    EXPECT_EQ(ops.Renames(), 6);
    for (const auto& [rel, bytes] : Snapshot(backup)) {
        if (rel.back() != '/') {
            EXPECT_EQ(bytes, ReadWholeFile(local + rel)) << rel;
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(backup))
        EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
}

TEST_F(BackupTest, BackupTakenWhileAnotherProgramSavesATableHoldsOnlyWholeTables)
{
    const std::string table = local + "回覧板/送信済/cb_header.gbd";
    {
        // A header table proper: a table of a known name is opened only with its own fields.
        TMemTable header(schema::FieldsOf(schema::kHeader));
        header.Append();
        header.FieldByName(field::kGbid).SetAsString("20240501090000taro");
        header.Post();
        header.SaveToFile(table);
    }
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 1000; ++i) {
            HeldTable t(table);
            t->First();
            t->Edit();
            // Lengths change from save to save, so a torn copy could not pass for a whole one.
            t->FieldByName(field::kCreateUserName).SetAsString(std::string(static_cast<std::size_t>(i % 97) * 13, 'x'));
            t->Post();
            t.Save();
        }
        done = true;
    });
    int backups = 0;
    while (!done || backups == 0) {
        const std::string target = dir / ("b" + std::to_string(backups++));
        EXPECT_TRUE(BackupLocalData(folders, target));
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (e.path().extension() == ".gbd") {
                EXPECT_NO_THROW(tablefile::ReadFile(e.path().string())) << e.path();
            }
        }
        DeleteFolderTree(target, true);
    }
    writer.join();
    EXPECT_GT(backups, 0);
}

TEST_F(BackupTest, RestoreThatFailsAtAnyCopyLeavesTheLocalDataAsItWas)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    Scribble();
    const auto before = Snapshot(local);
    const int files = 6; // every file of the backup is one copy, then the swap
    for (bool exchange : {true, false}) {
        backup_detail::SetExchangeSwap(exchange);
        // Without the atomic exchange the swap itself takes two renames.
        const int last = exchange ? files : files + 2;
        for (int n = 1; n <= last; ++n) {
            FaultyFileOps ops;
            ScopedFileOps scope(ops);
            ops.FailRename(n);
            EXPECT_EQ(RestoreLocalData(folders, backup), CopyResult::Failed) << n << " " << exchange;
            EXPECT_EQ(Snapshot(local), before) << n << " " << exchange;
            EXPECT_EQ(ListFolders(DataFolder()), std::vector<std::string>{"taro"}) << n;
        }
        // Past the last rename nothing fails: the restore goes through.
        FaultyFileOps ops;
        ScopedFileOps scope(ops);
        ops.FailRename(last + 1);
        EXPECT_EQ(RestoreLocalData(folders, backup), CopyResult::Ok);
        EXPECT_EQ(Snapshot(local), Snapshot(backup));
        Scribble();
    }
}

TEST_F(BackupTest, CancelledRestoreChangesNothing)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    Scribble();
    const auto before = Snapshot(local);
    for (std::size_t at : {0u, 3u, 5u}) {
        std::size_t calls = 0;
        const CopyProgress cancelAt = [&](std::size_t done, std::size_t total) {
            EXPECT_EQ(total, 6u);
            EXPECT_EQ(done, calls);
            return calls++ < at;
        };
        EXPECT_EQ(RestoreLocalData(folders, backup, cancelAt), CopyResult::Cancelled) << at;
        EXPECT_EQ(Snapshot(local), before) << at;
        EXPECT_EQ(ListFolders(DataFolder()), std::vector<std::string>{"taro"});
    }
}

TEST_F(BackupTest, RestoreRefusesBackupsWhoseTablesDoNotOpenOrThatLackAFolder)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    Scribble();
    const auto before = Snapshot(local);
    std::string bytes = ReadWholeFile(backup + "回覧板/cb_sendgroup.gbd");
    bytes[bytes.size() / 2] ^= 0x55;
    Put(backup + "回覧板/cb_sendgroup.gbd", bytes);
    EXPECT_EQ(RestoreLocalData(folders, backup), CopyResult::Failed);
    EXPECT_EQ(Snapshot(local), before);

    ForceFolders(dir / "only/回覧板");
    EXPECT_FALSE(IsLocalDataBackup(dir / "only"));
    EXPECT_TRUE(IsLocalDataBackup(backup));
    EXPECT_EQ(RestoreLocalData(folders, dir / "only"), CopyResult::Failed);
    EXPECT_EQ(Snapshot(local), before);
}

TEST_F(BackupTest, TheDisplayListAndOtherFilesThatAreNoTablesTravelAsTheyAre)
{
    SaveDisplayList(folders, {"総務", "営業"}); // Shift-JIS text despite its extension
    Put(local + "回覧板/notes.gbd", "no table");
    const auto before = Snapshot(local);
    std::string failure;
    ASSERT_TRUE(BackupLocalData(folders, backup, {}, &failure)) << failure;
    EXPECT_EQ(Snapshot(backup), before);
    Scribble();
    SaveDisplayList(folders, {});
    ASSERT_EQ(RestoreLocalData(folders, backup, {}, &failure), CopyResult::Ok) << failure;
    EXPECT_EQ(Snapshot(local), before);
    EXPECT_EQ(LoadDisplayList(folders), (std::vector<std::string>{"総務", "営業"}));
}

TEST_F(BackupTest, FailuresNameTheFileAndTheReason)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    std::string bytes = ReadWholeFile(local + "回覧板/cb_sendgroup.gbd");
    bytes[bytes.size() / 2] ^= 0x55;
    Put(local + "回覧板/cb_sendgroup.gbd", bytes);
    SetTime(local + "回覧板/cb_sendgroup.gbd", 1900000000);
    std::string failure;
    EXPECT_FALSE(BackupLocalData(folders, backup, {}, &failure));
    EXPECT_EQ(failure.rfind("テーブルファイルが壊れています。[" + local + "回覧板/cb_sendgroup.gbd]", 0), 0u)
        << failure;

    const std::string missing = dir / "missing/parent/backup";
    EXPECT_FALSE(BackupLocalData(folders, missing, {}, &failure));
    EXPECT_EQ(failure, "フォルダを作成できません。[" + missing + "]\r\n" + std::strerror(ENOENT));

    {
        FaultyFileOps ops;
        ScopedFileOps scope(ops);
        ops.FailRename(1);
        EXPECT_FALSE(BackupLocalData(folders, dir / "other", {}, &failure));
    }
    EXPECT_EQ(failure.rfind("ファイルを書き込めません。[" + dir / "other/", 0), 0u) << failure;
    EXPECT_NE(failure.find(std::strerror(EIO)), std::string::npos) << failure;

    // The backup's own damaged table is named in a refused restore.
    const auto now = Snapshot(local);
    Put(backup + "回覧板/cb_sendgroup.gbd", bytes);
    EXPECT_EQ(RestoreLocalData(folders, backup, {}, &failure), CopyResult::Failed);
    EXPECT_EQ(failure.rfind("テーブルファイルが壊れています。[" + backup + "回覧板/cb_sendgroup.gbd]", 0), 0u)
        << failure;
    EXPECT_EQ(Snapshot(local), now);
    EXPECT_EQ(backup_texts::RestoreFailedText(failure), "復元に失敗しました。\r\n" + failure);
    EXPECT_EQ(backup_texts::BackupFailedText(""), backup_texts::kBackupFailed);
}

TEST_F(BackupTest, RestoreTakesOnlyPlainFilesAndFoldersAndTablesOfTheirOwnLayout)
{
    Put(dir / "secret", "outside");
    ForceFolders(dir / "elsewhere");
    WriteUsers(dir / "elsewhere/cb_header.gbd", 2, "e", schema::kHeader);
    Scribble();
    const auto before = Snapshot(local);
    struct Case {
        const char* kind;
        const char* rel; // in the backup
        const char* to;  // a link's target
        const char* named;
    } cases[] = {
        {"link", "回覧板/signature.dat", "secret", "シンボリックリンク"},
        {"link", "回覧板/未確認", "elsewhere", "シンボリックリンク"},
        {"link", "回覧板/gone.dat", "no/such/file", "シンボリックリンク"},
        {"fifo", "回覧板/pipe", nullptr, "名前付きパイプ"},
        {"socket", "掲示板/s", nullptr, "ソケット"},
        {"device", "掲示板/null", nullptr, "デバイスファイル"},
        {"layout", "回覧板/送信済/cb_header.gbd", nullptr, "フィールドの構成が違います。"},
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string b = dir / ("b" + std::to_string(i++) + "/");
        ASSERT_TRUE(BackupLocalData(folders, b));
        DeleteFolderTree(b + c.rel, true);
        RemoveFile(b + c.rel);
        if (std::string(c.kind) == "layout")
            WriteUsers(b + c.rel, 2, "u", schema::kUser);
        else if (!Plant(c.kind, b + c.rel, c.to ? dir / c.to : ""))
            continue; // a device needs rights this run may lack
        std::string failure;
        EXPECT_EQ(RestoreLocalData(folders, b, {}, &failure), CopyResult::Failed) << c.rel;
        EXPECT_NE(failure.find("[" + b + c.rel + "]"), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.named), std::string::npos) << failure;
        EXPECT_EQ(Snapshot(local), before) << c.rel;
        EXPECT_EQ(ListFolders(DataFolder()), std::vector<std::string>{"taro"}) << c.rel;
    }
    EXPECT_EQ(ReadWholeFile(dir / "secret"), "outside");

    // A backup never opens one either: it names it and copies the rest.
    ASSERT_TRUE(Plant("fifo", local + "回覧板/pipe"));
    std::string failure;
    EXPECT_FALSE(BackupLocalData(folders, dir / "withpipe", {}, &failure));
    EXPECT_EQ(failure,
              "通常のファイルでもフォルダでもないため扱えません（名前付きパイプ）。[" + local + "回覧板/pipe]");
    EXPECT_EQ(ReadWholeFile(dir / "withpipe/user.ini"), ReadWholeFile(local + "user.ini"));
}

TEST_F(BackupTest, RestoreAfterAnInterruptedSwapPutsTheMovedFolderBackFirst)
{
    ASSERT_TRUE(BackupLocalData(folders, backup));
    Scribble();
    const auto before = Snapshot(local);
    // The program ended between moving the local data aside and moving the copy in.
    const std::string moved = WithoutTrailingSeparator(local) + ";old";
    ASSERT_EQ(::rename(WithoutTrailingSeparator(local).c_str(), moved.c_str()), 0);
    ForceFolders(WithoutTrailingSeparator(local) + ";restore/回覧板");
    backup_detail::SetExchangeSwap(false);
    FaultyFileOps ops;
    ScopedFileOps scope(ops);
    ops.FailRename(2); // the first file copy after the folder was put back
    EXPECT_EQ(RestoreLocalData(folders, backup), CopyResult::Failed);
    EXPECT_EQ(Snapshot(local), before);
    EXPECT_EQ(ListFolders(DataFolder()), std::vector<std::string>{"taro"});
}

// ---- boards ----

struct BoardBackupTest : BackupTest {
    std::string boards = server + "掲示板/";
    BoardBackupTest()
    {
        Put(boards + "総務.txt", "総務の掲示\r\n");
        Put(boards + "営業.txt", "営業の掲示\r\n");
        ForceFolders(backup);
        Put(backup + "総務.txt", "総務の古い掲示\r\n");
        Put(backup + "営業.txt", "営業の古い掲示、もっと長い\r\n");
        Put(backup + "廃止.txt", "廃止された掲示\r\n");
        Put(backup + "memo.doc", "no board");
    }
};

TEST_F(BoardBackupTest, BackupCopiesTheBoardFolder)
{
    ForceFolders(boards + "sub");
    Put(boards + "sub/a.txt", "a");
    ASSERT_TRUE(BackupBoards(folders, dir / "wb"));
    EXPECT_EQ(Snapshot(dir / "wb"), Snapshot(boards));

    // A save cut off in its in-place write left a torn board and its journal: the backup holds
    // the journal's text and no journal.
    // (A failed write puts the old text back: only a kill leaves the two behind.)
    if (const pid_t pid = ::fork(); pid == 0) {
        FaultyFileOps ops;
        ops.FailWrite(2, FaultyFileOps::Action::Stop, 3);
        SetFileOps(&ops);
        HeldBoard board(boards + "総務.txt", 30);
        board.WriteBytes("保存された新しい掲示\r\n");
        ::_exit(0);
    } else {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(FileExists(BoardJournalPath(boards + "総務.txt")));
    SetTime(boards + "総務.txt", 1900000000);
    ASSERT_TRUE(BackupBoards(folders, dir / "wb"));
    EXPECT_EQ(ReadWholeFile(dir / "wb/総務.txt"), "保存された新しい掲示\r\n");
    EXPECT_FALSE(FileExists(dir / "wb/総務.txt.journal"));
}

TEST_F(BoardBackupTest, RestoreWritesEveryBoardOfTheBackupAndRemovesTheOthers)
{
    Put(boards + "新設.txt", "あとから作られた掲示\r\n");
    Put(BoardJournalPath(boards + "新設.txt"), "torn");
    Put(boards + "readme.doc", "no board");
    int restored = -1;
    EXPECT_EQ(RestoreBoards(folders, backup, &restored), CopyResult::Ok);
    EXPECT_EQ(restored, 3);
    EXPECT_EQ(ReadWholeFile(boards + "総務.txt"), "総務の古い掲示\r\n");
    EXPECT_EQ(ReadWholeFile(boards + "営業.txt"), "営業の古い掲示、もっと長い\r\n");
    EXPECT_EQ(ReadWholeFile(boards + "廃止.txt"), "廃止された掲示\r\n");
    EXPECT_EQ(ListServerBoards(folders).size(), 3u);
    EXPECT_FALSE(FileExists(boards + "新設.txt"));
    EXPECT_FALSE(FileExists(BoardJournalPath(boards + "新設.txt")));
    EXPECT_EQ(ReadWholeFile(boards + "readme.doc"), "no board"); // no board: left alone
    EXPECT_FALSE(FileExists(boards + "memo.doc"));
    EXPECT_TRUE(BoardBackupFiles(dir / "empty").empty());
    EXPECT_EQ(RestoreBoards(folders, dir / "empty", &restored), CopyResult::Failed);
}

TEST_F(BoardBackupTest, RestoreThatFailsOrIsCancelledAtAnyBoardLeavesTheBoardsAsTheyWere)
{
    // Two boards the backup lacks, removed last, 新設 before 追加.
    Put(boards + "新設.txt", "あとから作られた掲示\r\n");
    Put(boards + "追加.txt", "もうひとつ\r\n");
    const auto before = Snapshot(boards);
    // Boards are written in name order: 営業, 廃止 (new on the server), 総務, each as a journal
    // write and an in-place write; a failing write may first leave part of the text behind.
    for (int n = 1; n <= 6; ++n) {
        for (std::size_t torn : {std::size_t(0), std::size_t(4)}) {
            FaultyFileOps ops;
            ScopedFileOps scope(ops);
            ops.FailWrite(n, FaultyFileOps::Action::Fail, torn);
            int restored = -1;
            EXPECT_EQ(RestoreBoards(folders, backup, &restored), CopyResult::Failed) << n;
            EXPECT_EQ(restored, 0);
            EXPECT_EQ(Snapshot(boards), before) << n << " " << torn;
        }
    }
    // Each written board removes its journal (three unlinks), then 新設 goes (4), its journal (5),
    // then 追加 (6): a failed removal brings back what was removed.
    for (int n : {4, 6}) {
        FaultyFileOps ops;
        ScopedFileOps scope(ops);
        ops.FailUnlink(n);
        std::string failure;
        EXPECT_EQ(RestoreBoards(folders, backup, nullptr, {}, &failure), CopyResult::Failed) << n;
        EXPECT_EQ(failure.rfind("ファイルを削除できません。[" + boards, 0), 0u) << failure;
        EXPECT_EQ(Snapshot(boards), before) << n;
    }
    for (std::size_t at : {0u, 1u, 2u, 3u, 4u}) {
        std::size_t calls = 0;
        const CopyProgress cancelAt = [&](std::size_t, std::size_t) { return calls++ < at; };
        EXPECT_EQ(RestoreBoards(folders, backup, nullptr, cancelAt), CopyResult::Cancelled);
        EXPECT_EQ(Snapshot(boards), before) << at;
    }
}

TEST_F(BoardBackupTest, RestoreRefusesABackupWhoseBoardIsALinkOrNoPlainFile)
{
    Put(dir / "secret.txt", "only the administrator may read this\r\n");
    const auto before = Snapshot(boards);
    struct Case {
        const char* kind;
        const char* name;
        const char* named;
    } cases[] = {
        {"link", "総務.txt", "シンボリックリンク"},
        {"fifo", "営業.txt", "名前付きパイプ"},
        {"link", "新規.txt", "シンボリックリンク"},
    };
    for (const Case& c : cases) {
        const std::string b = dir / (std::string("wb-") + c.kind + "/");
        DeleteFolderTree(b, true);
        ForceFolders(b);
        Put(b + "廃止.txt", "廃止された掲示\r\n");
        ASSERT_TRUE(Plant(c.kind, b + c.name, dir / "secret.txt"));
        std::string failure;
        EXPECT_EQ(RestoreBoards(folders, b, nullptr, {}, &failure), CopyResult::Failed) << c.name;
        EXPECT_EQ(failure, std::string("通常のファイルでもフォルダでもないため扱えません（") + c.named + "）。[" + b +
                               c.name + "]");
        EXPECT_EQ(Snapshot(boards), before) << c.name;
    }
}

TEST_F(BoardBackupTest, RestoreWaitsForABoardThatAnotherProgramHolds)
{
    std::atomic<bool> held{false}, released{false};
    std::thread other([&] {
        HeldFile board = OpenWithRetry(boards + "総務.txt", 30);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        board.Close();
    });
    while (!held)
        std::this_thread::yield();
    EXPECT_EQ(RestoreBoards(folders, backup), CopyResult::Ok);
    EXPECT_TRUE(released);
    other.join();
    EXPECT_EQ(ReadWholeFile(boards + "総務.txt"), "総務の古い掲示\r\n");

    EXPECT_FALSE(FileExists(BoardJournalPath(boards + "総務.txt")));

    // A board held past the hold's time-out fails the restore and changes nothing.
    SetHoldRetrySeconds(1);
    Put(boards + "総務.txt", "総務の掲示\r\n");
    const auto before = Snapshot(boards);
    {
        HeldFile board = OpenWithRetry(boards + "総務.txt", 30);
        EXPECT_EQ(RestoreBoards(folders, backup), CopyResult::Failed);
    }
    SetHoldRetrySeconds(30);
    EXPECT_EQ(Snapshot(boards), before);
}

TEST_F(BoardBackupTest, TimerBacksUpBoardsOnlyForUsersWithAdministratorRights)
{
    folders.User.RelaydeskBackupDir = dir / "rd";
    folders.User.KeijiBackupDir = dir / "kb";
    BackupTimerTimer(folders, false);
    EXPECT_EQ(Snapshot(dir / "rd"), Snapshot(local));
    EXPECT_FALSE(FolderExists(dir / "kb"));
    BackupTimerTimer(folders, true);
    EXPECT_EQ(Snapshot(dir / "kb"), Snapshot(boards));
    folders.User.RelaydeskBackupDir.clear();
    DeleteFolderTree(dir / "rd", true);
    BackupTimerTimer(folders, true);
    EXPECT_FALSE(FolderExists(dir / "rd"));
}

// ---- organization chart ----

TEST_F(BackupTest, OrgChartBackupIsAByteCopyAndRestoreWritesItThroughTheHold)
{
    const std::string users = server + "cb_user.gbd";
    WriteUsers(users, 4);
    const std::string saved = ReadWholeFile(users);
    const std::string file = dir / "組織図.dat";
    Put(file, "old content");
    ASSERT_TRUE(BackupOrgChart(folders, file));
    EXPECT_EQ(ReadWholeFile(file), saved);
    EXPECT_TRUE(IsOrgChartFile(file));

    WriteUsers(users, 7, "other");
    // A save that was cut off left a torn file and its journal: the restore takes the journal's
    // content under the hold, then writes the chart over it.
    const std::string other = ReadWholeFile(users);
    Put(tablefile::JournalPath(users), other);
    Put(users, other.substr(0, other.size() / 2));
    ASSERT_TRUE(RestoreOrgChart(folders, file));
    EXPECT_EQ(ReadWholeFile(users), saved);
    EXPECT_FALSE(FileExists(tablefile::JournalPath(users)));

    EXPECT_FALSE(BackupOrgChart(folders, dir / "no/such/folder/組織図.dat"));
}

TEST_F(BackupTest, OnlyWholeUserTablesAreOrgChartFilesAndOthersChangeNothing)
{
    const std::string users = server + "cb_user.gbd";
    WriteUsers(users, 2);
    const std::string saved = ReadWholeFile(users);
    std::string torn = saved.substr(0, saved.size() - 3);
    Put(dir / "text.dat", "組織図ではない");
    Put(dir / "torn.dat", torn);
    Put(dir / "header.dat", schema::TemplateBytes(schema::kHeader));
    Put(dir / "empty.dat", "");
    for (const char* name : {"text.dat", "torn.dat", "header.dat", "empty.dat", "missing.dat"}) {
        EXPECT_FALSE(IsOrgChartFile(dir / name)) << name;
        EXPECT_FALSE(RestoreOrgChart(folders, dir / name)) << name;
        EXPECT_EQ(ReadWholeFile(users), saved) << name;
    }
    Put(dir / "fresh.dat", schema::TemplateBytes(schema::kUser));
    EXPECT_TRUE(IsOrgChartFile(dir / "fresh.dat"));

    // A failed write keeps the chart (the journal stays whole when the in-place write fails).
    WriteUsers(dir / "chart.dat", 5, "c");
    for (int n = 1; n <= 2; ++n) {
        FaultyFileOps ops;
        ScopedFileOps scope(ops);
        ops.FailWrite(n, FaultyFileOps::Action::Fail, 10);
        EXPECT_FALSE(RestoreOrgChart(folders, dir / "chart.dat")) << n;
        EXPECT_EQ(tablefile::ReadFile(users).View(), saved) << n;
    }
}

} // namespace
} // namespace rd
