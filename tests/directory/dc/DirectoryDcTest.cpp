// Users, login and administrator rights from a real Active Directory domain controller (a Samba
// AD DC that samba_dc.bash provisions and fills, with its default for strong authentication): the
// organization tree whatever order the server returns, the administrators' group, values that must
// find nothing, every way in (StartTLS, LDAPS, Kerberos), settings that fail and say why, the
// Kerberos ticket's account at login, the domain box of the login, and relaydesk-cli directory.
#include "directory/AdsDataModule.h"
#include "shell/SessionScript.h"

#include "util/Error.h"
#include "util/NetPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <thread>

namespace rd {
namespace {

using test::ScratchFolder;

// Returns an empty string for an unset variable, so callers can test with empty() instead of
// checking for null. That is how SetUp recognises a run without samba_dc.bash.
std::string Env(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Lines "depth|text|image|UserID" in tree order.
std::vector<std::string> Dump(const TOrgTree& tree)
{
    // Walks the tree depth first and emits each node before its children. The generic lambda takes
    // itself as `self` so that it can recurse. Nodes without Data, such as units, get an empty
    // UserID field, giving lines like "1|営業部|1|" beside "2|山田 太郎|2|yamada".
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

// Ten lines: the Company root with image 0, three units with image 1 and six persons with image 2.
// The rows are shuffled before building, so this fixed sibling order has to come from BuildOrgTree
// itself and not from the server's row order.
const std::vector<std::string> kExpectedTree = {
    "0|Company|0|",         "1|営業部|1|",   "2|加藤 (営業)|2|kato", "2|山田 太郎|2|yamada", "2|東京支店|1|",
    "3|鈴木 花子|2|suzuki", "1|社長|2|boss", "1|開発部|1|",          "2|オニール|2|o'neil",  "2|佐藤 次郎|2|sato",
};

// Each test gets fresh scratch folders. SetUp writes StartTLS settings for the real DC into
// `home`, and Open reads them back from there. Tests that change settings must save them to
// home.Path() again before calling Open.
class DomainController : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Env("RD_DC_SERVER").empty())
            GTEST_SKIP() << "run by samba_dc.bash, which provides the domain controller";
        // Remembers the cache the process started with. Cases switch KRB5CCNAME back to it to run
        // without the ticket that Kinit installed.
        noTicket = Env("KRB5CCNAME");
        WriteSettings(Env("RD_DC_SERVER"));
    }
    void TearDown() override
    {
        // Kinit points KRB5CCNAME at a scratch cache. Restoring the starting value keeps that
        // cache from leaking into the next test.
        if (!noTicket.empty())
            ::setenv("KRB5CCNAME", noTicket.c_str(), 1);
    }

    // The bind account over StartTLS, trusting the DC's CA.
    static TAdsSettings Settings(const std::string& server = Env("RD_DC_SERVER"), int timeout = 5)
    {
        TAdsSettings s;
        s.ServerName = server;
        s.DomainName = Env("RD_DC_DOMAIN");
        s.CompanyName = Env("RD_DC_COMPANY");
        s.BindUser = Env("RD_DC_BIND_USER");
        s.Security = AdsSecurity::StartTls;
        s.CAFile = Env("RD_DC_CA");
        s.Timeout = timeout;
        return s;
    }
    // Open reads from home.Path(), so this must run before each Open that should see a different
    // server or timeout.
    void WriteSettings(const std::string& server, int timeout = 5)
    {
        SaveAdsSettings(home.Path(), Settings(server, timeout));
    }

    // A Kerberos ticket for `user` from the DC's KDC, in a cache of its own that becomes this
    // process's; `lifetime` as kinit takes it ("2s"), empty for the default.
    void Kinit(const std::string& user, const std::string& lifetime = "")
    {
        // The cache name joins the user and the lifetime. So Kinit("suzuki", "2s") uses
        // ".../suzuki2s" and a later Kinit("suzuki") uses ".../suzuki", and the expired cache
        // survives beside the fresh one.
        const std::string cache = "FILE:" + tickets / (user + lifetime);
        // KRB5CCNAME is set only in kinit's environment here. The process switches to the cache
        // only after kinit has succeeded. kinit's output is discarded, so a failure shows only as
        // a non-zero status.
        const std::string command = "KRB5CCNAME='" + cache + "' kinit " +
                                    (lifetime.empty() ? "" : "-l " + lifetime + " ") + user + "@" + Env("RD_DC_REALM") +
                                    " >/dev/null 2>&1";
        // The pipe is opened for writing so that the user password, followed by a newline, reaches
        // kinit on its standard input.
        FILE* p = ::popen(command.c_str(), "w");
        ASSERT_NE(p, nullptr);
        std::fputs((Env("RD_DC_USER_PASSWORD") + "\n").c_str(), p);
        // The ASSERT returns from Kinit on failure, before setenv, so a failed kinit leaves the
        // process's cache unchanged.
        ASSERT_EQ(::pclose(p), 0) << command;
        ::setenv("KRB5CCNAME", cache.c_str(), 1);
    }

    // The password callback captures a copy of `password`, so the callback stays valid after Open
    // returns. Create connects using the settings saved in home. The tests catch Error from it
    // when the connection or bind fails.
    std::unique_ptr<TAdsDM> Open(std::string password = Env("RD_DC_BIND_PASSWORD"))
    {
        auto ads = std::make_unique<TAdsDM>(home.Path(), face, nullptr,
                                            [password] { return std::optional<std::string>(password); });
        ads->Create();
        return ads;
    }

    ScratchFolder home;
    ScratchFolder tickets;
    std::string noTicket;
    ScriptedInteraction face;
};

// The fixed seed 14 makes the shuffles repeatable. Run 0 keeps the server's order, runs 1 and 2
// are shuffled, and run 3 is shuffled and then reversed.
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
        // A fresh tree and fresh models on each run keep one run's nodes from carrying into the
        // next.
        TOrgTree tree;
        TSectionModels models;
        BuildOrgTree(rows, tree, models);
        EXPECT_EQ(Dump(tree), kExpectedTree) << "run " << run;
        // Six is the number of person rows among the ten.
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
    // "outsider" and "nobody" must give an empty display name and no rights, exactly like a failed
    // lookup.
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

// Every value must match no entry. If "yama*" or "*)(objectClass=*" reached the filter unescaped,
// it would match yamada or every object. The quote cases check that the account name is not
// assembled the way an SQL string would be.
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
    // One name in the reserved .invalid domain cannot resolve. Port 1 on loopback refuses the
    // connection. Both must fail with the server named as it was written.
    const std::string servers[] = {"nonexistent.invalid", "127.0.0.1:1"};
    for (const std::string& server : servers) {
        SCOPED_TRACE(server);
        // A 2-second timeout with a 20-second bound checks that failure arrives well within
        // limits, not after a long system default.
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
    // Restores the real server so that the final case fails only because of the password.
    WriteSettings(Env("RD_DC_SERVER"));
    try {
        Open("wrong password");
        ADD_FAILURE() << "bound with a wrong password";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("アカウントまたはパスワードが正しくありません。"), std::string::npos)
            << e.what();
    }
}

TEST_F(DomainController, EveryWayInBindsAndReadsTheDirectory)
{
    // yamada's ticket is made once. Each case then chooses between that cache and noTicket.
    Kinit("yamada");
    const std::string ticketCache = Env("KRB5CCNAME");
    struct Case {
        const char* name;
        AdsSecurity security;
        bool ticket;
        bool bindUser;
    };
    const Case cases[] = {
        // Kerberos seals the plain connection itself; inside TLS this DC (Samba 4.17) takes
        // GSSAPI neither with nor without a SASL layer.
        {"Kerberos over LDAP", AdsSecurity::None, true, false},
        {"Kerberos with a bind account over LDAP", AdsSecurity::None, true, true},
        {"bind account over StartTLS", AdsSecurity::StartTls, false, true},
        {"bind account over LDAPS", AdsSecurity::Ldaps, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("KRB5CCNAME", (c.ticket ? ticketCache : noTicket).c_str(), 1);
        TAdsSettings s = Settings();
        s.Security = c.security;
        // Without a bind account, only the ticket can authenticate.
        if (!c.bindUser)
            s.BindUser.clear();
        SaveAdsSettings(home.Path(), s);
        std::unique_ptr<TAdsDM> ads;
        try {
            ads = Open();
        } catch (const Error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        // The second case expects true: when a ticket and a bind account are both present, the
        // bind goes through Kerberos.
        EXPECT_EQ(ads->Connection().BoundWithKerberos(), c.ticket);
        EXPECT_EQ(ads->UserList().size(), 10u);
        EXPECT_EQ(ads->GetDisplayName("suzuki"), "鈴木 花子");
        EXPECT_TRUE(ads->IsAdsAdministrator("yamada"));
    }
}

TEST_F(DomainController, SettingsThatFailSayWhy)
{
    // A 2-second ticket followed by a 3-second sleep guarantees that suzuki's ticket has expired
    // before the "expired ticket" case uses it.
    Kinit("suzuki", "2s");
    const std::string expiredCache = Env("KRB5CCNAME");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    struct Case {
        const char* name;
        std::function<void(TAdsSettings&)> change;
        std::string password;
        std::string reason;
    };
    // With the address as ServerName, the DC certificate's name does not match, so the expected
    // reason names the address.
    const std::string addressMismatch = ads_text::NameMismatch(Env("RD_DC_ADDRESS"));
    // Each change edits a fresh copy of Settings(). The comma operator lets a single lambda set
    // two fields.
    const Case cases[] = {
        {"unreachable server", [](TAdsSettings& s) { s.ServerName = Env("RD_DC_ADDRESS") + ":1"; },
         Env("RD_DC_BIND_PASSWORD"), ads_text::kUnreachable},
        {"unreachable over LDAPS",
         [](TAdsSettings& s) { s.ServerName = Env("RD_DC_ADDRESS") + ":1", s.Security = AdsSecurity::Ldaps; },
         Env("RD_DC_BIND_PASSWORD"), ads_text::kUnreachable},
        {"wrong CA over StartTLS", [](TAdsSettings& s) { s.CAFile = Env("RD_DC_OTHER_CA"); },
         Env("RD_DC_BIND_PASSWORD"), ads_text::kUntrusted},
        {"wrong CA over LDAPS",
         [](TAdsSettings& s) { s.CAFile = Env("RD_DC_OTHER_CA"), s.Security = AdsSecurity::Ldaps; },
         Env("RD_DC_BIND_PASSWORD"), ads_text::kUntrusted},
        {"name mismatch over StartTLS", [](TAdsSettings& s) { s.ServerName = Env("RD_DC_ADDRESS"); },
         Env("RD_DC_BIND_PASSWORD"), addressMismatch},
        {"name mismatch over LDAPS",
         [](TAdsSettings& s) { s.ServerName = Env("RD_DC_ADDRESS"), s.Security = AdsSecurity::Ldaps; },
         Env("RD_DC_BIND_PASSWORD"), addressMismatch},
        {"wrong password", [](TAdsSettings&) {}, "wrong password", ads_text::kWrongPassword},
        {"unreadable CA file", [](TAdsSettings& s) { s.CAFile = "/nonexistent/ca.pem"; }, Env("RD_DC_BIND_PASSWORD"),
         "CA証明書ファイル[/nonexistent/ca.pem]を読めません。"},
        {"password over plain LDAP", [](TAdsSettings& s) { s.Security = AdsSecurity::None; },
         Env("RD_DC_BIND_PASSWORD"), ads_text::kPlainPassword},
        // Allowed by the administrator, the password goes out, and this DC wants it protected.
        {"password over plain LDAP allowed",
         [](TAdsSettings& s) { s.Security = AdsSecurity::None, s.AllowPlainPassword = true; },
         Env("RD_DC_BIND_PASSWORD"), "サーバーが暗号化または署名された接続を求めています。"},
        {"no ticket, no account", [](TAdsSettings& s) { s.BindUser.clear(); }, "", ads_text::kNoTicket},
        {"expired ticket",
         [expiredCache](TAdsSettings& s) {
             // This setenv runs after the loop's reset to noTicket, so only this case sees the
             // expired cache.
             s.BindUser.clear();
             ::setenv("KRB5CCNAME", expiredCache.c_str(), 1);
         },
         "", ads_text::kExpiredTicket},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("KRB5CCNAME", noTicket.c_str(), 1);
        TAdsSettings s = Settings();
        c.change(s);
        SaveAdsSettings(home.Path(), s);
        try {
            Open(c.password);
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            const std::string text = e.what();
            // rfind(..., 0) == 0 is a starts-with test. The text must begin with the server line,
            // a CRLF and then the reason. For the unreachable case the server line is the address
            // followed by ":1".
            EXPECT_EQ(
                text.rfind("ActiveDirectoryサーバー[" + s.ServerName + "]に接続できませんでした。\r\n" + c.reason, 0),
                0u)
                << text;
        }
    }
}

// Adds a session fixture to the DC fixture. Logins go through a TGBDM that builds its directory
// source with createDirectory, using the settings copied into the session's home.
struct DirectoryLogin : DomainController {
    test::SessionFixture fx;
    void SetUp() override
    {
        DomainController::SetUp();
        // GTEST_SKIP in the base SetUp only leaves that function, so this check stops the rest of
        // the setup.
        if (IsSkipped())
            return;
        fx.folders.AdsFlg = true;
        fx.folders.WriteStartupConfig();
        WriteSettingsIn(fx.home);
        // The source is built from the session's program folder. Because of this, WriteSettingsIn
        // must have copied the settings into fx.home before any session starts.
        fx.prompts.createDirectory = [](TGBDM& session) -> std::unique_ptr<DirectorySource> {
            const std::string password = Env("RD_DC_BIND_PASSWORD");
            auto ads = std::make_unique<TAdsDM>(session.Folders().ProgramFolder(), session.Face(), nullptr,
                                                [password] { return std::optional<std::string>(password); });
            ads->Create();
            return ads;
        };
    }
    // Clears the logon name that LogonAs installed, so later tests do not log in as the last user.
    void TearDown() override { SetNetSources({}); }
    void WriteSettingsIn(const std::string& folder)
    {
        // Copies the DC settings written by the base SetUp in `home` to another folder unchanged.
        TAdsSettings s = LoadAdsSettings(home.Path());
        SaveAdsSettings(folder, s);
    }
    void LogonAs(const std::string& name)
    {
        NetSources sources;
        // Only the logon user name is supplied. The session derives the domain and the account
        // from this string.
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
    // A logon in another domain ends the session, shows one message naming both domains, and opens
    // the system settings exactly once.
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    EXPECT_EQ(fx.face.Texts(), std::vector<std::string>{"ActiveDirectoryにログインしていません。\r\n\r\n"
                                                        "ActiveDirectoryのドメイン：[RDTEST]\r\n"
                                                        "ログインしているドメイン    ：[OTHER]"});
    EXPECT_EQ(fx.prompts.systemSettingsCalls, 1);
}

TEST_F(DirectoryLogin, TheTicketsAccountLogsInAndATicketForAnotherAccountIsRefused)
{
    TAdsSettings s = LoadAdsSettings(fx.home);
    // With no bind account and plain LDAP, the only way to bind is yamada's ticket.
    s.BindUser.clear(); // Kerberos only
    s.Security = AdsSecurity::None;
    SaveAdsSettings(fx.home, s);
    Kinit("yamada");

    LogonAs("RDTEST\\yamada");
    {
        TGBDM session(fx.folders, fx.face, fx.prompts, &fx.credentials);
        ASSERT_EQ(session.Start(false), SessionStart::LoggedIn) << ::testing::PrintToString(fx.face.Texts());
        EXPECT_EQ(session.LoginID(), "yamada");
        EXPECT_EQ(session.UserName(), "山田 太郎");
    }
    LogonAs("RDTEST\\suzuki");
    TGBDM session(fx.folders, fx.face, fx.prompts, &fx.credentials);
    // The ticket still belongs to yamada, so a logon as suzuki is refused with a message naming
    // both accounts.
    EXPECT_EQ(session.Start(false), SessionStart::Terminated);
    const std::vector<std::string> texts = fx.face.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(),
              "Kerberosのチケットのアカウント[yamada]と、ログインしているアカウント[suzuki]が一致しません。"
              "\r\nログインしているアカウントでkinitを実行してください。");
}

// relaydesk-cli with the password on standard input; returns the exit code and the output.
int Cli(const std::string& args, const std::string& input, std::string& output)
{
    // The input goes through a file with a trailing newline, because the password is read as a
    // line from standard input. 2>&1 folds error messages into `output`.
    ScratchFolder io;
    ScratchFolder::Put(io / "in", input + "\n");
    const std::string command = "\"" + Env("RELAYDESK_CLI") + "\" " + args + " <\"" + io / "in" + "\" 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return -1;
    char buf[4096];
    output.clear();
    // Reads until fread returns 0, meaning the client has closed its output.
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p))
        output.append(buf, n);
    const int status = ::pclose(p);
    // A client that did not exit normally, like a failed popen, gives -1, so it never passes as
    // exit code 0 or 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DomainController, TheCommandLineClientTestsTheDirectoryWithEverySecuritySetting)
{
    if (Env("RELAYDESK_CLI").empty())
        GTEST_SKIP() << "RELAYDESK_CLI is not set";
    ScratchFolder cliHome;
    // The separate `--home` keeps the client's settings apart from the fixture's home.
    const std::string h = "--home \"" + cliHome.Path() + "\" ";
    // The client prints two spaces of indent per level. Person lines add a tab and the account,
    // for example "    山田 太郎\tyamada".
    const std::string tree = "Company\n"
                             "  営業部\n"
                             "    加藤 (営業)\tkato\n"
                             "    山田 太郎\tyamada\n"
                             "    東京支店\n"
                             "      鈴木 花子\tsuzuki\n"
                             "  社長\tboss\n"
                             "  開発部\n"
                             "    オニール\to'neil\n"
                             "    佐藤 次郎\tsato\n";
    std::string out;
    ASSERT_EQ(Cli(h + "directory set --server " + Env("RD_DC_SERVER") + " --domain " + Env("RD_DC_DOMAIN") +
                      " --company " + Env("RD_DC_COMPANY") + " --bind-user '" + Env("RD_DC_BIND_USER") +
                      "' --ca-file '" + Env("RD_DC_CA") + "' --timeout 5",
                  "", out),
              0)
        << out;
    // A CA file that does not exist is refused at `set` with exit code 1, before any connection is
    // tried.
    ASSERT_EQ(Cli(h + "directory set --ca-file /nonexistent/ca.pem", "", out), 1);
    EXPECT_EQ(out, "CA証明書ファイル[/nonexistent/ca.pem]が見つかりません。\n");

    for (const char* security : {"starttls", "ldaps"}) {
        SCOPED_TRACE(security);
        ASSERT_EQ(Cli(h + "directory set --security " + security, "", out), 0) << out;
        // "--bind-password -" reads the password from standard input, which Cli fills with
        // `input`.
        ASSERT_EQ(Cli(h + "directory test --bind-password - --account yamada", Env("RD_DC_BIND_PASSWORD"), out), 0)
            << out;
        EXPECT_EQ(out, tree + "アカウント\tyamada\t山田 太郎\n管理者\tはい\n");
        ASSERT_EQ(Cli(h + "directory test --bind-password - --account sato", Env("RD_DC_BIND_PASSWORD"), out), 0)
            << out;
        EXPECT_NE(out.find("管理者\tいいえ\n"), std::string::npos) << out;
        // With no `--account`, a wrong password still fails the whole test with code 1.
        EXPECT_EQ(Cli(h + "directory test --bind-password -", "wrong", out), 1);
        EXPECT_NE(out.find(ads_text::kWrongPassword), std::string::npos) << out;
    }

    // Plain LDAP: the password is not sent; a Kerberos ticket binds.
    ASSERT_EQ(Cli(h + "directory set --security none", "", out), 0) << out;
    EXPECT_EQ(Cli(h + "directory test --bind-password -", Env("RD_DC_BIND_PASSWORD"), out), 1);
    EXPECT_NE(out.find("暗号化されない接続（LDAP）では接続アカウントのパスワードを送れません。\n"
                       "ActiveDirectory設定の接続方式をStartTLSまたはLDAPSにしてください。"),
              std::string::npos)
        << out;
    // Allowed, the password goes out, and this DC refuses it in clear.
    ASSERT_EQ(Cli(h + "directory set --allow-plain-password yes", "", out), 0) << out;
    // With plain passwords allowed, the client sends the password, and this DC refuses it without
    // signing or sealing.
    EXPECT_EQ(Cli(h + "directory test --bind-password -", Env("RD_DC_BIND_PASSWORD"), out), 1);
    EXPECT_NE(out.find("サーバーが暗号化または署名された接続を求めています。"), std::string::npos) << out;
    ASSERT_EQ(Cli(h + "directory set --allow-plain-password no", "", out), 0) << out;
    // popen's child inherits the KRB5CCNAME that Kinit set, so the client binds with suzuki's
    // ticket over plain LDAP.
    Kinit("suzuki");
    ASSERT_EQ(Cli(h + "directory test --account suzuki", "", out), 0) << out;
    EXPECT_EQ(out, tree + "アカウント\tsuzuki\t鈴木 花子\n管理者\tいいえ\n");
}

} // namespace
} // namespace rd
