// Below a guarded folder no operation follows a link or waits on a FIFO, with openat2 and with
// the component walk that stands in for it on older kernels.
#include "ScratchFolder.h"

#include "util/GuardedFiles.h"
#include "util/Error.h"
#include "util/Paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace rd {
namespace {

// The parameter picks the path resolution: false uses openat2, true uses the component walk, as
// ResolutionName spells out.
class GuardedFilesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The mode is switched before any guarded call. TearDown switches it back, so later suites
        // run with the walk turned off.
        UseComponentWalkForTests(GetParam());
        root = scratch / "root";
        // outside ends in '/' while root does not, so paths below root add their own '/'.
        outside = scratch / "outside/";
        ASSERT_EQ(::mkdir(root.c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0777), 0);
        test::ScratchFolder::Put(outside + "secret.txt", "secret");
        ASSERT_EQ(::mkdir((root + "/real").c_str(), 0777), 0);
        test::ScratchFolder::Put(root + "/real/inside.txt", "inside");
        // Four traps below root: a link to a file outside, a link to the outside folder, a
        // dangling link whose target would be created outside, and a FIFO.
        ASSERT_EQ(::symlink((outside + "secret.txt").c_str(), (root + "/file-link").c_str()), 0);
        ASSERT_EQ(::symlink(outside.c_str(), (root + "/box").c_str()), 0);
        ASSERT_EQ(::symlink((outside + "made.txt").c_str(), (root + "/dangling").c_str()), 0);
        ASSERT_EQ(::mkfifo((root + "/fifo").c_str(), 0666), 0);
        // The folder is guarded only after the traps are built with plain system calls, so the
        // set-up itself is not refused.
        GuardFolder(root);
    }
    void TearDown() override { UseComponentWalkForTests(false); }

    // Nothing outside was created, changed or removed.
    void ExpectOutsideUntouched() const
    {
        EXPECT_EQ(ListFiles(outside), std::vector<std::string>{outside + "secret.txt"});
        EXPECT_TRUE(ListFolders(outside).empty());
        EXPECT_EQ(ReadWholeFile(outside + "secret.txt"), "secret");
    }

    test::ScratchFolder scratch;
    std::string root, outside;
};

TEST_P(GuardedFilesTest, RefusesLinksFifosAndLeavingTheFolder)
{
    struct Case {
        const char* what;
        std::function<int()> call;
        int err;
        std::string named; // the entry the message names
    };
    const std::string r = root + "/";
    struct stat st {};
    // Each case gives the errno expected and the entry the message must name. Below a linked
    // folder it is the link "box" that is named, not the full path asked for.
    const std::vector<Case> cases = {
        {"read through a file link", [&] { return GuardedOpen(r + "file-link", O_RDONLY); }, ELOOP, r + "file-link"},
        {"write through a file link", [&] { return GuardedOpen(r + "file-link", O_WRONLY | O_TRUNC); }, ELOOP,
         r + "file-link"},
        {"create through a dangling link", [&] { return GuardedOpen(r + "dangling", O_WRONLY | O_CREAT, 0666); }, ELOOP,
         r + "dangling"},
        {"create in a linked folder", [&] { return GuardedOpen(r + "box/new.gbd", O_RDWR | O_CREAT, 0666); }, ELOOP,
         r + "box"},
        {"open a FIFO", [&] { return GuardedOpen(r + "fifo", O_RDONLY); }, ENXIO, r + "fifo"},
        {"leave through ..", [&] { return GuardedOpen(r + "real/../../outside/secret.txt", O_RDONLY); }, EXDEV, ""},
        {"stat a link", [&] { return GuardedStat(r + "file-link", &st); }, ELOOP, r + "file-link"},
        {"remove in a linked folder", [&] { return GuardedUnlink(r + "box/secret.txt"); }, ELOOP, r + "box"},
        {"make a folder in a linked one", [&] { return GuardedMkdir(r + "box/sub"); }, ELOOP, r + "box"},
        {"rename into a linked folder", [&] { return GuardedRename(r + "real/inside.txt", r + "box/moved.txt"); },
         ELOOP, r + "box"},
        {"rename out of a linked folder", [&] { return GuardedRename(r + "box/secret.txt", r + "real/got.txt"); },
         ELOOP, r + "box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // errno is cleared before the call and copied right after it, so later calls cannot
        // overwrite the error being checked.
        errno = 0;
        const int result = c.call();
        const int err = errno;
        // A wrong success still closes its descriptor before the assertion ends the test, so
        // nothing is left open.
        if (result >= 0)
            ::close(result);
        ASSERT_LT(result, 0);
        EXPECT_EQ(err, c.err);
        // Every error these cases raise must count as a refusal by the guard.
        EXPECT_TRUE(GuardRefused(err));
        if (!c.named.empty()) {
            EXPECT_NE(FailureReason(err).find("[" + c.named + "]"), std::string::npos) << FailureReason(err);
        }
        // Checked after each case, so a create through the dangling link must not have made
        // made.txt outside, for example.
        ExpectOutsideUntouched();
    }
    // The refused rename into the linked folder must leave its source where it was.
    EXPECT_TRUE(FileExists(r + "real/inside.txt"));
}

TEST_P(GuardedFilesTest, PlainEntriesWorkAndLinksAreRemovedNotFollowed)
{
    const std::string r = root + "/";
    WriteFileAtomic(r + "real/new.txt", "new");
    EXPECT_EQ(ReadWholeFile(r + "real/new.txt"), "new");
    // Nested plain folders are created and the call reports true.
    EXPECT_TRUE(ForceFolders(r + "real/a/b/"));
    EXPECT_EQ(GuardedRename(r + "real/new.txt", r + "real/a/b/new.txt"), 0);
    EXPECT_TRUE(CopyFileKeepingTime(r + "real/a/b/new.txt", r + "real/copy.txt", true));
    struct stat st {};
    // Lstat reports the link itself, while FolderExists does not follow it to the real folder
    // outside.
    EXPECT_EQ(GuardedLstat(r + "box", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(FolderExists(r + "box"));
    EXPECT_EQ(GuardedUnlink(r + "box"), 0); // the link goes, its target stays
    EXPECT_THROW(WriteFileAtomic(r + "file-link", "x"), Error);
    EXPECT_THROW(ReadWholeFile(r + "file-link"), Error);
    // Creating folders under the dangling link reports false instead of throwing.
    EXPECT_FALSE(ForceFolders(r + "dangling/sub/"));
    // Empties root, removing the links and the FIFO without following them, while root itself can
    // still be listed.
    DeleteFolderTree(root, false);
    EXPECT_TRUE(GuardedListNames(root).empty());
    ExpectOutsideUntouched();
}

// Gives each instantiation a readable name instead of the parameter's index.
std::string ResolutionName(const ::testing::TestParamInfo<bool>& walk)
{
    return walk.param ? "ComponentWalk" : "Openat2";
}

INSTANTIATE_TEST_SUITE_P(Resolution, GuardedFilesTest, ::testing::Values(false, true), ResolutionName);

} // namespace
} // namespace rd
