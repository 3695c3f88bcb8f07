/*
 * Connects to a directory server through libldap and runs searches on it. Connect chooses a GSSAPI
 * bind when the default Kerberos cache holds a valid ticket and otherwise falls back to a simple
 * bind; Open builds the handle with NewHandle and connects it with OpenHandle. Fail turns result
 * codes into rd::Error texts carrying the server's diagnostic, and TLSFailureReason probes again
 * without checks only to name what failed. ld_, kerberos_, saslUser_ and connectedServer_ describe
 * one bound session and are all cleared by Disconnect. Execute ties parsing, reconnecting and a
 * single retry after a lost connection together.
 */
#include "directory/LdapConnection.h"

#include "util/Error.h"
#include "util/Text.h"

#include <gnutls/x509.h>
#include <gssapi/gssapi.h>
#include <ldap.h>
#include <sasl/sasl.h>

#include <sys/time.h>
#include <unistd.h>

namespace rd {

namespace {

// Entries requested per page of the paged-results control. Search keeps requesting pages until the
// server returns an empty cookie.
constexpr int kPageSize = 500;

// Maps a libldap result code to the text the person reads. Any code not listed is shown by its
// number.
std::string Reason(int code)
{
    switch (code) {
    case LDAP_SERVER_DOWN:
        return ads_text::kUnreachable;
    case LDAP_TIMEOUT:
        return "接続タイムアウトになりました。";
    case LDAP_CONNECT_ERROR:
        return "接続エラーが発生しました。";
    case LDAP_INVALID_CREDENTIALS:
        return ads_text::kWrongPassword;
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
        return "Kerberosのチケットでサーバーに接続できませんでした。";
    default:
        return "エラーコード " + std::to_string(code);
    }
}

timeval Seconds(int s)
{
    timeval tv{};
    // A zero or negative setting falls back to 10 seconds, so the timeval always holds a positive
    // bound.
    tv.tv_sec = s > 0 ? s : 10;
    return tv;
}

// No interaction: the SASL library takes the defaults of the Kerberos ticket.
int SaslQuiet(LDAP*, unsigned, void*, void* in)
{
    // Walks the interaction list up to SASL_CB_LIST_END and answers each prompt with its default,
    // or with an empty string when it has none, so the bind never stops to ask for input.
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

// The host of "host" or "host:port" ("[v6]:port" too).
std::string HostOf(const std::string& server)
{
    // For a bracketed IPv6 address, returns the text between the brackets: "[::1]:636" gives
    // "::1". If the closing bracket is missing, everything after "[" is kept.
    if (!server.empty() && server.front() == '[') {
        const auto end = server.find(']');
        return server.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    const auto colon = server.find(':');
    // A colon is read as a port separator only when it is the only one: "dc1:389" gives "dc1",
    // while a bare IPv6 address with several colons is returned whole.
    if (colon != std::string::npos && server.find(':', colon + 1) == std::string::npos)
        return server.substr(0, colon);
    return server;
}

// A fresh handle with the protocol, time-out and TLS options; null when the URI is refused.
LDAP* NewHandle(const std::string& uri, const TLdapOptions& o, int requireCert, int& rc)
{
    LDAP* ld = nullptr;
    // ldap_initialize only parses the URI; the network is first used in OpenHandle.
    rc = ldap_initialize(&ld, uri.c_str());
    if (rc != LDAP_SUCCESS)
        return nullptr;
    const int version = LDAP_VERSION3;
    ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals come back as results and are not chased, so every request stays on the server
    // named.
    ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    const timeval tv = Seconds(o.timeoutSeconds);
    // The same bound applies to the TCP connect and to every synchronous operation on the handle.
    ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &tv);
    ldap_set_option(ld, LDAP_OPT_TIMEOUT, &tv);
    // A Kerberos service ticket is asked for the name given, not for a reverse lookup of it.
    ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON);
    if (o.security != AdsSecurity::None) {
        // The certificate is always checked, whatever ldap.conf or the environment say.
        ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &requireCert);
        if (!o.caFile.empty())
            ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, o.caFile.c_str());
        // LDAP_OPT_X_TLS_NEWCTX must come after the TLS options: it builds this handle's client
        // TLS context from them, so the certificate demand and CA file set above take effect.
        const int client = 0;
        ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client);
        // Inside TLS the server refuses a second protection layer from SASL.
        ldap_set_option(ld, LDAP_OPT_X_SASL_SECPROPS, "maxssf=0");
    }
    return ld;
}

// Connects the handle: TCP, and TLS as the options ask.
int OpenHandle(LDAP* ld, AdsSecurity security)
{
    int rc = ldap_connect(ld);
    if (rc == LDAP_SUCCESS && security == AdsSecurity::StartTls)
        rc = ldap_start_tls_s(ld, nullptr, nullptr);
    return rc;
}

// Gathers every message gss_display_status has for a status code. The message context stays
// nonzero while more messages remain; a failing call ends the loop with what has been gathered so
// far.
std::string GssText(OM_uint32 status, int type)
{
    std::string out;
    OM_uint32 minor = 0;
    OM_uint32 context = 0;
    do {
        gss_buffer_desc text{};
        if (gss_display_status(&minor, status, type, GSS_C_NO_OID, &context, &text) != GSS_S_COMPLETE)
            break;
        out.append(static_cast<const char*>(text.value), text.length);
        gss_release_buffer(&minor, &text);
    } while (context != 0);
    return out;
}

} // namespace

std::string ads_text::NameMismatch(const std::string& host)
{
    return "サーバーの証明書はサーバー名[" + host +
           "]のものではありません。サーバー名には証明書にある名前を入力してください。";
}

KerberosTicket DefaultKerberosTicket(std::string* principal)
{
    OM_uint32 minor = 0;
    OM_uint32 lifetime = 0;
    gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
    // Acquires the default initiator credential only to learn whether a usable ticket exists. The
    // acquire call fills lifetime with the seconds the credential still has.
    const OM_uint32 major = gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET, GSS_C_INITIATE,
                                             &cred, nullptr, &lifetime);
    if (GSS_ERROR(major)) {
        // MIT reports a cache of expired tickets only in the mechanism's text.
        const bool expired = GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED ||
                             GssText(minor, GSS_C_MECH_CODE).find("xpired") != std::string::npos;
        return expired ? KerberosTicket::Expired : KerberosTicket::None;
    }
    gss_name_t name = GSS_C_NO_NAME;
    // The inquiry always runs and refreshes lifetime. The principal's display name is read only
    // when the caller passed principal, and the name is released either way.
    if (gss_inquire_cred(&minor, cred, &name, &lifetime, nullptr, nullptr) == GSS_S_COMPLETE && principal) {
        gss_buffer_desc text{};
        if (gss_display_name(&minor, name, &text, nullptr) == GSS_S_COMPLETE) {
            principal->assign(static_cast<const char*>(text.value), text.length);
            gss_release_buffer(&minor, &text);
        }
    }
    if (name != GSS_C_NO_NAME)
        gss_release_name(&minor, &name);
    gss_release_cred(&minor, &cred);
    // A credential that was acquired but has no lifetime left counts as expired.
    return lifetime == 0 ? KerberosTicket::Expired : KerberosTicket::Valid;
}

// Any other text, including an empty one, yields None.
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
    // Keys are stored in lower case, so the name is lowered before the lookup. Returns null when
    // the entry had no such attribute.
    auto it = values.find(AsciiLower(name));
    return it == values.end() ? nullptr : &it->second;
}

std::string TAdsRow::First(std::string_view name) const
{
    const auto* v = Values(name);
    // Empty both for a missing attribute and for one that arrived without values.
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
    // Can be called any number of times. Without a handle it only resets the session fields.
    if (ld_)
        ldap_unbind_ext_s(ld_, nullptr, nullptr);
    ld_ = nullptr;
    kerberos_ = false;
    saslUser_.clear();
    connectedServer_.clear();
}

// Builds the text from the lead, a line break, the reason, and the server's diagnostic in brackets
// when there is one, then throws. It reads ld_ but never closes it, so callers that must close the
// handle wrap the call.
void TLdapConnection::Fail(const std::string& lead, int code)
{
    std::string detail;
    if (ld_) {
        char* diag = nullptr;
        if (ldap_get_option(ld_, LDAP_OPT_DIAGNOSTIC_MESSAGE, &diag) == LDAP_OPT_SUCCESS && diag) {
            // libldap's placeholder says nothing the code has not said.
            if (*diag && std::string_view(diag) != "(unknown error code)")
                detail = diag;
            ldap_memfree(diag);
        }
    }
    // A ticket that ran out between the check and the bind.
    const bool expired = code == LDAP_LOCAL_ERROR && detail.find("Ticket expired") != std::string::npos;
    std::string text = lead + "\r\n" + (expired ? std::string(ads_text::kExpiredTicket) : Reason(code));
    if (!detail.empty())
        text += "\r\n[" + detail + "]";
    throw Error(text);
}

std::string TLdapConnection::TlsFailureReason(const std::string& uri) const
{
    // A second handshake that checks nothing and sends nothing fetches the certificate, so the
    // person learns which of the checks failed; the refusal itself stays libldap's.
    int rc = LDAP_SUCCESS;
    // LDAP_OPT_X_TLS_NEVER applies to this probe handle only; the real handle in Open demands a
    // valid certificate.
    LDAP* probe = NewHandle(uri, options_, LDAP_OPT_X_TLS_NEVER, rc);
    if (!probe)
        return ads_text::kUnreachable;
    // This stays the reason when even the unchecked handshake fails.
    std::string reason = ads_text::kUnreachable;
    if (OpenHandle(probe, options_.security) == LDAP_SUCCESS) {
        // The unchecked handshake worked, so the server is reachable. The reason stays "untrusted"
        // unless the hostname check below finds a mismatch.
        reason = ads_text::kUntrusted;
        berval der{};
        if (ldap_get_option(probe, LDAP_OPT_X_TLS_PEERCERT, &der) == LDAP_OPT_SUCCESS && der.bv_val) {
            gnutls_x509_crt_t crt = nullptr;
            if (gnutls_x509_crt_init(&crt) == 0) {
                gnutls_datum_t data{reinterpret_cast<unsigned char*>(der.bv_val), static_cast<unsigned>(der.bv_len)};
                const std::string host = HostOf(options_.server);
                // gnutls_x509_crt_check_hostname2 returns zero when the host does not match the
                // certificate, which selects the name-mismatch text.
                if (gnutls_x509_crt_import(crt, &data, GNUTLS_X509_FMT_DER) == 0 &&
                    gnutls_x509_crt_check_hostname2(crt, host.c_str(), 0) == 0)
                    reason = ads_text::NameMismatch(host);
                gnutls_x509_crt_deinit(crt);
            }
            // The DER copy of the peer certificate belongs to the caller and is freed here.
            ber_memfree(der.bv_val);
        }
    }
    ldap_unbind_ext_s(probe, nullptr, nullptr);
    return reason;
}

void TLdapConnection::Open(const std::string& lead)
{
    const std::string uri = Uri(options_);
    int rc = LDAP_SUCCESS;
    ld_ = NewHandle(uri, options_, LDAP_OPT_X_TLS_DEMAND, rc);
    // The handle is null here, so Fail has no diagnostic to add.
    if (!ld_)
        Fail(lead, rc);
    rc = OpenHandle(ld_, options_.security);
    if (rc == LDAP_SUCCESS)
        return;
    // Without TLS the failure is a plain connect error: Fail throws, and the handle is closed
    // before the error leaves. With TLS the handle is closed and the text comes from the probe.
    if (options_.security == AdsSecurity::None) {
        try {
            Fail(lead, rc);
        } catch (...) {
            Disconnect();
            throw;
        }
    }
    Disconnect();
    throw Error(lead + "\r\n" + TlsFailureReason(uri));
}

void TLdapConnection::Connect()
{
    // Every connect starts from a closed handle, so nothing of an earlier bind survives.
    Disconnect();
    const std::string lead = "ActiveDirectoryサーバー[" + options_.server + "]に接続できませんでした。";
    if (options_.server.empty())
        throw Error(lead);

    // With tryKerberos off, the ticket counts as absent and only the simple bind is tried.
    const KerberosTicket ticket = options_.tryKerberos ? DefaultKerberosTicket() : KerberosTicket::None;
    const bool kerberos = ticket == KerberosTicket::Valid;
    const bool plain = options_.security == AdsSecurity::None;
    // Without a valid ticket the simple bind is the only way in. Both the account and the
    // plain-LDAP permission are checked before any network traffic.
    if (!kerberos) {
        if (options_.bindUser.empty())
            throw Error(lead + "\r\n" +
                        (ticket == KerberosTicket::Expired ? ads_text::kExpiredTicket : ads_text::kNoTicket));
        // The password would cross the network as it is.
        if (plain && !options_.allowPlainPassword)
            throw Error(lead + "\r\n" + ads_text::kPlainPassword);
    }

    // libldap would fail the handshake without saying that the file is the cause.
    if (!plain && !options_.caFile.empty() && ::access(options_.caFile.c_str(), R_OK) != 0)
        throw Error(lead + "\r\nCA証明書ファイル[" + options_.caFile + "]を読めません。");

    // Fail never closes the handle. This wrapper closes it before the error leaves Connect, so
    // after a failed bind Connected() is false.
    auto failAndClose = [&](int code) {
        try {
            Fail(lead, code);
        } catch (...) {
            Disconnect();
            throw;
        }
    };

    Open(lead);
    if (kerberos) {
        int rc =
            ldap_sasl_interactive_bind_s(ld_, nullptr, "GSSAPI", nullptr, nullptr, LDAP_SASL_QUIET, SaslQuiet, nullptr);
        if (rc == LDAP_SUCCESS) {
            kerberos_ = true;
            char* user = nullptr;
            if (ldap_get_option(ld_, LDAP_OPT_X_SASL_USERNAME, &user) == LDAP_OPT_SUCCESS && user) {
                saslUser_ = user;
                ldap_memfree(user);
            }
            connectedServer_ = options_.server;
            return;
        }
        // When no simple bind could follow, the GSSAPI error itself is reported.
        if (options_.bindUser.empty() || (plain && !options_.allowPlainPassword))
            failAndClose(rc);
        // The ticket was not taken: a fresh connection for the simple bind, since a failed SASL
        // exchange may leave the session in a state the server no longer accepts.
        Disconnect();
        Open(lead);
    }

    std::string password;
    // The password is fetched only now, when a simple bind is certain. A callback that returns
    // nullopt counts as an empty password.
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
    const int rc = ldap_sasl_bind_s(ld_, options_.bindUser.c_str(), LDAP_SASL_SIMPLE, &cred, nullptr, nullptr, nullptr);
    if (rc != LDAP_SUCCESS)
        failAndClose(rc);
    // Records the server actually bound to; Execute compares it with the server named in each
    // query.
    connectedServer_ = options_.server;
}

std::string TLdapConnection::WhoAmI()
{
    // Uses the "Who am I" extended operation. No handle, a failed call or no identity all give an
    // empty text.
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
    // The copy provides writable buffers for the null-terminated char* array that libldap expects.
    // attrNames must therefore outlive every page request.
    std::vector<std::string> attrNames = search.attributes;
    std::vector<char*> attrs;
    attrs.reserve(attrNames.size() + 1);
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
        // The first page is sent without a cookie. Each later page sends the previous response's
        // cookie, which is freed right after the control has encoded it.
        int rc = ldap_create_page_control(ld_, kPageSize, cookie.bv_val ? &cookie : nullptr, 0, &page);
        freeCookie();
        if (rc != LDAP_SUCCESS)
            Fail(lead, rc);
        LDAPControl* controls[] = {page, nullptr};
        timeval tv = Seconds(options_.timeoutSeconds);
        LDAPMessage* res = nullptr;
        // Each page is a synchronous subtree search, bounded by the time-out and with no size
        // limit of its own.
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
            // The final result message of a page carries the paged-results response. Its cookie,
            // when present, asks for the next page.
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
                // Names are lowered so that TAdsRow lookups ignore case. Each row's attribute map
                // is filled from the entry as the server sent it.
                row.values[AsciiLower(name)] = std::move(values);
                ldap_memfree(name);
            }
            if (ber)
                ber_free(ber, 0);
            rows.push_back(std::move(row));
        }
        ldap_msgfree(res);
        // An absent or empty cookie marks the last page.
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
    // A query naming another server rewrites the options and drops the connection, so the next
    // Connect goes to that server.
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
    // One reconnect and one more search. A second failure propagates to the caller.
    Connect();
    return Search(search);
}

} // namespace rd
