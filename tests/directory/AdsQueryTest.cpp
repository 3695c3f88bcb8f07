// The directory's query texts as LDAP searches, without a server: what base, attributes and
// filter each text gives, that no value can change a filter, the LDAP path, the settings file,
// the data module's use of its queries, and that a server that never answers cannot hang a
// connection beyond its time-out.
#include "directory/AdsDataModule.h"
#include "directory/AdsQuery.h"

#include "util/Error.h"
#include "util/Ini.h"
#include "util/Interaction.h"
#include "util/ScratchFolder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace rd {
namespace {

using test::ScratchFolder;

const std::string kPath = "LDAP://dc1/OU=Company,DC=corp,DC=example";

// Each text from a builder is parsed back and compared on its attributes and filter only. The
// group query shows that a distinguished name keeps its own escapes as characters: "\(" becomes
// "\5c\28", because the backslash turns into \5c and the parenthesis into \28.
TEST(AdsQuery, TheQueryTextsBecomeSubtreeSearches)
{
    struct Case {
        std::string text;
        std::vector<std::string> attributes;
        std::string filter;
    };
    // The last two cases are written by hand. The first traces precedence, grouping a=1 AND b=2
    // before OR c=3. The second shows that a text without WHERE matches every object with
    // "(objectClass=*)".
    const Case cases[] = {
        {UserListQueryText(kPath),
         {"canonicalName", "sAMAccountName", "cn"},
         "(|(objectCategory=Person)(objectCategory=OrganizationalUnit))"},
        {DisplayNameQueryText(kPath, "yamada"),
         {"displayName"},
         "(&(objectCategory=Person)(objectClass=user)(sAMAccountName=yamada))"},
        {DistinguishedNameQueryText(kPath, "o'neil"),
         {"distinguishedName"},
         "(&(objectCategory=Person)(objectClass=user)(sAMAccountName=o'neil))"},
        {GroupMemberQueryText(kPath, "リレーデスク管理者", "CN=加藤 \\(営業\\),OU=営業部,DC=corp"),
         {"sAMAccountName"},
         "(&(objectClass=group)(sAMAccountName=リレーデスク管理者)(member=CN=加藤 "
         "\\5c\\28営業\\5c\\29,OU=営業部,DC=corp))"},
        // AND binds tighter than OR; keywords ignore case; line breaks are blanks.
        {"select a,b from 'LDAP://s/DC=x'\r\nwhere a = '1' and b='2' or c = '3'", {"a", "b"}, "(|(&(a=1)(b=2))(c=3))"},
        {"SELECT a FROM 'LDAP://s/DC=x'", {"a"}, "(objectClass=*)"},
    };
    for (const Case& c : cases) {
        // Names the failing text in the test output, since all cases share one loop.
        SCOPED_TRACE(c.text);
        TAdsSearch s = ParseAdsQuery(c.text);
        EXPECT_EQ(s.attributes, c.attributes);
        EXPECT_EQ(s.filter, c.filter);
    }
    // Parsed once more outside the loop to check how the path in the text splits into server and
    // base DN.
    TAdsSearch s = ParseAdsQuery(UserListQueryText(kPath));
    EXPECT_EQ(s.server, "dc1");
    EXPECT_EQ(s.baseDN, "OU=Company,DC=corp,DC=example");
}

// Values run through DisplayNameQueryText. The filter characters *, (, ), backslash and NUL become
// \2a, \28, \29, \5c and \00, while quotes pass as they are, so the first value stays one whole
// comparison instead of adding an OR.
TEST(AdsQuery, NoValueCanChangeTheFilter)
{
    // Each value stays one escaped equality: the filter is the account's comparison and nothing else.
    const std::pair<std::string, std::string> cases[] = {
        {"x' OR sAMAccountName = 'admin", "x' OR sAMAccountName = 'admin"},
        {"*", "\\2a"},
        {"yama*", "yama\\2a"},
        {"yamada)(sAMAccountName=*", "yamada\\29\\28sAMAccountName=\\2a"},
        {"*)(|(objectClass=*", "\\2a\\29\\28|\\28objectClass=\\2a"},
        {"back\\slash", "back\\5cslash"},
        {"''", "''"},
        {std::string("nul\0x", 5), "nul\\00x"},
    };
    // The last case is built with an explicit length of 5 so that the NUL byte is part of the
    // value.
    for (const auto& [value, escaped] : cases) {
        SCOPED_TRACE(value);
        TAdsSearch s = ParseAdsQuery(DisplayNameQueryText(kPath, value));
        EXPECT_EQ(s.filter, "(&(objectCategory=Person)(objectClass=user)(sAMAccountName=" + escaped + "))");
        EXPECT_EQ(s.attributes, std::vector<std::string>{"displayName"});
    }
}

// Each text breaks one rule: no text, a verb other than SELECT, no attribute, a scheme other than
// LDAP, no server, an unclosed or unquoted value, NOT, a parenthesis around a name, or a trailing
// AND. Each is refused with Error rather than read as a looser search.
TEST(AdsQuery, OtherTextsAreRefused)
{
    const char* cases[] = {
        "",
        "DELETE FROM 'LDAP://s/DC=x'",
        "SELECT FROM 'LDAP://s/DC=x'",
        "SELECT a FROM 'http://s/DC=x'",
        "SELECT a FROM 'LDAP:///DC=x'",
        "SELECT a FROM 'LDAP://s/DC=x' WHERE a = 'unclosed",
        "SELECT a FROM 'LDAP://s/DC=x' WHERE a = b",
        "SELECT a FROM 'LDAP://s/DC=x' WHERE a = '1' NOT b = '2'",
        "SELECT a FROM 'LDAP://s/DC=x' WHERE (a) = '1'",
        "SELECT a FROM 'LDAP://s/DC=x' WHERE a = '1' AND",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ParseAdsQuery(text), Error);
    }
}

// Each dot-separated domain label becomes one DC= component after the company's OU=, so "a.b.c"
// gives OU=C,DC=a,DC=b,DC=c. A port stays with the server, and the short name is the first label,
// here "a".
TEST(AdsQuery, LdapPathAndDomainShortName)
{
    struct Case {
        std::string server, company, domain, path, shortName;
    };
    const Case cases[] = {
        {"S", "C", "a.b.c", "LDAP://S/OU=C,DC=a,DC=b,DC=c", "a"},
        {"dc1", "Company", "corp", "LDAP://dc1/OU=Company,DC=corp", "corp"},
        {"dc1:3890", "株式会社サンプル", "sample.co.jp", "LDAP://dc1:3890/OU=株式会社サンプル,DC=sample,DC=co,DC=jp",
         "sample"},
        // A company name cannot add components to the path.
        {"dc1", "A,DC=evil", "corp", "LDAP://dc1/OU=A\\,DC\\=evil,DC=corp", "corp"},
    };
    // One folder serves every case; dir / "" gives the folder path that the module takes.
    ScratchFolder dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        EXPECT_EQ(BuildLdapPath(c.server, c.company, c.domain), c.path);
        ScriptedInteraction face;
        // A fresh module per case with only its domain name set, so GetDomainShortName depends on
        // nothing else.
        TAdsDM ads(dir / "", face, nullptr, {});
        ads.Settings().DomainName = c.domain;
        EXPECT_EQ(ads.GetDomainShortName(), c.shortName);
    }
    // The path survives the query text, quotes included.
    EXPECT_EQ(ParseAdsQuery(UserListQueryText("LDAP://s/OU=O'Brien,DC=x")).baseDN, "OU=O'Brien,DC=x");
}

// In the backslash form the domain comes before the backslash; in the at form it is the first
// label after "@"; a bare name has an empty domain.
TEST(AdsQuery, LogonNamesSplitIntoAccountAndDomain)
{
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"RDTEST\\yamada", "yamada", "RDTEST"},
        {"yamada@rdtest.example", "yamada", "rdtest"},
        {"yamada", "yamada", ""},
    };
    for (const auto& [name, account, domain] : cases) {
        EXPECT_EQ(AccountPart(name), account);
        EXPECT_EQ(DomainPart(name), domain);
    }
}

// Keys absent from [SYSTEM] come back as defaults: Security None, Timeout 10, plain passwords
// refused and no CA file. A save followed by a load gives an equal struct, Japanese text survives,
// and a true flag is written as "1".
TEST(AdsSettingsFile, ReadsAndWritesTheSystemSection)
{
    ScratchFolder dir;
    const std::string folder = dir / "";
    ScratchFolder::Put(dir / "ActiveDirectory.ini",
                       "[SYSTEM]\r\nServerName=dc1\r\nDomainName=corp.example\r\nCompanyName=Company\r\n");
    TAdsSettings s = LoadAdsSettings(folder);
    EXPECT_EQ(s.ServerName, "dc1");
    EXPECT_EQ(s.DomainName, "corp.example");
    EXPECT_EQ(s.CompanyName, "Company");
    EXPECT_EQ(s.Security, AdsSecurity::None);
    EXPECT_EQ(s.Timeout, 10);
    EXPECT_FALSE(s.AllowPlainPassword);
    EXPECT_EQ(s.CAFile, "");

    s.CompanyName = "株式会社サンプル";
    s.Security = AdsSecurity::StartTls;
    s.BindUser = "CORP\\relaydesk";
    s.AllowPlainPassword = true;
    s.CAFile = "/etc/relaydesk/dc-ca.pem";
    SaveAdsSettings(folder, s);
    // Compares every field at once, so a field that is saved but not loaded, or loaded but not
    // saved, fails here.
    EXPECT_EQ(LoadAdsSettings(folder), s);
    IniFile ini(folder + "ActiveDirectory.ini");
    EXPECT_EQ(ini.ReadString("SYSTEM", "CompanyName"), "株式会社サンプル");
    EXPECT_EQ(ini.ReadString("SYSTEM", "AllowPlainPassword"), "1");
}

// With plain passwords not allowed, Connect refuses with the plain-password reason. When they are
// allowed it goes on to connect, and port 1 on loopback fails as unreachable. In both runs the
// password callback is never called, since both stop before a connection is made.
TEST(LdapConnection, ABindPasswordIsNotSentOverPlainLdapUnlessAllowed)
{
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        int asked = 0;
        TLdapOptions o;
        o.server = "127.0.0.1:1"; // nothing listens: only the refusal comes before connecting
        o.timeoutSeconds = 2;
        o.bindUser = "CORP\\relaydesk";
        o.bindPassword = [&asked] {
            ++asked;
            return std::optional<std::string>("secret");
        };
        // Kerberos is off, so the simple bind with a password is the only way left.
        o.tryKerberos = false;
        o.allowPlainPassword = allowed;
        TLdapConnection connection(o);
        try {
            connection.Connect();
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("ActiveDirectoryサーバー[127.0.0.1:1]に接続できませんでした。\r\n") +
                          (allowed ? ads_text::kUnreachable : ads_text::kPlainPassword));
        }
        EXPECT_EQ(asked, 0);
    }
}

// A module whose queries are answered from a table.
struct RecordingAds : TAdsDM {
    using TAdsDM::TAdsDM;
    // Every query text the module ran, in call order.
    std::vector<std::string> texts;
    // Maps a parsed search to the rows to return; each test sets it before any query runs.
    std::function<std::vector<TAdsRow>(const TAdsSearch&)> answer;
    // Parsing each text here means a module text that ParseAdsQuery refuses throws in the test
    // rather than reaching the table.
    std::vector<TAdsRow> Run(const std::string& text) override
    {
        texts.push_back(text);
        return answer(ParseAdsQuery(text));
    }
};

// IsAdsAdministrator first finds the account's distinguishedName, then asks for groups whose
// member= is that name. The table answers the first question for yamada and the second for
// Yamada's DN with the administrators' group. suzuki gets no DN, so his check stops there.
TEST(AdsDataModule, AdministratorsAreMembersOfTheGroupByTheirDistinguishedName)
{
    ScratchFolder dir;
    ScratchFolder::Put(dir / "ActiveDirectory.ini",
                       "[SYSTEM]\r\nServerName=dc1\r\nDomainName=corp.example\r\nCompanyName=Company\r\n");
    ScriptedInteraction face;
    RecordingAds ads(dir / "", face, nullptr, {});
    // Row keys are lower-case attribute names, which is how the module looks them up.
    ads.answer = [](const TAdsSearch& s) -> std::vector<TAdsRow> {
        if (s.filter.find("(sAMAccountName=yamada)") != std::string::npos && s.attributes[0] == "distinguishedName")
            return {TAdsRow{{{"distinguishedname", {"CN=Yamada,OU=Company,DC=corp,DC=example"}}}}};
        if (s.filter.find("(member=CN=Yamada,OU=Company,DC=corp,DC=example)") != std::string::npos)
            return {TAdsRow{{{"samaccountname", {"リレーデスク管理者"}}}}};
        return {};
    };
    // The settings must be in place before BuildListQuery, which yields the LDAP path checked
    // next.
    ads.Settings() = LoadAdsSettings(dir / "");
    ads.BuildListQuery();
    EXPECT_EQ(ads.LdapPath(), "LDAP://dc1/OU=Company,DC=corp,DC=example");
    EXPECT_TRUE(ads.IsAdsAdministrator("yamada"));
    EXPECT_FALSE(ads.IsAdsAdministrator("suzuki"));
    // An unknown account asks no group question at all.
    EXPECT_EQ(ads.texts.size(), 3u);
    EXPECT_EQ(ads.GetDisplayName("nobody"), "");
}

// A TCP listener that never answers: the connection is accepted by the kernel, the bind request
// goes out, and no reply ever comes.
struct SilentServer {
    // Listening socket, closed by the destructor.
    int fd = -1;
    // Port the kernel chose, read back after bind; 0 if setup failed.
    int port = 0;
    // Binds to loopback on port 0 so that the kernel picks a free port. listen lets the kernel
    // finish the TCP handshake without any accept, so the client connects but never hears back.
    SilentServer()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
        socklen_t len = sizeof a;
        EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
        port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd); }
};

// One-second time-out with an unanswered bind request. Connect must throw an Error naming both the
// failed server and the time-out, and the connection must be left not connected.
TEST(LdapConnection, AServerThatNeverAnswersFailsWithinTheTimeOut)
{
    SilentServer silent;
    ASSERT_GT(silent.port, 0);
    TLdapOptions o;
    o.server = "127.0.0.1:" + std::to_string(silent.port);
    o.timeoutSeconds = 1;
    o.bindUser = "CORP\\relaydesk";
    o.bindPassword = [] { return std::optional<std::string>("secret"); };
    o.allowPlainPassword = true;
    TLdapConnection c(o);
    const auto start = std::chrono::steady_clock::now();
    try {
        c.Connect();
        FAIL() << "connected to a server that never answers";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("ActiveDirectoryサーバー[" + o.server + "]に接続できませんでした。"),
                  std::string::npos);
        EXPECT_NE(std::string(e.what()).find("接続タイムアウトになりました。"), std::string::npos) << e.what();
    }
    // A bound, not a speed goal: without the time-out this would wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_FALSE(c.Connected());
}

// The callback returns no password, so Connect must report that the named account has no stored
// password rather than bind without one.
TEST(LdapConnection, NoStoredPasswordIsReportedInsteadOfAnAnonymousBind)
{
    SilentServer silent;
    TLdapOptions o;
    o.server = "127.0.0.1:" + std::to_string(silent.port);
    o.timeoutSeconds = 1;
    o.bindUser = "CORP\\relaydesk";
    o.bindPassword = [] { return std::optional<std::string>(); };
    o.allowPlainPassword = true;
    TLdapConnection c(o);
    try {
        c.Connect();
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("接続アカウント[CORP\\relaydesk]のパスワードが保存されていません。"),
                  std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace rd
