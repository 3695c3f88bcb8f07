// A table read within a KeptReads scope is read from the disk once: a later plain read or hold of
// the same file takes what the first read took, and only while the file is unchanged.
#include "store/FileDataSet.h"
#include "store/FileOps.h"
#include "store/KeptReads.h"
#include "store/StoreTestUtil.h"
#include "store/TableFile.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <set>

using namespace rd;

namespace {

// Counts the reads of the table file from its start (a whole read; the check of a kept read looks
// at the file's end only).
class StartReads : public FileOps {
public:
    int Open(const std::string& path, int flags, mode_t mode) override
    {
        const int fd = FileOps::Open(path, flags, mode);
        if (fd >= 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".gbd") == 0)
            tables.insert(fd);
        return fd;
    }
    int Close(int fd) override
    {
        tables.erase(fd);
        return FileOps::Close(fd);
    }
    ssize_t PRead(int fd, void* buf, std::size_t n, off_t offset) override
    {
        if (offset == 0 && tables.count(fd) > 0)
            ++count;
        return FileOps::PRead(fd, buf, n, offset);
    }
    int count = 0;

private:
    std::set<int> tables;
};

class KeptReadsTest : public ::testing::Test {
protected:
    KeptReadsTest()
    {
        path = dir / "people.gbd";
        TMemTable t(rd::test::PeopleSchema());
        for (int i = 1; i <= 3; ++i)
            rd::test::AddPerson(t, "u" + std::to_string(i), "name", i, true);
        t.SaveToFile(path);
    }
    // Another program's save of the same length: one name changed in place.
    void Rename(const std::string& name)
    {
        TMemTable t;
        TFileDataSet set(t);
        set.OpenHeld(path);
        t.First();
        t.Edit();
        t.FieldByName("Name").SetAsString(name);
        t.Post();
        set.SaveHeld();
        set.Release();
    }
    rd::test::TempDir dir;
    std::string path;
    StartReads reads;
};

TEST_F(KeptReadsTest, AHoldTakesThePlainReadOnlyWhileTheFileIsUnchanged)
{
    struct Case {
        const char* what;
        bool scope;
        std::function<void()> between; // after the plain read, before the hold
        int diskReads;                 // reads from the start by the hold
        const char* firstName;         // as the hold sees it
    } cases[] = {
        {"unchanged", true, [] {}, 0, "name"},
        {"written meanwhile, same length", true, [&] { Rename("nama"); }, 1, "nama"},
        {"a journal beside it", true, [&] { rd::test::WriteBytes(tablefile::JournalPath(path), "left over"); }, 1,
         "name"},
        {"no scope", false, [] {}, 1, "name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<KeptReads> kept;
        if (c.scope)
            kept.emplace();
        TMemTable shown;
        TFileDataSet(shown).LoadPlain(path);
        c.between();
        ScopedFileOps counting(reads);
        reads.count = 0;
        {
            HeldTable held(path);
            EXPECT_EQ(reads.count, c.diskReads);
            held->First();
            EXPECT_EQ(held->FieldByName("Name").AsString(), c.firstName);
            EXPECT_EQ(held->RecordCount(), 3);
            // A save over a kept read patches the file it was taken from.
            held->Last();
            held->Edit();
            held->FieldByName("Note").SetAsString(std::string("held ") + c.what);
            held->Post();
            held.Save();
        }
        EXPECT_FALSE(std::filesystem::exists(tablefile::JournalPath(path)));
        // The hold took the kept read away: the next read is the file's, with the save in it.
        reads.count = 0;
        TMemTable after;
        TFileDataSet(after).LoadPlain(path);
        EXPECT_EQ(reads.count, 1);
        after.Last();
        EXPECT_EQ(after.FieldByName("Note").AsString(), std::string("held ") + c.what);
        after.First();
        EXPECT_EQ(after.FieldByName("Name").AsString(), c.firstName);
        if (std::string(c.firstName) != "name")
            Rename("name");
    }
}

TEST_F(KeptReadsTest, PlainReadsShareTheFirstAndScopesNest)
{
    KeptReads outer;
    TMemTable first;
    TFileDataSet(first).LoadPlain(path);
    ScopedFileOps counting(reads);
    {
        KeptReads inner; // knows nothing of the outer scope's reads
        TMemTable t;
        TFileDataSet(t).LoadPlain(path);
        EXPECT_EQ(reads.count, 1);
    }
    reads.count = 0;
    for (int i = 0; i < 2; ++i) {
        TMemTable t;
        TFileDataSet(t).LoadPlain(path);
        EXPECT_EQ(rd::test::Column(t, "ID"), "u1,u2,u3");
    }
    EXPECT_EQ(reads.count, 0);
}

} // namespace
