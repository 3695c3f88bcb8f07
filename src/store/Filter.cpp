/*
 * Parses a filter text into a tree of AND, OR, equality and IS NULL nodes, binds it to a table's
 * fields, then tests raw records against it. The lexer in Parser reads one token ahead. Or, And
 * and Primary form a recursive descent in which AND binds tighter than OR and parentheses nest.
 * Resolve must come before Matches: it finds each leaf's field by name, ignoring case, and
 * converts the literal to the field's stored form once, so evaluating only compares. Parse errors
 * give the 1-based byte position of the token at which parsing stopped.
 */
#include "store/Filter.h"

#include "util/Error.h"
#include "util/Text.h"

#include <charconv>

namespace rd::rec {

// A leaf holds field and literal and, once resolved, index and value; an And or Or node uses only
// left and right.
struct FilterExpr::Node {
    enum Kind { And, Or, Equals, IsNull } kind = Equals;
    std::unique_ptr<Node> left, right;
    std::string field;
    int index = -1;
    Variant literal;         // as written
    Variant value;           // as the field stores it
    bool impossible = false; // the literal has no form in the field's type
};

namespace {

struct Token {
    enum Kind { End, Name, Text, Number, LParen, RParen, Eq } kind = End;
    std::string text;
    // Byte offset of the token's first character in the text, used for error positions.
    std::size_t at = 0;
};

class Parser {
public:
    // Reads the first token at once, so tok_ holds the token not yet consumed.
    explicit Parser(const std::string& text) : s_(text) { Advance(); }

    std::unique_ptr<FilterExpr::Node> Whole()
    {
        auto n = Or();
        // Anything after a complete expression, such as a stray ")", is an error.
        if (tok_.kind != Token::End)
            Fail("余分な語があります");
        return n;
    }

private:
    [[noreturn]] void Fail(const std::string& what)
    {
        throw Error("フィルタの書式が正しくありません。[" + s_ + "]\r\n" + std::to_string(tok_.at + 1) +
                    "文字目: " + what);
    }

    static bool NameChar(unsigned char c, bool first)
    {
        // Every byte of 0x80 and above counts as a name character, so a UTF-8 field name such as a
        // Japanese one is read as a whole.
        return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80 ||
               (!first && c >= '0' && c <= '9');
    }

    void Advance()
    {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n'))
            ++pos_;
        tok_ = Token{};
        tok_.at = pos_;
        if (pos_ >= s_.size())
            return;
        unsigned char c = static_cast<unsigned char>(s_[pos_]);
        if (c == '(' || c == ')' || c == '=') {
            tok_.kind = c == '(' ? Token::LParen : (c == ')' ? Token::RParen : Token::Eq);
            ++pos_;
        } else if (c == '\'') {
            tok_.kind = Token::Text;
            ++pos_;
            for (;;) {
                if (pos_ >= s_.size())
                    Fail("引用符が閉じていません");
                if (s_[pos_] == '\'') {
                    // A doubled quote inside a text stands for one quote: 'it''s' gives it's.
                    if (pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'') {
                        tok_.text += '\'';
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                tok_.text += s_[pos_++];
            }
        } else if ((c >= '0' && c <= '9') ||
                   (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] >= '0' && s_[pos_ + 1] <= '9')) {
            // A minus counts only directly before a digit: "-5" gives -5, while "12ab" fails
            // because a name character follows the digits.
            tok_.kind = Token::Number;
            std::size_t start = pos_++;
            while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9')
                ++pos_;
            tok_.text = s_.substr(start, pos_ - start);
            if (pos_ < s_.size() && NameChar(static_cast<unsigned char>(s_[pos_]), false))
                Fail("数値が正しくありません");
        } else if (NameChar(c, true)) {
            tok_.kind = Token::Name;
            std::size_t start = pos_;
            while (pos_ < s_.size() && NameChar(static_cast<unsigned char>(s_[pos_]), false))
                ++pos_;
            tok_.text = s_.substr(start, pos_ - start);
        } else {
            Fail("使えない文字 '" + std::string(1, static_cast<char>(c)) + "' があります");
        }
    }

    // Keywords are names compared ignoring case, so "and", "And" and "AND" all join.
    bool IsWord(const char* word) const { return tok_.kind == Token::Name && SameTextIgnoringCase(tok_.text, word); }

    using NodePtr = std::unique_ptr<FilterExpr::Node>;

    // operand {word operand}, joined from the left; AND binds tighter than OR.
    NodePtr Chain(const char* word, FilterExpr::Node::Kind kind, NodePtr (Parser::*operand)())
    {
        NodePtr n = (this->*operand)();
        // Joins from the left: "a=1 OR b=2 OR c=3" becomes (a=1 OR b=2) OR c=3.
        while (IsWord(word)) {
            Advance();
            auto joined = std::make_unique<FilterExpr::Node>();
            joined->kind = kind;
            joined->left = std::move(n);
            // joins_ counts over the whole text, not per chain, which bounds the tree at 10000
            // joins.
            if (++joins_ > kMaxJoins)
                Fail("条件が多すぎます");
            joined->right = (this->*operand)();
            n = std::move(joined);
        }
        return n;
    }

    NodePtr Or() { return Chain("OR", FilterExpr::Node::Or, &Parser::And); }
    NodePtr And() { return Chain("AND", FilterExpr::Node::And, &Parser::Primary); }

    std::unique_ptr<FilterExpr::Node> Primary()
    {
        if (tok_.kind == Token::LParen) {
            // Parsing, evaluating and freeing the tree all recurse: bound its depth.
            if (++depth_ > kMaxDepth)
                Fail("括弧が深すぎます");
            Advance();
            auto n = Or();
            --depth_;
            if (tok_.kind != Token::RParen)
                Fail("閉じ括弧がありません");
            Advance();
            return n;
        }
        // A keyword cannot stand as a field name.
        if (tok_.kind != Token::Name || IsWord("AND") || IsWord("OR") || IsWord("IS") || IsWord("NULL") ||
            IsWord("TRUE") || IsWord("FALSE"))
            Fail("フィールド名がありません");
        auto n = std::make_unique<FilterExpr::Node>();
        n->field = tok_.text;
        Advance();
        if (IsWord("IS")) {
            Advance();
            if (!IsWord("NULL"))
                Fail("IS の後に NULL がありません");
            Advance();
            n->kind = FilterExpr::Node::IsNull;
            return n;
        }
        if (tok_.kind != Token::Eq)
            Fail("= または IS NULL がありません");
        Advance();
        n->kind = FilterExpr::Node::Equals;
        if (tok_.kind == Token::Text) {
            n->literal = Variant(tok_.text);
        } else if (tok_.kind == Token::Number) {
            long long v = 0;
            // from_chars rejects a value beyond the range of long long, which Fail then reports.
            auto [end, ec] = std::from_chars(tok_.text.data(), tok_.text.data() + tok_.text.size(), v);
            if (ec != std::errc() || end != tok_.text.data() + tok_.text.size())
                Fail("数値が正しくありません");
            n->literal = Variant(v);
        } else if (IsWord("TRUE") || IsWord("FALSE")) {
            // TRUE and FALSE give boolean literals.
            n->literal = Variant(IsWord("TRUE"));
        } else {
            Fail("比べる値がありません");
        }
        Advance();
        return n;
    }

    static constexpr int kMaxDepth = 100;
    static constexpr int kMaxJoins = 10000;

    const std::string& s_;
    std::size_t pos_ = 0;
    Token tok_;
    int depth_ = 0;
    int joins_ = 0;
};

void ResolveNode(FilterExpr::Node& n, const std::vector<FieldDef>& schema)
{
    if (n.kind == FilterExpr::Node::And || n.kind == FilterExpr::Node::Or) {
        ResolveNode(*n.left, schema);
        ResolveNode(*n.right, schema);
        return;
    }
    n.index = -1;
    // Every field is scanned, so when two names are equal ignoring case, the later field is taken.
    for (std::size_t i = 0; i < schema.size(); ++i)
        if (SameTextIgnoringCase(schema[i].name, n.field))
            n.index = static_cast<int>(i);
    if (n.index < 0)
        throw Error("フィルタのフィールドがありません。[" + n.field + "]");
    if (n.kind == FilterExpr::Node::Equals) {
        try {
            // The conversion runs once here rather than for every record in Eval.
            n.value = Coerce(n.literal, schema[static_cast<std::size_t>(n.index)]);
            n.impossible = false;
        } catch (const Error&) {
            n.impossible = true; // e.g. an integer field compared with 'abc': never equal
        }
    }
}

bool Eval(const FilterExpr::Node& n, std::string_view record)
{
    switch (n.kind) {
    case FilterExpr::Node::And:
        // AND and OR do not evaluate the right side when the left one already decides the result.
        return Eval(*n.left, record) && Eval(*n.right, record);
    case FilterExpr::Node::Or:
        return Eval(*n.left, record) || Eval(*n.right, record);
    case FilterExpr::Node::IsNull:
        // Tests the record's stored tag without converting its value.
        return At(record, n.index).tag == tf::kNull;
    case FilterExpr::Node::Equals:
        return !n.impossible && Equal(At(record, n.index), Of(n.value), false);
    }
    return false;
}

} // namespace

FilterExpr::~FilterExpr() = default;

std::unique_ptr<FilterExpr> FilterExpr::Parse(const std::string& text)
{
    std::unique_ptr<FilterExpr> f(new FilterExpr);
    Parser parser(text);
    f->root_ = parser.Whole();
    return f;
}

void FilterExpr::Resolve(const std::vector<FieldDef>& schema)
{
    // Cleared first, so a field missing from schema, which throws, leaves the expression marked
    // unresolved.
    resolved_ = false;
    ResolveNode(*root_, schema);
    resolved_ = true;
}

bool FilterExpr::Matches(std::string_view record) const
{
    return Eval(*root_, record);
}

} // namespace rd::rec
