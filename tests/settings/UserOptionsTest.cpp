// The rules of the user settings dialog: the checks of OK and their messages, what OK stores,
// the date-format sample, "すべて同じ", and the keys of user.ini for the command-line client.
#include "settings/UserOptions.h"

#include "util/Clock.h"
#include "util/Interaction.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

// The clock is fixed so the date-format checks and samples give the same result on every run, and
// the destructor resets it so that later tests do not see the fixed time.
class UserOptionsTest : public ::testing::Test {
protected:
    UserOptionsTest()
    {
        // 2024-05-10 08:07:06, the date every sample below is computed from.
        Clock::SetNowSource([] { return LocalDateTime{2024, 5, 10, 8, 7, 6}; });
        ForceFolders(dir / "rd");
        ForceFolders(dir / "wb");
        ForceFolders(dir / "share");
        ForceFolders(dir / "prog");
    }
    ~UserOptionsTest() override { Clock::SetNowSource({}); }

    // A folder below dir/share counts as shared.
    UserOptions Options(bool admin, bool demo = false)
    {
        // Only the flags and folders set here differ between calls; toNetworkPath maps a path that
        // starts with dir/share to a path under //fs/share, e.g. dir/share/x to //fs/share/x, and
        // returns any other path unchanged.
        UserOptions::Environment env;
        env.hasAdminRights = admin;
        env.demoMode = demo;
        env.programFolder = dir / "prog/";
        const std::string shared = dir / "share";
        env.toNetworkPath = [shared](const std::string& p) {
            // rfind with position 0 is a prefix test.
            return p.rfind(shared, 0) == 0 ? "//fs/share" + p.substr(shared.size()) : p;
        };
        return UserOptions(env, face);
    }

    test::ScratchFolder dir;
    ScriptedInteraction face;
};

TEST_F(UserOptionsTest, ChecksOfOkInTheirOrder)
{
    // Each case starts from the values loaded from default settings and changes only what its
    // lambda sets; it expects either acceptance with no message, or exactly one Information
    // message with an Ok button.
    struct Case {
        const char* name;
        bool admin, demo;
        std::function<void(UserOptionValues&)> set;
        std::string message; // empty: accepted
    };
    const std::string rd = dir / "rd", wb = dir / "wb", share = dir / "share", local = dir / "prog";
    const Case cases[] = {
        {"backup off: empty folders accepted", true, false,
         [](auto& v) {
             // With TimerBackup off, neither backup folder is checked, even when one is empty and
             // the other names a missing folder.
             v.RDBackup = "";
             v.KeijiBackup = "x";
         },
         ""},
        {"backup without folder", false, false,
         [](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = "  ";
         },
         "Relaydeskデータ バックアップフォルダを設定してください。"},
        {"backup folder missing", false, false,
         [&](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = dir / "none";
         },
         "Relaydeskデータ バックアップフォルダに指定したフォルダが存在しません。"},
        {"non-administrator: board folder neither checked", false, false,
         [&](auto& v) {
             // For a non-administrator the board backup folder is not checked at all.
             v.TimerBackup = true;
             v.RDBackup = rd;
             v.KeijiBackup = dir / "none";
         },
         ""},
        {"administrator: board folder missing", true, false,
         [&](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = rd;
             v.KeijiBackup = "";
         },
         "サーバー掲示板バックアップフォルダを設定してください。"},
        {"administrator: same folder twice", true, false,
         [&](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = rd;
             // The folders are compared after trimming, so this counts as the same folder as
             // RDBackup.
             v.KeijiBackup = " " + rd + " ";
         },
         "サーバー掲示板バックアップフォルダにはRelaydeskデータ バックアップフォルダと同じフォルダを指定できません。"},
        {"non-administrator: same folder twice is fine", false, false,
         [&](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = rd;
             v.KeijiBackup = rd;
         },
         ""},
        {"administrator: two folders", true, false,
         [&](auto& v) {
             v.TimerBackup = true;
             v.RDBackup = rd;
             v.KeijiBackup = wb;
         },
         ""},
        {"copy folder missing", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = "";
         },
         "添付ファイルコピーフォルダを設定してください。"},
        {"copy folder not shared", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             // The program folder is not under dir/share, so the network mapping leaves it
             // unchanged and the folder counts as not shared.
             v.FileCopyDir = local;
         },
         "添付ファイルコピーフォルダには共有フォルダを指定してください。"},
        {"copy folder not shared, demo mode", false, true,
         [&](auto& v) {
             // In demo mode the shared-folder rule is skipped.
             v.FileCopy = true;
             v.FileCopyDir = local;
         },
         ""},
        {"copy folder shared", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
         },
         ""},
        {"empty format with folder creation", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             v.CreateDirSendTime = true;
             // A blank format is refused only when files are copied and folders are created by
             // send time.
             v.SendTimeDirFmt = " ";
         },
         "日付形式を指定してください。"},
        {"empty format without folder creation", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             // Without folder creation, or without copying as in the next case, an empty format
             // passes.
             v.SendTimeDirFmt = "";
         },
         ""},
        {"empty format without copying", false, false,
         [&](auto& v) {
             v.CreateDirSendTime = true;
             v.SendTimeDirFmt = "";
         },
         ""},
        {"format with a character no folder may hold", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             v.CreateDirSendTime = true;
             // The colon cannot appear in a folder name.
             v.SendTimeDirFmt = "hh:nn";
         },
         "日付形式にフォルダ名に指定できない文字が含まれています。"},
        {"format naming the parent folder", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             v.CreateDirSendTime = true;
             // A parent-folder reference is refused with the same message as a bad character.
             v.SendTimeDirFmt = "../YYYY";
         },
         "日付形式にフォルダ名に指定できない文字が含まれています。"},
        {"nested format", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             v.CreateDirSendTime = true;
             // A slash is allowed and gives nested folders.
             v.SendTimeDirFmt = "YYYY/MM";
         },
         ""},
        {"era format", false, false,
         [&](auto& v) {
             v.FileCopy = true;
             v.FileCopyDir = share;
             v.CreateDirSendTime = true;
             v.SendTimeDirFmt = "GGE年MM月DD日";
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        face.shown.clear();
        // Default settings and an empty signature give the dialog's starting values.
        UserOptionValues v = UserOptions::Load(UserSettings{}, "");
        c.set(v);
        const bool ok = Options(c.admin, c.demo).Check(v);
        EXPECT_EQ(ok, c.message.empty());
        if (c.message.empty()) {
            EXPECT_TRUE(face.shown.empty());
        } else {
            ASSERT_EQ(face.shown.size(), 1u);
            EXPECT_EQ(face.shown[0].text, c.message);
            EXPECT_EQ(face.shown[0].kind, MessageKind::Information);
            EXPECT_EQ(face.shown[0].buttons, Buttons::Ok);
        }
    }
    // The date format's test folders are gone again; nothing else was touched.
    EXPECT_TRUE(ListFolders(dir / "prog").empty());
}

TEST_F(UserOptionsTest, TheDateFormatTestNeverRemovesAFolderThatWasThere)
{
    // With the fixed date, YYYY/MM gives 2024/05 under the program folder; 2024 already exists and
    // holds a file, so the check must leave it and its file in place and must not leave 05 behind.
    ForceFolders(dir / "prog/2024");
    test::ScratchFolder::Put(dir / "prog/2024/keep.txt", "x");
    UserOptionValues v;
    v.FileCopy = true;
    v.FileCopyDir = dir / "share";
    v.CreateDirSendTime = true;
    v.SendTimeDirFmt = "YYYY/MM";
    EXPECT_TRUE(Options(false).Check(v));
    EXPECT_TRUE(FileExists(dir / "prog/2024/keep.txt"));
    EXPECT_FALSE(FolderExists(dir / "prog/2024/05"));
}

TEST_F(UserOptionsTest, StoreTrimsTextsAndKeepsNumbersLeftEmpty)
{
    UserSettings s;
    s.ReceiveTime = 7;
    s.BackupTime = 8;
    std::string signature = "old";
    // Load turns the numbers into text and takes the signature separately from the settings.
    UserOptionValues v = UserOptions::Load(s, signature);
    EXPECT_EQ(v.ReceiveTime, "7");
    EXPECT_EQ(v.Signature, "old");
    // An empty numeric field keeps the earlier value: ReceiveTime stays 7 and StopCheckTime keeps
    // its default of 120, while " 12 " becomes 12.
    v.ReceiveTime = "";
    v.BackupTime = " 12 ";
    v.StopTime = "30";
    v.StopCheckTime = "";
    v.RDBackup = "  /b/rd　";
    v.KeijiBackup = " /b/wb ";
    v.FileCopyDir = " //fs/share ";
    v.SendTimeDirFmt = " YYYYMM ";
    // Folder and comment texts lose both ASCII and full-width spaces, but the signature is stored
    // exactly as typed, CR LF and spaces included.
    v.ReadComment = "　了解 ";
    v.Signature = " 署名\r\n ";
    v.TimerReceive = v.TimerStopCheck = v.StartHide = true;
    v.StopCheckSelf = false;
    // The expectations tie Fonts[2] to WBDisp, while CBEdit stays not bold.
    v.Fonts[2].bold = true;
    UserOptions::Store(v, s, signature);
    EXPECT_EQ(s.ReceiveTime, 7);
    EXPECT_EQ(s.BackupTime, 12);
    EXPECT_EQ(s.StopTime, 30);
    EXPECT_EQ(s.StopCheckTime, 120);
    EXPECT_EQ(s.RelaydeskBackupDir, "/b/rd");
    EXPECT_EQ(s.KeijiBackupDir, "/b/wb");
    EXPECT_EQ(s.FileCopyDir, "//fs/share");
    EXPECT_EQ(s.SendTimeDirFmt, "YYYYMM");
    EXPECT_EQ(s.ReadComment, "了解");
    EXPECT_EQ(signature, " 署名\r\n ");
    EXPECT_TRUE(s.TimerReceive && s.TimerStopCheck && s.StartHide);
    EXPECT_FALSE(s.StopCheckSelf);
    EXPECT_TRUE(s.WBDisp.bold);
    EXPECT_FALSE(s.CBEdit.bold);
}

TEST_F(UserOptionsTest, DateFormatsAndTheirSamples)
{
    // The fixed list of formats, in the order the dialog offers them.
    EXPECT_EQ(UserOptions::DateFormats(),
              (std::vector<std::string>{"YYYYMM", "YYMM", "YYYYMMDD", "YYMMDD", "YYYY年MM月", "YYYY年MM月DD日",
                                        "GGE年MM月DD日", "YYYY-MM", "YYYY-MM-DD"}));
    const LocalDateTime now{2024, 5, 10, 8, 7, 6};
    // A sample is "例：" followed by the formatted date; an empty format gives no sample, lower case
    // and surrounding spaces are accepted, unknown letters are copied as typed, and the era format
    // gives 令和6 for 2024.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"YYYYMM", "例：202405"},
        {"YYMMDD", "例：240510"},
        {" yyyy-mm-dd ", "例：2024-05-10"},
        {"YYYY年MM月DD日", "例：2024年05月10日"},
        {"GGE年MM月DD日", "例：令和6年05月10日"},
        {"abc", "例：abc"},
    };
    for (const auto& [format, sample] : cases)
        EXPECT_EQ(UserOptions::DateFormatSample(format, now), sample) << format;
}

TEST_F(UserOptionsTest, AllSameCopiesOneGroupsFontToTheOtherTwo)
{
    std::array<FontSetting, 3> fonts{FontSetting{"A", 9, false, false}, FontSetting{"B", 10, true, false},
                                     FontSetting{"C", 14, false, true}};
    // Every field of the font at index 2 is copied over the other two.
    UserOptions::ApplySameFont(fonts, 2);
    for (const auto& f : fonts)
        EXPECT_EQ(f, (FontSetting{"C", 14, false, true}));
}

TEST_F(UserOptionsTest, SettingKeysAreCheckedLikeTheDialog)
{
    // A default UserSettings read back as text: booleans give "1" or "0", and an unknown key gives
    // nullopt.
    UserSettings s;
    EXPECT_EQ(GetUserSetting(s, "StopTime"), "120");
    EXPECT_EQ(GetUserSetting(s, "StopCheckSelf"), "1");
    EXPECT_EQ(GetUserSetting(s, "WBDispFontSize"), "9");
    EXPECT_EQ(GetUserSetting(s, "Nothing"), std::nullopt);
    struct Case {
        std::string key, value, got; // got empty: refused
    };
    // SetUserSetting returns an empty string when it accepts a value and a message when it
    // refuses. ReceiveTime takes 0 to 35791 and BackupTime up to 596; booleans accept "true" and
    // "0" but not "yes" and read back as "1" or "0"; ReadComment is trimmed and 101 characters is
    // too long; a blank font name, font size 0 and an unknown key are refused.
    const Case cases[] = {
        {"ReceiveTime", "5", "5"},    {"ReceiveTime", "0", "0"},         {"ReceiveTime", "-1", ""},
        {"ReceiveTime", "35792", ""}, {"ReceiveTime", "abc", ""},        {"BackupTime", "596", "596"},
        {"BackupTime", "597", ""},    {"TimerReceive", "true", "1"},     {"TimerReceive", "0", "0"},
        {"TimerReceive", "yes", ""},  {"ReadComment", " 了解 ", "了解"}, {"ReadComment", std::string(101, 'a'), ""},
        {"CBEditFontName", " ", ""},  {"CBEditFontSize", "0", ""},       {"Unknown", "1", ""},
    };
    for (const Case& c : cases) {
        // Fresh settings for each case, so a value set by one case cannot affect the next.
        UserSettings t;
        const std::string refused = SetUserSetting(t, c.key, c.value);
        EXPECT_EQ(refused.empty(), !c.got.empty()) << c.key << "=" << c.value << " " << refused;
        if (!c.got.empty()) {
            EXPECT_EQ(GetUserSetting(t, c.key), c.got) << c.key;
        }
    }
    EXPECT_EQ(UserSettingKeys().size(), 22u + 12u);
}

} // namespace
} // namespace rd
