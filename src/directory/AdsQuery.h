#pragma once
// The directory's query texts ("SELECT a, b FROM 'LDAP://server/DN' WHERE x = 'v' AND ...") turned
// into LDAP searches: the base is the DN of the LDAP path, the scope the whole subtree, the filter
// comes from the WHERE clause and the attributes from SELECT. Every literal value is escaped for
// an LDAP filter, so no value, whatever it holds, can change the filter's structure.
#include <string>
#include <string_view>
#include <vector>

namespace rd {

struct TAdsSearch {
    std::string server;                  // host (and ":port") of the LDAP path
    std::string baseDN;                  // the DN of the LDAP path
    std::vector<std::string> attributes; // in SELECT order
    std::string filter;                  // RFC 4515 filter
};

// Parses a query text. WHERE holds comparisons `attr = 'literal'` (a quote inside the literal
// doubled) joined by AND and OR, AND binding tighter, as in SQL. Keywords ignore case; blanks and
// line breaks separate tokens. Throws rd::Error on any other text.
TAdsSearch ParseAdsQuery(std::string_view text);

// A value escaped for an LDAP filter: *, (, ), \ and NUL as \2a, \28, \29, \5c, \00.
std::string EscapeFilterValue(std::string_view value);
// A value escaped for a DN attribute value: , + " \ < > ; = with a backslash, a leading # or
// blank and a trailing blank too.
std::string EscapeDNValue(std::string_view value);

// "LDAP://" + server + "/OU=" + company + "," + "DC=" + each label of the domain name.
std::string BuildLdapPath(const std::string& server, const std::string& company, const std::string& domain);

} // namespace rd
