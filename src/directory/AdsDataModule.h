#pragma once
// The directory data module (TAdsDM): users, login and administrator rights from an Active
// Directory domain instead of the user table. Its settings live in ActiveDirectory.ini in the
// program folder (section "SYSTEM"); its queries are the directory's SQL-like texts, run as LDAP
// searches by TLdapConnection.
#include "directory/LdapConnection.h"
#include "directory/OrgTree.h"
#include "store/Session.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rd {

class Interaction;

inline constexpr const char* kAdsIniName = "ActiveDirectory.ini";
inline constexpr const char* kAdsAdministratorsGroup = "リレーデスク管理者";

struct TAdsSettings {
    std::string ServerName;  // "ServerName"
    std::string DomainName;  // "DomainName"
    std::string CompanyName; // "CompanyName"
    // How to reach the server (keys of our own in the same section).
    std::string BindUser;                     // "BindUser": the simple-bind account
    AdsSecurity Security = AdsSecurity::None; // "Security": none, starttls, ldaps
    int Timeout = 10;                         // "Timeout": seconds for every network wait
    std::string LogonDomain;                  // "LogonDomain": when the account name has none
    bool AllowPlainPassword = false;          // "AllowPlainPassword": the bind password over plain LDAP
    std::string CAFile;                       // "CAFile": CA certificates for StartTLS and LDAPS
    bool operator==(const TAdsSettings&) const = default;
};

TAdsSettings LoadAdsSettings(const std::string& programFolder);
void SaveAdsSettings(const std::string& programFolder, const TAdsSettings& settings);

// The settings dialog "ActiveDirectory設定": true on OK with the values changed in place.
class AdsPrompts {
public:
    virtual ~AdsPrompts() = default;
    virtual bool AdsSettings(TAdsSettings& values) = 0;
};

// The query texts, as the directory's SQL dialect writes them. Values are quoted literals with
// every single quote doubled.
std::string UserListQueryText(const std::string& ldapPath);
std::string DisplayNameQueryText(const std::string& ldapPath, const std::string& account);
std::string DistinguishedNameQueryText(const std::string& ldapPath, const std::string& account);
std::string GroupMemberQueryText(const std::string& ldapPath, const std::string& group, const std::string& dn);

// The account part of "DOMAIN\user" or "user@domain" (the name itself otherwise).
std::string AccountPart(const std::string& logonName);
// The domain part of such a name, up to its first "." (empty when the name has none).
std::string DomainPart(const std::string& logonName);

class TAdsDM : public DirectorySource {
public:
    using PasswordSource = std::function<std::optional<std::string>()>;
    // Nothing is read or connected until Create. `prompts` may be null (no dialog: missing
    // settings then cancel the creation).
    TAdsDM(std::string programFolder, Interaction& face, AdsPrompts* prompts, PasswordSource bindPassword);
    // Disconnects and writes the settings back to ActiveDirectory.ini.
    ~TAdsDM() override;

    // The creation: reads the settings, asks for them when the server or the domain is missing
    // (Cancel sets Tag 1), builds the list query and connects. A connection error is shown and
    // the settings dialog offered again (Cancel sets Tag 1); without a dialog it is thrown.
    void Create();
    int Tag = 0;

    TAdsSettings& Settings() { return settings_; }
    // Takes changed settings (the settings command): the list query is built anew; a changed
    // server is asked from the next query on.
    void TakeSettings(const TAdsSettings& settings);
    std::string LdapPath() const { return ldapPath_; }
    void BuildListQuery();
    const std::string& UserListDS() const { return userListQuery_; }
    // Runs the user list query: one row per person and organizational unit, in the server's order.
    std::vector<TDirectoryUser> UserList();

    std::string GetDisplayName(const std::string& account) override;
    bool IsAdsAdministrator(const std::string& account) override;
    std::string GetDomainShortName() const override;

    bool Cancelled() const override { return Tag == 1; }
    std::string LogonAccount() override;
    std::string AccountDomain() override;
    // With a Kerberos bind, the ticket must name the account: another one is refused with a
    // message saying both names.
    bool AccountVerified(const std::string& account) override;

    void Connect();
    TLdapConnection& Connection() { return connection_; }

protected:
    // Runs one query text (tests replace it).
    virtual std::vector<TAdsRow> Run(const std::string& queryText);

private:
    std::string GetDistinguishedName(const std::string& account);
    bool IsGroupMember(const std::string& group, const std::string& account);
    TLdapOptions ConnectionOptions() const;

    std::string programFolder_;
    Interaction& face_;
    AdsPrompts* prompts_;
    PasswordSource bindPassword_;
    TAdsSettings settings_;
    std::string ldapPath_;
    std::string userListQuery_;
    TLdapConnection connection_;
    bool loaded_ = false;
};

} // namespace rd
