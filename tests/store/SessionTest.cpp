// The session start with scripted dialogs: reachability, Administrator creation, automatic
// login, the login dialog's checks, and what the session's end removes.
#include "shell/SessionScript.h"

#include "store/UserTable.h"
#include "util/Error.h"
#include "util/Ini.h"
#include "util/Paths.h"

#include "support/CaseNames.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using test::SessionFixture;

// The text shown for any refused login; tests compare face.Texts() against it.
const char* const kLoginFailed = "ログインに失敗しました。";

// Joins the shared session fixture with gtest; session uses the fixture's folders, face, prompts
// and credential store, and each dialog during Start takes the next scripted answer from prompts.
struct SessionStartTest : SessionFixture, ::testing::Test {
    TGBDM session{folders, face, prompts, &credentials};
};

TEST_F(SessionStartTest, FirstStartCreatesAdministratorAndAsksForLoginEvenWithAStoredAutomaticLogin)
{
    StoreAutoLogin("Administrator", "kolve");
    prompts.logins.push_back({"Administrator", "kolve"});

    // Even with an automatic login stored, the first start creates the Administrator record and
    // shows the login dialog, prefilled with Administrator.
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);

    EXPECT_EQ(prompts.loginCalls, 1);
    EXPECT_EQ(prompts.loginPrefills.at(0), "Administrator");
    EXPECT_FALSE(face.Saw(kLoginFailed));
    // Looking up "administrator" finds the record stored as "Administrator", so user lookup
    // ignores case.
    auto admin = TUserTable(server + "cb_user.gbd").FindUser("administrator");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->UserID, "Administrator");
    EXPECT_EQ(admin->UserName, "Administrator");
    EXPECT_TRUE(admin->AdminFlg);
    EXPECT_TRUE(admin->SectionPath.empty());
    // The record keeps a password hash, which VerifyPassword checks against the plain text.
    EXPECT_TRUE(VerifyPassword(admin->Password, "kolve"));
    EXPECT_TRUE(session.IsAdministrator());
    EXPECT_TRUE(session.HasAdminRights());
    EXPECT_EQ(prompts.splashShown, 1);
    // A busy depth back at 0 means every busy indication raised during the start was ended.
    EXPECT_EQ(face.busyDepth, 0);
}

TEST_F(SessionStartTest, InitialAdministratorPasswordComesFromTheProgramFolderSetting)
{
    IniFile ini(home + "Relaydesk.ini");
    ini.WriteString("System", "InitialAdminPassword", "Start-123");
    ini.Save();
    // The first answer fails because the initial password now comes from the ini setting; the
    // second succeeds, so exactly one failure message is shown.
    prompts.logins.push_back({"Administrator", "kolve"});
    prompts.logins.push_back({"Administrator", "Start-123"});

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{kLoginFailed});
}

// One row of dialog input, whether it is accepted, and the ID the session should report
// afterwards.
struct TypedLogin {
    std::string id, password;
    bool accepted;
    std::string loginID; // as kept by the session
};

class LoginDialogTest : public SessionStartTest, public ::testing::WithParamInterface<TypedLogin> {};

TEST_P(LoginDialogTest, ChecksTheTypedIDAndPassword)
{
    // Setting the Administrator password first means this is not a first start, so no record is
    // created and the typed login is checked.
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    const TypedLogin& t = GetParam();
    prompts.logins.push_back({t.id, t.password});

    const SessionStart result = session.Start(false);

    if (!t.accepted) {
        // With only one scripted answer, a refused login shows the failure message and the start
        // ends Terminated.
        EXPECT_EQ(result, SessionStart::Terminated);
        EXPECT_EQ(face.Texts(), std::vector<std::string>{kLoginFailed});
        return;
    }
    ASSERT_EQ(result, SessionStart::LoggedIn);
    EXPECT_TRUE(face.shown.empty());
    EXPECT_EQ(session.LoginID(), t.loginID);
    // An accepted login creates both local data folders under the ID as the user table stores it.
    EXPECT_TRUE(FolderExists(home + "data/" + t.loginID + "/回覧板"));
    EXPECT_TRUE(FolderExists(home + "data/" + t.loginID + "/掲示板"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginDialogTest,
    ::testing::Values(TypedLogin{"Administrator", "kolve", true, "Administrator"},
                      // Another case of the ID is the same user, known by the ID as the chart stores it.
                      TypedLogin{"ADMINISTRATOR", "kolve", true, "Administrator"},
                      TypedLogin{"Administrator", "KOLVE", false, ""}, TypedLogin{"Administrator", "kolv", false, ""},
                      TypedLogin{"Nobody", "kolve", false, ""},
                      // Half- and full-width blanks around both are ignored.
                      TypedLogin{" \u3000Administrator ", "  kolve\u3000", true, "Administrator"}),
    [](const ::testing::TestParamInfo<TypedLogin>& c) {
        // Test names are built through test::CaseName from the index, the typed ID and the
        // expected outcome.
        return test::CaseName(c.index, c.param.id + (c.param.accepted ? " accepted" : " refused"));
    });

TEST_F(SessionStartTest, AnEmptyIDIsRefusedBeforeAnyCheck)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    // Blanks only trim to an empty ID, which gets its own message instead of the login-failed one;
    // the second answer then logs in.
    prompts.logins.push_back({" \u3000", "kolve"});
    prompts.logins.push_back({"Administrator", "kolve"});
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"ログインＩＤを入力してください。"});
}

TEST_F(SessionStartTest, StoredAutomaticLoginNeedsNoDialogAndLoadsTheUser)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    // The last argument gives this user admin rights, which the session reports through
    // HasAdminRights but not IsAdministrator.
    AddUser("会社/総務部/", "tanaka", "田中", "Pass-1", true);
    // "Tanaka" matches the stored "tanaka" ignoring case, and the session then reports the stored
    // form.
    StoreAutoLogin("Tanaka", "Pass-1");

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(prompts.loginCalls, 0);
    EXPECT_EQ(session.LoginID(), "tanaka"); // as the chart stores it
    EXPECT_EQ(session.UserName(), "田中");
    EXPECT_TRUE(session.HasAdminRights());
    EXPECT_FALSE(session.IsAdministrator());
}

TEST_F(SessionStartTest, AnIDTypedInAnotherCaseUsesTheChartsIDAndAdoptsTheFolderOfAnEarlierLogin)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    AddUser("会社/総務部/", "tanaka", "田中", "Pass-1");
    // An earlier login typed "TANAKA" made its local data folder under that name.
    ASSERT_TRUE(ForceFolders(home + "data/TANAKA/回覧板/"));
    {
        IniFile kept(home + "data/TANAKA/keep.ini");
        kept.WriteString("Test", "Kept", "1");
        kept.Save();
    }
    prompts.logins.push_back({"Tanaka", "Pass-1"});

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(session.LoginID(), "tanaka");
    EXPECT_EQ(session.UserName(), "田中");
    EXPECT_EQ(folders.LoginID(), "tanaka");
    // The earlier "TANAKA" folder is renamed to the user table's ID with its content, keep.ini
    // included, and no folder in another case remains.
    EXPECT_EQ(folders.LocalDataFolder(), home + "data/tanaka/");
    EXPECT_TRUE(FileExists(home + "data/tanaka/keep.ini"));
    EXPECT_FALSE(FolderExists(home + "data/TANAKA"));
    EXPECT_FALSE(FolderExists(home + "data/Tanaka"));
    EXPECT_TRUE(FolderExists(home + "data/tanaka/掲示板"));
}

TEST_F(SessionStartTest, AWrongStoredPasswordIsReportedAndTheLoginDialogHasTheID)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    AddUser("会社/総務部/", "tanaka", "田中", "Pass-1");
    // "pass-1" differs from "Pass-1" only in case, yet it is refused, so passwords compare with
    // case; the dialog then comes up prefilled with the stored ID.
    StoreAutoLogin("tanaka", "pass-1");
    prompts.logins.push_back({"tanaka", "Pass-1"});

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{kLoginFailed});
    EXPECT_EQ(prompts.loginPrefills, std::vector<std::string>{"tanaka"});
    EXPECT_FALSE(session.HasAdminRights());
}

TEST_F(SessionStartTest, WithoutACredentialStoreTheStoredIDOnlyFillsTheLoginDialog)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    AddUser("会社/総務部/", "tanaka", "田中", "Pass-1");
    StoreAutoLogin("tanaka", "");
    // Without a credential store the stored ID only prefills the dialog, and no error is shown.
    credentials.available = false;
    prompts.logins.push_back({"tanaka", "Pass-1"});

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_TRUE(face.shown.empty());
    EXPECT_EQ(prompts.loginPrefills, std::vector<std::string>{"tanaka"});
}

TEST_F(SessionStartTest, AutomaticStartWithServerNoneQuitEndsSilentlyWhenTheServerIsAway)
{
    folders.SetServerDataPath(dir / "gone/");
    folders.ServerNoneQuit = true;
    folders.WriteStartupConfig();

    // Start(true) with ServerNoneQuit set and no server ends with no message, no dialog and no
    // local data folder.
    EXPECT_EQ(session.Start(true), SessionStart::Terminated);
    EXPECT_TRUE(face.shown.empty());
    EXPECT_EQ(prompts.systemSettingsCalls, 0);
    EXPECT_EQ(prompts.loginCalls, 0);
    EXPECT_FALSE(FolderExists(home + "data"));
}

TEST_F(SessionStartTest, AnUnreachableServerIsReportedAndTheSettingsDialogMayMendIt)
{
    folders.SetServerDataPath(dir / "gone/");
    folders.ServerNoneQuit = true; // without "/START" it still reports
    folders.WriteStartupConfig();
    // The scripted settings dialog points the server path at the working server folder and returns
    // true, after which the login dialog appears.
    prompts.systemSettings.push_back([&](TGBDM& s, bool) {
        s.Folders().SetServerDataPath(server);
        return true;
    });
    prompts.logins.push_back({"Administrator", "kolve"});

    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{TDataFolders::UnreachableServerText(dir / "gone/")});
    // The settings dialog was opened once, with true as its mode.
    EXPECT_EQ(prompts.systemSettingsModes, std::vector<bool>{true});
}

TEST_F(SessionStartTest, AnEmptyServerPathAsksForTheSettingsAndCancelEnds)
{
    folders.SetServerDataPath("");
    folders.WriteStartupConfig();
    // No scripted settings answer is queued, and the start ends Terminated without showing any
    // message.
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(prompts.systemSettingsModes, std::vector<bool>{true});
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(SessionStartTest, AMissingUserTableIsReportedThenTheSettingsDialog)
{
    RemoveFile(server + "cb_user.gbd");
    // A missing user table is reported, the settings dialog opens once, and with no answer queued
    // the start ends.
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"組織図ファイルが存在しません。"});
    EXPECT_EQ(prompts.systemSettingsCalls, 1);
}

TEST_F(SessionStartTest, DirectoryUsersAreRefusedWithAClearMessageThenTheSettingsDialog)
{
    IniFile ini(home + "Relaydesk.ini");
    // Setting AdsFlg turns on directory users; this fixture provides no directory, so the start
    // shows one error naming ActiveDirectory, then the settings dialog.
    ini.WriteBool("System", "AdsFlg", true);
    ini.Save();
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
    EXPECT_NE(face.shown[0].text.find("ActiveDirectory"), std::string::npos);
    EXPECT_EQ(prompts.systemSettingsCalls, 1);
    EXPECT_EQ(prompts.loginCalls, 0);
}

// A directory with fixed answers.
struct FakeDirectory : DirectorySource {
    // Each answer comes from a public field; GetDomainShortName keeps the text before the first
    // '.', so "rdtest.example" gives "rdtest", and a name with no dot is kept whole.
    bool cancelled = false;
    std::string account = "yamada", accountDomain = "rdtest", domain = "rdtest.example";
    bool verified = true;
    bool Cancelled() const override { return cancelled; }
    std::string LogonAccount() override { return account; }
    std::string AccountDomain() override { return accountDomain; }
    std::string GetDomainShortName() const override { return domain.substr(0, domain.find('.')); }
    // Only the configured account verifies, and only while verified is true.
    bool AccountVerified(const std::string& a) override { return verified && a == account; }
    std::string GetDisplayName(const std::string& a) override { return a == "yamada" ? "山田 太郎" : ""; }
    bool IsAdsAdministrator(const std::string& a) override { return a == "yamada"; }
};

// Turns on directory users and installs a directory factory: setUp runs on each new FakeDirectory
// before the session gets it, so a test assigns setUp before Start, and directory keeps a raw
// pointer to the latest one made.
struct DirectoryLoginTest : SessionStartTest {
    FakeDirectory* directory = nullptr;
    std::function<void(FakeDirectory&)> setUp = [](FakeDirectory&) {};
    DirectoryLoginTest()
    {
        IniFile ini(home + "Relaydesk.ini");
        ini.WriteBool("System", "AdsFlg", true);
        ini.Save();
        prompts.createDirectory = [this](TGBDM&) {
            auto d = std::make_unique<FakeDirectory>();
            setUp(*d);
            // The raw pointer is taken before the unique_ptr is returned to the session.
            directory = d.get();
            return d;
        };
    }
};

TEST_F(DirectoryLoginTest, TheRunningAccountLogsInWithNameAndRightsFromTheDirectory)
{
    // "RDTest" matches the short name "rdtest" because domains compare ignoring case.
    setUp = [](FakeDirectory& d) { d.accountDomain = "RDTest"; }; // domains compare ignoring case
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(session.LoginID(), "yamada");
    EXPECT_EQ(session.UserName(), "山田 太郎");
    EXPECT_TRUE(session.HasAdminRights());
    // The logged-in session keeps the very directory the factory made.
    EXPECT_EQ(session.Directory(), directory);
    EXPECT_EQ(prompts.loginCalls, 0);
    EXPECT_TRUE(face.shown.empty());
}

TEST_F(DirectoryLoginTest, AnotherDomainGetsTheDomainBoxThenTheSettingsDialog)
{
    setUp = [](FakeDirectory& d) { d.accountDomain = "other"; };
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Information);
    // The box shows both domains in upper case: the directory's "rdtest" as RDTEST and the
    // logged-in "other" as OTHER.
    EXPECT_EQ(face.shown[0].text, "ActiveDirectoryにログインしていません。\r\n\r\n"
                                  "ActiveDirectoryのドメイン：[RDTEST]\r\n"
                                  "ログインしているドメイン    ：[OTHER]");
    EXPECT_EQ(prompts.systemSettingsCalls, 1);
    EXPECT_FALSE(session.LoggedIn());
    // After the refusal the session no longer has a directory.
    EXPECT_EQ(session.Directory(), nullptr);
}

TEST_F(DirectoryLoginTest, CancelledDirectorySettingsEndTheStartAndAnUnprovenAccountIsRefused)
{
    setUp = [](FakeDirectory& d) { d.cancelled = true; };
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(prompts.systemSettingsCalls, 0);
    EXPECT_TRUE(face.shown.empty());

    // The server authenticated someone else than the account running the program.
    TGBDM again{folders, face, prompts, &credentials};
    setUp = [](FakeDirectory& d) { d.verified = false; };
    EXPECT_EQ(again.Start(false), SessionStart::Terminated);
    // The cancelled start showed nothing, so the single failure text comes from the second
    // session's start.
    EXPECT_EQ(face.Texts(), std::vector<std::string>{kLoginFailed});
}

TEST_F(DirectoryLoginTest, ADirectoryThatCannotBeReachedIsReportedThenTheSettingsDialog)
{
    // A factory that throws has its message shown as it is, followed by the settings dialog.
    prompts.createDirectory = [](TGBDM&) -> std::unique_ptr<DirectorySource> {
        throw Error("ActiveDirectoryサーバー[dc]に接続できませんでした。");
    };
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"ActiveDirectoryサーバー[dc]に接続できませんでした。"});
    EXPECT_EQ(prompts.systemSettingsCalls, 1);
}

TEST_F(SessionStartTest, AServerFolderChangedInTheSettingsEndsTheStart)
{
    folders.SetServerDataPath("");
    folders.WriteStartupConfig();
    prompts.systemSettings.push_back([&](TGBDM& s, bool) {
        s.Folders().SetServerDataPath(server);
        // RequestTerminate inside the settings dialog ends the start even though the dialog
        // returned true, before any login dialog.
        s.RequestTerminate();
        return true;
    });
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(prompts.loginCalls, 0);
}

TEST(SessionEnd, TheAdministratorsUserBoxAndLocalFolderAreGoneOthersStay)
{
    SessionFixture f;
    TUserTable(f.server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    f.AddUser("会社/", "sato", "佐藤", "");
    {
        TGBDM s(f.folders, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({"ADMINISTRATOR", "kolve"});
        ASSERT_EQ(s.Start(false), SessionStart::LoggedIn);
        // Typed in another case: the folders have the chart's ID.
        ASSERT_TRUE(ForceFolders(f.server + "回覧板/Administrator/sub"));
        test::ScratchFolder::Put(f.server + "回覧板/Administrator/sub/cb_header.gbd", "x");
        ASSERT_TRUE(FolderExists(f.home + "data/Administrator"));
    }
    // Leaving the scope ended the Administrator's session, which removed both its server box
    // folder and its local data folder.
    EXPECT_FALSE(FolderExists(f.server + "回覧板/Administrator"));
    EXPECT_FALSE(FolderExists(f.home + "data/Administrator"));

    // A second TDataFolders on the same home folder, for the next user's session.
    TDataFolders other(f.home);
    {
        TGBDM s(other, f.face, f.prompts, &f.credentials);
        f.prompts.logins.push_back({"sato", ""});
        ASSERT_EQ(s.Start(false), SessionStart::LoggedIn);
        ASSERT_TRUE(ForceFolders(f.server + "回覧板/sato"));
    }
    EXPECT_TRUE(FolderExists(f.server + "回覧板/sato"));
    // Ending an ordinary user's session leaves both of that user's folders in place.
    EXPECT_TRUE(FolderExists(f.home + "data/sato"));
}

TEST_F(SessionStartTest, ChangePasswordStoresTheNewHashAndSaysSo)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    AddUser("会社/", "sato", "佐藤", "old");
    prompts.logins.push_back({"SATO", "old"});
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);

    // nullopt is a cancelled dialog: no message is shown and the password stays.
    prompts.passwords.push_back(std::nullopt); // cancelled: nothing changes
    session.ChangePassword();
    // Surrounding blanks are trimmed, so "New-pw" is what gets stored.
    prompts.passwords.push_back(std::string(" New-pw "));
    session.ChangePassword();

    // The caption is built from the user's name and is the same for both calls.
    EXPECT_EQ(prompts.passwordCaptions,
              (std::vector<std::string>{"佐藤さんのパスワード設定", "佐藤さんのパスワード設定"}));
    EXPECT_EQ(face.Texts(), std::vector<std::string>{"パスワードを変更しました。"});
    EXPECT_TRUE(TUserTable(server + "cb_user.gbd").CheckLogin("sato", "New-pw"));
    EXPECT_FALSE(TUserTable(server + "cb_user.gbd").CheckLogin("sato", "old"));
}

TEST_F(SessionStartTest, ChangePasswordOfAVanishedUserFails)
{
    TUserTable(server + "cb_user.gbd").SetPassword("Administrator", "kolve");
    AddUser("会社/", "sato", "佐藤", "old");
    prompts.logins.push_back({"sato", "old"});
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);
    {
        // Deletes sato through a separate hold of the user table, while the session still counts
        // sato as logged in.
        HeldTable users(server + "cb_user.gbd");
        ASSERT_TRUE(users->Locate(field::kUserID, {Variant("sato")}, true));
        users->Delete();
        users.Save();
    }
    prompts.passwords.push_back(std::string("x"));
    session.ChangePassword();
    ASSERT_EQ(face.shown.size(), 1u);
    EXPECT_EQ(face.shown[0].kind, MessageKind::Error);
    // The change fails with this error only; no success message appears.
    EXPECT_EQ(face.shown[0].text, "パスワードの変更に失敗しました。");
}

TEST_F(SessionStartTest, SetAdministratorPasswordAsksWithItsCaptionAndKeepsTheRecord)
{
    prompts.logins.push_back({"Administrator", "kolve"});
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn);

    prompts.passwords.push_back(std::nullopt);
    // A cancelled dialog returns false and leaves the record as it was.
    EXPECT_FALSE(session.SetAdministratorPassword(true));
    // The full-width and half-width blanks around the password are trimmed before it is stored.
    prompts.passwords.push_back(std::string("\u3000Admin-2 "));
    EXPECT_TRUE(session.SetAdministratorPassword(true));

    EXPECT_EQ(prompts.passwordCaptions, (std::vector<std::string>{"Administratorの設定", "Administratorの設定"}));
    TUserTable users(server + "cb_user.gbd");
    EXPECT_TRUE(users.CheckLogin("Administrator", "Admin-2"));
    // Still one user, so the existing Administrator record was updated rather than a new one
    // added.
    EXPECT_EQ(users.Users().size(), 1u);
}

TEST(RichEditMenu, ItemsFollowTheEditorsState)
{
    RichEditState editable{false, true, true, true};
    // An editor that is not read-only, with the other three flags set, makes every item visible
    // and enabled.
    RichEditMenuState m = RichEditMenuRules(editable);
    EXPECT_TRUE(m.undoVisible && m.undoEnabled && m.cutEnabled && m.copyEnabled && m.deleteEnabled);
    EXPECT_TRUE(m.selectAllEnabled && m.pasteVisible && m.pasteEnabled);

    RichEditState readOnlyEmpty{true, false, false, false};
    // Read-only with the other flags false hides undo, cut, paste and delete, and disables copy
    // and select-all.
    m = RichEditMenuRules(readOnlyEmpty);
    EXPECT_FALSE(m.undoVisible || m.cutVisible || m.pasteVisible || m.deleteVisible);
    EXPECT_FALSE(m.copyEnabled || m.selectAllEnabled);

    RichEditState readOnlySelected{true, false, true, true};
    // Read-only with the last two flags set enables copy and select-all again.
    m = RichEditMenuRules(readOnlySelected);
    EXPECT_TRUE(m.copyEnabled && m.selectAllEnabled);
}

} // namespace
} // namespace rd
