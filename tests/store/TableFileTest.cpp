// Table files on disk: damage is refused, a save never leaves an unreadable file, and a journal
// left by an interrupted save is taken on the next open.
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/StoreTestUtil.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "util/Error.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rd;
using rd::test::ReadBytes;
using rd::test::WriteBytes;

namespace {

std::string TableBytes(int records, const std::string& tag)
{
    TMemTable t(rd::test::PeopleSchema());
    for (int i = 0; i < records; ++i)
        rd::test::AddPerson(t, tag + std::to_string(i), "名前" + std::to_string(i), i, i % 2 == 0, "note");
    return t.SaveToStream();
}

// Loads `path` and returns its bytes as the table sees them (throws when refused).
std::string LoadedBytes(const std::string& path)
{
    TMemTable t;
    t.LoadFromFile(path);
    return t.SaveToStream();
}

void ExpectRefusedNaming(const std::string& path)
{
    try {
        LoadedBytes(path);
        ADD_FAILURE() << "loaded a damaged file";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("[" + path + "]"), std::string::npos) << e.what();
    }
}

} // namespace

// Reads in small pieces too: a file is checked piece by piece as it is read.
TEST(TableFile, TruncatedExtendedOrFlippedFileIsRefused)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string good = TableBytes(3, "r");
    for (std::size_t piece : {0u, 1u, 7u}) {
        SCOPED_TRACE(piece);
        FaultyFileOps ops;
        ops.LimitReads(piece);
        ScopedFileOps scope(ops);
        WriteBytes(path, good);
        EXPECT_EQ(LoadedBytes(path), good);
        for (std::size_t len :
             {std::size_t(0), std::size_t(1), std::size_t(8), std::size_t(30), good.size() / 2, good.size() - 1}) {
            SCOPED_TRACE(len);
            WriteBytes(path, good.substr(0, len));
            ExpectRefusedNaming(path);
        }
        WriteBytes(path, good + "x");
        ExpectRefusedNaming(path);
        for (std::size_t i = 0; i < good.size(); ++i) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
            WriteBytes(path, bad);
            EXPECT_THROW(LoadedBytes(path), Error) << "flipped byte " << i;
        }
    }

    // A refused load leaves the table as it was.
    TMemTable t;
    t.LoadFromStream(good);
    EXPECT_THROW(t.LoadFromFile(path), Error);
    EXPECT_EQ(t.RecordCount(), 3);
    EXPECT_THROW(t.LoadFromFile(dir / "missing.gbd"), Error);
}

TEST(TableFile, LargeFileLoadsWholeAndDamageDeepInsideIsFound)
{
    rd::test::TempDir dir;
    const std::string path = dir / "big.gbd";
    const std::string good = TableBytes(20000, "r"); // several read pieces
    WriteBytes(path, good);
    TMemTable t;
    t.LoadFromFile(path);
    EXPECT_EQ(t.RecordCount(), 20000);
    EXPECT_EQ(t.SaveToStream(), good);
    for (std::size_t at : {good.size() / 3, good.size() - 20}) {
        std::string bad = good;
        bad[at] = static_cast<char>(bad[at] ^ 0x10);
        WriteBytes(path, bad);
        ExpectRefusedNaming(path);
    }
}

// A journal holding the whole new table, as a crash of an older client leaves it.
TEST(TableFile, DamagedFileWithValidJournalIsRestored)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string journal = tablefile::JournalPath(path);
    const std::string fresh = TableBytes(5, "new");
    // As left by a crash in the middle of the in-place write.
    WriteBytes(journal, fresh);
    WriteBytes(path, fresh.substr(0, fresh.size() / 3));

    TMemTable t;
    t.SetFileName(path);
    t.Open();
    EXPECT_EQ(t.SaveToStream(), fresh);
    EXPECT_EQ(ReadBytes(path), fresh); // put back in place
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST(TableFile, DamagedJournalKeepsTheFileAndRefuses)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string journal = tablefile::JournalPath(path);
    const std::string fresh = TableBytes(5, "new");
    const std::string damaged = fresh.substr(0, 40);
    WriteBytes(journal, fresh.substr(0, fresh.size() - 3));
    WriteBytes(path, damaged);
    ExpectRefusedNaming(path);
    EXPECT_EQ(ReadBytes(path), damaged);
    EXPECT_TRUE(std::filesystem::exists(journal));
}

TEST(TableFile, ValidFileWinsOverAJournal)
{
    // A journal holding a whole table beside a valid file is from an older client's save that
    // never began its in-place write (or finished it): the file is the truth.
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string old = TableBytes(2, "old");
    WriteBytes(path, old);
    WriteBytes(tablefile::JournalPath(path), TableBytes(4, "new"));
    EXPECT_EQ(LoadedBytes(path), old);
}

TEST(TableFile, ShrunkTableLeavesNoStaleBytes)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    TMemTable t;
    t.LoadFromStream(TableBytes(50, "r"));
    t.SaveToFile(path);
    while (t.RecordCount() > 2)
        t.Delete();
    t.SaveToFile(path);
    EXPECT_EQ(ReadBytes(path), t.SaveToStream());
    EXPECT_EQ(std::filesystem::file_size(path), t.StreamSize());
    EXPECT_FALSE(std::filesystem::exists(tablefile::JournalPath(path)));
}

// Every write or sync of a save failing in turn, with a torn write where it writes: the next
// load always gives the old or the new content, the old one whenever the file was not reached.
TEST(TableFile, FailedWriteOrSyncLeavesOldOrNewContent)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string old = TableBytes(20, "old");
    const std::string fresh = TableBytes(7, "new");
    for (bool sync : {false, true}) {
        int reached = 0; // a save that bypassed the injected operations would reach none
        for (int n = 1; n <= 5; ++n) {
            SCOPED_TRACE(std::string(sync ? "sync " : "write ") + std::to_string(n));
            WriteBytes(path, old);
            TMemTable t;
            t.LoadFromStream(fresh);
            FaultyFileOps ops;
            bool failed = false;
            {
                ScopedFileOps scope(ops);
                if (sync)
                    ops.FailSync(n);
                else
                    ops.FailWrite(n, FaultyFileOps::Action::Fail, 100);
                try {
                    t.SaveToFile(path);
                } catch (const Error& e) {
                    failed = true;
                    EXPECT_NE(std::string(e.what()).find(path), std::string::npos);
                }
            }
            reached += (sync ? ops.Syncs() : ops.Writes()) >= n;
            std::string now = LoadedBytes(path);
            if (!failed) {
                EXPECT_EQ(now, fresh);
            } else {
                EXPECT_TRUE(now == old || now == fresh);
            }
        }
        EXPECT_GT(reached, 0) << (sync ? "sync" : "write");
    }
}

namespace {

enum class StopAt { Write, Sync, Unlink };

// Saves `fresh` over `path` in a child process that stops dead at the nth write, sync or removal
// (a write stops after its first `bytesFirst` bytes); true when it stopped there.
bool SaveStoppedAt(const std::string& path, const std::string& fresh, StopAt kind, int n, std::size_t bytesFirst)
{
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        FaultyFileOps ops;
        SetFileOps(&ops);
        if (kind == StopAt::Sync)
            ops.FailSync(n, FaultyFileOps::Action::Stop);
        else if (kind == StopAt::Unlink)
            ops.FailUnlink(n, FaultyFileOps::Action::Stop);
        else
            ops.FailWrite(n, FaultyFileOps::Action::Stop, bytesFirst);
        try {
            TMemTable t;
            t.LoadFromStream(fresh);
            t.SaveToFile(path);
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == FaultyFileOps::kStoppedExitCode;
}

} // namespace

// The process stopped dead at each write, sync and removal of a save: the journal's body
// (written, synced, its directory entry synced), its commit word, the file (written in place,
// synced), the journal's removal. Until the journal is synced and committed the old table stays;
// from then on the new one is what the next load finds, whatever the file holds.
TEST(TableFile, ProcessStoppedDuringSaveLeavesOldOrNewContent)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string old = TableBytes(400, "old"); // several blocks, so that the in-place write tears
    const std::string fresh = TableBytes(300, "new");
    struct Case {
        StopAt kind;
        int n;
        std::size_t bytesFirst;
        bool fresh;
    };
    const Case cases[] = {
        {StopAt::Write, 1, 100, false}, // the journal torn
        {StopAt::Sync, 1, 0, false},    // the journal written, not synced
        {StopAt::Sync, 2, 0, false},    // its directory entry not synced
        {StopAt::Write, 2, 3, false},   // the commit word torn
        {StopAt::Write, 2, 100, true},  // committed, the file untouched
        {StopAt::Write, 3, 100, true},  // the file torn in place
        {StopAt::Sync, 3, 0, true},     // the file written, not synced
        {StopAt::Unlink, 1, 0, true},   // the file whole, the journal still there
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.n) + " " +
                     std::to_string(c.bytesFirst));
        WriteBytes(path, old);
        ASSERT_TRUE(SaveStoppedAt(path, fresh, c.kind, c.n, c.bytesFirst));
        EXPECT_TRUE(std::filesystem::exists(path + ".journal"));
        EXPECT_EQ(LoadedBytes(path), c.fresh ? fresh : old);
        // The next save that holds the file ends with its own content and no journal.
        TMemTable t;
        t.LoadFromStream(TableBytes(2, "next"));
        t.SaveToFile(path);
        EXPECT_FALSE(std::filesystem::exists(path + ".journal"));
        EXPECT_EQ(LoadedBytes(path), t.SaveToStream());
    }
}

// A committed journal laid over a file it does not belong to (the file replaced since) gives
// no valid table: the file stays and, with a write lock, the journal goes.
TEST(TableFile, JournalOfAnotherFileIsDropped)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    WriteBytes(path, TableBytes(400, "old"));
    ASSERT_TRUE(SaveStoppedAt(path, TableBytes(300, "new"), StopAt::Write, 3, 100));
    const std::string other = TableBytes(350, "other");
    WriteBytes(path, other);
    TMemTable t;
    TFileDataSet set(t);
    set.OpenHeld(path);
    EXPECT_EQ(t.SaveToStream(), other);
    set.Release();
    EXPECT_FALSE(std::filesystem::exists(path + ".journal"));
}

// A table of several megabytes changed near its end: the file ends with exactly the new content,
// and the journal and the in-place step hold only the blocks that differ. A record that changes
// length near the start moves every byte after it.
TEST(TableFile, SaveRewritesOnlyWhatChangedInPlace)
{
    rd::test::TempDir dir;
    const std::string path = dir / "big.gbd";
    TMemTable t(rd::test::PeopleSchema());
    for (int i = 0; i < 80000; ++i)
        rd::test::AddPerson(t, "id" + std::to_string(i), "名前" + std::to_string(i), i, i % 2 == 0, "note");
    t.SaveToFile(path);
    const std::size_t size = std::filesystem::file_size(path);
    ASSERT_GT(size, 3u << 20);
    for (bool front : {false, true}) {
        SCOPED_TRACE(front ? "first record" : "last record");
        front ? t.First() : t.Last();
        t.Edit();
        t.Fields(1).SetAsString(front ? "前の変更" : "後の変更");
        t.Post();
        struct Counting : FaultyFileOps {
            std::size_t bytes = 0;
            ssize_t PWrite(int fd, const void* buf, std::size_t n, off_t offset) override
            {
                bytes += n;
                return FaultyFileOps::PWrite(fd, buf, n, offset);
            }
        } counting;
        {
            ScopedFileOps scope(counting);
            t.SaveToFile(path);
        }
        EXPECT_EQ(LoadedBytes(path), t.SaveToStream());
        EXPECT_EQ(ReadBytes(path), t.SaveToStream());
        EXPECT_FALSE(std::filesystem::exists(path + ".journal"));
        const std::size_t now = std::filesystem::file_size(path);
        if (front) {
            EXPECT_GE(counting.bytes, 2 * now - 8); // every byte moved: journal and file whole
        } else {
            EXPECT_LE(counting.bytes, 2 * 3 * 4096 + 256); // header and end, in the journal and in place
        }
    }
}

TEST(TableFile, FailedSaveOfANewFileLeavesNoEmptyFile)
{
    rd::test::TempDir dir;
    const std::string path = dir / "new.gbd";
    TMemTable t;
    t.LoadFromStream(TableBytes(3, "r"));
    FaultyFileOps ops;
    {
        ScopedFileOps scope(ops);
        ops.FailWrite(1);
        EXPECT_THROW(t.SaveToFile(path), Error);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(Schema, TemplatesHoldEveryTableWithItsFields)
{
    rd::test::TempDir dir;
    schema::WriteTemplates(dir / "template");
    ASSERT_EQ(schema::TableNames().size(), 7u);
    for (const std::string& name : schema::TableNames()) {
        SCOPED_TRACE(name);
        TMemTable t;
        t.LoadFromFile(dir / ("template/" + name));
        EXPECT_EQ(t.FieldDefs(), schema::FieldsOf(name));
        EXPECT_EQ(t.RecordCount(), 0);
    }
    EXPECT_EQ(schema::FieldsOf("/some/folder/cb_senduser.gbd")[1].name, "SendSeq");
    EXPECT_THROW(schema::FieldsOf("other.gbd"), Error);
}
