/*
 * Checks TDataFolders, which builds the program's folder paths and reads and writes its settings
 * files: the startup ini and login.ini in the program folder, each user's user.ini, and the shared
 * Relaydesk.ini and template tables in the server data folder. Each test gets a fresh program
 * folder and server folder; the object under test is built on the program folder and pointed at
 * the server with SetServerDataPath, and user paths follow from SetLoginID. Settings are read with
 * ReadStartupConfig, ReadCommonSettings and ReadUserSettings, and PrepareLocalFolders ties these
 * together with creating the local folders, a write test and error boxes shown through a
 * ScriptedInteraction. EnsureTableFiles fills a folder with missing tables copied from the
 * server's template folder.
 */
#include "store/DataFolders.h"

#include "util/Codec.h"
#include "util/Error.h"
#include "util/Ini.h"
#include "util/Paths.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

namespace rd {
namespace {

using test::ScratchFolder;

// ListFolders gives no order the tests rely on, so names are sorted before comparing.
std::vector<std::string> SortedFolders(const std::string& folder)
{
    std::vector<std::string> names = ListFolders(folder);
    std::sort(names.begin(), names.end());
    return names;
}

// Members are built in order, so program exists before folders takes its path.
struct DataFoldersTest : ::testing::Test {
    ScratchFolder program, server;
    TDataFolders folders{program.Path()};
};

TEST_F(DataFoldersTest, ServerDataPathGetsATrailingSeparator)
{
    // A trailing "/" is added, and the board paths derive from it; an empty path stays empty.
    folders.SetServerDataPath("/srv/relaydesk");
    EXPECT_EQ(folders.ServerDataPath(), "/srv/relaydesk/");
    EXPECT_EQ(folders.ServerCircularFolder(), "/srv/relaydesk/回覧板/");
    EXPECT_EQ(folders.ServerBoardFolder(), "/srv/relaydesk/掲示板/");
    folders.SetServerDataPath("");
    EXPECT_EQ(folders.ServerDataPath(), "");

    // Section and key written in lower case are still read, so ini lookup ignores case here.
    ScratchFolder::Put(program / "Relaydesk.ini", "[system]\r\nserverdatapath=/srv/x\r\nAdsFlg=1\r\n");
    folders.ReadStartupConfig();
    EXPECT_EQ(folders.ServerDataPath(), "/srv/x/");
    EXPECT_TRUE(folders.AdsFlg);
    // Neither value appears in the ini, so both come from built-in values.
    EXPECT_EQ(folders.InitialAdminPassword, "kolve");
    EXPECT_FALSE(folders.ProductHomePage.empty());
}

TEST_F(DataFoldersTest, StartupConfigRoundTripsAndLoginIniKeepsTheIdOnly)
{
    // login.ini starts with a Password key that the write must drop.
    ScratchFolder::Put(program / "login.ini", "[System]\r\nLoginID=old\r\nPassword=secret\r\n");
    folders.AdsFlg = true;
    folders.ServerNoneQuit = true;
    folders.SetServerDataPath(server.Path());
    folders.StartLoginID = "山田";
    folders.WriteStartupConfig();
    // After WriteStartupConfig only LoginID is left in login.ini's System section.
    EXPECT_EQ(IniFile(program / "login.ini").ReadKeys("System"), std::vector<std::string>{"LoginID"});

    TDataFolders again(program.Path());
    again.ReadStartupConfig();
    EXPECT_TRUE(again.AdsFlg);
    EXPECT_TRUE(again.ServerNoneQuit);
    // ScratchFolder::Path() already ends with a separator, so it equals the path after
    // SetServerDataPath adds one.
    EXPECT_EQ(again.ServerDataPath(), server.Path());
    EXPECT_EQ(again.StartLoginID, "山田");
}

TEST_F(DataFoldersTest, UserIniWithoutItsSectionGivesTheDefaults)
{
    folders.SetLoginID("yamada");
    ASSERT_TRUE(ForceFolders(folders.LocalDataFolder()));
    // The only key is in an unrelated section, so ReceiveTime=9 is not taken.
    ScratchFolder::Put(folders.LocalDataFolder() + "user.ini", "[Other]\r\nReceiveTime=9\r\n");
    // Values set before the read are overwritten, so ReadUserSettings resets every field instead
    // of keeping old ones.
    folders.User.ReceiveTime = 55;
    folders.User.StartHide = true;
    folders.ReadUserSettings();
    const UserSettings& u = folders.User;
    EXPECT_EQ(u.ReceiveTime, 1);
    EXPECT_EQ(u.BackupTime, 4);
    EXPECT_EQ(u.StopTime, 120);
    EXPECT_EQ(u.StopCheckTime, 120);
    EXPECT_TRUE(u.StopCheckSelf);
    EXPECT_TRUE(u.ShowFileCopyDialog);
    EXPECT_TRUE(u.TrayNotify);
    EXPECT_EQ(u.ReadComment, "確認しました。");
    EXPECT_FALSE(u.StartReceive || u.StartHide || u.TimerReceive || u.ReceiveDisp || u.ReceiveLeaves || u.TimerBackup ||
                 u.TimerStopCheck || u.FileCopy || u.CreateDirSendTime || u.AllFileCopy);
    EXPECT_TRUE(u.RelaydeskBackupDir.empty() && u.KeijiBackupDir.empty() && u.FileCopyDir.empty() &&
                u.SendTimeDirFmt.empty());
    // CBEdit falls back to a default FontSetting, while WBDisp gets the system's default Japanese
    // font at size 9.
    EXPECT_EQ(u.CBEdit, FontSetting{});
    EXPECT_EQ(u.WBDisp.name, DefaultJapaneseFontName());
    EXPECT_NE(u.WBDisp.name, "ＭＳ Ｐゴシック"); // not installed here
    EXPECT_EQ(u.WBDisp.size, 9);
}

TEST_F(DataFoldersTest, UserSettingsRoundTripWithQuotedFormatAndBoldItalicFont)
{
    folders.SetLoginID("yamada");
    UserSettings& u = folders.User;
    u.StartReceive = true;
    u.ReceiveTime = 15;
    u.ReadComment = "了解";
    u.StopCheckSelf = false;
    // The leading space makes the writer quote the value, as the text check below shows.
    u.SendTimeDirFmt = " YYYY年MM月DD日";
    u.CBDisp = {"IPAゴシック", 12, true, true};
    folders.WriteUserSettings();

    // user.ini is written in CP932, so it is converted before searching for the expected lines.
    const std::string text = Cp932ToUtf8(ReadWholeFile(folders.LocalDataFolder() + "user.ini"));
    EXPECT_NE(text.find("SendTimeDirFmt=\" YYYY年MM月DD日\"\r\n"), std::string::npos);
    EXPECT_NE(text.find("StartReceive=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("StopCheckSelf=0\r\n"), std::string::npos);
    // Bold and italic of a font are written as two adjacent keys using 0 and 1.
    EXPECT_NE(text.find("CBDispBold=1\r\nCBDispItalic=1\r\n"), std::string::npos);

    TDataFolders again(program.Path());
    again.SetLoginID("yamada");
    again.ReadUserSettings();
    // A second object reading the same file gets settings equal to those written.
    EXPECT_EQ(again.User, folders.User);
    // ReadFontSetting reads one font by its key prefix.
    EXPECT_EQ(again.ReadFontSetting("CBDisp"), (FontSetting{"IPAゴシック", 12, true, true}));
}

TEST_F(DataFoldersTest, TheOfficesDefaultsCountOnlyForAUserWithoutUserIni)
{
    // Ini files are Shift-JIS.
    ScratchFolder::Put(server.Path() + "Relaydesk.ini",
                       Utf8ToCp932("[NewUser]\r\nStartReceive=1\r\nTimerReceive=1\r\n"
                                   "ReceiveTime=7\r\nTrayNotify=0\r\nBoards= 連絡 ||予定\r\n"));
    folders.SetServerDataPath(server.Path());
    folders.ReadCommonSettings();
    // The Boards value is split on "|", each part trimmed and empty parts dropped: " 連絡 ||予定"
    // gives two names.
    EXPECT_EQ(folders.NewUserBoards, (std::vector<std::string>{"連絡", "予定"}));
    folders.SetLoginID("yamada");
    ASSERT_TRUE(ForceFolders(folders.LocalDataFolder()));
    struct Case {
        const char* userIni; // nullptr: none
        bool timerReceive;
        int receiveTime;
        bool trayNotify;
    };
    // Without user.ini the office's [NewUser] values apply (7, tray off); a user.ini holding the
    // section, even empty, gives the built-in values (1, tray on) plus its own keys, such as
    // ReceiveTime=3.
    const Case cases[] = {
        {nullptr, true, 7, false},
        {"[CircleBord]\r\n", false, 1, true},
        {"[CircleBord]\r\nReceiveTime=3\r\n", false, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userIni ? c.userIni : "no user.ini");
        // Removed before each case so one case's file cannot leak into the next.
        RemoveFile(folders.UserIniPath());
        if (c.userIni)
            ScratchFolder::Put(folders.UserIniPath(), c.userIni);
        folders.ReadUserSettings();
        EXPECT_EQ(folders.User.TimerReceive, c.timerReceive);
        // StartReceive follows TimerReceive in each case, since the office sets both and the
        // built-ins leave both off.
        EXPECT_EQ(folders.User.StartReceive, c.timerReceive);
        EXPECT_EQ(folders.User.ReceiveTime, c.receiveTime);
        EXPECT_EQ(folders.User.TrayNotify, c.trayNotify);
        EXPECT_EQ(folders.User.StopTime, 120);
    }

    // An interval no timer can wait for, written by hand on another PC, keeps the built-in one.
    ScratchFolder::Put(server.Path() + "Relaydesk.ini", "[NewUser]\r\nReceiveTime=99999999\r\n");
    folders.ReadCommonSettings();
    // 99999999 is refused and the built-in 1 kept; the new file has no Boards key, so the earlier
    // list is not kept either.
    EXPECT_EQ(folders.NewUser.ReceiveTime, 1);
    EXPECT_TRUE(folders.NewUserBoards.empty());
}

TEST_F(DataFoldersTest, CommonSettingsAndFormLayout)
{
    folders.SetServerDataPath(server.Path());
    // WorkFlowAdminSend goes through the server's ini, so a second object on the same server reads
    // it back.
    folders.WorkFlowAdminSend = true;
    folders.WriteCommonSettings();
    TDataFolders other(program.Path());
    other.SetServerDataPath(server.Path());
    other.ReadCommonSettings();
    EXPECT_TRUE(other.WorkFlowAdminSend);

    folders.SetLoginID("u");
    FormLayout current{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // With nothing saved, ReadFormLayout returns the layout passed in unchanged.
    EXPECT_EQ(folders.ReadFormLayout(current), current);
    FormLayout saved{10, 20, 800, 600, 200, 100, 80, 120, 90, 150, 130};
    folders.WriteFormLayout(saved);
    EXPECT_EQ(folders.ReadFormLayout(current), saved);
}

TEST_F(DataFoldersTest, UnreachableServerShowsTheBoxOnlyWhenReporting)
{
    ScriptedInteraction face;
    folders.SetServerDataPath(server / "missing");
    // With reporting off, an unreachable folder only returns false and shows no box.
    EXPECT_FALSE(folders.ServerFolderReachable(face, false));
    EXPECT_TRUE(face.shown.empty());
    EXPECT_FALSE(folders.ServerFolderReachable(face, true));
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
    // The box names the path with its trailing separator after a blank line.
    EXPECT_EQ(face.shown[0].text,
              "サーバーのデータフォルダに接続できません。\r\nファイルマネージャからサーバーに接続できる"
              "か確認してください。\r\n\r\n" +
                  server.Path() + "missing/");
    folders.SetServerDataPath(server.Path());
    EXPECT_TRUE(folders.ServerFolderReachable(face, true));
}

TEST_F(DataFoldersTest, PrepareLocalFoldersOnAFreshProgramFolder)
{
    ScriptedInteraction face;
    folders.SetServerDataPath(server.Path());
    folders.SetLoginID("Yamada");
    // On a fresh program folder preparation succeeds without any box and reads the built-in user
    // settings.
    ASSERT_TRUE(folders.PrepareLocalFolders(face));
    EXPECT_TRUE(face.shown.empty());
    EXPECT_EQ(folders.LocalDataFolder(), program.Path() + "data/Yamada/");
    EXPECT_TRUE(FolderExists(program / "data/Yamada/回覧板"));
    EXPECT_TRUE(FolderExists(program / "data/Yamada/掲示板"));
    // Exactly the two box folders are left, so the write test removes what it creates.
    EXPECT_EQ(SortedFolders(program / "data/Yamada"), (std::vector<std::string>{"回覧板", "掲示板"}));
    EXPECT_EQ(folders.User.ReceiveTime, 1);
}

TEST_F(DataFoldersTest, TheWriteTestTakesAFolderOfItsOwn)
{
    // A "Test" folder left by a program that was killed, and programs of one user starting at the
    // same moment, all pass the test; each leaves no folder of its own behind.
    folders.SetServerDataPath(server.Path());
    folders.SetLoginID("yamada");
    // A leftover "Test" folder stands for one a killed program left behind.
    ASSERT_TRUE(ForceFolders(folders.LocalDataFolder() + "Test"));
    std::vector<pid_t> children;
    // Four forked children run fifty rounds each against the same local folder at the same time.
    for (int i = 0; i < 4; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            bool ok = true;
            for (int round = 0; round < 50 && ok; ++round) {
                TDataFolders other(program.Path());
                other.SetServerDataPath(server.Path());
                other.SetLoginID("yamada");
                ScriptedInteraction quiet;
                // A round passes only if preparation succeeds and shows no box.
                ok = other.PrepareLocalFolders(quiet) && quiet.shown.empty();
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(child);
    }
    for (pid_t child : children) {
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal or one with a failed round fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Only the leftover "Test" folder and the two box folders remain, so no run left a folder of
    // its own.
    EXPECT_EQ(SortedFolders(folders.LocalDataFolder()), (std::vector<std::string>{"Test", "回覧板", "掲示板"}));
}

TEST_F(DataFoldersTest, ASettingsFileThatIsNotShiftJisIsReportedAndTheStartGoesOn)
{
    // A lone lead byte, and bytes glibc's CP932 refuses: the defaults are used, the box names
    // the file, and the other file is still read.
    for (const std::string bad : {"\x82", "\x80", "\xA0", "\xFD"}) {
        for (bool userIni : {true, false}) {
            SCOPED_TRACE(bad + (userIni ? " user.ini" : " Relaydesk.ini"));
            ScratchFolder home, shared;
            TDataFolders f(home.Path());
            f.SetServerDataPath(shared.Path());
            f.SetLoginID("yamada");
            ASSERT_TRUE(ForceFolders(f.LocalDataFolder()));
            const std::string broken = userIni ? f.UserIniPath() : f.ServerIniPath();
            const std::string other = userIni ? f.ServerIniPath() : f.UserIniPath();
            // The bad byte comes after valid lines, so the whole file is rejected rather than only
            // its end.
            ScratchFolder::Put(broken, "[CircleBord]\r\nReceiveTime=5\r\n[System]\r\nWorkFlowAdminSend=1\r\n" + bad);
            ScratchFolder::Put(other, "[CircleBord]\r\nReceiveTime=7\r\n[System]\r\nWorkFlowAdminSend=1\r\n");
            ScriptedInteraction face;
            // Preparation still succeeds after a broken file, showing a single error box.
            ASSERT_TRUE(f.PrepareLocalFolders(face));
            ASSERT_EQ(face.shown.size(), 1u);
            EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
            // rfind at position 0 checks that the text begins with the message.
            EXPECT_EQ(face.shown[0].text.rfind("設定ファイルを読み込めないため、既定の設定で起動します。\r\n", 0), 0u);
            // The broken file's path is given in square brackets.
            EXPECT_NE(face.shown[0].text.find("[" + broken + "]"), std::string::npos) << face.shown[0].text;
            // Broken user.ini: ReceiveTime falls back to 1 while the server's WorkFlowAdminSend=1
            // is still read; broken Relaydesk.ini: user.ini gives 7 and WorkFlowAdminSend stays
            // off.
            EXPECT_EQ(f.User.ReceiveTime, userIni ? 1 : 7);
            EXPECT_EQ(f.WorkFlowAdminSend, userIni);
        }
    }
}

TEST_F(DataFoldersTest, ALocalDataFolderThatCannotBeWrittenFailsTheWriteTest)
{
    // /proc takes no folder, whoever runs the test.
    ASSERT_TRUE(ForceFolders(program / "data"));
    // The user's local data folder is a link to /proc, where no folder can be made.
    ASSERT_EQ(::symlink("/proc", (program / "data/yamada").c_str()), 0);
    ScriptedInteraction face;
    folders.SetServerDataPath(server.Path());
    folders.SetLoginID("yamada");
    // A failed write test makes PrepareLocalFolders return false after one error box.
    EXPECT_FALSE(folders.PrepareLocalFolders(face));
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
    EXPECT_EQ(face.shown[0].text, "Relaydeskのインストールフォルダに書き込み権限がありません。\r\n"
                                  "WindowsにログインしているユーザーにPowerUser権限以上の権限を設定してください。\r\n"
                                  "アプリケーションを終了します。");
}

TEST_F(DataFoldersTest, EnsureTableFilesCopiesOnlyTheMissingOnes)
{
    folders.SetServerDataPath(server.Path());
    ASSERT_TRUE(ForceFolders(server / "template"));
    // The template folder gets three tables, but only the named ones are copied below.
    for (const char* name : {"cb_header.gbd", "cb_addfile.gbd", "cb_senduser.gbd"})
        ScratchFolder::Put(server / "template/" + name, std::string("template ") + name);
    const std::string box = program / "box";
    ASSERT_TRUE(ForceFolders(box));
    ScratchFolder::Put(box + "/cb_addfile.gbd", "mine");
    // cb_header.gbd is copied in; cb_addfile.gbd, already present, keeps its own content.
    EXPECT_TRUE(folders.EnsureTableFiles(box, {"cb_header.gbd", "cb_addfile.gbd"}));
    EXPECT_EQ(ReadWholeFile(box + "/cb_header.gbd"), "template cb_header.gbd");
    EXPECT_EQ(ReadWholeFile(box + "/cb_addfile.gbd"), "mine");
    // Names not asked for are not copied.
    EXPECT_FALSE(FileExists(box + "/cb_senduser.gbd"));

    // A missing folder is created one level deep.
    EXPECT_TRUE(folders.EnsureTableFiles(program / "new", {"cb_senduser.gbd"}));
    EXPECT_TRUE(FileExists(program / "new/cb_senduser.gbd"));

    try {
        // cb_header.gbd is already there, so only cb_user.gbd, missing from the template, is
        // attempted and fails.
        folders.EnsureTableFiles(box, {"cb_header.gbd", "cb_user.gbd"});
        ADD_FAILURE();
    } catch (const Error& e) {
        // The Error names both the template source and the destination, each in square brackets.
        EXPECT_EQ(std::string(e.what()), "テンプレートファイルのコピーに失敗しました。\r\n[" + server.Path() +
                                             "template/cb_user.gbd]\r\n -> [" + box + "/cb_user.gbd]");
    }

    // A template that is a link is not followed.
    ScratchFolder::Put(program / "elsewhere.gbd", "not a template");
    // The template name is made a link to a file outside the template folder.
    ASSERT_EQ(::symlink((program / "elsewhere.gbd").c_str(), (server / "template/cb_user.gbd").c_str()), 0);
    // The link is refused with an Error and no copy is made.
    EXPECT_THROW(folders.EnsureTableFiles(box, {"cb_user.gbd"}), Error);
    EXPECT_FALSE(FileExists(box + "/cb_user.gbd"));
}

TEST_F(DataFoldersTest, EnsureTableFilesWithoutTemplateFolder)
{
    folders.SetServerDataPath(server.Path());
    try {
        folders.EnsureTableFiles(program / "box", {"cb_header.gbd"});
        ADD_FAILURE();
    } catch (const Error& e) {
        // The missing template folder is reported by its path without a trailing separator.
        EXPECT_EQ(std::string(e.what()), "テンプレートフォルダが存在しません。\r\n[" + server.Path() + "template]");
    }
    // The check comes before the destination is made, so no box folder is left behind.
    EXPECT_FALSE(FolderExists(program / "box"));
}

} // namespace
} // namespace rd
