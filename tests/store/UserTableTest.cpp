/*
 * Tests the user table kept in a server data folder: login checks, user lookups and password
 * setting. Each test rebuilds the folder in a scratch directory, with or without an administrator
 * password, then opens TUserTable on its user file. AddUser writes straight into that file through
 * a HeldTable, standing in for another client, so the tests can check that lookups see records
 * added after TUserTable was constructed. The last test holds the file itself, so SetPassword has
 * to wait and then fail.
 */
#include "store/UserTable.h"

#include "store/DataFolders.h"
#include "store/FileDataSet.h"
#include "util/Error.h"
#include "util/ScratchFolder.h"
#include "store/Fields.h"

#include <gtest/gtest.h>

namespace rd {
namespace {

using test::ScratchFolder;

struct UserTableTest : ::testing::Test {
    ScratchFolder dir;
    std::string path = dir / "cb_user.gbd";

    void Create(const std::optional<std::string>& adminPassword)
    {
        // The folder's contents are deleted first so each Create starts from nothing. An empty
        // password leaves no administrator record, as the tests below show.
        DeleteFolderTree(dir.Path(), false);
        TDataFolders::CreateServerDataFolder(dir.Path(), adminPassword);
    }
    // A change made by another client, straight into the file.
    void AddUser(const std::string& id, const std::string& name)
    {
        // The HeldTable holds the file while it is in scope; Save writes the new record before the
        // hold ends.
        HeldTable users(path);
        users->Append();
        users->FieldByName(field::kSectionPath).SetAsString("会社/営業/" + name + "/");
        users->FieldByName(field::kUserID).SetAsString(id);
        users->FieldByName(field::kUserName).SetAsString(name);
        users->Post();
        users.Save();
    }
};

TEST_F(UserTableTest, LoginComparesIdIgnoringCaseAndPasswordExactly)
{
    Create("kolve");
    TUserTable users(path);
    EXPECT_TRUE(users.AdministratorExists());
    struct Case {
        const char* id;
        const char* password;
        bool ok;
    } cases[] = {
        {"Administrator", "kolve", true},
        {"ADMINISTRATOR", "kolve", true},
        {"administrator", "Kolve", false},
        {"Administrator", "kolve ", false},
        {"Administrator", "", false},
        {"nobody", "kolve", false},
        {"", "kolve", false},
    };
    // IDs fold case, but passwords must match exactly: a changed letter, a trailing space or an
    // empty password all fail.
    for (const auto& c : cases)
        EXPECT_EQ(users.CheckLogin(c.id, c.password), c.ok) << c.id << "/" << c.password;
    auto admin = users.FindUser("aDmInIsTrAtOr");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->UserID, "Administrator");
    EXPECT_EQ(admin->UserName, "Administrator");
    EXPECT_TRUE(admin->AdminFlg);
    EXPECT_EQ(admin->SectionPath, "");
    // The stored password is an Argon2id encoded string, not the plain text.
    EXPECT_EQ(admin->Password.rfind("$argon2id$", 0), 0u);
}

TEST_F(UserTableTest, EveryLookupSeesChangesMadeMeanwhile)
{
    Create(std::nullopt);
    TUserTable users(path);
    EXPECT_FALSE(users.AdministratorExists());
    EXPECT_FALSE(users.FindUser("yamada"));
    // The record is added after TUserTable was constructed, and the lookup still finds it.
    AddUser("Yamada", "山田");
    auto y = users.FindUser("YAMADA");
    ASSERT_TRUE(y);
    EXPECT_EQ(y->UserName, "山田");
    EXPECT_FALSE(y->AdminFlg);
    // No password set yet: only the empty password logs in.
    EXPECT_TRUE(users.CheckLogin("yamada", ""));
    EXPECT_FALSE(users.CheckLogin("yamada", "x"));
}

TEST_F(UserTableTest, SetPasswordAppendsTheAdministratorOnceAndChangesUsers)
{
    Create(std::nullopt);
    AddUser("yamada", "山田");
    TUserTable users(path);
    // The first call appends the missing administrator. The second changes that same record, since
    // Users lists only two entries.
    EXPECT_TRUE(users.SetPassword("ADMINISTRATOR", "first"));
    EXPECT_TRUE(users.SetPassword("administrator", "second"));
    EXPECT_TRUE(users.CheckLogin("Administrator", "second"));
    EXPECT_FALSE(users.CheckLogin("Administrator", "first"));
    const auto all = users.Users();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].UserID, "Administrator"); // the built-in spelling, not the typed one
    EXPECT_TRUE(all[1].AdminFlg);

    EXPECT_TRUE(users.SetPassword("Yamada", "pw"));
    EXPECT_TRUE(users.CheckLogin("yamada", "pw"));
    EXPECT_EQ(users.Users().size(), 2u);
    EXPECT_EQ(users.FindUser("yamada")->SectionPath, "会社/営業/山田/");

    // An unknown user returns false and adds no record.
    EXPECT_FALSE(users.SetPassword("nobody", "pw"));
    EXPECT_EQ(users.Users().size(), 2u);
}

TEST_F(UserTableTest, SetPasswordWaitsForTheHoldAndFailsWithTheTimeOut)
{
    Create(std::nullopt);
    // The retry time is a global setting, so it is restored for later tests.
    const int saved = HoldRetrySeconds();
    SetHoldRetrySeconds(1);
    {
        HeldTable other(path);
        try {
            // The hold lasts for this whole block, so SetPassword retries for about one second and
            // then throws.
            TUserTable(path).SetPassword(kAdministratorID, "pw");
            ADD_FAILURE();
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "接続タイムアウトになりました。[" + path + "]");
        }
    }
    SetHoldRetrySeconds(saved);
    // The failed call wrote nothing: the administrator is still missing after the hold ends.
    EXPECT_FALSE(TUserTable(path).AdministratorExists());
}

} // namespace
} // namespace rd
