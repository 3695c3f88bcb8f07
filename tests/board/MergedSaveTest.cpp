// The merged save: the user's text, the text he started from and the server's text, merged under
// the board's hold; conflicts come back to the saver unless both versions are to be kept.
#include "BoardFixture.h"

#include "board/MergedSave.h"
#include "util/Error.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>

using namespace std::string_literals;

namespace rd::boardtest {
namespace {

// Each test has one client folder, u1, and an interaction that answers without asking.
class MergedSave : public ::testing::Test {
protected:
    BoardOffice office;
    std::unique_ptr<TDataFolders> folders = office.Folders("u1");
    SilentInteraction face;

    // Parameters come base, server, mine; MergeAndStore gets only base and mine in CP932 and reads
    // the server text from the file just written.
    MergeOutcome Save(const std::string& base, const std::string& server, const std::string& mine,
                      bool keepBoth = false)
    {
        office.PutServer("b", server);
        return MergeAndStore(*folders, "b", Utf8ToCp932(base), Utf8ToCp932(mine), face, {"山田太郎", keepBoth});
    }
    // A save must leave no work file behind: no Diff.txt or Patch.txt in the program folder, no
    // .tmp, .new or .base beside the local copy, and no .journal beside the server file.
    void ExpectNoLeftovers()
    {
        for (const char* f : {"Diff.txt", "Patch.txt"})
            EXPECT_FALSE(FileExists(folders->ProgramFolder() + f)) << f;
        for (const char* ext : {".tmp", ".new", ".base"})
            EXPECT_FALSE(FileExists(LocalBoardPath(*folders, "b", ext))) << ext;
        EXPECT_FALSE(FileExists(office.ServerFile("b") + ".journal"));
    }
};

TEST_F(MergedSave, StoresTheMergeOrReturnsTheConflictWritingNothing)
{
    const std::string base = "一\r\n二\r\n三\r\n";
    // written is false whenever the merge equals the server text: for an unchanged edit, for a
    // conflict, and for a change the server already holds.
    const struct {
        const char* what;
        std::string server, mine, stored;
        bool written, conflict;
    } cases[] = {
        {"unchanged text writes nothing, even over a newer server text", base + "他\r\n", base, base + "他\r\n", false,
         false},
        {"both append: the earlier save first", base + "他\r\n", base + "私\r\n", base + "他\r\n私\r\n", true, false},
        {"adjacent lines keep both changes", "一\r\n2\r\n三\r\n", "壱\r\n二\r\n三\r\n", "壱\r\n2\r\n三\r\n", true,
         false},
        {"the same line changed differently writes nothing", "一\r\n弐\r\n三\r\n", "一\r\nに\r\n三\r\n",
         "一\r\n弐\r\n三\r\n", false, true},
        {"the same change made twice is stored once", base + "同\r\n", base + "同\r\n", base + "同\r\n", false, false},
    };
    for (const auto& c : cases) {
        const MergeOutcome out = Save(base, c.server, c.mine);
        EXPECT_EQ(office.ServerText("b"), c.stored) << c.what;
        EXPECT_EQ(out.written, c.written) << c.what;
        EXPECT_EQ(out.conflict.HasConflicts(), c.conflict) << c.what;
        ExpectNoLeftovers();
    }
}

TEST_F(MergedSave, KeepingBothMarksTheSaverAndTheServersText)
{
    const MergeOutcome out = Save("一\r\n二\r\n", "一\r\n弐\r\n", "一\r\nに\r\n", true);
    EXPECT_TRUE(out.written);
    EXPECT_TRUE(out.conflictKept);
    EXPECT_EQ(office.ServerText("b"),
              "一\r\n<<<<<<< 山田太郎の編集\r\nに\r\n=======\r\n弐\r\n>>>>>>> サーバーの内容 (" + out.serverSavedAt +
                  " 保存)\r\n");
    // The save time in the marker has 19 characters.
    EXPECT_EQ(out.serverSavedAt.size(), 19u);
}

TEST_F(MergedSave, TheLocalCopyTakesTheStoredTextAndTheServersTime)
{
    const MergeOutcome out = Save("a\r\n", "a\r\ns\r\n", "a\r\nm\r\n");
    const std::string local = LocalBoardPath(*folders, "b", ".txt");
    // The local copy must match the server file both in bytes and in stamp.
    ASSERT_TRUE(KeepAsLocalCopy(local, out));
    EXPECT_EQ(ReadWholeFile(local), ReadWholeFile(office.ServerFile("b")));
    EXPECT_EQ(StampOf(local), StampOf(office.ServerFile("b")));
}

TEST_F(MergedSave, AConfiguredScriptMergesInstead)
{
    const std::string script = office.scratch / "merge.sh";
    // The script gets the program folder as its first argument and writes Diff.txt and Patch.txt
    // there; Patch.txt becomes the stored text.
    test::ScratchFolder::Put(script,
                             "#!/bin/sh\necho changed > \"$1Diff.txt\"\nprintf 'script\\r\\n' > \"$1Patch.txt\"\n");
    ::chmod(script.c_str(), 0755);
    // Results of an earlier run still lie in the program folder: never taken for this one's.
    test::ScratchFolder::Put(folders->ProgramFolder() + "Patch.txt", "another board\r\n");
    // A missing script and one that exits with failure throw Error and leave the server text at a.
    const struct {
        std::string script, stored;
        bool throws;
    } cases[] = {
        {script, "script\r\n", false}, {"/nonexistent/merge.sh", "a\r\n", true}, {"/bin/false", "a\r\n", true}};
    // Each case sets the variable just before its save and unsets it after, so later cases and
    // tests run without it.
    for (const auto& c : cases) {
        ::setenv("RELAYDESK_MERGE_SCRIPT", c.script.c_str(), 1);
        if (c.throws)
            EXPECT_THROW(Save("a\r\n", "a\r\n", "b\r\n"), Error) << c.script;
        else
            EXPECT_TRUE(Save("a\r\n", "a\r\n", "b\r\n").written) << c.script;
        ::unsetenv("RELAYDESK_MERGE_SCRIPT");
        EXPECT_EQ(office.ServerText("b"), c.stored) << c.script;
        ExpectNoLeftovers();
    }
}

TEST_F(MergedSave, TextsABoardCannotStoreAreRefusedNamingWhy)
{
    // The NUL is refused naming its line; the character Shift-JIS cannot store is listed with its
    // line after the message.
    const struct {
        std::string text, message;
    } cases[] = {
        {"a\r\nb\0c\r\n"s, "掲示板[b]の2行目に保存できない文字（NUL）が含まれています。"},
        {"a\r\n𠮷\r\n", "掲示板[b]には保存できない文字が含まれています。\r\n2行目: 𠮷"},
    };
    for (const auto& c : cases) {
        try {
            SavedBoardBytes(c.text, "b");
            ADD_FAILURE() << c.message;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST_F(MergedSave, LeftoversOfAKilledSaveGoAtTheNextSave)
{
    for (const char* ext : {".tmp", ".new", ".base"})
        test::ScratchFolder::Put(LocalBoardPath(*folders, "b", ext), "old");
    // Shaped like an atomic write's temporary file and aged to 1000 seconds after the epoch; the
    // next save must remove it.
    const std::string atomicTemp = folders->LocalBoardFolder() + ".b.txt.Ab12Cd";
    test::ScratchFolder::Put(atomicTemp, "old");
    struct timespec old[2] = {{1000, 0}, {1000, 0}};
    ::utimensat(AT_FDCWD, atomicTemp.c_str(), old, 0);
    // A save with a real change must clear all the planted files.
    Save("a\r\n", "a\r\n", "a\r\nb\r\n");
    ExpectNoLeftovers();
    EXPECT_FALSE(FileExists(atomicTemp));
}

TEST_F(MergedSave, TheBoardNameNeverReachesAPath)
{
    const std::string marker = office.scratch / "p";
    // A name with shell substitution and a name climbing out of the folder are both refused with
    // Error; the marker file shows no shell ran the first.
    EXPECT_THROW(MergeAndStore(*folders, "$(touch " + marker + ")", "", "x", face), Error);
    EXPECT_THROW(MergeAndStore(*folders, "../x", "", "x", face), Error);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_FALSE(FileExists(office.server + "x.txt"));
}

} // namespace
} // namespace rd::boardtest
