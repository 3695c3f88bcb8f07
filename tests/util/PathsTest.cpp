/*
 * Checks the path and file helpers against real folders under a ScratchFolder. The tests cover
 * trailing separators and folder-name rules, recursive copy with and without the only-newer rule,
 * and recursive delete that keeps the top folder on request and never follows links. They also
 * cover mask-based file listing, atomic whole-file writes that leave the old content when they
 * fail, and copying one file with its modification time.
 */
#include "util/Paths.h"

#include "ScratchFolder.h"
#include "util/Error.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace rd {
namespace {

using test::ScratchFolder;

// Sets both access and modification time to t, so "newer" in the copy tests is decided by the
// times set here and not by how fast the test runs.
void SetTime(const std::string& path, time_t t)
{
    utimbuf u{t, t};
    ASSERT_EQ(utime(path.c_str(), &u), 0);
}

TEST(Paths, TrailingSeparator)
{
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithTrailingSeparator("/srv/data"), "/srv/data/");
    EXPECT_EQ(WithTrailingSeparator("/srv/data/"), "/srv/data/");
    EXPECT_EQ(WithoutTrailingSeparator("/srv/data/"), "/srv/data");
    EXPECT_EQ(FolderOf("/a/b.txt"), "/a/");
    EXPECT_EQ(FileNameOf("/a/b.txt"), "b.txt");
}

TEST(Paths, IsValidFolderNameRefusesTheElevenCharacters)
{
    EXPECT_TRUE(IsValidFolderName("yamada"));
    EXPECT_TRUE(IsValidFolderName("山田 太郎"));
    // Each of the eleven refused characters sits between two allowed letters, so only that
    // character can cause the refusal.
    for (char c : std::string("/\\:,;*?\"<>|"))
        EXPECT_FALSE(IsValidFolderName(std::string("a") + c + "b")) << c;
    EXPECT_FALSE(IsValidFolderName("."));
    EXPECT_FALSE(IsValidFolderName(".."));
    // Only the whole names "." and ".." are refused; three dots is an ordinary name.
    EXPECT_TRUE(IsValidFolderName("..."));
}

TEST(Paths, CopyFolderTreeOnlyNewerCopiesNothingTheSecondTime)
{
    ScratchFolder dir;
    const std::string src = dir / "src/", dst = dir / "dst/";
    ASSERT_TRUE(ForceFolders(src + "sub/deeper"));
    ScratchFolder::Put(src + "a.txt", "A");
    ScratchFolder::Put(src + "sub/deeper/b.txt", "B");
    ASSERT_TRUE(CopyFolderTree(src, dst, true));
    EXPECT_EQ(ReadWholeFile(dst + "a.txt"), "A");
    EXPECT_EQ(ReadWholeFile(dst + "sub/deeper/b.txt"), "B");

    // A target edited after the copy is newer than its unchanged source: left alone.
    ScratchFolder::Put(dst + "a.txt", "edited");
    // One hundred seconds ahead makes the edited target strictly newer than its unchanged source.
    SetTime(dst + "a.txt", time(nullptr) + 100);
    ASSERT_TRUE(CopyFolderTree(src, dst, true));
    EXPECT_EQ(ReadWholeFile(dst + "a.txt"), "edited");
    EXPECT_EQ(ReadWholeFile(dst + "sub/deeper/b.txt"), "B");

    // A changed source is newer: copied, also over a read-only target.
    ScratchFolder::Put(src + "a.txt", "A2");
    SetTime(src + "a.txt", time(nullptr) + 200);
    // Mode 0444 makes the target read-only, so CopyFolderTree must replace a file it may not write
    // to.
    chmod((dst + "a.txt").c_str(), 0444);
    ASSERT_TRUE(CopyFolderTree(src, dst, true));
    EXPECT_EQ(ReadWholeFile(dst + "a.txt"), "A2");

    // Without onlyNewer everything is copied again.
    ScratchFolder::Put(dst + "sub/deeper/b.txt", "x");
    SetTime(dst + "sub/deeper/b.txt", time(nullptr) + 300);
    // With onlyNewer false, the target set 300 seconds ahead is still overwritten by its older
    // source.
    ASSERT_TRUE(CopyFolderTree(src, dst, false));
    EXPECT_EQ(ReadWholeFile(dst + "sub/deeper/b.txt"), "B");
}

TEST(Paths, CopyFolderTreeReportsAMissingSource)
{
    ScratchFolder dir;
    EXPECT_FALSE(CopyFolderTree(dir / "none/", dir / "dst/", false));
}

TEST(Paths, DeleteFolderTreeKeepsOrRemovesTheFolder)
{
    ScratchFolder dir;
    const std::string f = dir / "f/";
    ASSERT_TRUE(ForceFolders(f + "a/b/c"));
    ASSERT_TRUE(ForceFolders(f + "d"));
    ScratchFolder::Put(f + "x.txt", "x");
    ScratchFolder::Put(f + "a/b/c/y.txt", "y");
    chmod((f + "a/b/c/y.txt").c_str(), 0444);
    // Removing c from a/b needs write permission on a/b, which mode 0555 takes away.
    chmod((f + "a/b").c_str(), 0555); // a read-only folder is emptied too
    DeleteFolderTree(f, false);
    EXPECT_TRUE(FolderExists(f));
    EXPECT_TRUE(ListFiles(f).empty());
    EXPECT_TRUE(ListFolders(f).empty());
    ASSERT_TRUE(ForceFolders(f + "a"));
    DeleteFolderTree(f, true);
    EXPECT_FALSE(FolderExists(f));
    DeleteFolderTree(f, true); // a missing folder is no error
}

TEST(Paths, DeleteFolderTreeDoesNotFollowLinks)
{
    ScratchFolder dir;
    ASSERT_TRUE(ForceFolders(dir / "outside"));
    ScratchFolder::Put(dir / "outside/keep.txt", "k");
    ASSERT_TRUE(ForceFolders(dir / "f"));
    // f/link points at the outside folder; deleting f must remove the link itself and leave
    // outside/keep.txt in place.
    ASSERT_EQ(symlink((dir / "outside").c_str(), (dir / "f/link").c_str()), 0);
    DeleteFolderTree(dir / "f/", true);
    EXPECT_FALSE(FolderExists(dir / "f"));
    EXPECT_TRUE(FileExists(dir / "outside/keep.txt"));
}

TEST(Paths, ListFilesMatchesMaskAndSkipsFolders)
{
    ScratchFolder dir;
    ScratchFolder::Put(dir / "a.gbd", "");
    ScratchFolder::Put(dir / "B.GBD", "");
    ScratchFolder::Put(dir / "c.txt", "");
    ASSERT_TRUE(ForceFolders(dir / "d.gbd"));
    // The mask matches regardless of case, so B.GBD is listed with a.gbd, while the folder d.gbd
    // is left out. After sorting, "B" (0x42) comes before "a" (0x61).
    auto files = ListFiles(dir.Path(), "*.gbd");
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{dir / "B.GBD", dir / "a.gbd"}));
    EXPECT_EQ(ListFiles(dir.Path()).size(), 3u);
    // "*.*" lists the same three files as no mask, so it also matches names without a dot.
    EXPECT_EQ(ListFiles(dir.Path(), "*.*").size(), 3u);
    // A missing folder gives an empty list, not an error.
    EXPECT_TRUE(ListFiles(dir / "missing").empty());
}

TEST(Paths, WriteFileAtomicReplacesWholeAndKeepsOldOnFailure)
{
    ScratchFolder dir;
    const std::string p = dir / "f.ini";
    WriteFileAtomic(p, "one");
    WriteFileAtomic(p, "two");
    EXPECT_EQ(ReadWholeFile(p), "two");
    EXPECT_EQ(ListFiles(dir.Path()).size(), 1u); // no temporary file left
    chmod(dir.Path().c_str(), 0555);
    // With the folder read-only, the write must throw and keep "two". Root is not bound by the
    // mode, so the check runs only for other users.
    if (geteuid() != 0) {
        EXPECT_THROW(WriteFileAtomic(p, "three"), Error);
    }
    chmod(dir.Path().c_str(), 0755);
    EXPECT_EQ(ReadWholeFile(p), "two");
    EXPECT_THROW(ReadWholeFile(dir / "missing"), Error);
}

TEST(Paths, CopyFileKeepingTimeRefusesToOverwrite)
{
    ScratchFolder dir;
    ScratchFolder::Put(dir / "s", "new");
    ScratchFolder::Put(dir / "t", "old");
    SetTime(dir / "s", 1000000000);
    // The existing target t is not overwritten: the call fails and t keeps "old".
    EXPECT_FALSE(CopyFileKeepingTime(dir / "s", dir / "t", true));
    EXPECT_EQ(ReadWholeFile(dir / "t"), "old");
    EXPECT_TRUE(CopyFileKeepingTime(dir / "s", dir / "u", true));
    struct stat st {};
    ASSERT_EQ(stat((dir / "u").c_str(), &st), 0);
    // The new file carries the source's modification time, 1000000000, set above.
    EXPECT_EQ(st.st_mtime, 1000000000);
    // A missing source fails and leaves no target behind.
    EXPECT_FALSE(CopyFileKeepingTime(dir / "missing", dir / "v", false));
    EXPECT_FALSE(FileExists(dir / "v"));
}

} // namespace
} // namespace rd
