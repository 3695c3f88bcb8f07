/*
 * Reads and writes the directory settings of ActiveDirectory.ini, builds the SQL-like query texts,
 * and runs them through TAdsDM's LDAP connection. Create loads the settings, asks for them when
 * the server or domain is missing, and retries the connection through the dialog until it succeeds
 * or is cancelled (Tag 1). The destructor writes the settings back only after Create or
 * TakeSettings has loaded them. Every lookup goes through the virtual Run with the path that
 * BuildListQuery set, so Create or TakeSettings must come first. AccountPart and DomainPart split
 * logon names for the account, domain and Kerberos checks.
 */
#include "directory/AdsDataModule.h"

#include "util/Error.h"
#include "util/Ini.h"
#include "util/Interaction.h"
#include "util/NetPaths.h"
#include "util/Text.h"

namespace rd {

namespace {

const char* const kSection = "SYSTEM";

} // namespace

TAdsSettings LoadAdsSettings(const std::string& programFolder)
{
    IniFile ini(programFolder + kAdsIniName);
    TAdsSettings s;
    s.ServerName = ini.ReadString(kSection, "ServerName");
    s.DomainName = ini.ReadString(kSection, "DomainName");
    s.CompanyName = ini.ReadString(kSection, "CompanyName");
    s.BindUser = ini.ReadString(kSection, "BindUser");
    // A missing Security key reads as "none".
    s.Security = ParseAdsSecurity(ini.ReadString(kSection, "Security", "none"));
    // A missing, zero or negative timeout becomes 10 seconds.
    s.Timeout = static_cast<int>(ini.ReadInteger(kSection, "Timeout", 10));
    if (s.Timeout <= 0)
        s.Timeout = 10;
    s.LogonDomain = ini.ReadString(kSection, "LogonDomain");
    s.AllowPlainPassword = ini.ReadBool(kSection, "AllowPlainPassword", false);
    s.CAFile = ini.ReadString(kSection, "CAFile");
    return s;
}

// Writes every field, defaults included, so the section holds all nine keys afterwards even if the
// file had only some.
void SaveAdsSettings(const std::string& programFolder, const TAdsSettings& s)
{
    IniFile ini(programFolder + kAdsIniName);
    ini.WriteString(kSection, "ServerName", s.ServerName);
    ini.WriteString(kSection, "DomainName", s.DomainName);
    ini.WriteString(kSection, "CompanyName", s.CompanyName);
    ini.WriteString(kSection, "BindUser", s.BindUser);
    ini.WriteString(kSection, "Security", AdsSecurityText(s.Security));
    ini.WriteInteger(kSection, "Timeout", s.Timeout);
    ini.WriteString(kSection, "LogonDomain", s.LogonDomain);
    ini.WriteBool(kSection, "AllowPlainPassword", s.AllowPlainPassword);
    ini.WriteString(kSection, "CAFile", s.CAFile);
    ini.Save();
}

// ---- the query texts -------------------------------------------------------------------------

std::string UserListQueryText(const std::string& ldapPath)
{
    // The CRLF breaks count as blanks to ParseAdsQuery's lexer, which turns this text into
    // "(|(objectCategory=Person)(objectCategory=OrganizationalUnit))".
    return "SELECT canonicalName, sAMAccountName, cn\r\n"
           "FROM " +
           QuoteSingle(ldapPath) +
           "\r\n"
           "WHERE objectCategory = 'Person'\r\n"
           " OR objectCategory ='OrganizationalUnit'";
}

std::string DisplayNameQueryText(const std::string& ldapPath, const std::string& account)
{
    return "SELECT displayName FROM " + QuoteSingle(ldapPath) +
           " WHERE objectCategory = 'Person' AND objectClass = 'user' AND sAMAccountName = " + QuoteSingle(account);
}

std::string DistinguishedNameQueryText(const std::string& ldapPath, const std::string& account)
{
    return "SELECT distinguishedName FROM " + QuoteSingle(ldapPath) +
           " WHERE objectCategory = 'Person' AND objectClass = 'user' AND sAMAccountName = " + QuoteSingle(account);
}

std::string GroupMemberQueryText(const std::string& ldapPath, const std::string& group, const std::string& dn)
{
    return "SELECT sAMAccountName FROM " + QuoteSingle(ldapPath) +
           " WHERE objectClass = 'group' AND sAMAccountName = " + QuoteSingle(group) +
           " AND member = " + QuoteSingle(dn);
}

std::string AccountPart(const std::string& logonName)
{
    if (auto pos = logonName.find('\\'); pos != std::string::npos)
        return logonName.substr(pos + 1);
    if (auto pos = logonName.find('@'); pos != std::string::npos)
        return logonName.substr(0, pos);
    return logonName;
}

std::string DomainPart(const std::string& logonName)
{
    if (auto pos = logonName.find('\\'); pos != std::string::npos)
        return logonName.substr(0, pos);
    if (auto pos = logonName.find('@'); pos != std::string::npos) {
        std::string domain = logonName.substr(pos + 1);
        return domain.substr(0, domain.find('.'));
    }
    return {};
}

// ---- the module ------------------------------------------------------------------------------

TAdsDM::TAdsDM(std::string programFolder, Interaction& face, AdsPrompts* prompts, PasswordSource bindPassword)
    : programFolder_(std::move(programFolder)), face_(face), prompts_(prompts), bindPassword_(std::move(bindPassword)),
      connection_(TLdapOptions{})
{
}

// The connection is closed before the save. A module that was only constructed writes nothing. A
// save error is reported through face_, and an error from that report is swallowed, so the
// destructor never throws.
TAdsDM::~TAdsDM()
{
    connection_.Disconnect();
    if (!loaded_)
        return;
    try {
        SaveAdsSettings(programFolder_, settings_);
    } catch (const std::exception& e) {
        // The settings stay as they were in the file; the person hears why.
        try {
            face_.Fail(e.what());
        } catch (...) {
        }
    }
}

// Built anew from settings_ on each call, so Connect always applies the latest settings; the bind
// password source is handed on as given.
TLdapOptions TAdsDM::ConnectionOptions() const
{
    TLdapOptions o;
    o.server = settings_.ServerName;
    o.security = settings_.Security;
    o.timeoutSeconds = settings_.Timeout;
    o.bindUser = settings_.BindUser;
    o.bindPassword = bindPassword_;
    o.allowPlainPassword = settings_.AllowPlainPassword;
    o.caFile = settings_.CAFile;
    return o;
}

void TAdsDM::Create()
{
    // Tag is reset so that a second Create starts uncancelled.
    Tag = 0;
    settings_ = LoadAdsSettings(programFolder_);
    // Set before any dialog, so even a cancelled creation has settings_ written back by the
    // destructor.
    loaded_ = true;
    if (settings_.ServerName.empty() || settings_.DomainName.empty()) {
        if (!prompts_ || !prompts_->AdsSettings(settings_)) {
            Tag = 1;
            return;
        }
    }
    // Each round rebuilds the query path, because the dialog may have changed the server, company
    // or domain. Only Error is caught; any other exception leaves Create.
    for (;;) {
        BuildListQuery();
        try {
            Connect();
            return;
        } catch (const Error& e) {
            if (!prompts_)
                throw;
            // A wrong server name can be corrected here instead of only in the file.
            face_.Fail(e.what());
            if (!prompts_->AdsSettings(settings_)) {
                Tag = 1;
                return;
            }
        }
    }
}

// Dropping the old connection first makes options changed since the last Connect take effect here.
void TAdsDM::Connect()
{
    connection_.Disconnect();
    connection_.SetOptions(ConnectionOptions());
    connection_.Connect();
}

void TAdsDM::TakeSettings(const TAdsSettings& settings)
{
    settings_ = settings;
    loaded_ = true;
    // The server, account and security take effect at the next connection; the query texts
    // name the server, so the next query reaches the new one.
    TLdapOptions o = ConnectionOptions();
    // The connection keeps its current server, while the other options are replaced now; a later
    // Connect reloads ConnectionOptions with the new server.
    o.server = connection_.Options().server;
    connection_.SetOptions(o);
    BuildListQuery();
}

void TAdsDM::BuildListQuery()
{
    ldapPath_ = BuildLdapPath(settings_.ServerName, settings_.CompanyName, settings_.DomainName);
    userListQuery_ = UserListQueryText(ldapPath_);
}

std::vector<TAdsRow> TAdsDM::Run(const std::string& queryText)
{
    return connection_.Execute(queryText);
}

std::vector<TDirectoryUser> TAdsDM::UserList()
{
    std::vector<TDirectoryUser> out;
    // canonicalName is copied only when the row carries it; sAMAccountName takes the row's first
    // value.
    for (TAdsRow& row : Run(userListQuery_)) {
        TDirectoryUser u;
        if (const auto* cn = row.Values("canonicalName"))
            u.canonicalName = *cn;
        u.sAMAccountName = row.First("sAMAccountName");
        out.push_back(std::move(u));
    }
    return out;
}

std::string TAdsDM::GetDisplayName(const std::string& account)
{
    auto rows = Run(DisplayNameQueryText(ldapPath_, account));
    // An unmatched account gives an empty name, not an error; when several rows match, the first
    // one wins.
    return rows.empty() ? std::string() : rows.front().First("displayName");
}

std::string TAdsDM::GetDistinguishedName(const std::string& account)
{
    auto rows = Run(DistinguishedNameQueryText(ldapPath_, account));
    return rows.empty() ? std::string() : rows.front().First("distinguishedName");
}

// This takes two queries: one for the account's DN, then one for a group entry that lists that DN
// as a member.
bool TAdsDM::IsGroupMember(const std::string& group, const std::string& account)
{
    const std::string dn = GetDistinguishedName(account);
    if (dn.empty())
        return false; // an unknown account is nobody's member
    return !Run(GroupMemberQueryText(ldapPath_, group, dn)).empty();
}

bool TAdsDM::IsAdsAdministrator(const std::string& account)
{
    return IsGroupMember(kAdsAdministratorsGroup, account);
}

std::string TAdsDM::GetDomainShortName() const
{
    // "corp.local" gives "corp"; a name without a dot comes back whole.
    return settings_.DomainName.substr(0, settings_.DomainName.find('.'));
}

std::string TAdsDM::LogonAccount()
{
    return AccountPart(LogonUserName());
}

// The domain written in the logon name comes first, then the LogonDomain setting, then the
// namespace-level rd::AccountDomain.
std::string TAdsDM::AccountDomain()
{
    const std::string name = LogonUserName();
    if (std::string domain = DomainPart(name); !domain.empty())
        return domain;
    if (!settings_.LogonDomain.empty())
        return settings_.LogonDomain;
    return rd::AccountDomain();
}

bool TAdsDM::AccountVerified(const std::string& account)
{
    // Without a Kerberos bind there is no ticket to compare, so every account passes.
    if (!connection_.BoundWithKerberos())
        return true;
    // The server says whom the ticket named ("u:DOMAIN\user" or "dn:CN=..."); a server without
    // that operation leaves the principal the bind authenticated as ("user@REALM").
    const std::string who = connection_.WhoAmI();
    std::string named;
    bool same = false;
    // A "u:" answer compares account parts. A "dn:" answer compares against the account's DN,
    // which costs one more query. Otherwise the SASL user's account part is compared.
    if (who.rfind("u:", 0) == 0) {
        named = AccountPart(who.substr(2));
        same = SameTextIgnoringCase(named, account);
    } else if (who.rfind("dn:", 0) == 0) {
        named = who.substr(3);
        same = SameTextIgnoringCase(named, GetDistinguishedName(account));
    } else if (const std::string principal = connection_.SaslUser(); !principal.empty()) {
        named = AccountPart(principal);
        same = SameTextIgnoringCase(named, account);
    }
    if (same)
        return true;
    // When nobody could be named, the result is false without a message; a named but different
    // account throws.
    if (named.empty())
        return false;
    throw Error("Kerberosのチケットのアカウント[" + named + "]と、ログインしているアカウント[" + account +
                "]が一致しません。\r\nログインしているアカウントでkinitを実行してください。");
}

} // namespace rd
