/*
 * Turns the directory's SQL-like query texts into an LDAP search: the attributes come from SELECT,
 * the server and base DN from the FROM literal, and a filter from WHERE. A small lexer yields
 * words, single-quoted literals, commas and equals signs. ParseAdsQuery reads those tokens in a
 * fixed order and throws Error at the first one out of place. The escape helpers keep literal
 * values from being read as filter or DN syntax, and BuildLdapPath uses the DN escape to build the
 * path that the query texts quote.
 */
#include "directory/AdsQuery.h"

#include "util/Error.h"
#include "util/Text.h"

#include <cctype>

namespace rd {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A tiny tokenizer: words, quoted literals, "," and "=".
class Lexer {
public:
    explicit Lexer(std::string_view text) : text_(text) {}

    enum class Kind { End, Word, Literal, Comma, Equals };
    struct Token {
        Kind kind = Kind::End;
        std::string text;
    };

    // Skips blanks, then returns one token, or a default Token of kind End at the end of the text.
    // Inside a literal, a doubled quote stands for one, so 'a''b' gives a'b; a literal with no
    // closing quote throws.
    Token Next()
    {
        while (pos_ < text_.size() && IsBlank(text_[pos_]))
            ++pos_;
        if (pos_ >= text_.size())
            return {};
        const char c = text_[pos_];
        if (c == ',') {
            ++pos_;
            return {Kind::Comma, ","};
        }
        if (c == '=') {
            ++pos_;
            return {Kind::Equals, "="};
        }
        if (c == '\'') {
            std::string value;
            ++pos_;
            for (;;) {
                if (pos_ >= text_.size())
                    throw Error("ActiveDirectoryの問い合わせ文が正しくありません。（文字列が閉じていません）");
                if (text_[pos_] == '\'') {
                    if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
                        value += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    return {Kind::Literal, value};
                }
                value += text_[pos_++];
            }
        }
        // Any other run of characters up to a blank, comma, equals sign or quote is a word, so
        // "cn='x'" splits into three tokens.
        std::string word;
        while (pos_ < text_.size() && !IsBlank(text_[pos_]) && text_[pos_] != ',' && text_[pos_] != '=' &&
               text_[pos_] != '\'')
            word += text_[pos_++];
        return {Kind::Word, word};
    }

    // Restores the position, so the next Next returns this same token.
    Token Peek()
    {
        std::size_t saved = pos_;
        Token t = Next();
        pos_ = saved;
        return t;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

[[noreturn]] void Bad(const std::string& what)
{
    throw Error("ActiveDirectoryの問い合わせ文が正しくありません。（" + what + "）");
}

bool IsKeyword(const Lexer::Token& t, const char* word)
{
    return t.kind == Lexer::Kind::Word && SameTextIgnoringCase(t.text, word);
}

// An attribute description: letters, digits and "-", starting with a letter.
bool IsAttributeName(const std::string& s)
{
    // "sAMAccountName" passes; "1cn", "a_b" and an empty text fail.
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0])))
        return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-')
            return false;
    return true;
}

// A single part is returned unwrapped, so one comparison gives "(cn=x)"; two give "(&(a=1)(b=2))".
std::string Wrap(char op, const std::vector<std::string>& parts)
{
    if (parts.size() == 1)
        return parts.front();
    std::string out = "(";
    out += op;
    for (const auto& p : parts)
        out += p;
    return out + ")";
}

} // namespace

std::string EscapeFilterValue(std::string_view value)
{
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            const auto u = static_cast<unsigned char>(c);
            out += '\\';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

std::string EscapeDNValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';' ||
                             c == '=' || (i == 0 && (c == '#' || c == ' ')) || (i + 1 == value.size() && c == ' ');
        if (special)
            out += '\\';
        out += c;
    }
    return out;
}

std::string BuildLdapPath(const std::string& server, const std::string& company, const std::string& domain)
{
    std::string components;
    std::string rest = domain;
    // Each dot-separated label becomes one DC component, in order: "corp.local" gives
    // "DC=corp,DC=local".
    while (!rest.empty()) {
        std::string label = SplitToken(rest, ".");
        AppendWithSeparator(components, "DC=" + EscapeDNValue(label), ",");
    }
    return "LDAP://" + server + "/OU=" + EscapeDNValue(company) + "," + components;
}

TAdsSearch ParseAdsQuery(std::string_view text)
{
    Lexer lex(text);
    TAdsSearch search;

    // At least one attribute is required. A comma continues the list, and any other token ends it
    // and is then checked as FROM.
    if (!IsKeyword(lex.Next(), "SELECT"))
        Bad("SELECT");
    for (;;) {
        Lexer::Token t = lex.Next();
        if (t.kind != Lexer::Kind::Word || !IsAttributeName(t.text))
            Bad("SELECT");
        search.attributes.push_back(t.text);
        if (lex.Peek().kind != Lexer::Kind::Comma)
            break;
        lex.Next();
    }

    if (!IsKeyword(lex.Next(), "FROM"))
        Bad("FROM");
    Lexer::Token from = lex.Next();
    // The prefix is matched ignoring case; substr copes with a literal shorter than seven
    // characters.
    if (from.kind != Lexer::Kind::Literal || !SameTextIgnoringCase(from.text.substr(0, 7), "LDAP://"))
        Bad("FROM");
    {
        std::string rest = from.text.substr(7);
        const auto slash = rest.find('/');
        search.server = rest.substr(0, slash);
        search.baseDN = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
        if (search.server.empty())
            Bad("FROM");
    }

    Lexer::Token t = lex.Next();
    // A query without WHERE matches every object.
    if (t.kind == Lexer::Kind::End) {
        search.filter = "(objectClass=*)";
        return search;
    }
    if (!IsKeyword(t, "WHERE"))
        Bad("WHERE");
    // OR of AND-groups of comparisons.
    std::vector<std::string> orParts;
    std::vector<std::string> andParts;
    // Comparisons are joined by AND and OR, with AND binding tighter and no parentheses: a='1' AND
    // b='2' OR c='3' gives "(|(&(a=1)(b=2))(c=3))". An AND or OR at the end fails on the attribute
    // check.
    for (;;) {
        Lexer::Token attr = lex.Next();
        if (attr.kind != Lexer::Kind::Word || !IsAttributeName(attr.text))
            Bad("WHERE");
        if (lex.Next().kind != Lexer::Kind::Equals)
            Bad("WHERE");
        Lexer::Token value = lex.Next();
        if (value.kind != Lexer::Kind::Literal)
            Bad("WHERE");
        // The attribute name is already limited by IsAttributeName; only the value needs escaping.
        andParts.push_back("(" + attr.text + "=" + EscapeFilterValue(value.text) + ")");
        Lexer::Token op = lex.Next();
        if (op.kind == Lexer::Kind::End)
            break;
        if (IsKeyword(op, "OR")) {
            orParts.push_back(Wrap('&', andParts));
            andParts.clear();
        } else if (!IsKeyword(op, "AND")) {
            Bad("WHERE");
        }
    }
    orParts.push_back(Wrap('&', andParts));
    search.filter = Wrap('|', orParts);
    return search;
}

} // namespace rd
