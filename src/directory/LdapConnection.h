#pragma once
// A small connection to a directory server over OpenLDAP's libldap that runs the directory's
// query texts (see AdsQuery.h). Binding: SASL GSSAPI with the user's Kerberos ticket when there
// is one, otherwise a simple bind with a configured account, whose password never goes over an
// unencrypted connection unless the administrator allowed it. TLS always verifies the server's
// certificate. Every network wait is bounded by the time-out; referrals and search references
// are not followed.
#include "directory/AdsQuery.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ldap;

namespace rd {

enum class AdsSecurity { None, StartTls, Ldaps };
// "none", "starttls", "ldaps" (ignoring case); anything else is None.
AdsSecurity ParseAdsSecurity(std::string_view text);
std::string AdsSecurityText(AdsSecurity security);

struct TLdapOptions {
    std::string server; // host or host:port
    AdsSecurity security = AdsSecurity::None;
    int timeoutSeconds = 10;
    // The simple-bind account (a DN, "user@domain" or "DOMAIN\user"); empty: Kerberos only.
    std::string bindUser;
    std::function<std::optional<std::string>()> bindPassword;
    bool tryKerberos = true;
    // A simple bind with a password over plain LDAP (no TLS); refused unless set.
    bool allowPlainPassword = false;
    // PEM file of the CA certificates that may sign the server's certificate; empty: the system's.
    std::string caFile;
};

enum class KerberosTicket { None, Expired, Valid };
// The state of the default Kerberos credential cache, and the principal it names ("user@REALM").
KerberosTicket DefaultKerberosTicket(std::string* principal = nullptr);

// One result row: attribute names ignoring case, each with its values (UTF-8).
struct TAdsRow {
    std::map<std::string, std::vector<std::string>> values; // keys in lower case
    const std::vector<std::string>* Values(std::string_view name) const;
    std::string First(std::string_view name) const; // the first value, or empty
};

class TLdapConnection {
public:
    explicit TLdapConnection(TLdapOptions options);
    ~TLdapConnection();
    TLdapConnection(const TLdapConnection&) = delete;
    TLdapConnection& operator=(const TLdapConnection&) = delete;

    const TLdapOptions& Options() const { return options_; }
    void SetOptions(TLdapOptions options); // takes effect at the next connect

    // Connects and binds (disconnecting first). Throws rd::Error with the server's message.
    void Connect();
    void Disconnect();
    bool Connected() const { return ld_ != nullptr; }
    bool BoundWithKerberos() const { return kerberos_; }
    // The identity the server authenticated ("u:DOMAIN\user" or "dn:..."); empty when unknown.
    std::string WhoAmI();
    // The Kerberos principal the GSSAPI bind authenticated as ("user@REALM"); empty otherwise.
    std::string SaslUser() const { return saslUser_; }

    // Runs a search (paged) and returns the entries in the server's order.
    std::vector<TAdsRow> Search(const TAdsSearch& search);
    // Parses a query text and runs it; connects first when needed, and again when the query
    // names another server than the connected one or the connection was lost.
    std::vector<TAdsRow> Execute(std::string_view queryText);

private:
    [[noreturn]] void Fail(const std::string& lead, int code);
    // Opens the connection (and TLS) on ld_; throws with the reason on failure.
    void Open(const std::string& lead);
    // Why TLS failed: unreachable, a certificate for another name, or one no trusted CA signed.
    std::string TlsFailureReason(const std::string& uri) const;

    TLdapOptions options_;
    struct ldap* ld_ = nullptr;
    std::string connectedServer_;
    bool kerberos_ = false;
    std::string saslUser_;
};

// The reasons a connection fails, as the person reads them.
namespace ads_text {
inline constexpr const char* kUnreachable = "サーバーに接続できません。";
inline constexpr const char* kUntrusted =
    "サーバーの証明書を信頼できません。CA証明書ファイルの設定を確認してください。";
inline constexpr const char* kExpiredTicket =
    "Kerberosのチケットの有効期限が切れています。kinitでチケットを取り直してください。";
inline constexpr const char* kNoTicket =
    "Kerberosのチケットがありません。kinitでチケットを取得するか、接続アカウントを設定してください。";
inline constexpr const char* kWrongPassword = "アカウントまたはパスワードが正しくありません。";
inline constexpr const char* kPlainPassword =
    "暗号化されない接続（LDAP）では接続アカウントのパスワードを送れません。\r\n"
    "ActiveDirectory設定の接続方式をStartTLSまたはLDAPSにしてください。";
// The certificate names another server than `host`.
std::string NameMismatch(const std::string& host);
} // namespace ads_text

} // namespace rd
