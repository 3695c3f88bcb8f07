// Board names, board folders, board text on disk and the journaled write of a held board.
#include "BoardFixture.h"

#include "store/FileOps.h"
#include "util/Error.h"

#include <sys/wait.h>
#include <unistd.h>

namespace rd::boardtest {
namespace {

TEST(BoardNames, OnlyNamesThatStayInTheBoardFolderAndRunNothing)
{
    // Valid names include Japanese text, padding spaces and "-_()". Refused are empty or blank
    // names (including a full-width space), separators, dots, colons, wildcards, quotes, shell
    // substitutions, control characters, a character outside the BMP and raw byte sequences.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"お知らせ", true},
        {" 総務 ", true},
        {"Board-1_(A)", true},
        {"", false},
        {"  　", false},
        {"../x", false},
        {"..", false},
        {"a/b", false},
        {"a\\b", false},
        {"$(touch p)", false},
        {"`id`", false},
        {"a\nb", false},
        {"a\rb", false},
        {"tab\tx", false},
        {"a.b", false},
        {"c:x", false},
        {"a*b", false},
        {"a|b", false},
        {"q?", false},
        {"\"q\"", false},
        {"𠮷野家", false},
        {"a\xc2\x85"
         "b",
         false},
        {"\xff", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidBoardName(c.name), c.valid) << c.name;
        if (!c.valid) {
            // Every refused name must also make BoardPath throw, so no path is ever built from it.
            EXPECT_THROW(BoardPath("/srv/掲示板/", c.name, ".txt"), Error) << c.name;
        }
    }
    // A name of 201 ASCII letters is refused even though each letter alone is allowed.
    EXPECT_FALSE(IsValidBoardName(std::string(201, 'a')));
}

TEST(BoardFolder, ListsTxtFilesByTheirNameBeforeTheFirstDot)
{
    test::ScratchFolder dir;
    // Only "一" and "五" may be listed. "二.TXT" shows the extension match is case-sensitive, and the
    // journal and temporary files are left out. "五.old.txt" is listed under its text before the
    // first dot. "六$x" is dropped as an invalid name, and the folder "七.txt" is skipped.
    for (const char* f : {"一.txt", "二.TXT", "三.txt.journal", "四.tmp", "五.old.txt", "六$x.txt"})
        test::ScratchFolder::Put(dir / f, "");
    ForceFolders(dir / "七.txt");
    auto names = ListBoardFiles(dir.Path());
    // The result is sorted because the listing order is not asserted.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"一", "五"}));
}

TEST(BoardText, LineEndsBecomeCrLfAndUnstorableCharactersAreNamed)
{
    // Each of "\n", "\r" and "\r\n", including a trailing lone "\r", becomes exactly one CRLF.
    EXPECT_EQ(NormalizeLineEnds("a\nb\rc\r\nd\r"), "a\r\nb\r\nc\r\nd\r\n");
    // "①" has a CP932 form and is not reported. The repeated "😀" is listed once, in first-seen
    // order.
    EXPECT_EQ(CharactersWithoutCp932Form("A😀B𠮷😀①"), (std::vector<std::string>{"😀", "𠮷"}));
    try {
        BoardBytes("予定😀", "お知らせ");
        FAIL();
    } catch (const Error& e) {
        // The error names the board and the line of the offending character.
        EXPECT_NE(std::string(e.what()).find("掲示板[お知らせ]には保存できない文字が含まれています。\r\n1行目: 😀"),
                  std::string::npos);
    }
    // Unlike CharactersWithoutCp932Form, this lists a character once per occurrence, each with its
    // line number.
    EXPECT_EQ(UnstorableList(UnstorableCharacters("a\r\n😀\r\nb𠮷😀")), "2行目: 😀\r\n3行目: 𠮷\r\n3行目: 😀\r\n");
    // Each unstorable character becomes "〓", and the line break is kept.
    EXPECT_EQ(WithStorableCharacters("𠮷野家😀と😀\r\n"), "吉野家〓と〓\r\n");
}

// A save killed at any write leaves the old or the new text for every reader, and the next hold
// finishes or discards the cut-off write.
TEST(HeldBoardWrite, AKillAtAnyWriteLeavesTheOldOrTheNewText)
{
    test::ScratchFolder dir;
    const std::string path = dir / "b.txt";
    const std::string oldText(5000, 'o');
    const struct {
        const char* what;
        std::string newText;
        // The changed-tail case shares its first 3000 characters with the old text. The
        // shorter-tail case also truncates the board from 5000 to 3000 characters.
        bool readFirst; // a save reads the board first: only the changed tail is journaled
    } cases[] = {
        {"whole text", std::string(9000, 'n') + "\r\n", false},
        {"changed tail", std::string(3000, 'o') + std::string(4000, 'n'), true},
        {"shorter tail", std::string(3000, 'o'), true},
    };
    for (const auto& c : cases) {
        // Each case is cut at its first, second and third write in turn.
        for (int nth = 1; nth <= 3; ++nth) {
            test::ScratchFolder::Put(path, oldText);
            RemoveFile(BoardJournalPath(path));
            // The save runs in a forked child, so whatever the injected fault does to that process
            // leaves the test process untouched.
            pid_t pid = ::fork();
            if (pid == 0) {
                FaultyFileOps faulty;
                faulty.FailWrite(nth, FaultyFileOps::Action::Stop, 100);
                SetFileOps(&faulty);
                try {
                    if (c.readFirst) {
                        HeldBoard held(path, 1);
                        held.ReadBytes();
                        held.WriteBytes(c.newText);
                    } else {
                        WriteBoardUnderHold(path, c.newText);
                    }
                } catch (...) {
                    ::_exit(3);
                }
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(pid, &status, 0);
            // Exit code 3 (the save threw) still counts as a normal exit. Only an abnormal end
            // fails here.
            ASSERT_TRUE(WIFEXITED(status));
            // Even before any recovery, a shared reader must see either the whole old text or the
            // whole new text.
            const auto seen = ReadBoardShared(path);
            ASSERT_TRUE(seen.has_value());
            EXPECT_TRUE(*seen == oldText || *seen == c.newText) << c.what << " write " << nth << ": " << seen->size();
            {
                // Taking and releasing a hold is what finishes or discards the cut-off write.
                // Afterwards the file must match what the reader saw, and no journal may remain.
                HeldBoard held(path, 1);
            }
            const std::string after = ReadWholeFile(path);
            EXPECT_EQ(after, *seen) << c.what << " write " << nth;
            EXPECT_FALSE(FileExists(BoardJournalPath(path)));
        }
    }
}

// A write that fails in place puts the old text back: a failure reported is never stored later.
TEST(HeldBoardWrite, AFailedWriteLeavesTheOldTextAndNoJournal)
{
    test::ScratchFolder dir;
    const std::string path = dir / "b.txt";
    // The journal is the first write and sync (then the folder's sync); the board in place next.
    for (const bool failSync : {false, true}) {
        test::ScratchFolder::Put(path, "old text\r\n");
        FaultyFileOps faulty;
        if (failSync)
            faulty.FailSync(3);
        else
            faulty.FailWrite(2);
        {
            // The fault injection and the hold both end with this block, before the checks read
            // the file back.
            ScopedFileOps scoped(faulty);
            HeldBoard held(path, 1);
            held.ReadBytes();
            EXPECT_THROW(held.WriteBytes("old text\r\nnew line\r\n"), Error) << failSync;
        }
        EXPECT_EQ(ReadWholeFile(path), "old text\r\n") << failSync;
        EXPECT_FALSE(FileExists(BoardJournalPath(path))) << failSync;
    }
}

TEST(HeldBoardWrite, ASaveIntoABoardDeletedMeanwhileFailsInsteadOfVanishing)
{
    test::ScratchFolder dir;
    const std::string path = dir / "b.txt";
    test::ScratchFolder::Put(path, "old");
    HeldBoard held(path, 1);
    ::unlink(path.c_str());
    EXPECT_THROW(held.WriteBytes("new"), Error);
}

TEST(HeldBoardWrite, ReadersDoNotGetABoardWhileASaveHoldsIt)
{
    test::ScratchFolder dir;
    const std::string path = dir / "b.txt";
    test::ScratchFolder::Put(path, "text");
    {
        HeldBoard held(path, 1);
        // While a hold exists, shared reads return nothing, and a copy fails without leaving a
        // partial file.
        EXPECT_FALSE(ReadBoardShared(path).has_value());
        EXPECT_FALSE(CopyBoardFile(path, dir / "copy.txt"));
        EXPECT_FALSE(FileExists(dir / "copy.txt"));
    }
    EXPECT_TRUE(CopyBoardFile(path, dir / "copy.txt"));
    // A copy carries the source's stamp. A missing file yields a default BoardStamp.
    EXPECT_EQ(StampOf(path), StampOf(dir / "copy.txt"));
    EXPECT_EQ(StampOf(dir / "missing"), BoardStamp{});
}

} // namespace
} // namespace rd::boardtest
