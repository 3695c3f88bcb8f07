// The rules of the system and common settings dialogs.
#include "settings/SystemOptions.h"

#include "shell/SessionScript.h"
#include "util/Ini.h"
#include "util/Paths.h"

#include <fstream>
#include <gtest/gtest.h>

namespace rd {
namespace {

// The session is built from SessionFixture's folders, interaction, prompts and credential store,
// and SystemOptions works on that session; the members are declared in the order they must be
// constructed.
struct SystemOptionsTest : test::SessionFixture, ::testing::Test {
    TGBDM session{folders, face, prompts, &credentials};
    SystemOptions options{session};

    // The startup config is read first, so the current server folder is known before any test
    // calls Accept.
    SystemOptionsTest() { folders.ReadStartupConfig(); }

    // Starts from what the dialog would show and changes only the server folder and
    // ServerNoneQuit, so every other field stays as stored.
    SystemOptions::Values With(const std::string& folder, bool noneQuit = false)
    {
        SystemOptions::Values v = options.Load();
        v.ServerDataEdit = folder;
        v.ServerNoneQuit = noneQuit;
        return v;
    }
    // Reads the server path from the ini in the home folder, checking what Accept persisted rather
    // than the in-memory folders object.
    std::string StoredServerPath() { return IniFile(home + "Relaydesk.ini").ReadString("System", "ServerDataPath"); }
};

TEST_F(SystemOptionsTest, RefusedFoldersKeepTheDialogOpenAndChangeNothing)
{
    // A folder that exists but was not created as a server data folder.
    ForceFolders(dir / "plain");
    // Each refusal must show exactly one message, in and out of startup mode, and leave both the
    // in-memory path and the ini value at the original server folder; a blank entry counts as a
    // missing folder.
    struct Case {
        std::string folder;
        bool startupMode;
        std::string message;
    } cases[] = {
        {dir / "missing", false, SystemOptions::kFolderMissing},
        {dir / "missing", true, SystemOptions::kFolderMissing},
        {"  ", false, SystemOptions::kFolderMissing},
        {dir / "plain", false, SystemOptions::kNotDataFolder},
        {dir / "plain", true, SystemOptions::kNotDataFolder},
    };
    for (const Case& c : cases) {
        // Messages from the previous case are cleared so each case's single message is checked
        // alone.
        face.shown.clear();
        EXPECT_FALSE(options.Accept(With(c.folder), c.startupMode)) << c.folder;
        EXPECT_EQ(face.Texts(), std::vector<std::string>{c.message}) << c.folder;
        EXPECT_EQ(folders.ServerDataPath(), server);
        EXPECT_EQ(StoredServerPath(), server);
    }
}

TEST_F(SystemOptionsTest, AtStartupWithServerNoneQuitAnUnreachableFolderIsStored)
{
    // The folder changed, so the restart question comes first (answered OK).
    EXPECT_TRUE(options.Accept(With(dir / "share/unmounted", true), true));
    // The changed folder is accepted and the session is asked to terminate.
    EXPECT_TRUE(session.TerminateRequested());
    EXPECT_EQ(face.Texts(), std::vector<std::string>{SystemOptions::kRestart});
    // The stored path gains a trailing separator.
    EXPECT_EQ(StoredServerPath(), dir / "share/unmounted/");
    EXPECT_TRUE(IniFile(home + "Relaydesk.ini").ReadBool("System", "ServerNoneQuit", false));
    // Nothing is created where the share is not mounted.
    EXPECT_FALSE(FolderExists(dir / "share"));
}

TEST_F(SystemOptionsTest, TheSameFolderWithOrWithoutTheSeparatorIsUnchanged)
{
    // A trailing separator and surrounding spaces are ignored when comparing with the current
    // folder, so no question is shown and no termination is requested.
    for (const std::string& typed : {server, WithoutTrailingSeparator(server), "  " + server + " "}) {
        EXPECT_TRUE(options.Accept(With(typed), false)) << typed;
        EXPECT_FALSE(session.TerminateRequested());
    }
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(SystemOptionsTest, AChangedFolderAsksForARestart)
{
    const std::string other = dir / "other/";
    // A proper server data folder, so only the answer to the restart question decides the outcome.
    TDataFolders::CreateServerDataFolder(other, std::nullopt);

    // Cancel at the restart question refuses the dialog and keeps the old path; the Ok below
    // stores the new one and requests termination.
    face.QueueAnswer(Answer::Cancel);
    EXPECT_FALSE(options.Accept(With(other), false));
    EXPECT_EQ(StoredServerPath(), server);
    EXPECT_FALSE(session.TerminateRequested());

    face.QueueAnswer(Answer::Ok);
    EXPECT_TRUE(options.Accept(With(other), false));
    EXPECT_EQ(StoredServerPath(), other);
    EXPECT_TRUE(session.TerminateRequested());
    // Both Accept calls asked the restart question; the second entry is the one answered Ok.
    ASSERT_EQ(face.shown.size(), 2u);
    EXPECT_EQ(face.shown[1].text, SystemOptions::kRestart);
    EXPECT_EQ(face.shown[1].kind, MessageKind::Information);
    EXPECT_EQ(face.shown[1].buttons, Buttons::OkCancel);
}

TEST_F(SystemOptionsTest, TheFirstFolderNeedsNoRestart)
{
    // With no server folder set yet, choosing one shows no question and needs no restart; the path
    // takes effect in memory at once.
    folders.SetServerDataPath("");
    const std::string fresh = dir / "fresh/";
    TDataFolders::CreateServerDataFolder(fresh, std::nullopt);
    EXPECT_TRUE(options.Accept(With(fresh), true));
    EXPECT_TRUE(face.shown.empty());
    EXPECT_FALSE(session.TerminateRequested());
    EXPECT_EQ(folders.ServerDataPath(), fresh);
}

TEST_F(SystemOptionsTest, TheAutomaticLoginIsStoredAndRemoved)
{
    // The ID loses its ASCII spaces and the password its full-width trailing space; the ID goes to
    // login.ini, while the password is kept out of login.ini and stored in the credential store
    // under the program folder.
    SystemOptions::Values v = With(server);
    v.UserCheck = true;
    v.UserID = " tanaka ";
    v.Password = " Pass-1\u3000";
    ASSERT_TRUE(options.Accept(v, false));
    EXPECT_EQ(IniFile(home + "login.ini").ReadString("System", "LoginID"), "tanaka");
    EXPECT_FALSE(IniFile(home + "login.ini").ValueExists("System", "Password"));
    EXPECT_EQ(credentials.entries.at(folders.ProgramFolder()), "Pass-1");

    // Shown twice in a row, the dialog shows the same stored values.
    for (int i = 0; i < 2; ++i) {
        SystemOptions::Values shown = options.Load();
        EXPECT_TRUE(shown.UserCheck);
        EXPECT_EQ(shown.UserID, "tanaka");
        EXPECT_EQ(shown.Password, "Pass-1");
    }

    // Unchecking empties LoginID and removes the credential entry.
    v.UserCheck = false;
    ASSERT_TRUE(options.Accept(v, false));
    EXPECT_EQ(IniFile(home + "login.ini").ReadString("System", "LoginID"), "");
    EXPECT_TRUE(credentials.entries.empty());
    EXPECT_FALSE(options.Load().UserCheck);
}

TEST_F(SystemOptionsTest, WithoutACredentialStoreOnlyTheIDIsKeptAndTheDialogSaysSo)
{
    // Without a credential store the dialog shows a note and disables the password edit while the
    // ID edit stays enabled.
    credentials.available = false;
    EXPECT_EQ(options.CredentialNote(), SystemOptions::kNoCredentialStore);
    EXPECT_FALSE(options.PasswordEditEnabled(true));
    EXPECT_TRUE(SystemOptions::UserIDEditEnabled(true));

    SystemOptions::Values v = With(server);
    v.UserCheck = true;
    v.UserID = "tanaka";
    v.Password = "Pass-1";
    ASSERT_TRUE(options.Accept(v, false));
    EXPECT_EQ(IniFile(home + "login.ini").ReadString("System", "LoginID"), "tanaka");
    // The whole file text is searched, so the password written under any key would fail the test.
    EXPECT_EQ(ReadWholeFile(home + "login.ini").find("Pass-1"), std::string::npos);
    EXPECT_TRUE(credentials.entries.empty());

    // Once the store is available the note is empty and the password edit follows the checkbox.
    credentials.available = true;
    EXPECT_TRUE(options.CredentialNote().empty());
    EXPECT_TRUE(options.PasswordEditEnabled(true));
    EXPECT_FALSE(options.PasswordEditEnabled(false));
}

TEST_F(SystemOptionsTest, CommonSettingsAreWrittenToTheServer)
{
    // The receive time is trimmed and parsed, and a board is accepted only if its file exists in
    // the server's board folder.
    CommonOptions common(session);
    EXPECT_FALSE(common.LoadWorkFlowAdminSend());
    NewUserDefaults d = common.LoadNewUserDefaults();
    d.TimerReceive = true;
    d.ReceiveTime = " 10 ";
    d.Boards = {"連絡"};
    // Creates the board file that the board check looks for.
    std::ofstream(server + "掲示板/連絡.txt").put('\n');
    ASSERT_TRUE(common.Accept(true, d));
    EXPECT_TRUE(IniFile(server + "Relaydesk.ini").ReadBool("System", "WorkFlowAdminSend", false));
    // A separate TDataFolders reading from the home folder shows the values reached the server's
    // common settings, not only the session's memory.
    TDataFolders other(home);
    other.ReadStartupConfig();
    other.ReadCommonSettings();
    EXPECT_TRUE(other.WorkFlowAdminSend);
    EXPECT_TRUE(other.NewUser.TimerReceive);
    EXPECT_EQ(other.NewUser.ReceiveTime, 10);
    EXPECT_EQ(other.NewUserBoards, std::vector<std::string>{"連絡"});
}

TEST_F(SystemOptionsTest, NewUserDefaultsAreRefusedWithTheSettingsChecks)
{
    CommonOptions common(session);
    struct Case {
        const char* receiveTime;
        std::vector<std::string> boards;
        const char* message;
    };
    // The receive time must be a whole number from 0 to 35791, and empty is refused; an unknown
    // board is named in the message. Every refusal leaves WorkFlowAdminSend off in the session.
    const Case cases[] = {
        {"-1", {}, "ReceiveTimeには0から35791までの整数を指定してください。"},
        {"", {}, "ReceiveTimeには0から35791までの整数を指定してください。"},
        {"5", {"無い板"}, "掲示板が存在しません。[無い板]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiveTime);
        NewUserDefaults d;
        d.ReceiveTime = c.receiveTime;
        d.Boards = c.boards;
        face.shown.clear();
        EXPECT_FALSE(common.Accept(true, d));
        EXPECT_EQ(face.Texts(), std::vector<std::string>{c.message});
        EXPECT_FALSE(session.Folders().WorkFlowAdminSend);
    }
}

} // namespace
} // namespace rd
