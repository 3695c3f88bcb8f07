// Users, login and administrator rights from a real Active Directory domain controller (a Samba
// AD DC that samba_dc.bash provisions and fills): the organization tree whatever order the server
// returns, the administrators' group, values that must find nothing, a server that cannot be
// reached, the domain box of the login, and relaydesk-cli directory.
#include "directory/AdsDataModule.h"
#include "shell/SessionScript.h"

#include "util/Error.h"
#include "util/NetPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace rd {
namespace {

using test::ScratchFolder;

std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Lines "depth|text|image|UserID" in tree order.
std::vector<std::string> Dump(const TOrgTree& tree)
{
    std::vector<std::string> out;
    auto walk = [&](auto&& self, const TOrgNode& n, int depth) -> void {
        out.push_back(std::to_string(depth) + "|" + n.Text + "|" + std::to_string(n.ImageIndex) + "|" +
                      (n.Data ? n.Data->UserID : ""));
        for (auto& c : n.Children())
            self(self, *c, depth + 1);
    };
    for (auto& r : tree.Roots())
        walk(walk, *r, 0);
    return out;
}

const std::vector<std::string> kExpectedTree = {
    "0|Company|0|",         "1|営業部|1|",   "2|加藤 (営業)|2|kato", "2|山田 太郎|2|yamada", "2|東京支店|1|",
    "3|鈴木 花子|2|suzuki", "1|社長|2|boss", "1|開発部|1|",          "2|オニール|2|o'neil",  "2|佐藤 次郎|2|sato",
};

class DomainController : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Env("RD_DC_SERVER").empty())
            GTEST_SKIP() << "run by samba_dc.bash, which provides the domain controller";
        WriteSettings(Env("RD_DC_SERVER"));
    }

    void WriteSettings(const std::string& server, int timeout = 5)
    {
        TAdsSettings s;
        s.ServerName = server;
        s.DomainName = Env("RD_DC_DOMAIN");
        s.CompanyName = Env("RD_DC_COMPANY");
        s.BindUser = Env("RD_DC_BIND_USER");
        s.Timeout = timeout;
        SaveAdsSettings(home.Path(), s);
    }

    std::unique_ptr<TAdsDM> Open(std::string password = Env("RD_DC_BIND_PASSWORD"))
    {
        auto ads = std::make_unique<TAdsDM>(home.Path(), face, nullptr,
                                            [password] { return std::optional<std::string>(password); });
        ads->Create();
        return ads;
    }

    ScratchFolder home;
    ScriptedInteraction face;
};

TEST_F(DomainController, TheTreeIsTheSameWhateverOrderTheRowsComeIn)
{
    auto ads = Open();
    std::mt19937 shuffle(14);
    for (int run = 0; run < 4; ++run) {
        std::vector<TDirectoryUser> rows = ads->UserList();
        ASSERT_EQ(rows.size(), 10u); // 4 units, 6 persons; the group and the outsider are not listed
        if (run > 0)
            std::shuffle(rows.begin(), rows.end(), shuffle);
        if (run == 3)
            std::reverse(rows.begin(), rows.end()); // every child before its parent
        TOrgTree tree;
        TSectionModels models;
        BuildOrgTree(rows, tree, models);
        EXPECT_EQ(Dump(tree), kExpectedTree) << "run " << run;
        EXPECT_EQ(models.size(), 6u);
    }
}

TEST_F(DomainController, MembersOfTheGroupAreAdministratorsAndDisplayNamesComeFromTheDirectory)
{
    auto ads = Open();
    struct Case {
        std::string account;
        bool admin;
        std::string displayName;
    };
    const Case cases[] = {
        {"yamada", true, "山田 太郎"},
        {"kato", true, "加藤 (営業)"}, // a member whose name holds parentheses
        {"suzuki", false, "鈴木 花子"},
        {"boss", false, "社長 一郎"},
        {"o'neil", false, "オニール 健"}, // a quote in the account name
        {"outsider", false, ""},          // outside the company unit
        {"nobody", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        EXPECT_EQ(ads->IsAdsAdministrator(c.account), c.admin);
        EXPECT_EQ(ads->GetDisplayName(c.account), c.displayName);
    }
}

TEST_F(DomainController, ValuesWithFilterCharactersFindNothing)
{
    auto ads = Open();
    const char* cases[] = {
        "*",
        "yama*",
        "*ada",
        "yamada)(sAMAccountName=*",
        "*)(objectClass=*",
        "yamada)(|(objectClass=*)",
        "\\",
        "yamada\\",
        "\\2a",
        "(",
        ")",
        "o'neil*",
        "o''neil",
        "' OR sAMAccountName = 'yamada",
    };
    for (const char* value : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(ads->GetDisplayName(value), "");
        EXPECT_FALSE(ads->IsAdsAdministrator(value));
    }
}

TEST_F(DomainController, AServerThatCannotBeReachedFailsWithinTheTimeOutWithAClearMessage)
{
    const std::string servers[] = {"nonexistent.invalid", "127.0.0.1:1"};
    for (const std::string& server : servers) {
        SCOPED_TRACE(server);
        WriteSettings(server, 2);
        const auto start = std::chrono::steady_clock::now();
        try {
            Open();
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("ActiveDirectoryサーバー[" + server + "]に接続できませんでした。"),
                      std::string::npos)
                << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
    WriteSettings(Env("RD_DC_SERVER"));
    try {
        Open("wrong password");
        ADD_FAILURE() << "bound with a wrong password";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("アカウントまたはパスワードが正しくありません。"), std::string::npos)
            << e.what();
    }
}

struct DirectoryLogin : DomainController {
    test::SessionFixture fx;
    void SetUp() override
    {
        DomainController::SetUp();
        if (IsSkipped())
            return;
        fx.folders.AdsFlg = true;
        fx.folders.WriteStartupConfig();
        WriteSettingsIn(fx.home);
        fx.prompts.createDirectory = [this](TGBDM& session) -> std::unique_ptr<DirectorySource> {
            const std::string password = Env("RD_DC_BIND_PASSWORD");
            auto ads = std::make_unique<TAdsDM>(session.Folders().ProgramFolder(), session.Face(), nullptr,
                                                [password] { return std::optional<std::string>(password); });
            ads->Create();
            return ads;
        };
    }
    void TearDown() override { SetNetSources({}); }
    void WriteSettingsIn(const std::string& folder)
    {
        TAdsSettings s = LoadAdsSettings(home.Path());
        SaveAdsSettings(folder, s);
    }
    void LogonAs(const std::string& name)
    {
        NetSources sources;
        sources.logonUserName = [name] { return name; };
        SetNetSources(sources);
    }
};

TEST_F(DirectoryLogin, TheDomainAccountLogsInWithItsNameAndRights)
{
    LogonAs("RDTEST\\yamada");
    TGBDM session(fx.folders, fx.face, fx.prompts, &fx.credentials);
    ASSERT_EQ(session.Start(false), SessionStart::LoggedIn) << ::testing::PrintToString(fx.face.Texts());
    EXPECT_EQ(session.LoginID(), "yamada");
    EXPECT_EQ(session.UserName(), "山田 太郎");
    EXPECT_TRUE(session.HasAdminRights());

    LogonAs("suzuki@rdtest.example");
    TGBDM other(fx.folders, fx.face, fx.prompts, &fx.credentials);
    ASSERT_EQ(other.Start(false), SessionStart::LoggedIn);
    EXPECT_EQ(other.LoginID(), "suzuki");
    EXPECT_EQ(other.UserName(), "鈴木 花子");
    EXPECT_FALSE(other.HasAdminRights());
}

TEST_F(DirectoryLogin, AnotherDomainGetsTheDomainBox)
{
    LogonAs("OTHER\\yamada");
    TGBDM session(fx.folders, fx.face, fx.prompts, &fx.credentials);
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(fx.face.Texts(), std::vector<std::string>{"ActiveDirectoryにログインしていません。\r\n\r\n"
                                                        "ActiveDirectoryのドメイン：[RDTEST]\r\n"
                                                        "ログインしているドメイン    ：[OTHER]"});
    EXPECT_EQ(fx.prompts.systemSettingsCalls, 1);
}

// relaydesk-cli with the password on standard input; returns the exit code and the output.
int Cli(const std::string& args, const std::string& input, std::string& output)
{
    ScratchFolder io;
    ScratchFolder::Put(io / "in", input + "\n");
    const std::string command = "\"" + Env("RELAYDESK_CLI") + "\" " + args + " <\"" + io / "in" + "\" 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    output.clear();
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DomainController, TheCommandLineClientSetsAndTestsTheDirectory)
{
    if (Env("RELAYDESK_CLI").empty())
        GTEST_SKIP() << "RELAYDESK_CLI is not set";
    ScratchFolder cliHome;
    const std::string h = "--home \"" + cliHome.Path() + "\" ";
    std::string out;
    ASSERT_EQ(Cli(h + "directory set --server " + Env("RD_DC_SERVER") + " --domain " + Env("RD_DC_DOMAIN") +
                      " --company " + Env("RD_DC_COMPANY") + " --bind-user '" + Env("RD_DC_BIND_USER") +
                      "' --timeout 5",
                  "", out),
              0)
        << out;
    ASSERT_EQ(Cli(h + "directory test --bind-password - --account yamada", Env("RD_DC_BIND_PASSWORD"), out), 0) << out;
    EXPECT_EQ(out, "Company\n"
                   "  営業部\n"
                   "    加藤 (営業)\tkato\n"
                   "    山田 太郎\tyamada\n"
                   "    東京支店\n"
                   "      鈴木 花子\tsuzuki\n"
                   "  社長\tboss\n"
                   "  開発部\n"
                   "    オニール\to'neil\n"
                   "    佐藤 次郎\tsato\n"
                   "アカウント\tyamada\t山田 太郎\n"
                   "管理者\tはい\n");
    ASSERT_EQ(Cli(h + "directory test --bind-password - --account sato", Env("RD_DC_BIND_PASSWORD"), out), 0) << out;
    EXPECT_NE(out.find("管理者\tいいえ\n"), std::string::npos) << out;
    EXPECT_EQ(Cli(h + "directory test --bind-password -", "wrong", out), 1);
    EXPECT_NE(out.find("アカウントまたはパスワードが正しくありません。"), std::string::npos) << out;
}

} // namespace
} // namespace rd
