/*
 * Parses the predicate text into an immutable tree and evaluates that tree against a value. Lexer
 * turns the format into tokens that always end with an End token. Parser descends recursively
 * through OR, then AND, then NOT, then one comparison, and replaces each placeholder with the next
 * format argument as it goes. Any ParseError thrown on the way is caught only in
 * predicateWithFormat, which turns it into the error text. Evaluation runs holds for conditions
 * and valueOf for operands: keyOf walks key paths, and compare, equalValues and contains apply the
 * operators, while a Bindings map carries SUBQUERY variables through one call of
 * evaluateWithObject.
 */
#include "DAPredicate.h"

#include "TextComparison.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace quillmoor {
namespace {

using cookies::TextComparison;
using List = DAPredicateValue::List;
using Object = DAPredicateValue::Object;

// Limit on recursion depth while parsing. Each parenthesis costs four levels (or, and, not,
// primary), so about fifty nested parentheses reach it, and each NOT adds one more.
constexpr int kMaximumDepth = 200;

// Thrown by both Lexer and Parser and caught only in predicateWithFormat; the message names a byte
// offset in the format where one is known.
struct ParseError {
    std::string message;
};

enum class Op {
    Equal,
    NotEqual,
    Less,
    Greater,
    LessEqual,
    GreaterEqual,
    Contains,
    NotContains,
    BeginsWith,
    EndsWith,
    In
};

} // namespace

// ---- The syntax tree

struct DAPredicate::Node {
    // The parser builds And, Or, Not, Compare, True, False and the operand kinds. holds and
    // valueOf also accept the other group, treating a value node as a condition and a condition
    // node as a bool value.
    enum class Kind { And, Or, Not, Compare, True, False, Constant, KeyPath, Count, Subquery };
    Kind kind = Kind::True;
    // And/Or/Not/Compare/Count/Subquery children.
    std::shared_ptr<const Node> left;
    // Not and Count use only left. For Subquery, left is the collection and right is the
    // condition, which runs with `variable` bound to each element in turn.
    std::shared_ptr<const Node> right;
    // Compare.
    Op op = Op::Equal;
    // None unless a [c], [d] or [cd] modifier follows the operator. It reaches every text
    // comparison, including those made inside list elements.
    TextComparison::Options options = TextComparison::None;
    // Constant.
    DAPredicateValue constant;
    // KeyPath: an optional variable ("$x") or SELF, then keys.
    std::string variable;
    // Empty keys and no variable mean SELF, the object being evaluated. "cookies.@count" gives the
    // keys {"cookies", "@count"}.
    std::vector<std::string> keys;
};

namespace {

using Node = DAPredicate::Node;
using NodePtr = std::shared_ptr<const Node>;

// ---- Tokens

struct Token {
    // Symbol covers operators and punctuation. A Placeholder keeps only the form after '%', such
    // as "@" or "ld".
    enum class Type { End, Identifier, Variable, String, Number, Symbol, Placeholder };
    Type type = Type::End;
    std::string text;
    // Byte offset of the token's first character in the format. The End token's offset is the text
    // length.
    std::size_t position = 0;
};

// Case-insensitive match of `a` against `b`. It holds only because every caller passes an
// upper-case word: "and" matches "AND", but a mixed-case `b` could never match.
bool sameWord(const std::string& a, const char* b) {
    const std::size_t n = std::strlen(b);
    if (a.size() != n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) {
            return false;
        }
    }
    return true;
}

// Holds a reference to the text, so the text must outlive the lexer. predicateWithFormat uses it
// within one expression.
class Lexer {
  public:
    explicit Lexer(const std::string& text) : text_(text) {}

    // The first character decides the token kind, and the End token is always appended last, which
    // the parser relies on.
    std::vector<Token> tokens() {
        std::vector<Token> result;
        for (;;) {
            skipSpace();
            Token token;
            token.position = at_;
            if (at_ >= text_.size()) {
                result.push_back(token);
                return result;
            }
            const char c = text_[at_];
            // Either quote kind opens a string, and only the same kind closes it, so "it's" inside
            // double quotes needs no escape.
            if (c == '"' || c == '\'') {
                token.type = Token::Type::String;
                token.text = quoted(c);
            } else if (c == '%') {
                token.type = Token::Type::Placeholder;
                token.text = placeholder();
            } else if (c == '$') {
                ++at_;
                token.type = Token::Type::Variable;
                token.text = identifier();
                if (token.text.empty()) {
                    throw ParseError{fmt::format("a variable needs a name at {}", token.position)};
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '-' && at_ + 1 < text_.size() &&
                        std::isdigit(static_cast<unsigned char>(text_[at_ + 1])))) {
                token.type = Token::Type::Number;
                token.text = number();
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '@') {
                token.type = Token::Type::Identifier;
                token.text = identifier();
            } else {
                token.type = Token::Type::Symbol;
                token.text = symbol();
            }
            result.push_back(std::move(token));
        }
    }

  private:
    void skipSpace() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }

    std::string quoted(char quote) {
        const std::size_t start = at_++;
        std::string value;
        while (at_ < text_.size() && text_[at_] != quote) {
            // A backslash makes the next character literal, so \" gives a quote and \n gives a
            // plain 'n'. A backslash that is the last character is kept, and the text then counts
            // as unterminated.
            if (text_[at_] == '\\' && at_ + 1 < text_.size()) {
                ++at_;
            }
            value += text_[at_++];
        }
        // Reaching the end without the closing quote is an error, not an empty string.
        if (at_ >= text_.size()) {
            throw ParseError{fmt::format("unterminated text starting at {}", start)};
        }
        ++at_;
        return value;
    }

    std::string placeholder() {
        const std::size_t start = at_++;
        // These forms are tried in order after the '%'. Anything else, such as "%s", is an unknown
        // placeholder.
        static const char* const forms[] = {"@", "lu", "ld", "li", "d", "i", "f", "K"};
        for (const char* form : forms) {
            if (text_.compare(at_, std::strlen(form), form) == 0) {
                at_ += std::strlen(form);
                return form;
            }
        }
        throw ParseError{fmt::format("unknown placeholder at {}", start)};
    }

    std::string identifier() {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::isalnum(static_cast<unsigned char>(text_[at_])) ||
                                      text_[at_] == '_' || text_[at_] == '@')) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    std::string number() {
        const std::size_t start = at_;
        if (text_[at_] == '-') {
            ++at_;
        }
        // Digits and dots are taken without checking how many dots there are. "1.2.3" becomes one
        // token, which numberValue then rejects.
        while (at_ < text_.size() &&
               (std::isdigit(static_cast<unsigned char>(text_[at_])) || text_[at_] == '.')) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }

    std::string symbol() {
        // Two-character symbols come first so that "<=" is not read as "<" then "=". "=<" and "=>"
        // are accepted as spellings of <= and >=.
        static const char* const symbols[] = {"==", "!=", "<>", "<=", ">=", "&&", "||", "=<", "=>", "=",
                                              "<",  ">",  "!",  "(",  ")",  ",",  ".",  ":",  "[",  "]"};
        for (const char* s : symbols) {
            if (text_.compare(at_, std::strlen(s), s) == 0) {
                at_ += std::strlen(s);
                return s;
            }
        }
        throw ParseError{fmt::format("unexpected character at {}", at_)};
    }

    const std::string& text_;
    std::size_t at_ = 0;
};

// ---- Parser

class Parser {
  public:
    Parser(std::vector<Token> tokens, const std::vector<DAPredicateValue>& arguments)
        : tokens_(std::move(tokens)), arguments_(arguments) {}

    // The whole input must be consumed. "a == 1 b" fails at "b", and every argument must have been
    // used by a placeholder.
    NodePtr parse() {
        NodePtr result = orExpression(0);
        if (peek().type != Token::Type::End) {
            throw ParseError{fmt::format("unexpected \"{}\" at {}", peek().text, peek().position)};
        }
        if (nextArgument_ != arguments_.size()) {
            throw ParseError{"more arguments than placeholders"};
        }
        return result;
    }

  private:
    // Clamped to the last token, which is End, so looking past the end keeps returning End instead
    // of reading out of range.
    const Token& peek(std::size_t ahead = 0) const {
        return tokens_[std::min(index_ + ahead, tokens_.size() - 1)];
    }
    // Never moves past End, so repeated takes at the end keep returning End.
    Token take() {
        Token token = peek();
        if (index_ < tokens_.size() - 1) {
            ++index_;
        }
        return token;
    }
    bool isSymbol(const char* symbol, std::size_t ahead = 0) const {
        return peek(ahead).type == Token::Type::Symbol && peek(ahead).text == symbol;
    }
    bool isWord(const char* word, std::size_t ahead = 0) const {
        return peek(ahead).type == Token::Type::Identifier && sameWord(peek(ahead).text, word);
    }
    void expectSymbol(const char* symbol) {
        if (!isSymbol(symbol)) {
            throw ParseError{fmt::format("expected \"{}\" at {}", symbol, peek().position)};
        }
        take();
    }
    static void guard(int depth) {
        if (depth > kMaximumDepth) {
            throw ParseError{"the condition is nested too deeply"};
        }
    }

    static NodePtr binary(Node::Kind kind, NodePtr left, NodePtr right) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->left = std::move(left);
        node->right = std::move(right);
        return node;
    }

    // A loop rather than recursion makes OR left-associative: "a OR b OR c" becomes Or(Or(a, b),
    // c). AND binds tighter, because each side comes from andExpression.
    NodePtr orExpression(int depth) {
        guard(depth);
        NodePtr left = andExpression(depth + 1);
        while (isWord("OR") || isSymbol("||")) {
            take();
            left = binary(Node::Kind::Or, left, andExpression(depth + 1));
        }
        return left;
    }

    NodePtr andExpression(int depth) {
        guard(depth);
        NodePtr left = notExpression(depth + 1);
        while (isWord("AND") || isSymbol("&&")) {
            take();
            left = binary(Node::Kind::And, left, notExpression(depth + 1));
        }
        return left;
    }

    NodePtr notExpression(int depth) {
        guard(depth);
        // NOT recurses into itself, so "NOT NOT x" gives two Not nodes. A NOT that comes after an
        // operand is handled instead by comparisonOperator as NOT CONTAINS.
        if (isWord("NOT") || isSymbol("!")) {
            take();
            return binary(Node::Kind::Not, notExpression(depth + 1), nullptr);
        }
        return primary(depth + 1);
    }

    NodePtr primary(int depth) {
        guard(depth);
        if (isSymbol("(")) {
            take();
            NodePtr inner = orExpression(depth + 1);
            expectSymbol(")");
            return inner;
        }
        // The words are matched without regard to case, and take() consumes the word while it
        // decides True or False.
        if (isWord("TRUEPREDICATE") || isWord("FALSEPREDICATE")) {
            auto node = std::make_shared<Node>();
            node->kind = sameWord(take().text, "TRUEPREDICATE") ? Node::Kind::True : Node::Kind::False;
            return node;
        }
        // Everything else must be exactly operand, operator, optional modifier, operand. A bare
        // key path such as "tracks" alone fails at the missing comparison.
        NodePtr left = operand(depth + 1);
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::Compare;
        node->left = left;
        node->op = comparisonOperator();
        node->options = modifiers();
        node->right = operand(depth + 1);
        return node;
    }

    Op comparisonOperator() {
        const Token token = take();
        if (token.type == Token::Type::Symbol) {
            if (token.text == "==" || token.text == "=") {
                return Op::Equal;
            }
            if (token.text == "!=" || token.text == "<>") {
                return Op::NotEqual;
            }
            if (token.text == "<") {
                return Op::Less;
            }
            if (token.text == ">") {
                return Op::Greater;
            }
            if (token.text == "<=" || token.text == "=<") {
                return Op::LessEqual;
            }
            if (token.text == ">=" || token.text == "=>") {
                return Op::GreaterEqual;
            }
        } else if (token.type == Token::Type::Identifier) {
            if (sameWord(token.text, "CONTAINS")) {
                return Op::Contains;
            }
            if (sameWord(token.text, "BEGINSWITH")) {
                return Op::BeginsWith;
            }
            if (sameWord(token.text, "ENDSWITH")) {
                return Op::EndsWith;
            }
            if (sameWord(token.text, "IN")) {
                return Op::In;
            }
            // NOT is accepted here only when CONTAINS follows. "a NOT IN b" fails as a missing
            // comparison.
            if (sameWord(token.text, "NOT") && isWord("CONTAINS")) {
                take();
                return Op::NotContains;
            }
        }
        throw ParseError{fmt::format("expected a comparison at {}", token.position)};
    }

    TextComparison::Options modifiers() {
        if (!isSymbol("[")) {
            return TextComparison::None;
        }
        take();
        // The modifier word is whatever token comes next. "[cd]" lexes as the identifier "cd",
        // while "[1]" or "[x]" is rejected letter by letter.
        const Token word = take();
        expectSymbol("]");
        TextComparison::Options options = TextComparison::None;
        for (const char c : word.text) {
            if (c == 'c' || c == 'C') {
                options = options | TextComparison::CaseInsensitive;
            } else if (c == 'd' || c == 'D') {
                options = options | TextComparison::DiacriticInsensitive;
            } else {
                throw ParseError{fmt::format("unknown modifier \"{}\"", word.text)};
            }
        }
        return options;
    }

    NodePtr constant(DAPredicateValue value) {
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::Constant;
        node->constant = std::move(value);
        return node;
    }

    // peek is used instead of take so that identifierOperand can take the word itself.
    NodePtr operand(int depth) {
        guard(depth);
        const Token token = peek();
        switch (token.type) {
        case Token::Type::String:
            take();
            return constant(token.text);
        case Token::Type::Number:
            take();
            return constant(numberValue(token));
        case Token::Type::Placeholder:
            take();
            return constant(argument(token));
        case Token::Type::Variable: {
            take();
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::KeyPath;
            node->variable = token.text;
            node->keys = keyPathTail();
            return node;
        }
        case Token::Type::Identifier:
            return identifierOperand(depth);
        default:
            break;
        }
        throw ParseError{fmt::format("expected a value at {}", token.position)};
    }

    NodePtr identifierOperand(int depth) {
        const Token token = take();
        if (sameWord(token.text, "TRUE") || sameWord(token.text, "YES")) {
            return constant(true);
        }
        if (sameWord(token.text, "FALSE") || sameWord(token.text, "NO")) {
            return constant(false);
        }
        if (sameWord(token.text, "NIL") || sameWord(token.text, "NULL")) {
            return constant(DAPredicateValue());
        }
        // "count" must be lower-case and directly followed by ':', unlike the other words.
        // Elsewhere "count" is an ordinary key.
        if (token.text == "count" && isSymbol(":")) {
            take();
            expectSymbol("(");
            NodePtr inner = operand(depth + 1);
            expectSymbol(")");
            return binary(Node::Kind::Count, inner, nullptr);
        }
        // SUBQUERY(collection, $var, condition). The condition is a full OR expression, and the
        // variable token must start with '$'.
        if (sameWord(token.text, "SUBQUERY") && isSymbol("(")) {
            take();
            NodePtr collection = operand(depth + 1);
            expectSymbol(",");
            const Token variable = take();
            if (variable.type != Token::Type::Variable) {
                throw ParseError{fmt::format("expected a $variable at {}", variable.position)};
            }
            expectSymbol(",");
            NodePtr condition = orExpression(depth + 1);
            expectSymbol(")");
            auto node = std::make_shared<Node>();
            node->kind = Node::Kind::Subquery;
            node->left = collection;
            node->right = condition;
            node->variable = variable.text;
            return node;
        }
        auto node = std::make_shared<Node>();
        node->kind = Node::Kind::KeyPath;
        // SELF adds no key, so "SELF.name" gives the keys {"name"} evaluated from the object
        // itself.
        if (!sameWord(token.text, "SELF")) {
            node->keys.push_back(token.text);
        }
        for (auto& key : keyPathTail()) {
            node->keys.push_back(std::move(key));
        }
        return node;
    }

    std::vector<std::string> keyPathTail() {
        std::vector<std::string> keys;
        // A dot counts only when an identifier follows it. Otherwise the dot is left for the
        // caller, which then fails at it.
        while (isSymbol(".") && peek(1).type == Token::Type::Identifier) {
            take();
            keys.push_back(take().text);
        }
        return keys;
    }

    static DAPredicateValue numberValue(const Token& token) {
        // Any dot makes a double; otherwise the text is read as a 64-bit integer.
        if (token.text.find('.') != std::string::npos) {
            double value = 0;
            const auto [ptr, ec] =
                std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
            // The whole token must convert. "1.2.3" stops at the second dot, and a value out of
            // range sets ec; both report a bad number.
            if (ec != std::errc() || ptr != token.text.data() + token.text.size()) {
                throw ParseError{fmt::format("bad number at {}", token.position)};
            }
            return value;
        }
        std::int64_t value = 0;
        const auto [ptr, ec] =
            std::from_chars(token.text.data(), token.text.data() + token.text.size(), value);
        if (ec != std::errc() || ptr != token.text.data() + token.text.size()) {
            throw ParseError{fmt::format("bad number at {}", token.position)};
        }
        return static_cast<long long>(value);
    }

    // Placeholders take the arguments strictly in order: the first placeholder gets arguments[0],
    // and so on. %K is lexed but refused here.
    DAPredicateValue argument(const Token& token) {
        if (token.text == "K") {
            throw ParseError{"key path arguments are not supported"};
        }
        if (nextArgument_ >= arguments_.size()) {
            throw ParseError{fmt::format("no argument for the placeholder at {}", token.position)};
        }
        return arguments_[nextArgument_++];
    }

    std::vector<Token> tokens_;
    const std::vector<DAPredicateValue>& arguments_;
    std::size_t index_ = 0;
    std::size_t nextArgument_ = 0;
};

// ---- Evaluation

using Bindings = std::map<std::string, DAPredicateValue>;

// Bools count as numbers, so TRUE == 1 holds and FALSE < 1 holds. Any other type yields nothing.
std::optional<double> numeric(const DAPredicateValue& v) {
    if (const auto* b = std::get_if<bool>(&v.value)) {
        return *b ? 1.0 : 0.0;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v.value)) {
        return static_cast<double>(*i);
    }
    if (const auto* d = std::get_if<double>(&v.value)) {
        return *d;
    }
    return std::nullopt;
}

// Returns null for any key it cannot apply, such as a key on null, on a number or on an empty
// Object.
DAPredicateValue keyOf(const DAPredicateValue& current, const std::string& key) {
    if (const auto* list = std::get_if<List>(&current.value)) {
        // "@count" on a list gives its size instead of being applied to each element.
        if (key == "@count") {
            return static_cast<long long>(list->size());
        }
        // Any other key is applied to each element. "cookies.name" on three cookies gives a list
        // of three names, and nested lists map recursively.
        List mapped;
        mapped.reserve(list->size());
        for (const auto& element : *list) {
            mapped.push_back(keyOf(element, key));
        }
        return mapped;
    }
    if (const auto* object = std::get_if<Object>(&current.value); object != nullptr && *object) {
        return (*object)->valueForKey(key);
    }
    // Only this one key works on text. strtoll reads a leading integer, so "12abc" gives 12 and
    // "abc" gives 0.
    if (const auto* text = std::get_if<std::string>(&current.value);
        text != nullptr && key == "integerValue") {
        return static_cast<long long>(std::strtoll(text->c_str(), nullptr, 10));
    }
    return {};
}

bool equalValues(const DAPredicateValue& a, const DAPredicateValue& b, TextComparison::Options options) {
    // Null equals only null. Null == 0 is false, and null != 0 is true.
    if (std::holds_alternative<std::monostate>(a.value) || std::holds_alternative<std::monostate>(b.value)) {
        return std::holds_alternative<std::monostate>(a.value) &&
               std::holds_alternative<std::monostate>(b.value);
    }
    // Numbers, including bools, compare as doubles, so 1 == 1.0 holds.
    const auto na = numeric(a);
    const auto nb = numeric(b);
    if (na && nb) {
        return *na == *nb;
    }
    const auto* sa = std::get_if<std::string>(&a.value);
    const auto* sb = std::get_if<std::string>(&b.value);
    if (sa != nullptr && sb != nullptr) {
        return TextComparison::equals(*sa, *sb, options);
    }
    // Two lists are equal when they have the same length and each pair of elements is equal, with
    // the same options.
    const auto* la = std::get_if<List>(&a.value);
    const auto* lb = std::get_if<List>(&b.value);
    if (la != nullptr && lb != nullptr) {
        return la->size() == lb->size() &&
               std::equal(la->begin(), la->end(), lb->begin(),
                          [&](const auto& x, const auto& y) { return equalValues(x, y, options); });
    }
    // Objects compare by their handles with ==, not by their keys. Every other mix of types is
    // unequal.
    const auto* oa = std::get_if<Object>(&a.value);
    const auto* ob = std::get_if<Object>(&b.value);
    return oa != nullptr && ob != nullptr && *oa == *ob;
}

// In a list, any element equal to the value makes it hold. In text, the needle must also be text,
// so "name CONTAINS 3" never holds.
bool contains(const DAPredicateValue& container, const DAPredicateValue& value,
              TextComparison::Options options) {
    if (const auto* list = std::get_if<List>(&container.value)) {
        return std::any_of(list->begin(), list->end(), [&](const DAPredicateValue& element) {
            return equalValues(element, value, options);
        });
    }
    const auto* text = std::get_if<std::string>(&container.value);
    const auto* needle = std::get_if<std::string>(&value.value);
    return text != nullptr && needle != nullptr && TextComparison::contains(*text, *needle, options);
}

// `left` and `right` are the already evaluated operands. The operator decides how types are
// matched.
bool compare(Op op, const DAPredicateValue& left, const DAPredicateValue& right,
             TextComparison::Options options) {
    // True when exactly one side is a list. Two lists, or two single values, compare normally.
    const bool listAgainstValue =
        std::holds_alternative<List>(left.value) != std::holds_alternative<List>(right.value);
    switch (op) {
    case Op::Equal:
        return !listAgainstValue && equalValues(left, right, options);
    case Op::NotEqual: {
        if (listAgainstValue) {
            return true;
        }
        // A number against a text is no comparison at all.
        const bool mixed = (numeric(left) && std::holds_alternative<std::string>(right.value)) ||
                           (numeric(right) && std::holds_alternative<std::string>(left.value));
        // Text against a list, null or object falls through to !equalValues and so holds.
        return !mixed && !equalValues(left, right, options);
    }
    case Op::Contains:
        return contains(left, right, options);
    case Op::NotContains:
        return !contains(left, right, options);
    // IN swaps the operands of contains: "name IN {list}" holds when the list holds the name.
    case Op::In:
        return contains(right, left, options);
    case Op::BeginsWith:
    // Both sides must be text. Lists, numbers and null give false, and so does NOT-free ENDSWITH
    // on a list of names.
    case Op::EndsWith: {
        const auto* text = std::get_if<std::string>(&left.value);
        const auto* part = std::get_if<std::string>(&right.value);
        if (text == nullptr || part == nullptr) {
            return false;
        }
        return op == Op::BeginsWith ? TextComparison::beginsWith(*text, *part, options)
                                    : TextComparison::endsWith(*text, *part, options);
    }
    case Op::Less:
    case Op::Greater:
    case Op::LessEqual:
    case Op::GreaterEqual: {
        // Both numbers, or both texts, give an ordering; any other pair makes every ordering
        // operator false, so null < 1 is false.
        std::weak_ordering order = std::weak_ordering::equivalent;
        const auto na = numeric(left);
        const auto nb = numeric(right);
        const auto* sa = std::get_if<std::string>(&left.value);
        const auto* sb = std::get_if<std::string>(&right.value);
        if (na && nb) {
            // NaN is ordered against nothing, so all four operators are false for it.
            if (std::isnan(*na) || std::isnan(*nb)) {
                return false;
            }
            order = *na < *nb ? std::weak_ordering::less
                              : (*na > *nb ? std::weak_ordering::greater : std::weak_ordering::equivalent);
        } else if (sa != nullptr && sb != nullptr) {
            order = TextComparison::compare(*sa, *sb, options);
        } else {
            return false;
        }
        switch (op) {
        case Op::Less:
            return order < 0;
        case Op::Greater:
            return order > 0;
        case Op::LessEqual:
            return order <= 0;
        default:
            return order >= 0;
        }
    }
    }
    return false;
}

bool holds(const Node& node, const DAPredicateValue& self, Bindings& bindings);

// Computes an operand's value. Condition nodes fall to the default branch and yield their truth as
// a bool.
DAPredicateValue valueOf(const Node& node, const DAPredicateValue& self, Bindings& bindings) {
    switch (node.kind) {
    case Node::Kind::Constant:
        return node.constant;
    case Node::Kind::KeyPath: {
        DAPredicateValue current = self;
        // A variable starts the path from its current binding, or from null when it is unbound.
        // "$x.name" outside its SUBQUERY therefore gives null.
        if (!node.variable.empty()) {
            auto it = bindings.find(node.variable);
            current = it != bindings.end() ? it->second : DAPredicateValue();
        }
        for (const auto& key : node.keys) {
            current = keyOf(current, key);
        }
        return current;
    }
    // A list gives its size, null gives 0, and any other single value gives 1. count:(name) on a
    // text is 1.
    case Node::Kind::Count: {
        const DAPredicateValue inner = valueOf(*node.left, self, bindings);
        if (const auto* list = std::get_if<List>(&inner.value)) {
            return static_cast<long long>(list->size());
        }
        return static_cast<long long>(std::holds_alternative<std::monostate>(inner.value) ? 0 : 1);
    }
    // Yields the list of elements for which the condition holds. A collection that is not a list
    // yields an empty list, so its count is 0.
    case Node::Kind::Subquery: {
        const DAPredicateValue collection = valueOf(*node.left, self, bindings);
        List selected;
        if (const auto* list = std::get_if<List>(&collection.value)) {
            // The outer binding of the same name is saved and restored afterward, so nested
            // SUBQUERYs that reuse $x leave the outer $x intact.
            const auto saved = bindings.find(node.variable) != bindings.end()
                                   ? std::optional<DAPredicateValue>(bindings[node.variable])
                                   : std::nullopt;
            for (const auto& element : *list) {
                bindings[node.variable] = element;
                // `self` stays the outer object, so the condition can mix "$x.name" with keys of
                // the object itself.
                if (holds(*node.right, self, bindings)) {
                    selected.push_back(element);
                }
            }
            if (saved) {
                bindings[node.variable] = *saved;
            } else {
                bindings.erase(node.variable);
            }
        }
        return selected;
    }
    default:
        // A condition node used as a value becomes a bool, which numeric later reads as 1 or 0.
        return holds(node, self, bindings);
    }
}

// Decides whether a condition holds. AND and OR short-circuit, so the right side is not evaluated
// once the left side decides.
bool holds(const Node& node, const DAPredicateValue& self, Bindings& bindings) {
    switch (node.kind) {
    case Node::Kind::And:
        return holds(*node.left, self, bindings) && holds(*node.right, self, bindings);
    case Node::Kind::Or:
        return holds(*node.left, self, bindings) || holds(*node.right, self, bindings);
    case Node::Kind::Not:
        return !holds(*node.left, self, bindings);
    case Node::Kind::True:
        return true;
    case Node::Kind::False:
        return false;
    case Node::Kind::Compare:
        return compare(node.op, valueOf(*node.left, self, bindings), valueOf(*node.right, self, bindings),
                       node.options);
    // A value used as a condition holds when it is numeric and nonzero. Text, lists and null do
    // not hold.
    default: {
        const DAPredicateValue value = valueOf(node, self, bindings);
        const auto n = numeric(value);
        return n && *n != 0;
    }
    }
}

} // namespace

// Lexing and parsing run here once, and the tree is shared by every later evaluation. The format
// text is kept for predicateFormat.
std::optional<DAPredicate> DAPredicate::predicateWithFormat(const std::string& format,
                                                            const std::vector<DAPredicateValue>& arguments,
                                                            std::string* error) {
    try {
        Parser parser(Lexer(format).tokens(), arguments);
        return DAPredicate(parser.parse(), format);
    } catch (const ParseError& failure) {
        // With a null `error` the reason is dropped, and the caller sees only the empty result.
        if (error != nullptr) {
            *error = failure.message;
        }
        return std::nullopt;
    }
}

// Each evaluation starts with empty bindings, so no SUBQUERY variable carries over between calls,
// and the tree is only read.
bool DAPredicate::evaluateWithObject(const DAPredicateValue& object) const {
    Bindings bindings;
    return holds(*root_, object, bindings);
}

} // namespace quillmoor
