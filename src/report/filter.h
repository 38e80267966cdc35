// --where: an expression over the records' fields, compiled once into a flat program of tests
// over field ids, each with the step to take when it holds and when it does not. `not` swaps a
// test's steps and `and`/`or` chain them, so evaluating a record walks the program once,
// short-circuiting, without recursion or allocation.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/field_registry.h"
#include "output/record_view.h"

namespace zolk {

// The limits an expression is held to: a longer one, or one nested deeper (parentheses and
// `not`), is refused.
inline constexpr std::size_t filter_max_size = 64 * 1024;
inline constexpr unsigned filter_max_depth = 256;

// Whether this build matches regular expressions (`matches`): it needs RE2.
bool filter_has_regular_expressions();

class Filter {
public:
    // The filter of the expression, or none with `error` set: what is wrong, " at column N",
    // then the expression (or the stretch of it around the fault) and a caret under column N,
    // on three lines.
    static std::unique_ptr<Filter> compile(std::string_view expression, std::string& error);

    Filter(const Filter&) = delete;
    Filter& operator=(const Filter&) = delete;
    ~Filter();

    // Whether the record passes. A field the record lacks fails every test of it: a comparison,
    // `contains`, `matches`, `in` and the bare name; `not` of such a test holds.
    bool matches(const RecordView& r) const;

    // What the expression reads, for the plan of the run.
    bool reads(FieldId id) const { return read_[id]; }
    // A field that the record's formatter gives (its name, failures and the formatters' fields).
    bool needs_formatting() const { return needs_formatting_; }
    // A field known only where the records are counted in order: the record number, the line,
    // the event number.
    bool needs_numbering() const { return needs_numbering_; }
    // A field that only the formatters set (RecordView::fields).
    bool reads_formatter_fields() const { return reads_formatter_fields_; }

    struct Pattern;  // a compiled regular expression

private:
    Filter();
    friend class FilterCompiler;

    enum class Test : std::uint8_t {
        present,   // the bare name: the record has the field (a boolean: it is true)
        number,    // an unsigned or boolean field against `number`
        seconds,   // a seconds field against `seconds`
        text,      // a text or bytes field against the text at `at`, byte-wise
        contains,  // the text at `at` within the value
        matches,   // the pattern `at` finds a match in the value
        in_numbers, in_seconds, in_texts,  // the value is one of `count` from `at` on
        never,     // `in {}`
    };
    enum class Order : std::uint8_t { eq, ne, lt, le, gt, ge };

    // A test, and the steps that follow it: indices of earlier steps, or pass and fail.
    struct Step {
        FieldId field = 0;
        Test test = Test::present;
        Order order = Order::eq;
        std::uint32_t yes = 0, no = 0;
        std::uint64_t number = 0;
        double seconds = 0;
        std::uint32_t at = 0, size = 0;  // text: in chars_; in_*: the first value, count; matches: the pattern
    };
    static constexpr std::uint32_t pass = ~std::uint32_t{0};
    static constexpr std::uint32_t fail = pass - 1;

    bool holds(const Step& s, const RecordView& r) const;
    std::string_view text_at(std::uint32_t at, std::uint32_t size) const { return {chars_.data() + at, size}; }

    std::vector<Step> steps_;
    std::uint32_t entry_ = pass;
    std::string chars_;  // the texts of the tests
    struct Span {
        std::uint32_t at, size;
    };
    std::vector<Span> texts_;  // the texts of `in` sets
    std::vector<std::uint64_t> numbers_;
    std::vector<double> seconds_;
    std::vector<std::unique_ptr<Pattern>> patterns_;
    std::bitset<field_count> read_;
    bool needs_formatting_ = false, needs_numbering_ = false, reads_formatter_fields_ = false;
};

}  // namespace zolk
