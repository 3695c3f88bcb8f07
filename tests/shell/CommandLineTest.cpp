// The command line, the command text for the composer, the messages between two copies and the
// command visibility per kind of user.
#include "shell/CommandLine.h"
#include "shell/Commands.h"
#include "shell/InstanceMessage.h"

#include "util/Codec.h"
#include "util/Error.h"
#include "util/ScratchFolder.h"
#include "support/CaseNames.h"

#include <gtest/gtest.h>

#include <set>

namespace rd {
namespace {

// One case for the parameterised test: the arguments as typed, the subset that the fake predicate
// treats as existing files, and the command text expected back.
struct CommandTextCase {
    std::vector<std::string> args;
    std::set<std::string> files; // arguments that are existing files
    std::string expected;
};

class BuildCommandTextTest : public ::testing::TestWithParam<CommandTextCase> {};

TEST_P(BuildCommandTextTest, BuildsTheText)
{
    const CommandTextCase& c = GetParam();
    // Stands in for the file-system check, so each case decides which arguments count as files
    // without touching the disk.
    auto isFile = [&](const std::string& a) { return c.files.count(a) > 0; };
    EXPECT_EQ(BuildCommandText(c.args, isFile), c.expected);
}

// Read together, the cases show that upper-case switches are dropped even when they are also
// listed as files (the second case yields ""). Lower-case ones stay as text, and only the last
// verbatim argument survives. Files are gathered into one comma-separated File= item that wins
// over any verbatim text.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildCommandTextTest,
    ::testing::Values(CommandTextCase{{}, {}, ""}, CommandTextCase{{"/DEMO", "/START"}, {"/DEMO", "/START"}, ""},
                      // Switches are case-sensitive: in lower case they are ordinary arguments.
                      CommandTextCase{{"/demo"}, {}, "/demo"}, CommandTextCase{{"/start", "/DEMO"}, {}, "/start"},
                      CommandTextCase{{"Subject=件名;Remark=本文"}, {}, "Subject=件名;Remark=本文"},
                      // A later verbatim argument replaces an earlier one.
                      CommandTextCase{{"Subject=a", "Subject=b"}, {}, "Subject=b"},
                      // Files are quoted with inner quotes doubled and replace any verbatim argument.
                      CommandTextCase{{"/tmp/a b.txt", "Subject=x", "/tmp/c,d.txt"},
                                      {"/tmp/a b.txt", "/tmp/c,d.txt"},
                                      "File=\"/tmp/a b.txt\",\"/tmp/c,d.txt\""},
                      CommandTextCase{
                          {"/tmp/say \"hi\".txt"}, {"/tmp/say \"hi\".txt"}, "File=\"/tmp/say \"\"hi\"\".txt\""}),
    [](const ::testing::TestParamInfo<CommandTextCase>& c) {
        // Builds the test name from the joined arguments, each followed by a space. The case index
        // goes in beside it, so cases with equal arguments can still be told apart.
        std::string args;
        for (const std::string& a : c.param.args)
            args += a + " ";
        return test::CaseName(c.index, args);
    });

// Uses the overload without a predicate, so it checks the real disk: an existing folder stays
// verbatim, while an existing file becomes a quoted File= item.
TEST(BuildCommandText, RealFilesAreAbsoluteAndFoldersAreVerbatim)
{
    test::ScratchFolder dir;
    test::ScratchFolder::Put(dir / "a b.txt", "x");
    ForceFolders(dir / "folder");
    EXPECT_EQ(BuildCommandText({dir / "folder"}), dir / "folder");
    // The "/DEMO" switch is dropped from the text even though it follows the file.
    EXPECT_EQ(BuildCommandText({dir / "a b.txt", "/DEMO"}), "File=\"" + dir / "a b.txt" + "\"");
    // The "/START" switch is taken out, so the command text is just the folder, as with
    // BuildCommandText.
    EXPECT_EQ(ParseStartupArguments({"/START", dir / "folder"}).CommandText, dir / "folder");
    EXPECT_TRUE(ParseStartupArguments({"/START"}).StartupLaunch);
    // The switch match is case-sensitive, so "/start" does not mark a startup launch.
    EXPECT_FALSE(ParseStartupArguments({"/start"}).StartupLaunch);
    // "/DEMO" sets the mode wherever it stands, here after an ordinary argument.
    EXPECT_TRUE(ParseStartupArguments({"x", "/DEMO"}).DemoMode);
}

struct ComposeCase {
    std::string text;
    // Holds the subject, remark and file list in that order, as the brace initialisers below fill
    // them.
    ComposeParams expected;
};

class ComposeParamsTest : public ::testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeParamsTest, ParsesTheItems)
{
    EXPECT_EQ(ParseComposeParams(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComposeParamsTest,
    ::testing::Values(ComposeCase{"", {}}, ComposeCase{"Subject=会議;Remark=明日10時", {"会議", "明日10時", {}}},
                      ComposeCase{"Subject=a;Subject=b", {"b", "", {}}},
                      // A verbatim folder name holds no item.
                      ComposeCase{"/home/user/資料", {}},
                      // An empty item ends the parsing.
                      ComposeCase{"Subject=a;;Remark=r", {"a", "", {}}},
                      ComposeCase{"File=\"/s/a b.txt\",\"/s/c,d.txt\"", {"", "", {"/s/a b.txt", "/s/c,d.txt"}}},
                      ComposeCase{"File=/s/a.txt, /s/b.txt", {"", "", {"/s/a.txt", "/s/b.txt"}}},
                      ComposeCase{"File=\"/s/say \"\"hi\"\".txt\"", {"", "", {"/s/say \"hi\".txt"}}},
                      // A quoted file name may hold ";" without ending the item.
                      ComposeCase{"File=\"/s/x;y.txt\";Subject=s", {"s", "", {"/s/x;y.txt"}}},
                      ComposeCase{"Remark=See Subject=x", {"Remark=See x", "", {}}}),
    [](const ::testing::TestParamInfo<ComposeCase>& c) { return test::CaseName(c.index, c.param.text); });

// A round trip through BuildCommandText and ParseComposeParams. The names hold a space, non-ASCII
// text, ",", ";" and a quote, so every quoting rule must undo exactly.
TEST(ComposeParams, TheCommandTextOfFilesComesBackIntact)
{
    const std::vector<std::string> files = {"/data/議事録 2024.txt", "/data/a,b;c.txt", "/data/q\"uote.txt"};
    std::set<std::string> set(files.begin(), files.end());
    const std::string text = BuildCommandText(files, [&](const std::string& a) { return set.count(a) > 0; });
    EXPECT_EQ(ParseComposeParams(text).Files, files);
}

TEST(InstanceMessage, FramesTravelInPiecesAndCarryShiftJisText)
{
    // Three frames are placed back to back in one byte string: two with identifier 1 and one with
    // identifier 7, which the reader has to tell apart later.
    std::string bytes = EncodeInstanceMessage(InstanceTarget::TrayWindow, 1, kOpenMessage) +
                        EncodeInstanceMessage(InstanceTarget::MainWindow, 1, "File=\"/資料/a b.txt\"") +
                        EncodeInstanceMessage(InstanceTarget::MainWindow, 7, "x");
    // The text is Shift-JIS with its terminating zero.
    const std::string sjis = Utf8ToCp932("File=\"/資料/a b.txt\"");
    // The frame carries the CP932 bytes followed by a zero, not the UTF-8 form.
    EXPECT_NE(bytes.find(sjis + '\0'), std::string::npos);

    InstanceMessageReader reader;
    std::vector<InstanceMessage> got;
    // Feeding one byte at a time checks that the reader buffers partial frames and yields a
    // message only once the whole frame has arrived.
    for (char c : bytes) {
        reader.Feed(std::string(1, c));
        // Drains every complete message after each feed; one byte can finish at most one frame
        // here, but the loop does not rely on that.
        while (auto m = reader.Next())
            got.push_back(*m);
    }
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].target, InstanceTarget::TrayWindow);
    EXPECT_EQ(ReadCopyDataText(got[0], kInstanceMessageID), std::optional<std::string>("OPEN"));
    EXPECT_EQ(got[1].target, InstanceTarget::MainWindow);
    // Size is the CP932 length plus one for the terminating zero.
    EXPECT_EQ(got[1].data.size(), sjis.size() + 1);
    EXPECT_EQ(ReadCopyDataText(got[1], kInstanceMessageID), std::optional<std::string>("File=\"/資料/a b.txt\""));
    // Another identifier is ignored.
    EXPECT_EQ(ReadCopyDataText(got[2], kInstanceMessageID), std::nullopt);
    // Nothing was malformed, so the reader must not have entered its failed state.
    EXPECT_FALSE(reader.Failed());
}

TEST(InstanceMessage, TextIsReadUpToTheFirstZeroAndBadFramesAreRefused)
{
    // Bytes after the first zero are ignored: "ab\0cd" reads back as "ab".
    InstanceMessage m{InstanceTarget::MainWindow, 1, std::string("ab\0cd", 5)};
    EXPECT_EQ(ReadCopyDataText(m, 1), std::optional<std::string>("ab"));

    InstanceMessageReader reader;
    std::string huge = EncodeInstanceMessage(InstanceTarget::MainWindow, 1, "x");
    // Setting these four bytes to 0x7f gives a count of 0x7f7f7f7f whichever byte order is used.
    // That is about 2.1 billion bytes, so the reader refuses the frame instead of waiting for it.
    huge[5] = huge[6] = huge[7] = huge[8] = '\x7f'; // a byte count far beyond the limit
    reader.Feed(huge);
    EXPECT_FALSE(reader.Next());
    EXPECT_TRUE(reader.Failed());

    InstanceMessageReader wrongTarget;
    std::string frame = EncodeInstanceMessage(InstanceTarget::MainWindow, 1, "x");
    // Overwrites the leading target byte with a value the reader does not accept; the frame is
    // refused and the reader fails.
    frame[0] = 9;
    wrongTarget.Feed(frame);
    EXPECT_FALSE(wrongTarget.Next());
    EXPECT_TRUE(wrongTarget.Failed());

    // A text without a Shift-JIS form cannot be sent.
    EXPECT_THROW(EncodeInstanceMessage(InstanceTarget::MainWindow, 1, "File=\"/tmp/😀.txt\""), Error);
}

TEST(InstanceMessage, ServerNameIsPerUserAndDisplayAndSafeAsAFileName)
{
    // The ":" of the display is replaced by "_", so the name is usable as a file name.
    EXPECT_EQ(InstanceServerName("taro", ":0"), "Relaydesk-taro-_0");
    EXPECT_NE(InstanceServerName("taro", ":0"), InstanceServerName("taro", ":1"));
    EXPECT_NE(InstanceServerName("taro", ":0"), InstanceServerName("hanako", ":0"));
    // The "/" is replaced but the dots are kept, and an empty display adds no suffix after the
    // user part.
    EXPECT_EQ(InstanceServerName("../x", ""), "Relaydesk-.._x");
}

TEST(CommandVisibility, EachKindOfUserSeesItsCommands)
{
    // Each UserKind is built from three booleans in declaration order; the rows below give the
    // expected visibility for each of the five kinds.
    const UserKind plain{false, false, false};
    const UserKind rights{false, false, true};
    const UserKind admin{false, true, true};
    const UserKind directory{true, false, false};
    const UserKind directoryRights{true, false, true};
    struct Row {
        MainCommand command;
        bool plain, rights, admin, directory, directoryRights;
    } rows[] = {
        {MainCommand::DirectorySettings, false, false, false, true, true},
        {MainCommand::OrgChart, false, false, true, false, false},
        {MainCommand::AdministratorPassword, false, false, true, false, false},
        {MainCommand::BackupOrgChart, false, false, true, false, false},
        {MainCommand::RestoreOrgChart, false, false, true, false, false},
        {MainCommand::ChangePassword, true, true, false, false, false},
        {MainCommand::BoardSettings, false, true, true, false, true},
        {MainCommand::CommonSettings, false, true, true, false, true},
        {MainCommand::BackupBoard, false, true, true, false, true},
        {MainCommand::RestoreBoard, false, true, true, false, true},
        {MainCommand::SystemSettings, true, true, true, true, true},
        {MainCommand::NewBroadcast, true, true, true, true, true},
        {MainCommand::BackupRelaydesk, true, true, true, true, true},
    };
    for (const Row& r : rows) {
        // The menu text only labels a failing expectation with the command it concerns.
        const std::string name = CommandMenuText(r.command);
        EXPECT_EQ(CommandVisible(r.command, plain), r.plain) << name;
        EXPECT_EQ(CommandVisible(r.command, rights), r.rights) << name;
        EXPECT_EQ(CommandVisible(r.command, admin), r.admin) << name;
        EXPECT_EQ(CommandVisible(r.command, directory), r.directory) << name;
        EXPECT_EQ(CommandVisible(r.command, directoryRights), r.directoryRights) << name;
    }
}

} // namespace
} // namespace rd

namespace rd {
namespace {

TEST(StartUp, TheMainWindowIsHiddenOnlyWithStartHideAndNothingArrived)
{
    EXPECT_TRUE(ShowMainWindowAtStart({}));
    // Only startHide is set, yet the window is hidden, while the case below with tray false shows
    // it. So the default for the third field must leave a tray available.
    EXPECT_FALSE(ShowMainWindowAtStart({.startHide = true}));
    // A circular that arrived during start-up overrides startHide and shows the window.
    EXPECT_TRUE(ShowMainWindowAtStart({.startHide = true, .circularArrived = true}));
    // Without a tray nothing could bring a hidden window back.
    const struct {
        bool startHide, arrived, tray, shown;
    } cases[] = {
        {true, false, false, true},
        {true, true, false, true},
        {false, false, false, true},
        {true, false, true, false},
    };
    // Positional initialisation fills startHide, circularArrived and tray in that order.
    for (const auto& c : cases)
        EXPECT_EQ(ShowMainWindowAtStart({c.startHide, c.arrived, c.tray}), c.shown)
            << c.startHide << c.arrived << c.tray;
}

} // namespace
} // namespace rd
