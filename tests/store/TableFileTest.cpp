// Table files on disk: damage is refused, a save never leaves an unreadable file, and a journal
// left by an interrupted save is taken on the next open.
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/Schema.h"
#include "store/StoreTestUtil.h"
#include "store/Table.h"
#include "store/TableFile.h"
#include "util/Error.h"
#include "util/Text.h"

#include <algorithm>
#include <filesystem>
#include <functional>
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

// A command's changes spread over a table of at least 8 records: one record in the middle outgrows
// its slot, one is changed in place, one in the middle is deleted, two are appended.
void ChangeHereAndThere(TMemTable& t, const std::string& tag)
{
    t.SetRecNo(3);
    t.Edit();
    t.FieldByName("Note").SetAsString(std::string(300, 'x') + tag);
    t.Post();
    t.SetRecNo(6);
    t.Edit();
    t.FieldByName("Seq").SetAsInteger(600);
    t.Post();
    t.SetRecNo(8);
    t.Delete();
    rd::test::AddPerson(t, "add1" + tag, "追加", 1, true, "note");
    rd::test::AddPerson(t, "add2" + tag, Variant(), Variant(), Variant());
}

// The bytes a table changed by ChangeHereAndThere holds, written afresh.
std::string ChangedBytes(const std::string& bytes, const std::string& tag)
{
    TMemTable t;
    t.LoadFromStream(bytes);
    ChangeHereAndThere(t, tag);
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
    const std::string old = TableBytes(400, "old");
    // A whole other table, or the loaded one with a few changes, which writes only those.
    for (bool patched : {false, true})
        for (bool sync : {false, true}) {
            const std::string fresh = patched ? ChangedBytes(old, "new") : TableBytes(7, "new");
            int reached = 0; // a save that bypassed the injected operations would reach none
            for (int n = 1; n <= 6; ++n) {
                SCOPED_TRACE(std::string(patched ? "patched " : "whole ") + (sync ? "sync " : "write ") +
                             std::to_string(n));
                WriteBytes(path, old);
                TMemTable t;
                if (patched) {
                    t.LoadFromFile(path);
                    ChangeHereAndThere(t, "new");
                } else {
                    t.LoadFromStream(fresh);
                }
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
bool SaveStoppedAt(const std::string& path, const std::string& fresh, StopAt kind, int n, std::size_t bytesFirst,
                   bool patched = false)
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
            if (patched) { // the file's table with a few changes: only those are written
                t.LoadFromFile(path);
                ChangeHereAndThere(t, "new");
            } else {
                t.LoadFromStream(fresh);
            }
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
    struct Case {
        StopAt kind;
        int n;
        std::size_t bytesFirst;
        bool fresh;
        bool patched = false; // the loaded table with a few changes, or a whole other one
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
        {StopAt::Write, 1, 100, false, true}, {StopAt::Sync, 1, 0, false, true},
        {StopAt::Sync, 2, 0, false, true},    {StopAt::Write, 2, 3, false, true},
        {StopAt::Write, 2, 100, true, true},  {StopAt::Write, 3, 5, true, true}, // the first changed piece torn
        {StopAt::Write, 4, 5, true, true},                                       // a later one torn, the first in place
        {StopAt::Sync, 3, 0, true, true},     {StopAt::Unlink, 1, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.kind)) + " " + std::to_string(c.n) + " " +
                     std::to_string(c.bytesFirst) + (c.patched ? " patched" : ""));
        const std::string fresh = c.patched ? ChangedBytes(old, "new") : TableBytes(300, "new");
        WriteBytes(path, old);
        ASSERT_TRUE(SaveStoppedAt(path, fresh, c.kind, c.n, c.bytesFirst, c.patched));
        ASSERT_TRUE(std::filesystem::exists(path + ".journal"));
        if (c.patched) { // only the changed blocks
            EXPECT_LT(std::filesystem::file_size(path + ".journal"), 8 * tablefile::kBlock);
        }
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

// A table of several megabytes changed the ways commands change it: the file ends with exactly the
// new content, and the journal and the in-place step hold only the blocks that differ, wherever the
// change is and whatever the table's size.
TEST(TableFile, SaveRewritesOnlyWhatChangedInPlace)
{
    rd::test::TempDir dir;
    const std::string path = dir / "big.gbd";
    TMemTable t(rd::test::PeopleSchema());
    for (int i = 0; i < 80000; ++i)
        rd::test::AddPerson(t, "id" + std::to_string(i), "名前" + std::to_string(i), i, i % 2 == 0, "note");
    t.SaveToFile(path);
    ASSERT_GT(std::filesystem::file_size(path), 3u << 20);
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"the last record changed in place",
         [&] {
             t.Last();
             t.Edit();
             t.Fields(1).SetAsString("後の変更");
             t.Post();
         }},
        {"the first record outgrows its slot",
         [&] {
             t.First();
             t.Edit();
             t.Fields(4).SetAsString("前の変更でずっと長くなったコメント");
             t.Post();
         }},
        {"a record in the middle shrinks",
         [&] {
             t.SetRecNo(40000);
             t.Edit();
             t.Fields(4).Clear();
             t.Post();
         }},
        {"a record in the middle deleted",
         [&] {
             t.SetRecNo(20000);
             t.Delete();
         }},
        {"a few appended",
         [&] {
             for (int i = 0; i < 5; ++i)
                 rd::test::AddPerson(t, "new" + std::to_string(i), "追加", i, true, "note");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        t.CommitChanges();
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
        EXPECT_FALSE(std::filesystem::exists(path + ".journal"));
        EXPECT_LE(counting.bytes, tablefile::kBlock * 2 * 4 + 256); // in the journal and in place
    }
    // A table loaded afresh saves its changes the same way.
    TMemTable again;
    again.LoadFromFile(path);
    again.SetRecNo(30000);
    again.Delete();
    again.CommitChanges();
    again.SaveToFile(path);
    t.SetRecNo(30000);
    t.Delete();
    EXPECT_EQ(LoadedBytes(path), t.SaveToStream());
}

// Records that move to the end of the file keep their place in the table, through saves and loads,
// and dead slots past a share of the file make the next save write the table afresh.
TEST(TableFile, MovedRecordsKeepTheirOrderAndDeadRoomIsWrittenAway)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    WriteBytes(path, TableBytes(12, "r"));
    std::vector<std::string> ids;
    for (int i = 0; i < 12; ++i)
        ids.push_back("r" + std::to_string(i));
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& s : v)
            out += (out.empty() ? "" : ",") + s;
        return out;
    };
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        TMemTable t;
        t.LoadFromFile(path);
        ASSERT_EQ(rd::test::Column(t, "ID"), join(ids));
        // Grow two records (they move), delete one, append one.
        for (int recNo : {2 + round, 9 - round}) {
            t.SetRecNo(recNo);
            t.Edit();
            t.FieldByName("Note").SetAsString(std::string(40 * static_cast<std::size_t>(round + 1), 'n'));
            t.Post();
        }
        t.SetRecNo(5);
        t.Delete();
        ids.erase(ids.begin() + 4);
        rd::test::AddPerson(t, "a" + std::to_string(round), "追加", round, true);
        ids.push_back("a" + std::to_string(round));
        t.CommitChanges();
        const std::string expected = t.SaveToStream();
        t.SaveToFile(path);
        EXPECT_EQ(LoadedBytes(path), expected);
        EXPECT_EQ(rd::test::Column(t, "ID"), join(ids));
    }
    // Dead slots never stay past a quarter of the file: some save wrote the table afresh.
    TMemTable t;
    t.LoadFromFile(path);
    EXPECT_LE(3 * ReadBytes(path).size(), 4 * t.StreamSize());
}

namespace {

std::string MessageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string Columns(TMemTable& t)
{
    std::string out;
    for (const FieldDef& f : t.FieldDefs())
        out += f.name + ": " + rd::test::Column(t, f.name) + "\n";
    for (t.First(); !t.Eof(); t.Next())
        out += t.FieldByName("Name").IsNull() ? "-" : "+";
    return out;
}

} // namespace

// A file written before records had slots: read as it was, written in the current form by its first
// save, and read back the same.
TEST(TableFile, VersionOneFileIsReadAndConvertedByItsFirstSave)
{
    const std::string v1 = ReadBytes(std::string(RELAYDESK_STORE_FIXTURES) + "/people-v1.gbd");
    ASSERT_EQ(v1.substr(8, 4), std::string("\x01\0\0\0", 4));
    rd::test::TempDir dir;
    const std::string path = dir / "people.gbd";
    WriteBytes(path, v1);
    TMemTable t;
    t.LoadFromFile(path);
    EXPECT_EQ(t.FieldDefs(), rd::test::PeopleSchema());
    const std::string expected = "ID: u1,u2,u3,u4\n"
                                 "Name: 山田 太郎,,Ünïcode 🙂,最後\n"
                                 "Seq: 1,-42,9007199254740993,0\n"
                                 "Active: True,False,,True\n"
                                 "Note: 備考\r\n二行目,," +
                                 std::string(300, 'm') + ",\n+-++";
    EXPECT_EQ(Columns(t), expected);
    t.SaveToFile(path);
    const std::string v2 = ReadBytes(path);
    EXPECT_EQ(v2.substr(8, 4), std::string("\x02\0\0\0", 4));
    TMemTable again;
    again.LoadFromFile(path);
    EXPECT_EQ(Columns(again), expected);
    EXPECT_EQ(again.SaveToStream(), v2);
}

// A file of a later version is refused as such, also beside a journal that could stand in for a
// damaged file: nothing reads it, writes over it or restores it.
TEST(TableFile, FileOfALaterVersionIsRefusedAndNeverWritten)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    const std::string journal = tablefile::JournalPath(path);
    std::string later = TableBytes(3, "r");
    later[8] = 3;
    const std::string expected = tablefile::NewerVersionText(path);
    ASSERT_NE(expected.find("新しい版"), std::string::npos);
    for (bool withJournal : {false, true}) {
        SCOPED_TRACE(withJournal);
        WriteBytes(path, later);
        std::filesystem::remove(journal);
        if (withJournal)
            WriteBytes(journal, TableBytes(5, "j")); // a whole table, as an older client's journal
        TMemTable t(rd::test::PeopleSchema());
        rd::test::AddPerson(t, "x", "上書き", 1, true);
        TFileDataSet set(t);
        EXPECT_EQ(MessageOf([&] { TMemTable(rd::test::PeopleSchema()).LoadFromFile(path); }), expected);
        EXPECT_EQ(MessageOf([&] { set.OpenHeld(path); }), expected);
        EXPECT_EQ(MessageOf([&] { t.SaveToFile(path); }), expected);
        EXPECT_EQ(MessageOf([&] { tablefile::WriteFile(path, TableBytes(2, "w")); }), expected);
        TMemTable bound;
        bound.SetFileName(path);
        EXPECT_EQ(MessageOf([&] { bound.Open(); }), expected);
        EXPECT_EQ(ReadBytes(path), later);
        EXPECT_EQ(std::filesystem::exists(journal), withJournal);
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

namespace {

// What a whole load holds of the records whose ID is `id` (ignoring case), field by field.
std::string WholeWhere(const std::string& path, const std::string& id)
{
    TMemTable t;
    t.LoadFromFile(path);
    for (t.First(); !t.Eof();) {
        if (SameTextIgnoringCase(t.FieldByName("ID").AsString(), id))
            t.Next();
        else
            t.Delete();
    }
    return Columns(t);
}

// The ID and Note of every record a scan visits, sorted: a scan in the file's order visits the same.
std::vector<std::string> Visits(const std::string& path, bool inFileOrder)
{
    std::vector<std::string> seen;
    auto visit = [&](const std::string_view* v) { seen.push_back(std::string(v[0]) + "|" + std::string(v[1])); };
    if (inFileOrder)
        TFileDataSet::ScanPlainInFileOrder(path, {"ID", "Note"}, visit);
    else
        TFileDataSet::ScanPlain(path, {"ID", "Note"}, visit);
    std::sort(seen.begin(), seen.end());
    return seen;
}

std::string PartWhere(const std::string& path, const std::string& id)
{
    TMemTable t;
    TFileDataSet(t).LoadPlainWhere(path, "id", id);
    EXPECT_EQ(t.FileName(), "") << "a part must not be bound to its file";
    return Columns(t);
}

} // namespace

// A keyed read finds what a whole load would, in its order, and a scan in the file's order visits
// what a whole scan visits: over pieces of the file, with records moved out of their keys' order, a
// record larger than a piece, a version 1 file and a damaged file that its journal mends; a damaged
// file is refused as a whole load refuses it.
TEST(TableFile, KeyedReadFindsWhatAWholeLoadFinds)
{
    rd::test::TempDir dir;
    const std::string path = dir / "t.gbd";
    {
        TMemTable t(rd::test::PeopleSchema());
        for (int i = 0; i < 30000; ++i)
            rd::test::AddPerson(t, "k" + std::to_string(i % 700), "名前" + std::to_string(i), i, i % 2 == 0, "note");
        rd::test::AddPerson(t, "K5", "大きい", 1, true, std::string(std::size_t{1536} * 1024, 'b'));
        t.SaveToFile(path);
        // Records that outgrow their slots move to the end of the file and keep their order.
        for (int recNo : {6, 2106, 29406}) {
            t.SetRecNo(recNo);
            t.Edit();
            t.FieldByName("Note").SetAsString(std::string(500, 'g'));
            t.Post();
        }
        rd::test::AddPerson(t, "k5", "最後", 2, false);
        t.SaveToFile(path);
    }
    for (const std::string id : {"k5", "K699", "k0", "none", ""}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(PartWhere(path, id), WholeWhere(path, id));
    }
    EXPECT_NE(PartWhere(path, "K5").find("大きい"), std::string::npos);

    const std::string v1 = dir / "v1.gbd";
    WriteBytes(v1, ReadBytes(std::string(RELAYDESK_STORE_FIXTURES) + "/people-v1.gbd"));
    EXPECT_EQ(PartWhere(v1, "U3"), WholeWhere(v1, "u3"));

    const std::string mended = dir / "mended.gbd";
    const std::string fresh = TableBytes(5, "j");
    WriteBytes(tablefile::JournalPath(mended), fresh);
    WriteBytes(mended, fresh.substr(0, fresh.size() / 2));
    EXPECT_NE(PartWhere(mended, "J3").find("名前3"), std::string::npos);
    for (const std::string& file : {path, v1, mended}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(Visits(file, true), Visits(file, false));
    }

    std::string bad = ReadBytes(path);
    bad[bad.size() / 2] = static_cast<char>(bad[bad.size() / 2] ^ 0x10);
    WriteBytes(path, bad);
    EXPECT_NE(MessageOf([&] { PartWhere(path, "k5"); }).find("[" + path + "]"), std::string::npos);
    EXPECT_NE(MessageOf([&] { Visits(path, true); }).find("[" + path + "]"), std::string::npos);
}
