#include "directory/LdapConnection.h"

#include "util/Error.h"
#include "util/Text.h"

#include <ldap.h>
#include <sasl/sasl.h>

#include <sys/time.h>

namespace rd {

namespace {

constexpr int kPageSize = 500;

std::string Reason(int code)
{
    switch (code) {
    case LDAP_SERVER_DOWN:
        return "サーバーに接続できません。";
    case LDAP_TIMEOUT:
        return "接続タイムアウトになりました。";
    case LDAP_CONNECT_ERROR:
        return "接続エラーが発生しました。";
    case LDAP_INVALID_CREDENTIALS:
        return "アカウントまたはパスワードが正しくありません。";
    case LDAP_STRONG_AUTH_REQUIRED:
        return "サーバーが暗号化または署名された接続を求めています。";
    case LDAP_INAPPROPRIATE_AUTH:
        return "認証の方法が受け付けられませんでした。";
    case LDAP_NO_SUCH_OBJECT:
        return "指定された会社名またはドメイン名が見つかりません。";
    case LDAP_INVALID_DN_SYNTAX:
        return "指定された会社名またはドメイン名が正しくありません。";
    case LDAP_AUTH_UNKNOWN:
        return "認証の方法が使用できません。";
    case LDAP_LOCAL_ERROR:
        return "Kerberosのチケットがないか、使用できません。";
    default:
        return "エラーコード " + std::to_string(code);
    }
}

timeval Seconds(int s)
{
    timeval tv{};
    tv.tv_sec = s > 0 ? s : 10;
    return tv;
}

// No interaction: the SASL library takes the defaults of the Kerberos ticket.
int SaslQuiet(LDAP*, unsigned, void*, void* in)
{
    for (auto* i = static_cast<sasl_interact_t*>(in); i && i->id != SASL_CB_LIST_END; ++i) {
        i->result = i->defresult ? i->defresult : "";
        i->len = static_cast<unsigned>(std::char_traits<char>::length(static_cast<const char*>(i->result)));
    }
    return LDAP_SUCCESS;
}

std::string Uri(const TLdapOptions& o)
{
    std::string scheme = o.security == AdsSecurity::Ldaps ? "ldaps://" : "ldap://";
    return scheme + o.server;
}

} // namespace

AdsSecurity ParseAdsSecurity(std::string_view text)
{
    if (SameTextIgnoringCase(text, "starttls"))
        return AdsSecurity::StartTls;
    if (SameTextIgnoringCase(text, "ldaps"))
        return AdsSecurity::Ldaps;
    return AdsSecurity::None;
}

std::string AdsSecurityText(AdsSecurity security)
{
    switch (security) {
    case AdsSecurity::StartTls:
        return "starttls";
    case AdsSecurity::Ldaps:
        return "ldaps";
    default:
        return "none";
    }
}

const std::vector<std::string>* TAdsRow::Values(std::string_view name) const
{
    auto it = values.find(AsciiLower(name));
    return it == values.end() ? nullptr : &it->second;
}

std::string TAdsRow::First(std::string_view name) const
{
    const auto* v = Values(name);
    return v && !v->empty() ? v->front() : std::string();
}

TLdapConnection::TLdapConnection(TLdapOptions options) : options_(std::move(options)) {}

TLdapConnection::~TLdapConnection()
{
    Disconnect();
}

void TLdapConnection::SetOptions(TLdapOptions options)
{
    options_ = std::move(options);
}

void TLdapConnection::Disconnect()
{
    if (ld_)
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
    ld_ = nullptr;
    kerberos_ = false;
    connectedServer_.clear();
}

void TLdapConnection::Fail(const std::string& lead, int code)
{
    std::string text = lead + "\r\n" + Reason(code);
    if (ld_) {
        char* diag = nullptr;
        if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
            // libldap's placeholder says nothing the code has not said.
            if (*diag && std::string_view(diag) != "(unknown error code)")
                text += "\r\n[" + std::string(diag) + "]";
            ldap_memfree(diag);
        }
    }
    throw Error(text);
}

void TLdapConnection::Connect()
{
    Disconnect();
    const std::string lead = "ActiveDirectoryサーバー[" + options_.server + "]に接続できませんでした。";
    if (options_.server.empty())
        throw Error(lead);
    const std::string uri = Uri(options_);
    int rc = ldap_initialize(&ld_, uri.c_str());
    if (rc != LDAP_SUCCESS) {
        ld_ = nullptr;
        Fail(lead, rc);
    }
    const int version = LDAP_VERSION3;
    ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
    ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval tv = Seconds(options_.timeoutSeconds);
    ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
    // A Kerberos service ticket is asked for the name given, not for a reverse lookup of it.
    ldap_set_option(ld_, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);

    auto failAndClose = [&](int code) {
        try {
            Fail(lead, code);
        } catch (...) {
            Disconnect();
            throw;
        }
    };

    if (options_.security == AdsSecurity::StartTls) {
        rc = ldap_start_tls_s(ld_, nullptr, nullptr);
        if (rc != LDAP_SUCCESS)
            failAndClose(rc);
    }

    if (options_.tryKerberos) {
        rc =
            ldap_sasl_interactive_bind_s(ld_, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, SaslQuiet, nullptr);
        if (rc == LDAP_SUCCESS) {
            kerberos_ = true;
            connectedServer_ = options_.server;
            return;
        }
        if (options_.bindUser.empty())
            failAndClose(rc);
        // No usable ticket: a fresh connection for the simple bind, since a failed SASL
        // exchange may leave the session in a state the server no longer accepts.
        Disconnect();
        rc = ldap_initialize(&ld_, uri.c_str());
        if (rc != LDAP_SUCCESS) {
            ld_ = nullptr;
            Fail(lead, rc);
        }
        ldap_set_option(ld_, LDAP_OPT_PROTOCOL_VERSION, &version);
        ldap_set_option(ld_, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
        ldap_set_option(ld_, LDAP_OPT_NETWORK_TIMEOUT, &tv);
        ldap_set_option(ld_, LDAP_OPT_TIMEOUT, &tv);
        if (options_.security == AdsSecurity::StartTls) {
            rc = ldap_start_tls_s(ld_, nullptr, nullptr);
            if (rc != LDAP_SUCCESS)
                failAndClose(rc);
        }
    }
    if (options_.bindUser.empty())
        failAndClose(LDAP_AUTH_UNKNOWN);

    std::string password;
    if (options_.bindPassword)
        password = options_.bindPassword().value_or(std::string());
    if (password.empty()) {
        // An empty password would make an unauthenticated bind that looks like success.
        Disconnect();
        throw Error(lead + "\r\n接続アカウント[" + options_.bindUser + "]のパスワードが保存されていません。");
    }
    berval cred{};
    cred.bv_val = password.data();
    cred.bv_len = password.size();
    rc = ldap_sasl_bind_s(ld_, options_.bindUser.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS)
        failAndClose(rc);
    connectedServer_ = options_.server;
}

std::string TLdapConnection::WhoAmI()
{
    if (!ld_)
        return {};
    berval* authzid = nullptr;
    if (ldap_whoami_s(ld_, &authzid, nullptr, nullptr) != LDAP_SUCCESS || !authzid)
        return {};
    std::string out(authzid->bv_val, authzid->bv_len);
    ber_bvfree(authzid);
    return out;
}

std::vector<TAdsRow> TLdapConnection::Search(const TAdsSearch& search)
{
    const std::string lead = "ActiveDirectoryの検索に失敗しました。";
    if (!ld_)
        Fail(lead, LDAP_SERVER_DOWN);
    std::vector<std::string> attrNames = search.attributes;
    std::vector<char*> attrs;
    for (auto& a : attrNames)
        attrs.push_back(a.data());
    attrs.push_back(nullptr);

    std::vector<TAdsRow> rows;
    berval cookie{};
    auto freeCookie = [&] {
        if (cookie.bv_val)
            ber_memfree(cookie.bv_val);
        cookie = berval{};
    };
    for (;;) {
        LDAPControl* page = nullptr;
        int rc = ldap_create_page_control(ld_, kPageSize, cookie.bv_val ? &cookie : nullptr, 0, &page);
        freeCookie();
        if (rc != LDAP_SUCCESS)
            Fail(lead, rc);
        LDAPControl* controls[] = {page, nullptr};
        timeval tv = Seconds(options_.timeoutSeconds);
        LDAPMessage* res = nullptr;
        rc = ldap_search_ext_s(ld_, search.baseDN.c_str(), LDAP_SCOPE_SUBTREE, search.filter.c_str(), attrs.data(), 0,
                               controls, nullptr, &tv, LDAP_NO_LIMIT, &res);
        ldap_control_free(page);
        if (rc != LDAP_SUCCESS) {
            if (res)
                ldap_msgfree(res);
            Fail(lead, rc);
        }
        for (LDAPMessage* m = ldap_first_message(ld_, res); m; m = ldap_next_message(ld_, m)) {
            const int type = ldap_msgtype(m);
            if (type == LDAP_RES_SEARCH_RESULT) {
                LDAPControl** returned = nullptr;
                int err = LDAP_SUCCESS;
                ldap_parse_result(ld_, m, &err, nullptr, nullptr, nullptr, &returned, 0);
                if (returned) {
                    ber_int_t estimate = 0;
                    if (LDAPControl* c = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, returned, nullptr))
                        ldap_parse_pageresponse_control(ld_, c, &estimate, &cookie);
                    ldap_controls_free(returned);
                }
                continue;
            }
            if (type != LDAP_RES_SEARCH_ENTRY)
                continue; // search references are not followed
            TAdsRow row;
            BerElement* ber = nullptr;
            for (char* name = ldap_first_attribute(ld_, m, &ber); name; name = ldap_next_attribute(ld_, m, ber)) {
                std::vector<std::string> values;
                if (berval** vals = ldap_get_values_len(ld_, m, name)) {
                    for (int i = 0; vals[i]; ++i)
                        values.emplace_back(vals[i]->bv_val, vals[i]->bv_len);
                    ldap_value_free_len(vals);
                }
                row.values[AsciiLower(name)] = std::move(values);
                ldap_memfree(name);
            }
            if (ber)
                ber_free(ber, 0);
            rows.push_back(std::move(row));
        }
        ldap_msgfree(res);
        if (!cookie.bv_val || cookie.bv_len == 0) {
            freeCookie();
            break;
        }
    }
    return rows;
}

std::vector<TAdsRow> TLdapConnection::Execute(std::string_view queryText)
{
    TAdsSearch search = ParseAdsQuery(queryText);
    if (!SameTextIgnoringCase(search.server, options_.server)) {
        // The query names the server to ask, as the LDAP path does.
        options_.server = search.server;
        Disconnect();
    }
    if (!ld_ || !SameTextIgnoringCase(connectedServer_, search.server))
        Connect();
    try {
        return Search(search);
    } catch (const Error&) {
        // A connection the server dropped meanwhile is opened once more.
        int lost = 0;
        if (ld_)
            ldap_get_option(ld_, LDAP_OPT_RESULT_CODE, &lost);
        if (lost != LDAP_SERVER_DOWN)
            throw;
    }
    Connect();
    return Search(search);
}

} // namespace rd
