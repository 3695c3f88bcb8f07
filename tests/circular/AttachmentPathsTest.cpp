// Attachment maintenance: the path change's matching, its dialog checks, the rewrite of the seven
// local folders under their holds, and saving an attachment under a chosen name.
#include "FoldersTestFixture.h"

#include "circular/AttachmentPaths.h"
#include "circular/Folders.h"
#include "store/FileDataSet.h"
#include "util/Error.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using testing_folders::Circular;
using testing_folders::LocalFolders;

// Each case runs ReplaceAttachmentPath on a copy of `stored` and checks both the returned flag and
// the string. ASCII letters match in any case, and the new path goes in as typed. Only the first
// match is replaced, wherever it sits. Example: "//fs/old/old/a.txt" with "old/" first matches at
// offset 5, which gives "//fs/new/old/a.txt".
TEST(AttachmentPaths, ReplacesTheFirstOccurrenceIgnoringCase)
{
    struct Case {
        const char* name;
        std::string stored, oldPath, newPath, expected;
        bool changed;
    };
    const Case cases[] = {
        {"same case", "//fs/share/old/a.txt", "//fs/share/old/", "//nas/docs/", "//nas/docs/a.txt", true},
        {"other letter case, new path as entered", "//FS/Share/OLD/a.txt", "//fs/share/old/", "//Nas/Docs/",
         "//Nas/Docs/a.txt", true},
        {"a longer folder name is another folder", "//fs/share/older/a.txt", "//fs/share/old/", "//nas/docs/",
         "//fs/share/older/a.txt", false},
        {"inside the path, not only at its start", "//fs/share/x/old/a.txt", "x/old/", "y/", "//fs/share/y/a.txt",
         true},
        {"only the first occurrence", "//fs/old/old/a.txt", "old/", "new/", "//fs/new/old/a.txt", true},
        {"a folder attachment itself", "//fs/share/old/", "//fs/share/old/", "//nas/docs/", "//nas/docs/", true},
        {"the folder without its separator does not match", "//fs/share/old", "//fs/share/old/", "//nas/docs/",
         "//fs/share/old", false},
        {"non-ASCII letters compare exactly", "//fs/共有/資料/a.txt", "//FS/共有/資料/", "//fs/新/", "//fs/新/a.txt",
         true},
        {"no match", "//fs/share/a.txt", "//other/", "//nas/", "//fs/share/a.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fileName = c.stored;
        EXPECT_EQ(ReplaceAttachmentPath(fileName, c.oldPath, c.newPath), c.changed);
        EXPECT_EQ(fileName, c.expected);
    }
}

TEST(AttachmentPaths, DialogChecksInOrder)
{
    test::ScratchFolder dir;
    // An existing folder without its trailing separator, so the accepted cases show the separator
    // being added to it.
    const std::string existing = WithoutTrailingSeparator(dir.Path());
    struct Case {
        const char* name;
        std::string oldText, newText;
        std::string message; // empty: accepted
        bool focusNew;
        std::string oldPath, newPath;
    };
    // The old text is checked before the new, so two empty fields report kOldEmpty. The full-width
    // space counts as a blank and is trimmed. focusNew is true only for the new-path refusals.
    const Case cases[] = {
        {"old empty (blanks only)", " 　", existing, pathtext::kOldEmpty, false, "", ""},
        {"old empty comes first", "", "", pathtext::kOldEmpty, false, "", ""},
        {"new empty", "//fs/old", "　", pathtext::kNewEmpty, true, "", ""},
        {"new folder missing", "//fs/old", existing + "/missing", pathtext::kNewMissing, true, "", ""},
        {"trimmed, each with its separator; the old path need not exist", " //fs/old　", existing + " ", "", false,
         "//fs/old/", existing + "/"},
        {"a separator already there stays single", "//fs/old/", existing + "/", "", false, "//fs/old/", existing + "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The existence test is applied to the new path only. "//fs/old" is accepted though no
        // such folder exists.
        const PathChangeCheck check = CheckPathChange(c.oldText, c.newText, AttachmentFolderExists);
        EXPECT_EQ(check.ok, c.message.empty());
        EXPECT_EQ(check.message, c.message);
        EXPECT_EQ(check.focusNew, c.focusNew);
        EXPECT_EQ(check.oldPath, c.oldPath);
        EXPECT_EQ(check.newPath, c.newPath);
    }
    // Zero changes get their own sentence rather than a count.
    EXPECT_EQ(pathtext::ChangedText(3), "3個の添付ファイルのファイルパスを変更しました。");
    EXPECT_EQ(pathtext::ChangedText(0), "変更する添付ファイルはありませんでした。");
}

// Loads a folder's attachment table from disk and lists its FileName values in table order.
std::vector<std::string> FileNames(const LocalFolders& folders, const std::string& f)
{
    TMemTable t;
    t.LoadFromFile(folders.local + f + "/" + schema::kAddFile);
    std::vector<std::string> names;
    for (t.First(); !t.Eof(); t.Next())
        names.push_back(t.FieldByName(field::kFileName).AsString());
    return names;
}

TEST(AttachmentPaths, RewritesEveryLocalFolderAndCountsPerFolder)
{
    LocalFolders folders;
    // One circular stands in 回覧中 and 送信済: counted once per folder.
    Circular shared{"20240501090000taro", "2024/05/01 09:00:00"};
    shared.files = {"//fs/share/old/a.txt", "//FS/SHARE/OLD/b.txt", "//fs/share/other/c.txt"};
    // The same circular in two folders is counted once in each, not once overall.
    folders.Add(folder::kCirculating, shared);
    folders.Add(folder::kSent, shared);
    Circular trashed{"20240502090000jiro", "2024/05/02 09:00:00"};
    trashed.files = {"//fs/share/old/sub/d.txt"};
    folders.Add(folder::kTrash, trashed);

    // In the circulating folder alone, a.txt and b.txt match (the latter in other case) and c.txt
    // does not, which gives 2.
    EXPECT_EQ(ReplaceInFolder(folders.local, folder::kCirculating, "//fs/share/old/", "//nas/new/"), 2);
    // The circulating folder was rewritten by the line before, so only the other folders count
    // now.
    EXPECT_EQ(ReplaceInFolders(folders.local, "//fs/share/old/", "//nas/new/"), 3); // 送信済 2, ごみ箱 1
    EXPECT_EQ(FileNames(folders, folder::kSent),
              (std::vector<std::string>{"//nas/new/a.txt", "//nas/new/b.txt", "//fs/share/other/c.txt"}));
    EXPECT_EQ(FileNames(folders, folder::kTrash), (std::vector<std::string>{"//nas/new/sub/d.txt"}));
    // A repeat of the same change finds nothing left to replace.
    EXPECT_EQ(ReplaceInFolders(folders.local, "//fs/share/old/", "//nas/new/"), 0);

    // A folder without its table has nothing to change.
    std::filesystem::remove(folders.local + folder::kConfirmed + "/" + schema::kAddFile);
    // Changing back counts 2 in the circulating folder, 2 in sent and 1 in trash, 5 in all. The
    // removed table had no records in it.
    EXPECT_EQ(ReplaceInFolders(folders.local, "//nas/new/", "//fs/back/"), 5);
}

TEST(AttachmentPaths, AFolderHeldByAnotherProgramEndsTheChangeAndKeepsWhatWasDone)
{
    LocalFolders folders;
    Circular c{"20240501090000taro", "2024/05/01 09:00:00"};
    c.files = {"//fs/old/a.txt"};
    folders.Add(folder::kCirculating, c);
    folders.Add(folder::kSent, c);
    // A one-second hold retry makes the blocked folder fail fast. The value is set back to 30
    // afterwards.
    SetHoldRetrySeconds(1);
    {
        // While this outside hold lives, the change throws Error. The inner scope releases the
        // hold before the files are read.
        HeldTable other(folders.local + folder::kSent + "/" + schema::kAddFile);
        EXPECT_THROW(ReplaceInFolders(folders.local, "//fs/old/", "//fs/new/"), Error);
    }
    SetHoldRetrySeconds(30);
    // The circulating folder, rewritten before the throw, keeps its new path. The sent folder
    // keeps the old one.
    EXPECT_EQ(FileNames(folders, folder::kCirculating), (std::vector<std::string>{"//fs/new/a.txt"}));
    EXPECT_EQ(FileNames(folders, folder::kSent), (std::vector<std::string>{"//fs/old/a.txt"}));
}

TEST(AttachmentPaths, SaveAttachmentAsCopiesAFileAndRefusesFoldersAndMissingFiles)
{
    test::ScratchFolder dir;
    test::ScratchFolder::Put(dir / "議事録.txt", "内容");
    ForceFolders(dir / "資料");
    ForceFolders(dir / "out");
    std::string proposed;
    AttachmentSaver saver;
    // Paths here are already local, so they map to themselves.
    saver.ToLocal = [](const std::string& p) { return p; };
    std::optional<std::string> answer;
    // Records the proposed name and returns the case's target. nullopt stands for a cancelled
    // dialog.
    saver.SaveDialog = [&](const std::string& name) {
        proposed = name;
        return answer;
    };

    struct Case {
        const char* name;
        std::string path;
        std::optional<std::string> target;
        SaveOutcome outcome;
        std::string shown; // the box, empty for none
    };
    // The cases run in order on the same `dir`, so the second copy overwrites the output of the
    // first.
    const Case cases[] = {
        {"copied", dir / "議事録.txt", dir / "out/写し.txt", SaveOutcome::Saved, ""},
        {"over an existing file", dir / "議事録.txt", dir / "out/写し.txt", SaveOutcome::Saved, ""},
        {"cancelled", dir / "議事録.txt", std::nullopt, SaveOutcome::Cancelled, ""},
        {"copy fails", dir / "議事録.txt", dir / "nowhere/写し.txt", SaveOutcome::Failed,
         "ファイルの保存に失敗しました。\r\n" + (dir / "議事録.txt") + "\r\n -> " + (dir / "nowhere/写し.txt")},
        {"a folder", dir / "資料", std::nullopt, SaveOutcome::IsFolder,
         "フォルダは保存できません。\r\n\r\n" + (dir / "資料")},
        {"gone", dir / "消えた.txt", std::nullopt, SaveOutcome::Missing,
         "ファイルが存在しません。\r\n\r\n" + (dir / "消えた.txt")},
    };
    // A new recorder for each case, so Texts() holds only that case's boxes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedInteraction face;
        answer = c.target;
        proposed.clear();
        EXPECT_EQ(SaveAttachmentAs(c.path, face, saver), c.outcome);
        EXPECT_EQ(face.Texts(), c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
        if (c.outcome == SaveOutcome::Failed) {
            // A failed copy is shown as an Error.
            EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
        }
        // Only a file that exists and is not a folder reaches the dialog, and the proposed name is
        // its file name.
        if (c.outcome == SaveOutcome::Saved || c.outcome == SaveOutcome::Cancelled ||
            c.outcome == SaveOutcome::Failed) {
            EXPECT_EQ(proposed, "議事録.txt");
        }
    }
    // After every case has run, the overwritten copy still holds the source's content.
    EXPECT_EQ(ReadWholeFile(dir / "out/写し.txt"), "内容");
}

} // namespace
} // namespace rd
