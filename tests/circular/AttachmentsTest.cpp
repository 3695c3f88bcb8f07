// Adding attachments: only shared paths, duplicates ignored, local files copied into the copy
// folder when the settings ask for it, and every refusal with its box.
#include "circular/Attachments.h"

#include "util/Clock.h"
#include "util/Interaction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace rd {
namespace {

namespace fs = std::filesystem;

// The list the attacher fills. HasPath compares the stored path exactly, which is how a second add
// of the same network path is skipped. AddFileItem keeps caption and path in call order.
struct ListedFiles : TAttachmentList {
    bool HasPath(const std::string& path) const override
    {
        for (auto& i : items)
            if (i.second == path)
                return true;
        return false;
    }
    void AddFileItem(const std::string& caption, const std::string& path) override
    {
        items.emplace_back(caption, path);
    }
    std::vector<std::pair<std::string, std::string>> items;
};

// A folder "share" that other PCs reach as //srv/share/, and a folder "local" that is not shared.
class AttachmentsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The root is named by process ID, so runs in different processes use different folders.
        root = fs::temp_directory_path() / ("attach-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "share" / "copy");
        fs::create_directories(root / "share" / "docs" / "folder");
        fs::create_directories(root / "local");
        Write(root / "share" / "docs" / "a.txt");
        Write(root / "share" / "docs" / "b.txt");
        Write(root / "local" / "c.txt");
        // A fixed clock, so a time folder in the "YYYYMMDD" format comes out as 20240510.
        Clock::SetNowSource([] { return LocalDateTime{2024, 5, 10, 9, 30, 0}; });
    }
    void TearDown() override
    {
        // An empty source restores the default clock.
        Clock::SetNowSource({});
        fs::remove_all(root);
    }
    static void Write(const fs::path& p) { std::ofstream(p) << "data"; }
    std::string Local(const std::string& rel) const { return (root / rel).string(); }
    std::string Share() const { return (root / "share").string() + "/"; }

    // Builds an attacher on the shared face and list. ToNetwork maps paths under Share() to
    // "//srv/share/", and ToLocal maps them back; 12 is the length of "//srv/share/".
    std::unique_ptr<TAttacher> Attacher(AttachSettings s)
    {
        auto a = std::make_unique<TAttacher>(face, s, list);
        std::string share = Share();
        a->ToNetwork = [share](const std::string& p) {
            return p.rfind(share, 0) == 0 ? "//srv/share/" + p.substr(share.size()) : p;
        };
        a->ToLocal = [share](const std::string& p) {
            return p.rfind("//srv/share/", 0) == 0 ? share + p.substr(12) : p;
        };
        // Each call records its proposal and pops the next queued answer. With none left it
        // returns nullopt, as a cancelled dialog would.
        a->SaveDialog = [this](const std::string& proposed) -> std::optional<std::string> {
            proposals.push_back(proposed);
            if (answers.empty())
                return std::nullopt;
            std::string answer = answers.front();
            answers.erase(answers.begin());
            return answer;
        };
        return a;
    }
    // Copying is on, into share/copy, without the dialog.
    AttachSettings CopySettings() const
    {
        AttachSettings s;
        s.FileCopy = true;
        s.FileCopyDir = (root / "share" / "copy").string();
        s.ShowFileCopyDialog = false;
        return s;
    }

    fs::path root;
    ScriptedInteraction face;
    ListedFiles list;
    std::vector<std::string> proposals;
    std::vector<std::string> answers;
};

TEST_F(AttachmentsTest, SharedPathsAreAddedOnceInTheirNetworkForm)
{
    auto a = Attacher({});
    // The local share path and its network form name the same file, so it is listed once. The
    // folder is listed with its last name as the caption.
    EXPECT_TRUE(a->AddFiles({Local("share/docs/a.txt"), "//srv/share/docs/a.txt", Local("share/docs/folder")}));
    EXPECT_EQ(list.items, (std::vector<std::pair<std::string, std::string>>{{"a.txt", "//srv/share/docs/a.txt"},
                                                                            {"folder", "//srv/share/docs/folder"}}));
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(AttachmentsTest, ALocalPathStopsTheAddUnlessInDemoMode)
{
    auto a = Attacher({});
    // The adds stop at c.txt: a.txt is already listed, and b.txt is never reached.
    EXPECT_FALSE(a->AddFiles({Local("share/docs/a.txt"), Local("local/c.txt"), Local("share/docs/b.txt")}));
    EXPECT_EQ(list.items.size(), 1u); // what came before the refusal stays
    EXPECT_EQ(face.Texts(),
              std::vector<std::string>{"共有フォルダから指定してください。\r\n\r\n[" + Local("local/c.txt") + "]"});

    AttachSettings demo;
    demo.DemoMode = true;
    auto d = Attacher(demo);
    // Demo mode lists the local path as it is, without mapping it.
    EXPECT_TRUE(d->AddFiles({Local("local/c.txt")}));
    EXPECT_EQ(list.items.back().second, Local("local/c.txt"));
}

TEST_F(AttachmentsTest, ALocalFileIsCopiedWithoutADialogWhenAsked)
{
    auto a = Attacher(CopySettings());
    // Only the unshared file is copied; the shared one is listed where it stands.
    EXPECT_TRUE(a->AddFiles({Local("local/c.txt"), Local("share/docs/a.txt")}));
    EXPECT_TRUE(fs::exists(root / "share" / "copy" / "c.txt"));
    EXPECT_EQ(list.items, (std::vector<std::pair<std::string, std::string>>{{"c.txt", "//srv/share/copy/c.txt"},
                                                                            {"a.txt", "//srv/share/docs/a.txt"}}));
    EXPECT_TRUE(proposals.empty());
    EXPECT_FALSE(fs::exists(root / "share" / "copy" / "a.txt")); // shared files stay where they are
}

TEST_F(AttachmentsTest, AllFileCopyCopiesSharedFilesButNeverFolders)
{
    AttachSettings s = CopySettings();
    s.AllFileCopy = true;
    // The copy goes into a folder named from the fixed clock.
    s.CreateDirSendTime = true;
    s.SendTimeDirFmt = "YYYYMMDD";
    auto a = Attacher(s);
    // The folder is listed at its shared path and is not copied.
    EXPECT_TRUE(a->AddFiles({"//srv/share/docs/a.txt", "//srv/share/docs/folder"}));
    EXPECT_TRUE(fs::exists(root / "share" / "copy" / "20240510" / "a.txt"));
    EXPECT_EQ(list.items, (std::vector<std::pair<std::string, std::string>>{
                              {"a.txt", "//srv/share/copy/20240510/a.txt"}, {"folder", "//srv/share/docs/folder"}}));
}

TEST_F(AttachmentsTest, ANameTakenInTheCopyFolderAsksForAnotherName)
{
    Write(root / "share" / "copy" / "c.txt");
    // The first answer lies outside the share, so it is refused with the share box and the dialog
    // is asked again, proposing that path. The second answer, inside the copy folder, is accepted.
    answers = {Local("local/elsewhere.txt"), Local("share/copy/c2.txt")};
    auto a = Attacher(CopySettings());
    EXPECT_TRUE(a->AddFiles({Local("local/c.txt")}));
    EXPECT_EQ(face.Texts(),
              (std::vector<std::string>{attachtext::kNameExists, "共有フォルダから指定してください。\r\n\r\n[" +
                                                                     Local("local/elsewhere.txt") + "]"}));
    EXPECT_EQ(proposals, (std::vector<std::string>{Share() + "copy/c.txt", Local("local/elsewhere.txt")}));
    EXPECT_EQ(list.items.back().second, "//srv/share/copy/c2.txt");
    EXPECT_TRUE(fs::exists(root / "share" / "copy" / "c2.txt"));
}

TEST_F(AttachmentsTest, CancellingTheSaveDialogStopsWithoutAMessage)
{
    AttachSettings s = CopySettings();
    // The dialog is shown, but no answer is queued, so it returns nullopt and nothing is added.
    s.ShowFileCopyDialog = true;
    auto a = Attacher(s);
    EXPECT_FALSE(a->AddFiles({Local("local/c.txt")}));
    EXPECT_EQ(proposals.size(), 1u);
    EXPECT_TRUE(list.items.empty());
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(AttachmentsTest, MissingOrUncreatableCopyFolderIsAnError)
{
    AttachSettings s = CopySettings();
    s.FileCopyDir = Local("share/none");
    auto a = Attacher(s);
    EXPECT_FALSE(a->AddFiles({Local("local/c.txt")}));
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
    // The message names the folder with a trailing "/".
    EXPECT_EQ(face.shown[0].text, attachtext::CopyFolderMissing(Local("share/none") + "/"));

    face.shown.clear();
    // A file takes the place of the time folder. The quoted format yields that literal name, as
    // the expected message shows, so the folder cannot be created.
    Write(root / "share" / "copy" / "blocker"); // a file where the time folder would go
    s = CopySettings();
    s.CreateDirSendTime = true;
    s.SendTimeDirFmt = "'blocker'";
    auto b = Attacher(s);
    EXPECT_FALSE(b->AddFiles({Local("local/c.txt")}));
    EXPECT_EQ(face.Texts(), std::vector<std::string>{attachtext::FolderNotCreated(Share() + "copy/blocker/")});
}

} // namespace
} // namespace rd
