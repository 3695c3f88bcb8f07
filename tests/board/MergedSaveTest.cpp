// The merged save: the user's text, the text he started from and the server's text, merged by the
// merge script under the board's hold.
#include "BoardFixture.h"

#include "board/MergedSave.h"
#include "util/Error.h"

#include <cstdlib>

namespace rd::boardtest {
namespace {

class MergedSave : public ::testing::Test {
protected:
    BoardOffice office;
    std::unique_ptr<TDataFolders> folders = office.Folders("u1");
    SilentInteraction face;
    std::string basePath = folders->LocalBoardFolder() + "base.txt";

    MergeOutcome Save(const std::string& base, const std::string& server, const std::string& mine)
    {
        office.PutServer("b", server);
        WriteFileAtomic(basePath, Utf8ToCp932(base));
        return MergeAndStore(*folders, "b", basePath, mine, face);
    }
    void ExpectNoLeftovers()
    {
        for (const char* f : {"Diff.txt", "Patch.txt", "Patch.txt.part"})
            EXPECT_FALSE(FileExists(folders->ProgramFolder() + f)) << f;
        for (const char* ext : {".tmp", ".new"})
            EXPECT_FALSE(FileExists(LocalBoardPath(*folders, "b", ext))) << ext;
    }
};

TEST_F(MergedSave, MergesTheUsersChangesIntoTheServersText)
{
    const std::string base = "一\r\n二\r\n三\r\n四\r\n五\r\n";
    const struct {
        const char* what;
        std::string server, mine, stored;
        bool written, conflict;
    } cases[] = {
        {"unchanged text writes nothing, even over a newer server text", base + "他\r\n", base, base + "他\r\n", false,
         false},
        {"different lines keep both changes", "一\r\n二\r\n三\r\n四\r\n5\r\n", "壱\r\n二\r\n三\r\n四\r\n五\r\n",
         "壱\r\n二\r\n三\r\n四\r\n5\r\n", true, false},
        {"the same line keeps both versions, marked", "一\r\n二\r\n参\r\n四\r\n五\r\n",
         "一\r\n二\r\nさん\r\n四\r\n五\r\n",
         "一\r\n二\r\n<<<<<<< あなたの編集\r\nさん\r\n=======\r\n参\r\n>>>>>>> サーバーの内容\r\n四\r\n五\r\n", true,
         true},
        {"the same change made twice is stored once", base + "同\r\n", base + "同\r\n", base + "同\r\n", true, false},
        {"a deleted line the server changed is kept", "一\r\n二\r\nIII\r\n四\r\n五\r\n", "一\r\n二\r\n四\r\n五\r\n",
         "一\r\n二\r\n<<<<<<< あなたの編集\r\n=======\r\nIII\r\n>>>>>>> サーバーの内容\r\n四\r\n五\r\n", true, true},
        {"a last line without a line break never joins a marker", base + "x", base + "y",
         base + "<<<<<<< あなたの編集\r\ny\r\n=======\r\nx\r\n>>>>>>> サーバーの内容\r\n", true, true},
    };
    for (const auto& c : cases) {
        const MergeOutcome out = Save(base, c.server, c.mine);
        EXPECT_EQ(office.ServerText("b"), c.stored) << c.what;
        EXPECT_EQ(out.written, c.written) << c.what;
        EXPECT_EQ(out.conflictKept, c.conflict) << c.what;
        ExpectNoLeftovers();
    }
}

TEST_F(MergedSave, AMissingBaseCountsAsEmpty)
{
    office.PutServer("b", "他の人\r\n");
    const MergeOutcome out = MergeAndStore(*folders, "b", folders->LocalBoardFolder() + "none.txt", "私\r\n", face);
    EXPECT_TRUE(out.written);
    const std::string stored = office.ServerText("b");
    EXPECT_NE(stored.find("私\r\n"), std::string::npos);
    EXPECT_NE(stored.find("他の人\r\n"), std::string::npos);
}

TEST_F(MergedSave, AFailedMergeWritesNothingAndNeverTakesAnEarlierResult)
{
    // Results of an earlier run still lie in the program folder.
    test::ScratchFolder::Put(folders->ProgramFolder() + "Diff.txt", "1c1\n");
    test::ScratchFolder::Put(folders->ProgramFolder() + "Patch.txt", "another board\r\n");
    for (const char* script : {"/nonexistent/merge.sh", "/bin/false"}) {
        ::setenv("RELAYDESK_MERGE_SCRIPT", script, 1);
        EXPECT_THROW(Save("a\r\n", "a\r\n", "b\r\n"), Error) << script;
        ::unsetenv("RELAYDESK_MERGE_SCRIPT");
        EXPECT_EQ(office.ServerText("b"), "a\r\n") << script;
        ExpectNoLeftovers();
    }
}

TEST_F(MergedSave, TextShiftJisCannotHoldIsRefusedBeforeAnythingIsWritten)
{
    EXPECT_THROW(Save("a\r\n", "a\r\n", "a\r\n𠮷\r\n"), Error);
    EXPECT_EQ(office.ServerText("b"), "a\r\n");
    ExpectNoLeftovers();
}

TEST_F(MergedSave, TheBoardNameNeverReachesAPathOrTheScript)
{
    const std::string marker = office.scratch / "p";
    EXPECT_THROW(MergeAndStore(*folders, "$(touch " + marker + ")", basePath, "x", face), Error);
    EXPECT_THROW(MergeAndStore(*folders, "../x", basePath, "x", face), Error);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_FALSE(FileExists(office.server + "x.txt"));
}

} // namespace
} // namespace rd::boardtest
