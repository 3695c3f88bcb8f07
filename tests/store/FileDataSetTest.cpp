// Held table files: one holder at a time across processes and inside one process, the time-out,
// exact saves through the held file, and no write into a file that is no longer at its path.
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/LayoutCheck.h"
#include "store/Schema.h"
#include "store/StoreTestUtil.h"
#include "store/TableFile.h"
#include "util/Error.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace rd;
using rd::test::ReadBytes;

namespace {

// Each test gets a fresh temporary folder holding a three-person table u1..u3 at path, and the
// hold retry period is cut to one second so that time-out cases finish quickly.
class HeldFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir / "people.gbd"; // a table of no known kind: any fields pass
        TMemTable t(rd::test::PeopleSchema());
        for (int i = 1; i <= 3; ++i)
            rd::test::AddPerson(t, "u" + std::to_string(i), "name", i, true);
        t.SaveToFile(path);
        // The retry period is process-wide state shared by every test, which is why TearDown puts
        // it back to 30 seconds.
        SetHoldRetrySeconds(1);
    }
    void TearDown() override { SetHoldRetrySeconds(30); }

    // The message a refused hold gives once its retry period ends, with the path in brackets.
    std::string Timeout() const { return "接続タイムアウトになりました。[" + path + "]"; }

    // Runs `body` in a child process; its exit code.
    template <class F>
    int InChild(F body)
    {
        // fork gives a second process, so the tests can check how a held file looks from outside
        // the holding process.
        pid_t pid = fork();
        if (pid == 0) {
            // 99 marks a body that threw instead of returning, keeping it apart from the lambdas'
            // own codes 0, 3 and 4.
            int code = 99;
            try {
                code = body();
            } catch (...) {
            }
            // _exit ends the child without unwinding or exit handlers, so the fixture copied into
            // the child is never torn down there and the child's gtest reports nothing.
            _exit(code);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    rd::test::TempDir dir;
    std::string path;
};

// Returns the text of the Error thrown by f, or "(no error)" so that an unexpected success shows
// up as a plain mismatch in EXPECT_EQ.
std::string Message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(HeldFileTest, SecondOpenInThisProcessIsRefused)
{
    HeldTable held(path);
    EXPECT_EQ(held->RecordCount(), 3);
    // Even from the process that already holds the file, a second hold waits out the one-second
    // retry period and then fails with the time-out message.
    EXPECT_EQ(Message([&] { OpenWithRetry(path, 1); }), Timeout());
    TMemTable t;
    TFileDataSet set(t);
    EXPECT_EQ(Message([&] { set.OpenHeld(path); }), Timeout());
    // A failed OpenHeld leaves the wrapper holding nothing.
    EXPECT_FALSE(set.Holding());

    // A plain load or save fails at once, without retrying.
    auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(set.LoadPlain(path), Error);
    TMemTable other(rd::test::PeopleSchema());
    EXPECT_THROW(other.SaveToFile(path), Error);
    // 900 ms is below the one-second retry period, so this proves that the plain load and the
    // plain save failed without waiting.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(HeldFileTest, OtherProcessWaitsForTheHolder)
{
    const std::string timeout = Timeout();
    // The exit code tells the parent what happened: 0 the hold succeeded, 3 the exact time-out
    // message, 4 any other error.
    auto tryHold = [&] {
        try {
            HeldFile f = OpenWithRetry(path, 1);
            return 0;
        } catch (const Error& e) {
            return e.what() == timeout ? 3 : 4;
        }
    };
    auto tryLoad = [&] {
        TMemTable t;
        try {
            t.LoadFromFile(path);
            return 0;
        } catch (const Error&) {
            return 3;
        }
    };
    {
        HeldTable held(path);
        // While this process holds the file, a child can neither hold it nor load it plainly.
        EXPECT_EQ(InChild(tryHold), 3);
        EXPECT_EQ(InChild(tryLoad), 3);
    }
    // Once held leaves its scope, the file is free for a child again.
    EXPECT_EQ(InChild(tryHold), 0);
    EXPECT_EQ(InChild(tryLoad), 0);

    // A plain reader keeps a holder out while it reads.
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A shared read lock taken directly on the file keeps a child's hold out, but still lets a
    // child's plain load through.
    ASSERT_EQ(Ops().Lock(fd, F_RDLCK), 0);
    EXPECT_EQ(InChild(tryHold), 3);
    EXPECT_EQ(InChild(tryLoad), 0); // readers share
    ::close(fd);
    // Closing the descriptor drops its lock, so the hold succeeds again.
    EXPECT_EQ(InChild(tryHold), 0);
}

TEST_F(HeldFileTest, MissingFileTimesOutAfterTheRetryPeriod)
{
    const std::string missing = dir / "missing.gbd";
    TMemTable t;
    TFileDataSet set(t);
    auto start = std::chrono::steady_clock::now();
    // A missing file is retried just like a held one, so it also ends with the time-out message
    // rather than a not-found error.
    EXPECT_EQ(Message([&] { set.OpenHeld(missing); }), "接続タイムアウトになりました。[" + missing + "]");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(t.Active());
}

TEST_F(HeldFileTest, SaveWithoutHoldIsRefused)
{
    TMemTable t(rd::test::PeopleSchema());
    TFileDataSet set(t);
    // With nothing held, SaveHeld refuses, and it refuses again after Release, so a save can only
    // go through a file that is held at that moment.
    EXPECT_EQ(Message([&] { set.SaveHeld(); }), "保存するファイルがありません。");
    set.OpenHeld(path);
    set.Release();
    EXPECT_EQ(Message([&] { set.SaveHeld(); }), "保存するファイルがありません。");
}

TEST_F(HeldFileTest, NextHolderSeesTheChangesAndAShrunkFileIsExact)
{
    {
        HeldTable held(path);
        held->First();
        held->Delete();
        held->Delete();
        rd::test::AddPerson(*held, "u9", "new", 9, false);
        held.Save();
        EXPECT_EQ(held->ChangeCount(), 0); // committed before writing
        // Two deletes and one add leave less content than before, and the file must equal a fresh
        // stream byte for byte, with no tail left over from the longer file.
        EXPECT_EQ(ReadBytes(path), held->SaveToStream());
        EXPECT_EQ(held->FileName(), path);
    }
    HeldTable next(path);
    // First() followed by two Deletes removed u1 and u2, and the added u9 follows u3.
    EXPECT_EQ(rd::test::Column(*next, "ID"), "u3,u9");
}

TEST_F(HeldFileTest, ReleaseNeverWritesAndDiscardLeavesTheFileAsItWas)
{
    const std::string before = ReadBytes(path);
    TMemTable t;
    TFileDataSet set(t);
    set.OpenHeld(path);
    EXPECT_EQ(t.FileName(), path);
    t.EmptyTable();
    // DiscardEdits brings back the content as it was held, undoing the EmptyTable.
    set.DiscardEdits();
    EXPECT_EQ(t.RecordCount(), 3);
    t.EmptyTable();
    set.Release(); // closing a held table never writes it
    EXPECT_FALSE(t.Active());
    // Release keeps the file-name binding, and OpenHeld() with no argument uses that binding.
    EXPECT_EQ(t.FileName(), path);
    EXPECT_EQ(ReadBytes(path), before);

    // The same wrapper holds again, through the table's binding.
    set.OpenHeld();
    EXPECT_EQ(t.RecordCount(), 3);
    set.Release();
}

// A command writes only the tables it changed: saving a held table as it was read writes and
// syncs nothing; a table whose whole content was replaced, or that was changed, is written.
TEST_F(HeldFileTest, UnchangedHeldTableIsNotWrittenAgain)
{
    // Each case changes the held table and saves it twice; written says whether the counted file
    // operations may show any write or sync at all.
    struct Case {
        const char* what;
        std::function<void(TMemTable&)> change;
        bool written;
    };
    // The bytes of a different one-person table, built once and loaded whole in the "a new
    // content" case.
    const std::string other = [] {
        TMemTable t(rd::test::PeopleSchema());
        rd::test::AddPerson(t, "x", "other", 9, false);
        return t.SaveToStream();
    }();
    const Case cases[] = {
        {"nothing", [](TMemTable&) {}, false},
        {"an edit", [](TMemTable& t) { rd::test::AddPerson(t, "u4", "name", 4, true); }, true},
        {"an edit undone",
         [](TMemTable& t) {
             rd::test::AddPerson(t, "u4", "name", 4, true);
             // Discarding the change returns the table to what was read, so the saves find nothing
             // to write.
             t.DiscardChanges();
         },
         false},
        {"a new content", [&](TMemTable& t) { t.LoadFromStream(other); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = ReadBytes(path);
        // Installed for the inner scope only, so its Writes and Syncs counts cover just the hold
        // and the two saves.
        FaultyFileOps ops;
        {
            ScopedFileOps scope(ops);
            HeldTable held(path);
            c.change(*held);
            held.Save();
            held.Save(); // a second save of the same content writes nothing more
        }
        // Writes and syncs must appear together: either both happen or neither does.
        EXPECT_EQ(ops.Writes() > 0, c.written);
        EXPECT_EQ(ops.Syncs() > 0, c.written);
        if (!c.written) {
            EXPECT_EQ(ReadBytes(path), before);
        }
        // The file is rewritten to u1..u3 after the counting scope, so every case starts from the
        // same content even after a case changed it.
        TMemTable reset(rd::test::PeopleSchema());
        for (int i = 1; i <= 3; ++i)
            rd::test::AddPerson(reset, "u" + std::to_string(i), "name", i, true);
        reset.SaveToFile(path);
    }
}

TEST_F(HeldFileTest, RenamedOrReplacedFileIsNeverWritten)
{
    const std::string moved = dir / "moved.gbd";
    const std::string before = ReadBytes(path);
    TMemTable t;
    TFileDataSet set(t);
    set.OpenHeld(path);
    // Emptying the table leaves three uncommitted deletions, so SaveHeld has something to write.
    t.EmptyTable();

    ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0);
    // With nothing at the path, the save throws instead of creating a new file there or writing to
    // the moved one.
    EXPECT_THROW(set.SaveHeld(), Error); // nothing at the path any more

    TMemTable replacement(rd::test::PeopleSchema());
    rd::test::AddPerson(replacement, "x", "replacement", 1, true);
    // A new file now sits at the path, but it is not the file that was held, so the save is
    // refused with the path in its message.
    replacement.SaveToFile(path);
    const std::string replaced = ReadBytes(path);
    std::string msg = Message([&] { set.SaveHeld(); });
    EXPECT_NE(msg.find("[" + path + "]"), std::string::npos) << msg;
    EXPECT_EQ(ReadBytes(path), replaced);
    EXPECT_EQ(ReadBytes(moved), before);
    // Three deletions from EmptyTable are still pending, so the failed save committed nothing.
    EXPECT_EQ(t.ChangeCount(), 3); // nothing committed either
    set.Release();
}

TEST_F(HeldFileTest, CrashInTheInPlaceWriteIsRestoredOnTheNextOpen)
{
    TMemTable t;
    TFileDataSet set(t);
    set.OpenHeld(path);
    rd::test::AddPerson(t, "u4", "added", 4, true);
    // The content after one round trip through a stream: what the next holder should read once the
    // journal has been replayed.
    const std::string expected = [&] {
        TMemTable copy;
        copy.LoadFromStream(t.SaveToStream());
        return copy.SaveToStream();
    }();
    FaultyFileOps ops;
    {
        ScopedFileOps scope(ops);
        ops.FailWrite(3, FaultyFileOps::Action::Fail, 50); // journal written and committed; the file torn
        EXPECT_THROW(set.SaveHeld(), Error);
    }
    set.Release();
    // The failed save leaves a table file that no longer checks as valid, with its journal still
    // beside it.
    EXPECT_FALSE(tablefile::IsValid(ReadBytes(path)));
    EXPECT_TRUE(std::filesystem::exists(tablefile::JournalPath(path)));

    // The next hold replays the journal: both the table and the file equal expected, and the
    // journal is removed.
    HeldTable again(path);
    EXPECT_EQ(again->SaveToStream(), expected);
    EXPECT_EQ(ReadBytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(tablefile::JournalPath(path)));
}

TEST_F(HeldFileTest, HolderRemovesAStaleJournal)
{
    // A journal with arbitrary content is simply removed by the hold, and the table is read as it
    // stands.
    test::WriteBytes(tablefile::JournalPath(path), "left over");
    HeldTable held(path);
    EXPECT_EQ(held->RecordCount(), 3);
    EXPECT_FALSE(std::filesystem::exists(tablefile::JournalPath(path)));
}

TEST_F(HeldFileTest, PlainLoadAndSaveKeepTheBinding)
{
    TMemTable t;
    TFileDataSet set(t);
    // LoadPlain binds the table to path, and SavePlain writes back to that binding and commits,
    // leaving ChangeCount at 0.
    set.LoadPlain(path);
    EXPECT_EQ(t.FileName(), path);
    t.First();
    t.Delete();
    set.SavePlain();
    EXPECT_EQ(t.ChangeCount(), 0);
    TMemTable check;
    check.LoadFromFile(path);
    EXPECT_EQ(check.RecordCount(), 2);
    EXPECT_THROW(set.LoadPlain(dir / "missing.gbd"), Error);
    // A failed LoadPlain keeps the earlier binding.
    EXPECT_EQ(t.FileName(), path);
}

// A scan of the file visits what a plain load's ScanTexts visits (names ignoring case, missing and
// non-text values as empty), and refuses what the load refuses.
TEST_F(HeldFileTest, ScanOfTheFileSeesWhatALoadSees)
{
    TMemTable t;
    TFileDataSet(t).LoadPlain(path);
    t.First();
    t.Edit();
    // Clearing u1's Name leaves a missing value, which both scans must show as an empty text.
    t.FieldByName("Name").Clear();
    t.Post();
    t.SaveToFile(path);
    // Builds a callback that appends the first three texts of each row followed by '|', then a
    // newline; out is captured by reference, so the caller's string fills.
    auto collect = [](std::string& out) {
        return [&out](const std::string_view* v) {
            for (int k = 0; k < 3; ++k)
                (out += v[k]) += '|';
            out += '\n';
        };
    };
    std::string fromTable, fromFile;
    t.ScanTexts({0, 1, 2}, collect(fromTable));
    // The names here differ in case from the fields, and Seq is an integer, so it shows as empty
    // in both outputs.
    TFileDataSet::ScanPlain(path, {"id", "NAME", "Seq"}, collect(fromFile));
    EXPECT_EQ(fromFile, fromTable);
    EXPECT_EQ(fromFile, "u1|||\nu2|name||\nu3|name||\n");
    std::string none;
    // An unknown field name, a missing file and a damaged file each throw, and none staying empty
    // shows the callback never ran before the refusal.
    EXPECT_THROW(TFileDataSet::ScanPlain(path, {"ID", "Nope"}, collect(none)), Error);
    EXPECT_THROW(TFileDataSet::ScanPlain(dir / "missing.gbd", {"ID"}, collect(none)), Error);
    test::WriteBytes(path, "damaged");
    EXPECT_THROW(TFileDataSet::ScanPlain(path, {"ID"}, collect(none)), Error);
    EXPECT_TRUE(none.empty());
}

// A table of a known kind is taken only with the fields that kind has, in their order: values are
// copied between copies of a kind by position.
TEST_F(HeldFileTest, AKnownTableWithOtherFieldsIsRefusedBeforeAnythingIsLoaded)
{
    using F = FieldType;
    // The file is named after the known kind kSendUserBcc, so its fields are checked against that
    // kind's fields.
    const std::string bccPath = dir / schema::kSendUserBcc;
    struct Case {
        const char* what;
        std::vector<FieldDef> fields;
        const char* reason; // empty: accepted
    };
    const std::vector<Case> cases = {
        {"as expected", {{"gbid", F::Text, 40}, {"SendUserID", F::Text, 20}, {"SendUserName", F::Text, 40}}, ""},
        {"names in other case, other sizes",
         {{"GBID", F::Text, 10}, {"senduserid", F::Text, 0}, {"SendUserName", F::Text, 5}},
         ""},
        {"two fields swapped",
         {{"gbid", F::Text, 40}, {"SendUserName", F::Text, 40}, {"SendUserID", F::Text, 20}},
         "2番目のフィールドが SendUserName (text) です。SendUserID (text) のはずです。"},
        {"another type",
         {{"gbid", F::Text, 40}, {"SendUserID", F::Integer, 0}, {"SendUserName", F::Text, 40}},
         "2番目のフィールドが SendUserID (integer) です。SendUserID (text) のはずです。"},
        {"a field missing",
         {{"gbid", F::Text, 40}, {"SendUserID", F::Text, 20}},
         "フィールドの数が 2 です。3 のはずです。"},
        {"a field more",
         {{"gbid", F::Text, 40}, {"SendUserID", F::Text, 20}, {"SendUserName", F::Text, 40}, {"Extra", F::Text, 1}},
         "フィールドの数が 4 です。3 のはずです。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TMemTable written(c.fields);
        written.Append();
        // One record with only its first field set, so an accepted load gives RecordCount 1.
        written.Fields(0).SetAsString("20240501090000a");
        written.Post();
        written.SaveToFile(bccPath);
        const std::string before = ReadBytes(bccPath);
        // The same layout check applies to a held open and to a plain load.
        for (bool held : {true, false}) {
            TMemTable t(schema::FieldsOf(schema::kSendUserBcc));
            TFileDataSet set(t);
            auto load = [&] { held ? set.OpenHeld(bccPath) : set.LoadPlain(bccPath); };
            // *c.reason == 0 tests for the empty reason string, meaning the layout is accepted.
            if (*c.reason == 0) {
                EXPECT_NO_THROW(load());
                EXPECT_EQ(t.RecordCount(), 1);
            } else {
                try {
                    load();
                    ADD_FAILURE() << "accepted";
                } catch (const Error& e) {
                    // The refusal is the damaged-file message with the path, then CRLF, the
                    // layout-mismatch sentence and the case's reason.
                    EXPECT_EQ(std::string(e.what()), "テーブルファイルが壊れています。[" + bccPath +
                                                         "]\r\nフィールドの構成が違います。" + c.reason);
                }
                EXPECT_EQ(t.RecordCount(), 0); // the table was not replaced
                EXPECT_FALSE(set.Holding());
            }
            set.Release();
        }
        // The check happens before anything is written, so the file stays byte-for-byte as saved
        // in every case.
        EXPECT_EQ(ReadBytes(bccPath), before);
    }
}
