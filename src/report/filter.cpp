// The --where expression: its tokens, its grammar and type rules, the messages for what is wrong
// with it, and the program it compiles to.
//
//   or-expr  := and-expr (('or' | '||') and-expr)*
//   and-expr := not-expr (('and' | '&&') not-expr)*
//   not-expr := ('not' | '!') not-expr | primary
//   primary  := '(' or-expr ')' | field [op value | 'contains' text | 'matches' text | 'in' '{' value* '}']
#include "report/filter.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "base/hex.h"
#include "output/field_access.h"

#ifdef ZOLK_HAVE_RE2
#include <re2/re2.h>
#endif

namespace zolk {

// Turns the text of a filter into a flat list of steps and runs that list against records.
// Filter::compile makes an empty Filter and hands it to a FilterCompiler, which reads one token at
// a time, builds a tree of nodes and then emits that tree as steps into the Filter. A mistake in
// the expression is thrown as a Fault with a byte offset, which compile catches and turns into the
// message for the user. Filter::matches starts at entry_ and follows yes or no from step to step,
// with holds deciding each test, until it reaches pass or fail.
struct Filter::Pattern {
#ifdef ZOLK_HAVE_RE2
    // The length goes along with the pointer, so a NUL byte inside the pattern does not cut it
    // short.
    Pattern(std::string_view pattern, const RE2::Options& options)
        : re(re2::StringPiece(pattern.data(), pattern.size()), options)
    {
    }
    RE2 re;
#endif
};

// parse_test asks this before it compiles a pattern, so without RE2 an expression with `matches`
// is refused at compile time and not found out record by record.
bool filter_has_regular_expressions()
{
#ifdef ZOLK_HAVE_RE2
    return true;
#else
    return false;
#endif
}

// Constructor and destructor are defined here, after Pattern is complete: destroying the vector of
// unique_ptr<Pattern> needs the full type, which the header only declares.
Filter::Filter() = default;
Filter::~Filter() = default;

namespace {

// Plain ASCII ranges: the locale has no say, and a high byte, negative where char is signed, falls
// outside them.
bool is_word_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
// The dot belongs to a word, so a dotted name is one token. A digit may follow in a word but not
// begin it.
bool is_word_char(char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == '.'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_printable(unsigned char c) { return c >= 0x20 && c < 0x7F; }

// A character as a message names it: 'c', or its code.
std::string named_char(char c)
{
    if (is_printable(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
    char b[8];
    // The cast stops sign extension where char is signed: byte 0xE9 would otherwise be formatted
    // as FFFFFFE9. The result and its NUL take five of the eight bytes.
    std::snprintf(b, sizeof b, "0x%02X", static_cast<unsigned char>(c));
    return b;
}

// The length of the UTF-8 character at s[at], or 1 for a byte that does not start one.
std::size_t utf8_length(std::string_view s, std::size_t at)
{
    const auto b = static_cast<unsigned char>(s[at]);
    const std::size_t n = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 1;
    // A sequence cut off by the end counts as one byte, so a loop that steps by the result lands
    // exactly on s.size() and does not jump past it.
    if (n == 1 || at + n > s.size()) return 1;
    // The bytes after the first must have the form 10xxxxxx. If one does not, the first byte
    // stands alone and the caller goes on at the next.
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
    return n;
}

// The columns a stretch of the expression takes: its characters, of UTF-8 or else of a byte each.
std::size_t columns(std::string_view s)
{
    // The two bytes C3 A9 add one column; a C3 followed by a space adds one for itself and one for
    // the space.
    std::size_t n = 0;
    for (std::size_t at = 0; at < s.size(); at += utf8_length(s, at)) ++n;
    return n;
}

// "what at column N", the expression (its stretch around `at`, when it is long) and a caret
// under column N.
std::string fault_message(std::string_view expression, std::size_t at, std::string_view what)
{
    constexpr std::size_t shown_most = 76, before_most = 38;
    std::size_t from = 0, to = expression.size();
    if (to > shown_most) {
        // A stretch from before_most bytes before the fault, cut between characters.
        std::vector<std::size_t> starts;  // of the characters, and the end
        for (std::size_t c = 0; c < expression.size(); c += utf8_length(expression, c)) starts.push_back(c);
        starts.push_back(expression.size());
        // starts begins with 0, so upper_bound returns at least the second entry and stepping back
        // one is valid. For 200 ASCII bytes with the fault at 100, from is 62 and to is 138.
        from = *(std::upper_bound(starts.begin(), starts.end(), at > before_most ? at - before_most : 0) - 1);
        to = *(std::upper_bound(starts.begin(), starts.end(), std::max(from + shown_most, at)) - 1);
    }
    const std::string_view lead = from > 0 ? "..." : "", tail = to < expression.size() ? "..." : "";
    std::string shown(expression.substr(from, to - from));
    // A line end or tab would move the caret off its column.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    std::string m(what);
    // The column counts characters from 1 and from the start of the whole expression, even when
    // only a stretch of it is shown.
    m += " at column " + std::to_string(columns(expression.substr(0, at)) + 1);
    m += "\n  ";
    m += lead;
    m += shown;
    m += tail;
    m += "\n  ";
    // The caret has to pass the leading "..." too: with from 62 and at 100 in ASCII that is 3 + 38
    // = 41 spaces after the indent.
    m.append(lead.size() + columns(expression.substr(from, at - from)), ' ');
    m += '^';
    return m;
}

// What the tokenizer and the grammar throw. `at` is a byte offset into the expression;
// fault_message turns it into a column.
struct Fault {
    std::size_t at;
    std::string what;
};


// One token. at and size locate it in the source, and kind decides which of the value members mean
// something.
struct Lexeme {
    enum Kind {
        end, word, integer, decimal, quoted, open, close, open_set, close_set, comma,
        // The six comparisons must stand in the same order as Filter::Order, because parse_test
        // casts kind - eq to it: ge - eq is 5, and so is Order::ge.
        eq, ne, lt, le, gt, ge, and_, or_, not_, contains, matches, in, true_, false_,
    };
    Kind kind = end;
    std::size_t at = 0, size = 0;
    std::uint64_t number = 0;
    // Set for integers as well as decimals, so a seconds field can be compared with 12 or with
    // 12.5.
    double seconds = 0;
    std::string text;     // a text's bytes, its escapes read
    std::string pattern;  // the same as a pattern: as written, but \" for "
    // Stored, not thrown, because the tokenizer does not know whether the text will serve as a
    // pattern. put_text throws it; compile_pattern does not look at it.
    std::optional<Fault> escape_fault;  // an escape the text does not take (a pattern may)
};

// A word must equal a keyword in full and in case: `order` and `AND` stay plain words. The symbols
// && || ! give the same kinds as and, or, not.
constexpr std::pair<std::string_view, Lexeme::Kind> keywords[] = {
    {"and", Lexeme::and_}, {"or", Lexeme::or_}, {"not", Lexeme::not_}, {"contains", Lexeme::contains},
    {"matches", Lexeme::matches}, {"in", Lexeme::in}, {"true", Lexeme::true_}, {"false", Lexeme::false_},
};

}  // namespace

// Recursive descent with one token of lookahead, tok_. Each parse function starts with tok_ on its
// first token and leaves it on the first one it does not use. Texts, set values, patterns and the
// read flags go into the Filter while parsing; its steps follow in emit, once the whole expression
// is accepted.
class FilterCompiler {
public:
    FilterCompiler(std::string_view expression, Filter& f) : src_(expression), f_(f) {}

    void compile()
    {
        // The limit also bounds the 32-bit offsets kept in steps: a text read from its escapes is
        // no longer than its source, so chars_ stays within the same size.
        if (src_.size() > filter_max_size)
            throw Fault{filter_max_size, "the expression is longer than " + std::to_string(filter_max_size) + " bytes"};
        next();
        // Tested before parsing, so a blank expression gets this message and not the one
        // parse_primary has for an expression that breaks off.
        if (tok_.kind == Lexeme::end) throw Fault{tok_.at, "the expression is empty"};
        // parse_or returns at the first token it cannot go on with, so the token left over tells
        // the fault: `a == 1)` leaves a close, `a == 1 b` a word.
        const std::uint32_t root = parse_or(0);
        if (tok_.kind == Lexeme::close) throw Fault{tok_.at, "')' without its '('"};
        if (tok_.kind != Lexeme::end) throw Fault{tok_.at, "expected 'and', 'or' or the end of the expression"};
        f_.entry_ = emit(root, Filter::pass, Filter::fail);
    }

private:
    // Kids are indices into nodes_, not pointers, because nodes_ may move its elements as it
    // grows.
    struct Node {
        enum Kind { test, all, any, negate } kind;
        std::uint32_t step = 0;           // test: in tests_
        std::vector<std::uint32_t> kids;  // all, any: two or more; negate: one
    };

    // Tokens.
    void next()
    {
        while (pos_ < src_.size() && is_space(src_[pos_])) ++pos_;
        // A fresh token matters beyond kind: lex_text appends to text and pattern, so leftovers
        // would run into the next text.
        tok_ = Lexeme{};
        tok_.at = pos_;
        // The token stays Lexeme::end with `at` one past the last byte, so a fault on it puts the
        // caret behind the expression.
        if (pos_ == src_.size()) return;
        const char c = src_[pos_];
        const auto two = [&](char second) { return pos_ + 1 < src_.size() && src_[pos_ + 1] == second; };
        const auto take = [&](Lexeme::Kind k, std::size_t n) {
            tok_.kind = k;
            tok_.size = n;
            pos_ += n;
        };
        if (is_word_start(c)) return lex_word();
        if (is_digit(c)) return lex_number();
        switch (c) {
        case '"': return lex_text();
        case '(': return take(Lexeme::open, 1);
        case ')': return take(Lexeme::close, 1);
        case '{': return take(Lexeme::open_set, 1);
        case '}': return take(Lexeme::close_set, 1);
        case ',': return take(Lexeme::comma, 1);
        case '=':
            if (two('=')) return take(Lexeme::eq, 2);
            throw Fault{pos_, "'=' is not an operator: '==' compares"};
        // The longer operator is tried first: `!=` is one token, while `!a` gives not_ and then a
        // word. `<` and `>` work the same way.
        case '!': return two('=') ? take(Lexeme::ne, 2) : take(Lexeme::not_, 1);
        case '<': return two('=') ? take(Lexeme::le, 2) : take(Lexeme::lt, 1);
        case '>': return two('=') ? take(Lexeme::ge, 2) : take(Lexeme::gt, 1);
        case '&':
            if (two('&')) return take(Lexeme::and_, 2);
            throw Fault{pos_, "'&' is not an operator: 'and' or '&&' joins"};
        case '|':
            if (two('|')) return take(Lexeme::or_, 2);
            throw Fault{pos_, "'|' is not an operator: 'or' or '||' joins"};
        default: throw Fault{pos_, "unexpected character " + named_char(c)};
        }
    }

    void lex_word()
    {
        std::size_t end = pos_;
        while (end < src_.size() && is_word_char(src_[end])) ++end;
        const std::string_view w = src_.substr(pos_, end - pos_);
        tok_.kind = Lexeme::word;
        for (const auto& [name, kind] : keywords)
            if (w == name) tok_.kind = kind;
        tok_.size = w.size();
        pos_ = end;
    }

    void lex_number()
    {
        std::size_t end = pos_;
        const bool hex = src_[pos_] == '0' && pos_ + 1 < src_.size() && (src_[pos_ + 1] == 'x' || src_[pos_ + 1] == 'X');
        if (hex) {
            end += 2;
            while (end < src_.size() && hex::value(src_[end]) >= 0) ++end;
            if (end == pos_ + 2) throw Fault{pos_, "'0x' without hexadecimal digits after it"};
        } else {
            while (end < src_.size() && is_digit(src_[end])) ++end;
            if (end < src_.size() && src_[end] == '.') {
                ++end;
                // Both `1.` at the end and `1.x` are refused here, with the fault at the number's
                // first digit.
                if (end == src_.size() || !is_digit(src_[end])) throw Fault{pos_, "a decimal number needs digits after its point"};
                while (end < src_.size() && is_digit(src_[end])) ++end;
                tok_.kind = Lexeme::decimal;
            }
        }
        // A number must not run into a word character. `12ab` and `1.2.3` are refused whole;
        // otherwise 1.2 would be accepted and the rest reported as something unrelated.
        if (end < src_.size() && is_word_char(src_[end])) {
            std::size_t word_end = end;
            while (word_end < src_.size() && is_word_char(src_[word_end])) ++word_end;
            throw Fault{pos_, "'" + std::string(src_.substr(pos_, word_end - pos_)) + "' is not a number"};
        }
        // from_chars does not accept a 0x prefix in base 16, so the two characters are stepped
        // over.
        const char* first = src_.data() + pos_ + (hex ? 2 : 0);
        const char* last = src_.data() + end;
        if (tok_.kind == Lexeme::decimal) {
            // The fixed format takes no exponent, and p must reach last so that nothing of the
            // scanned digits is dropped.
            const auto [p, ec] = std::from_chars(first, last, tok_.seconds, std::chars_format::fixed);
            if (ec != std::errc() || p != last) throw Fault{pos_, "not a decimal number"};
        } else {
            tok_.kind = Lexeme::integer;
            // from_chars reports overflow in ec instead of wrapping: 18446744073709551615 is
            // taken, one more is refused.
            const auto [p, ec] = std::from_chars(first, last, tok_.number, hex ? 16 : 10);
            if (ec != std::errc() || p != last)
                throw Fault{pos_, "the number is too large (at most 18446744073709551615, 0xFFFFFFFFFFFFFFFF)"};
            // Lets a whole number serve a seconds field. Above 2^53 the double may be rounded;
            // number keeps the exact value.
            tok_.seconds = static_cast<double>(tok_.number);
        }
        tok_.size = end - pos_;
        pos_ = end;
    }

    // "..." with \" \\ \n \r \t \xHH; any other byte, NUL and high bytes included, as it is.
    void lex_text()
    {
        tok_.kind = Lexeme::quoted;
        std::size_t at = pos_ + 1;
        for (;; ++at) {
            // The fault points at the opening quote, since the place where the closing one belongs
            // is unknown.
            if (at >= src_.size()) throw Fault{pos_, "the text has no closing '\"'"};
            const char c = src_[at];
            if (c == '"') break;
            if (c != '\\') {
                tok_.text += c;
                tok_.pattern += c;
                continue;
            }
            if (at + 1 >= src_.size()) throw Fault{pos_, "the text has no closing '\"'"};
            const char e = src_[++at];
            // Here the two copies part. For `\n` the text gets a line feed but the pattern keeps
            // backslash and n for RE2 to read, and `\d` reaches the pattern intact though it is a
            // fault in a text. A `\"` is a bare quote in both.
            if (e != '"') tok_.pattern += '\\';
            tok_.pattern += e;
            switch (e) {
            case '"':
            case '\\': tok_.text += e; break;
            case 'n': tok_.text += '\n'; break;
            case 'r': tok_.text += '\r'; break;
            case 't': tok_.text += '\t'; break;
            case 'x': {
                const int h = at + 1 < src_.size() ? hex::value(src_[at + 1]) : -1;
                const int l = at + 2 < src_.size() ? hex::value(src_[at + 2]) : -1;
                if (h < 0 || l < 0) {
                    // The index has already moved on to the letter, so at - 1 is the backslash.
                    // The first fault is kept, and the characters after `\x` are then read as
                    // ordinary ones.
                    if (!tok_.escape_fault) tok_.escape_fault = Fault{at - 1, "'\\x' needs two hexadecimal digits"};
                    break;
                }
                // The digits combine into one byte, `\x41` giving 4 * 16 + 1 = 65, while the
                // pattern receives them as written.
                tok_.text += static_cast<char>(h * 16 + l);
                tok_.pattern += src_[at + 1];
                tok_.pattern += src_[at + 2];
                at += 2;
                break;
            }
            default:
                if (!tok_.escape_fault) {
                    // The message is one line: a byte that is not printable is named by its code.
                    const std::string escape = is_printable(static_cast<unsigned char>(e))
                                                   ? "'\\" + std::string(1, e) + "'"
                                                   : "'\\' before " + named_char(e);
                    tok_.escape_fault = Fault{at - 1, "unknown escape " + escape +
                                                          " (a text takes \\\" \\\\ \\n \\r \\t \\xHH)"};
                }
                break;
            }
        }
        // The size takes in both quotes, so spelling gives the text as it stands in the source.
        tok_.size = at + 1 - pos_;
        pos_ = at + 1;
    }

    std::string_view spelling(const Lexeme& t) const { return src_.substr(t.at, t.size); }

    // The grammar. depth: the parentheses and `not`s around the point.
    std::uint32_t add(Node n)
    {
        nodes_.push_back(std::move(n));
        return static_cast<std::uint32_t>(nodes_.size() - 1);
    }

    // A lone operand is passed through without a node of its own, which keeps `all` and `any` at
    // two kids or more.
    std::uint32_t joined(Node::Kind kind, std::vector<std::uint32_t> kids)
    {
        if (kids.size() == 1) return kids[0];
        return add(Node{kind, 0, std::move(kids)});
    }

    // A chain becomes one node with many kids at the same depth, so a long `a or b or c` costs no
    // recursion; parentheses and `not` do.
    std::uint32_t parse_or(unsigned depth)
    {
        std::vector<std::uint32_t> kids{parse_and(depth)};
        while (tok_.kind == Lexeme::or_) {
            next();
            kids.push_back(parse_and(depth));
        }
        return joined(Node::any, std::move(kids));
    }

    // Called for each operand of parse_or, so `and` binds tighter: `a or b and c` becomes any(a,
    // all(b, c)).
    std::uint32_t parse_and(unsigned depth)
    {
        std::vector<std::uint32_t> kids{parse_not(depth)};
        while (tok_.kind == Lexeme::and_) {
            next();
            kids.push_back(parse_not(depth));
        }
        return joined(Node::all, std::move(kids));
    }

    // Bounds the recursion of the parser and of emit. depth starts at 0, so with a limit of 256
    // the 256th nested level is taken and the 257th refused. Call it before next(), while tok_ is
    // still the token to blame.
    void deeper(unsigned depth) const
    {
        if (depth >= filter_max_depth)
            throw Fault{tok_.at, "nested deeper than " + std::to_string(filter_max_depth) + " (parentheses and 'not')"};
    }

    // `not` covers the whole test after it but no more: `not a == 1 and b` is (not (a == 1)) and
    // b. Repeated `not`s nest, one level each.
    std::uint32_t parse_not(unsigned depth)
    {
        if (tok_.kind != Lexeme::not_) return parse_primary(depth);
        deeper(depth);
        next();
        return add(Node{Node::negate, 0, {parse_not(depth + 1)}});
    }

    std::uint32_t parse_primary(unsigned depth)
    {
        switch (tok_.kind) {
        case Lexeme::open: {
            deeper(depth);
            // Remembered because tok_ will have moved on by the time the missing ')' shows, and
            // the message points at the '('.
            const std::size_t open_at = tok_.at;
            next();
            const std::uint32_t n = parse_or(depth + 1);
            if (tok_.kind == Lexeme::end) throw Fault{open_at, "'(' without its ')'"};
            if (tok_.kind != Lexeme::close) throw Fault{tok_.at, "expected ')', 'and' or 'or'"};
            next();
            return n;
        }
        case Lexeme::word: return parse_test();
        case Lexeme::integer:
        case Lexeme::decimal:
        case Lexeme::quoted:
        case Lexeme::true_:
        case Lexeme::false_: throw Fault{tok_.at, "a value where a field is expected: a test names the field first (major == 0xA4)"};
        case Lexeme::end: throw Fault{tok_.at, "the expression ends where a field, 'not' or '(' is expected"};
        default: throw Fault{tok_.at, "expected a field, 'not' or '(' instead of '" + std::string(spelling(tok_)) + "'"};
        }
    }

    // A field and what is asked of it.
    std::uint32_t parse_test()
    {
        // A view into the source and not into tok_, so it outlasts the next token.
        const std::string_view name = spelling(tok_);
        const std::optional<FieldId> id = find_field(name);
        if (!id) throw Fault{tok_.at, unknown_field_message(name)};
        // Recorded for each field named, even where short-circuiting may skip its test on a given
        // record.
        f_.read_[*id] = true;
        f_.needs_formatting_ |= needs_formatting(*id);
        f_.needs_numbering_ |= needs_numbering(*id);
        f_.reads_formatter_fields_ |= !is_record_field(*id);
        next();
        Filter::Step s;
        s.field = *id;
        const FieldDef& field = field_table[*id];
        const bool textual = field.type == FieldType::text || field.type == FieldType::bytes;
        switch (tok_.kind) {
        case Lexeme::eq:
        case Lexeme::ne:
        case Lexeme::lt:
        case Lexeme::le:
        case Lexeme::gt:
        case Lexeme::ge: {
            // Relies on the matching order of Lexeme::Kind and Filter::Order: `<=` gives 3, which
            // is Order::le.
            s.order = static_cast<Filter::Order>(tok_.kind - Lexeme::eq);
            if (field.type == FieldType::boolean && s.order != Filter::Order::eq && s.order != Filter::Order::ne)
                throw Fault{tok_.at, "'" + std::string(field.name) + "' is boolean: only == and != compare it"};
            const std::string op(spelling(tok_));
            next();
            // value_of reads tok_ without moving past it; the next() after it does that.
            value_of(field, op, s);
            next();
            break;
        }
        case Lexeme::contains:
        case Lexeme::matches: {
            // Taken now, because next() replaces tok_ before the two operators are told apart
            // below.
            const bool pattern = tok_.kind == Lexeme::matches;
            const std::string op(spelling(tok_));
            if (pattern && !filter_has_regular_expressions())
                throw Fault{tok_.at, "'matches' needs RE2, which this zolk was built without"};
            if (!textual)
                throw Fault{tok_.at, "'" + op + "' takes a text or bytes field; '" + std::string(field.name) + "' is " +
                                         std::string(field_type_name(field.type))};
            next();
            if (tok_.kind != Lexeme::quoted) throw Fault{tok_.at, "expected a quoted text after '" + op + "'"};
            if (pattern) {
                s.test = Filter::Test::matches;
                s.at = compile_pattern(tok_);
            } else {
                s.test = Filter::Test::contains;
                put_text(s);
            }
            next();
            break;
        }
        case Lexeme::in: {
            next();
            if (tok_.kind != Lexeme::open_set) throw Fault{tok_.at, "expected '{' after 'in'"};
            const std::size_t open_at = tok_.at;
            next();
            // An empty set keeps this test and so does not hold for a record. The first value
            // turns it into one of the in_ tests through add_to_set.
            s.test = Filter::Test::never;
            s.size = 0;
            for (;;) {
                if (tok_.kind == Lexeme::close_set) break;
                if (tok_.kind == Lexeme::end) throw Fault{open_at, "the set has no closing '}'"};
                // Commas between values are optional: `{1 2}` and `{1, 2}` are the same set. One
                // before the first value is not skipped, and value_of refuses it.
                if (s.size > 0 && tok_.kind == Lexeme::comma) next();
                Filter::Step one;
                value_of(field, "in", one);
                add_to_set(one, s);
                next();
            }
            next();
            break;
        }
        default:
            // The token after a bare field name is left in place, for parse_and, parse_or or the
            // caller above to judge.
            s.test = Filter::Test::present;
            break;
        }
        tests_.push_back(s);
        return add(Node{Node::test, static_cast<std::uint32_t>(tests_.size() - 1), {}});
    }

    // The value after an operator, as the field's type takes it, into s.
    void value_of(const FieldDef& field, std::string_view op, Filter::Step& s)
    {
        const std::string name = "'" + std::string(field.name) + "'";
        const Lexeme& t = tok_;
        const auto refuse = [&](std::string_view what) -> Fault {
            return Fault{t.at, name + " is " + std::string(field_type_name(field.type)) + ": " + std::string(what)};
        };
        // A plain word is let past this check on purpose, so that the switch can answer by the
        // field's type, for a text field with the advice to quote it.
        const bool is_value = t.kind == Lexeme::integer || t.kind == Lexeme::decimal || t.kind == Lexeme::quoted ||
                              t.kind == Lexeme::true_ || t.kind == Lexeme::false_;
        if (!is_value && t.kind != Lexeme::word) {
            if (op == "in") throw Fault{t.at, "expected a value or '}' in the set"};
            throw Fault{t.at, "expected a value after '" + std::string(op) + "'"};
        }
        switch (field.type) {
        case FieldType::unsigned_integer:
            if (t.kind == Lexeme::decimal) throw refuse("compare it with a whole number, not " + std::string(spelling(t)));
            if (t.kind != Lexeme::integer) throw refuse("compare it with a number (decimal, or hexadecimal after 0x)");
            s.test = Filter::Test::number;
            s.number = t.number;
            return;
        case FieldType::seconds:
            if (t.kind != Lexeme::integer && t.kind != Lexeme::decimal) throw refuse("compare it with a number of seconds (12.345)");
            s.test = Filter::Test::seconds;
            s.seconds = t.seconds;
            return;
        case FieldType::boolean:
            if (t.kind != Lexeme::true_ && t.kind != Lexeme::false_) throw refuse("compare it with true or false");
            s.test = Filter::Test::number;
            // Booleans are compared as numbers, true as 1 and false as 0, so they share
            // Test::number.
            s.number = t.kind == Lexeme::true_;
            return;
        case FieldType::text:
        case FieldType::bytes:
            if (t.kind == Lexeme::word) throw refuse("put the text in double quotes (\"" + std::string(spelling(t)) + "\")");
            if (t.kind != Lexeme::quoted) throw refuse("compare it with a quoted text");
            s.test = Filter::Test::text;
            put_text(s);
            return;
        }
    }

    // Appends the current token's text to chars_ and notes where it lies. Offsets are kept instead
    // of views because chars_ may move as later texts are added, and the offset must be taken
    // before the append.
    void put_text(Filter::Step& s)
    {
        if (tok_.escape_fault) throw *tok_.escape_fault;
        s.at = static_cast<std::uint32_t>(f_.chars_.size());
        s.size = static_cast<std::uint32_t>(tok_.text.size());
        f_.chars_ += tok_.text;
    }

    // One value of a set (a test of its own, as value_of made it) into the set's test.
    void add_to_set(const Filter::Step& one, Filter::Step& set)
    {
        using T = Filter::Test;
        // Notes where the set begins on its first value and counts the rest. It must run before
        // the push_back, while the array's size is still the new value's index. One field has one
        // type and sets do not nest, so a set's values lie side by side: three numbers after five
        // earlier ones give at 5, size 3.
        const auto first = [&](std::size_t at) {
            if (set.size == 0) set.at = static_cast<std::uint32_t>(at);
            ++set.size;
        };
        switch (one.test) {
        case T::number:
            first(f_.numbers_.size());
            f_.numbers_.push_back(one.number);
            set.test = T::in_numbers;
            break;
        case T::seconds:
            first(f_.seconds_.size());
            f_.seconds_.push_back(one.seconds);
            set.test = T::in_seconds;
            break;
        // Texts differ in length, so a set of them lists spans into chars_, where put_text has
        // already stored the bytes.
        default:
            first(f_.texts_.size());
            f_.texts_.push_back({one.at, one.size});
            set.test = T::in_texts;
            break;
        }
    }

    std::uint32_t compile_pattern([[maybe_unused]] const Lexeme& t)
    {
#ifdef ZOLK_HAVE_RE2
        RE2::Options options;
        options.set_encoding(RE2::Options::EncodingLatin1);  // a byte is a character: values are bytes
        options.set_log_errors(false);
        auto p = std::make_unique<Filter::Pattern>(t.pattern, options);
        if (!p->re.ok()) {
            std::string why = p->re.error();
            // RE2's error may quote the pattern, and a line end or control byte from it would
            // break the layout of the message.
            for (char& c : why)
                if (!is_printable(static_cast<unsigned char>(c))) c = '.';
            throw Fault{t.at, "not a regular expression (" + why + ")"};
        }
        f_.patterns_.push_back(std::move(p));
        return static_cast<std::uint32_t>(f_.patterns_.size() - 1);
#else
        // Not reached by way of parse_test, which refuses `matches` when RE2 is absent.
        return 0;
#endif
    }

    // The program: node n's tests, each going on to `yes` or `no` as it holds; its first step.
    std::uint32_t emit(std::uint32_t n, std::uint32_t yes, std::uint32_t no)
    {
        // Nothing is added to nodes_ while emitting, so this reference holds through the recursive
        // calls.
        const Node& node = nodes_[n];
        switch (node.kind) {
        case Node::test: {
            Filter::Step s = tests_[node.step];
            s.yes = yes;
            s.no = no;
            f_.steps_.push_back(s);
            return static_cast<std::uint32_t>(f_.steps_.size() - 1);
        }
        // Negation costs no step: the two exits change places for everything below it.
        case Node::negate: return emit(node.kids[0], no, yes);
        // Kids are emitted from last to first, because each needs the index of the one that
        // follows it. For `a and b`, b becomes step 0 (pass, fail), a becomes step 1 (yes 0, no
        // fail), and 1 is returned as the entry.
        case Node::all: {
            std::uint32_t first = yes;
            for (auto k = node.kids.rbegin(); k != node.kids.rend(); ++k) first = emit(*k, first, no);
            return first;
        }
        // The mirror of `all`: a kid that holds leaves at once and one that fails goes on to the
        // next. For `a or b`, b is step 0 and a is step 1 (yes pass, no 0).
        case Node::any: {
            std::uint32_t first = no;
            for (auto k = node.kids.rbegin(); k != node.kids.rend(); ++k) first = emit(*k, yes, first);
            return first;
        }
        }
        return no;
    }

    std::string_view src_;
    Filter& f_;
    std::size_t pos_ = 0;
    Lexeme tok_;
    std::vector<Node> nodes_;
    std::vector<Filter::Step> tests_;
};

std::unique_ptr<Filter> Filter::compile(std::string_view expression, std::string& error)
{
    // make_unique cannot reach the private constructor, so new is used here.
    std::unique_ptr<Filter> f(new Filter);
    try {
        FilterCompiler(expression, *f).compile();
    } catch (const Fault& fault) {
        error = fault_message(expression, std::min(fault.at, expression.size()), fault.what);
        // The half-filled filter is destroyed on the way out. Exceptions other than Fault, such as
        // a failed allocation, go on to the caller.
        return nullptr;
    }
    error.clear();
    return f;
}

namespace {

template <class T>
int compare(T a, T b)
{
    // Gives -1, 0 or 1. A plain difference would wrap for unsigned values: 1 - 2 is a huge
    // positive number.
    return (a > b) - (a < b);
}

}  // namespace

bool Filter::holds(const Step& s, const RecordView& r) const
{
    // What a field's value is built in (the failure texts, the data bytes): one for each thread
    // that evaluates, reused.
    thread_local std::string scratch;
    const FieldValue v = field_of(r, s.field, scratch);
    // Comes before the order is looked at, so on a record without the field `x != 1` fails while
    // `not x == 1` holds.
    if (!v.present) return false;
    int order = 0;
    switch (s.test) {
    // A boolean that is present but false fails its bare name; other types need only be present.
    case Test::present: return v.type != FieldType::boolean || v.number != 0;
    case Test::number: order = compare(v.number, s.number); break;
    case Test::seconds: order = compare(v.seconds, s.seconds); break;
    // Compares bytes as unsigned values, and a text that is the start of a longer one sorts before
    // it: "ab" < "abc".
    case Test::text: order = v.text.compare(text_at(s.at, s.size)); break;
    // An empty text is found at position 0 of whatever value is present, so `contains ""` then
    // holds.
    case Test::contains: return v.text.find(text_at(s.at, s.size)) != std::string_view::npos;
    case Test::matches:
#ifdef ZOLK_HAVE_RE2
        // The match may lie anywhere in the value; a pattern that must cover all of it needs ^ and
        // $.
        return RE2::PartialMatch(re2::StringPiece(v.text.data(), v.text.size()), patterns_[s.at]->re);
#else
        return false;
#endif
    case Test::in_numbers: {
        const auto first = numbers_.begin() + s.at;
        return std::find(first, first + s.size, v.number) != first + s.size;
    }
    case Test::in_seconds: {
        const auto first = seconds_.begin() + s.at;
        // Exact equality of doubles, with no tolerance: a value differing in its last bit is not
        // in the set.
        return std::find(first, first + s.size, v.seconds) != first + s.size;
    }
    case Test::in_texts: {
        const auto first = texts_.begin() + s.at;
        return std::any_of(first, first + s.size, [&](const Span& t) { return v.text == text_at(t.at, t.size); });
    }
    case Test::never: return false;
    }
    // Reached by the number, seconds and text tests; the others have returned above.
    switch (s.order) {
    case Order::eq: return order == 0;
    case Order::ne: return order != 0;
    case Order::lt: return order < 0;
    case Order::le: return order <= 0;
    case Order::gt: return order > 0;
    case Order::ge: return order >= 0;
    }
    return false;
}

bool Filter::matches(const RecordView& r) const
{
    std::uint32_t at = entry_;
    // pass and fail are the two largest 32-bit values, so a smaller `at` is a real step. Steps
    // lead to earlier indices, so `at` falls with each turn and the loop ends after at most
    // steps_.size() tests.
    while (at < fail) {
        const Step& s = steps_[at];
        at = holds(s, r) ? s.yes : s.no;
    }
    return at == pass;
}

}  // namespace zolk
