// --where: the records an expression selects on the example listings (picked by hand from the
// listings and their reports), the messages for wrong expressions, values with any bytes, fields
// a record lacks, the limits, the program against a plain evaluation, and the run's paths.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "output/field_values.h"
#include "report/filter.h"
#include "report/selection.h"
#include "run/options.h"
#include "run/plan.h"
#include "test_support.h"

// Allocations counted while a test asks, to show that evaluating allocates nothing.
namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

// Not inlined: the compiler would take free() in them for a mismatch with new.
[[gnu::noinline]] void* operator new(std::size_t n)
{
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t n) { return operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zolk::test {
namespace {

std::string example(const std::string& name) { return read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/" + name); }

using Records = std::vector<unsigned>;

std::unique_ptr<Filter> compiled(std::string_view expression)
{
    std::string error;
    std::unique_ptr<Filter> f = Filter::compile(expression, error);
    EXPECT_TRUE(f) << expression << "\n" << error;
    return f;
}

std::string fault_of(std::string_view expression)
{
    std::string error;
    EXPECT_FALSE(Filter::compile(expression, error)) << expression;
    return error;
}

Options where(std::string_view expression)
{
    Options o;
    const auto error = add_where(o.selection, expression);
    EXPECT_FALSE(error) << *error;
    return o;
}

// The numbers of the records a run shows, from its JSON lines.
Records shown(std::string_view listing, Options o, const Testing& testing = {})
{
    o.json = true;
    std::istringstream lines(format_listing(listing, o, testing));
    Records r;
    for (std::string line; std::getline(lines, line);) r.push_back(static_cast<unsigned>(std::stoul(line.substr(11))));
    return r;
}

std::string as_records_option(const Records& r)
{
    std::string s;
    for (unsigned n : r) {
        if (!s.empty()) s += ',';
        s += std::to_string(n);
    }
    return s;
}

Records from_to(unsigned first, unsigned last)
{
    Records r;
    for (unsigned n = first; n <= last; ++n) r.push_back(n);
    return r;
}

Records joined(std::initializer_list<Records> parts)
{
    Records r;
    for (const Records& p : parts) r.insert(r.end(), p.begin(), p.end());
    return r;
}

// The 42 records of examples/event.fmt, by their listing: 1-11 jetb (pid 12 and 27), 12-18 netb
// (pid 1F), 19-25 pops and 26 ieee802 (pid 13), 27-30 ndis, 31-35 bravkel (odi), 36-40 velm (pid
// 31), 41 major 10 (passed over: never shown), 42 jetb with no time known (99.99.). The report
// shows failures in 7 (badrc=14), 18 (badrc=0D), 26 (Unknown CCB Event) and 39 (Invalid VELM
// high byte).
struct ExampleCase {
    const char* expression;
    Records records;
    bool regex = false;  // needs RE2
};
const ExampleCase event_cases[] = {
    {"major == 0x6E", from_to(36, 40)},
    {"pid == 0x1F", from_to(12, 18)},
    {"failed", {7, 18, 26, 39}},
    {"not failed and family == \"velm\"", {36, 37, 38, 40}},
    {"failed == false && major == 110", {36, 37, 38, 40}},
    {"time.text contains \"99.99\"", {42}},
    {"minor in {0x61 0xC0}", {1, 27}},
    {"minor in {0x61, 0xc0, 0x9999}", {1, 27}},
    {"record >= 40", {40, 42}},
    {"record < 3 || record == 42", {1, 2, 42}},
    {"line == 4 or line > 150", {1, 42}},
    {"event == 0x2A", {42}},
    {"data.len > 0x40", {7}},
    {"data.len == 0", {38}},
    {"data contains \"\\xFF\\xEF\"", {1, 2, 3, 4, 5, 8, 9, 11, 12, 13, 14}},
    {"data == \"\\x00\\x04\\x00\\x01\"", {42}},
    {"data contains \"ZZ\"", {26}},  // 5A 5A
    {"family == \"ndis\"", from_to(27, 30)},
    {"family == \"bravkel\"", from_to(31, 35)},
    {"family in {\"pops\" \"ieee802\"}", from_to(19, 26)},
    {"family > \"p\"", joined({from_to(19, 25), from_to(36, 40)})},  // pops, velm
    {"time.text == \"12.310\"", {3, 4, 5}},  // 3 and 4 take 5's time
    {"time.source == \"own\" and pid == 0x27", {5, 7}},
    {"pid == 0x12 and (major == 0xA5 or minor < 0x62)", {1, 6, 10, 27, 28, 29, 30, 35}},
    {"!(pid == 0x12 || pid == 0x13)", joined({{3, 4, 5, 7}, from_to(12, 18), from_to(36, 40)})},
    {"not not not failed and record > 36", {37, 38, 40, 42}},
    {"((((failed))))", {7, 18, 26, 39}},
    {"name == \"Transmit Chain\"", {28}},
    {"record > 100", {}},
    {"minor in {}", {}},
    {"pid > 0x30 and name matches \"^CMM_\"", {36, 38}, true},
    {"name matches \"Re[a-z]+ Confirm$\"", {29}, true},
    {"data matches \"^\\x00\\x04\"", {42}, true},
};

// Each case shows the records picked by hand, and the report shows the same blocks as
// --records of those numbers: straight into the report and through the stages, deciding before
// and after formatting.
TEST(Filter, SelectsTheRecordsOfTheExample)
{
    const std::string listing = example("event.fmt");
    for (const ExampleCase& c : event_cases) {
        if (c.regex && !filter_has_regular_expressions()) continue;
        const Options o = where(c.expression);
        EXPECT_EQ(shown(listing, o), c.records) << c.expression;
        Testing every;
        every.format_every_record = true;
        EXPECT_EQ(shown(listing, o, every), c.records) << c.expression << " (every record formatted)";
        Options picked;
        if (!c.records.empty()) {
            ASSERT_FALSE(add_records(picked.selection, as_records_option(c.records)));
        }
        const std::string expected = c.records.empty() ? std::string(report_banner()) : format_listing(listing, picked);
        EXPECT_EQ(format_listing(listing, o), expected) << c.expression;
        EXPECT_EQ(format_listing(listing, o, every), expected) << c.expression << " (every record formatted)";
    }
}

TEST(Filter, SelectsTheRecordsOfTheOtherLayouts)
{
    // The same records as event.fmt; in process.fmt the VELM minors have a high byte of 0.
    EXPECT_EQ(shown(example("maj.fmt"), where("minor in {0x61 0xC0} and pid == 0x12")), Records({1, 27}));
    EXPECT_EQ(shown(example("maj.fmt"), where("failed")), Records({7, 18, 26, 39}));
    EXPECT_EQ(shown(example("process.fmt"), where("major == 0x6E and minor < 0x40")), Records({36, 37, 38, 39}));
    EXPECT_EQ(shown(example("process.fmt"), where("line == 4")), Records({1}));
}

// Fields that the formatters set, and the time in seconds that the reader gives, are read as
// soon as they give them: these wait for that.
TEST(Filter, SelectsByFormatterFieldsAndTrueTimeOfTheExample)
{
    const std::string listing = example("event.fmt");
    const ExampleCase cases[] = {
        {"ndis.status == 0", {29}},
        {"ndis.request_handle == 0x1234", {28, 29}},
        {"ndis.status != 0 or failed", {7, 18, 26, 39}},
        {"name matches \"^Xmit\"", {1, 3, 12, 13}, true},
        {"time > 12.3", from_to(1, 5)},  // 3 and 4 take 5's 12.3107
        {"time < 12", from_to(35, 40)},
        {"not time", {42}},
    };
    for (const ExampleCase& c : cases) {
        if (c.regex && !filter_has_regular_expressions()) continue;
        EXPECT_EQ(shown(listing, where(c.expression)), c.records) << c.expression;
    }
}

// --where and the other selection options: a record passes all of them.
TEST(Filter, CombinesWithTheOtherSelectionOptionsByAnd)
{
    const std::string listing = example("event.fmt");
    Options o = where("not failed");
    ASSERT_FALSE(add_families(o.selection, "velm"));
    EXPECT_EQ(shown(listing, o), Records({36, 37, 38, 40}));
    ASSERT_FALSE(add_records(o.selection, "37-"));
    EXPECT_EQ(shown(listing, o), Records({37, 38, 40}));
    ASSERT_FALSE(set_count(o.selection, "2"));
    EXPECT_EQ(shown(listing, o), Records({37, 38}));

    o = where("record < 30");
    ASSERT_FALSE(add_match(o.selection, "PID=0027"));
    o.selection.errors = true;
    EXPECT_EQ(shown(listing, o), Records({7}));
    o = where("pid == 0x13");
    ASSERT_FALSE(add_minors(o.selection, "30-FF"));
    EXPECT_EQ(shown(listing, o), Records({19, 20, 21, 23, 24}));

    // The summary applies it as the rest: failed is --errors.
    o = where("failed");
    o.summary = true;
    Options errors;
    errors.summary = errors.selection.errors = true;
    EXPECT_EQ(format_listing(listing, o), format_listing(listing, errors));
    EXPECT_NE(format_listing(listing, o), format_listing(listing, where("not failed")));
}

// Exact messages: what is wrong and its column, the expression, a caret under the column.
struct FaultCase {
    std::string expression;
    std::string what;  // without " at column N"
    std::size_t column;
};
const FaultCase fault_cases[] = {
    {"ndis.handle == 5", "unknown field 'ndis.handle' (did you mean ndis.request_handle?)", 1},
    {"status", "unknown field 'status' (did you mean ndis.status or odi.status?)", 1},
    {"failed and Family == \"x\"", "unknown field 'Family' (did you mean family?)", 12},
    {"ndis.stauts != 0", "unknown field 'ndis.stauts' (did you mean ndis.status?)", 1},
    {"frobnicate", "unknown field 'frobnicate'", 1},
    {"major == \"A4\"", "'major' is unsigned: compare it with a number (decimal, or hexadecimal after 0x)", 10},
    {"major == true", "'major' is unsigned: compare it with a number (decimal, or hexadecimal after 0x)", 10},
    {"major == 1.5", "'major' is unsigned: compare it with a whole number, not 1.5", 10},
    {"family == velm", "'family' is text: put the text in double quotes (\"velm\")", 11},
    {"family == 4", "'family' is text: compare it with a quoted text", 11},
    {"data == 0", "'data' is bytes: compare it with a quoted text", 9},
    {"failed < true", "'failed' is boolean: only == and != compare it", 8},
    {"failed == 1", "'failed' is boolean: compare it with true or false", 11},
    {"time == \"x\"", "'time' is seconds: compare it with a number of seconds (12.345)", 9},
    {"minor in {1 \"x\"}", "'minor' is unsigned: compare it with a number (decimal, or hexadecimal after 0x)", 13},
    {"major contains \"x\"", "'contains' takes a text or bytes field; 'major' is unsigned", 7},
    {"name contains 5", "expected a quoted text after 'contains'", 15},
    {"(failed", "'(' without its ')'", 1},
    {"(failed failed", "expected ')', 'and' or 'or'", 9},
    {"failed)", "')' without its '('", 7},
    {"failed failed", "expected 'and', 'or' or the end of the expression", 8},
    {"", "the expression is empty", 1},
    {" \t ", "the expression is empty", 4},
    {"5 == major", "a value where a field is expected: a test names the field first (major == 0xA4)", 1},
    {"not", "the expression ends where a field, 'not' or '(' is expected", 4},
    {"failed and", "the expression ends where a field, 'not' or '(' is expected", 11},
    {"failed or or", "expected a field, 'not' or '(' instead of 'or'", 11},
    {"major ==", "expected a value after '=='", 9},
    {"major == )", "expected a value after '=='", 10},
    {"minor in 1", "expected '{' after 'in'", 10},
    {"minor in {1 2", "the set has no closing '}'", 10},
    {"minor in {1,}", "expected a value or '}' in the set", 13},
    {"major = 4", "'=' is not an operator: '==' compares", 7},
    {"major & 1", "'&' is not an operator: 'and' or '&&' joins", 7},
    {"major | 1", "'|' is not an operator: 'or' or '||' joins", 7},
    {"major @ 1", "unexpected character '@'", 7},
    {"major == -1", "unexpected character '-'", 10},
    {"major == \x01", "unexpected character 0x01", 10},
    {"12abc", "'12abc' is not a number", 1},
    {"major == 0x", "'0x' without hexadecimal digits after it", 10},
    {"major == 0xG1", "'0x' without hexadecimal digits after it", 10},
    {"major == 0x1G", "'0x1G' is not a number", 10},
    {"major == 1.", "a decimal number needs digits after its point", 10},
    {"major == 18446744073709551616", "the number is too large (at most 18446744073709551615, 0xFFFFFFFFFFFFFFFF)", 10},
    {"major == 0x10000000000000000", "the number is too large (at most 18446744073709551615, 0xFFFFFFFFFFFFFFFF)", 10},
    {"name == \"abc", "the text has no closing '\"'", 9},
    {"name == \"abc\\\"", "the text has no closing '\"'", 9},
    {"name == \"a\\q\"", "unknown escape '\\q' (a text takes \\\" \\\\ \\n \\r \\t \\xHH)", 11},
    {"name == \"\\x4\"", "'\\x' needs two hexadecimal digits", 10},
    {"name contains \"\\d\"", "unknown escape '\\d' (a text takes \\\" \\\\ \\n \\r \\t \\xHH)", 16},
    {"name == \"a\\\nb\"", "unknown escape '\\' before 0x0A (a text takes \\\" \\\\ \\n \\r \\t \\xHH)", 11},
};

std::string expected_message(const FaultCase& c, const std::string& shown)
{
    return c.what + " at column " + std::to_string(c.column) + "\n  " + shown + "\n  " +
           std::string(c.column - 1, ' ') + "^";
}

TEST(Filter, WrongExpressionsAreNamedWithTheirColumn)
{
    for (const FaultCase& c : fault_cases) {
        std::string shown = c.expression;
        for (char& ch : shown)
            if (static_cast<unsigned char>(ch) < 0x20) ch = ' ';
        EXPECT_EQ(fault_of(c.expression), expected_message(c, shown)) << c.expression;
    }
    // A regular expression, without RE2 and with it.
    if (!filter_has_regular_expressions()) {
        EXPECT_EQ(fault_of("failed or name matches \"^X\""),
                  "'matches' needs RE2, which this zolk was built without at column 16\n"
                  "  failed or name matches \"^X\"\n"
                  "                 ^");
    } else {
        EXPECT_EQ(fault_of("major matches \"x\""),
                  "'matches' takes a text or bytes field; 'major' is unsigned at column 7\n"
                  "  major matches \"x\"\n"
                  "        ^");
        EXPECT_EQ(fault_of("name matches \"(ab\""),
                  "not a regular expression (missing ): (ab) at column 14\n"
                  "  name matches \"(ab\"\n"
                  "               ^");
        EXPECT_EQ(fault_of("name matches X"), "expected a quoted text after 'matches' at column 14\n"
                                             "  name matches X\n"
                                             "               ^");
    }
}

TEST(Filter, ColumnsCountCharactersAndLongExpressionsShowTheStretchAroundTheFault)
{
    // "é" is two bytes, one column; a lone byte of no UTF-8 character takes a column of its own.
    EXPECT_EQ(fault_of("name == \"\xC3\xA9\" and x"), "unknown field 'x' at column 17\n"
                                                       "  name == \"\xC3\xA9\" and x\n"
                                                       "                  ^");
    EXPECT_EQ(fault_of("name == \"\x9B\" and x"), "unknown field 'x' at column 17\n"
                                                   "  name == \"\x9B\" and x\n"
                                                   "                  ^");
    // Line ends and tabs are shown as blanks, so that the caret stays under its column.
    EXPECT_EQ(fault_of("failed\tor\nmajor = 1"), "'=' is not an operator: '==' compares at column 17\n"
                                                 "  failed or major = 1\n"
                                                 "                  ^");
    std::string chain;
    for (int i = 0; i < 20; ++i) chain += "failed or ";
    const std::string e = chain + "major = 1";  // '=' at byte 206, column 207
    EXPECT_EQ(fault_of(e), "'=' is not an operator: '==' compares at column 207\n"
                           "  ..." + e.substr(206 - 38) + "\n  " + std::string(3 + 38, ' ') + "^");
    const std::string f = "major = 1 or " + chain;
    EXPECT_EQ(fault_of(f), "'=' is not an operator: '==' compares at column 7\n"
                           "  " + f.substr(0, 76) + "...\n        ^");
}

TEST(Filter, DepthAndSizeAreLimited)
{
    const auto repeated = [](std::string_view s, std::size_t n) {
        std::string r;
        for (std::size_t i = 0; i < n; ++i) r += s;
        return r;
    };
    // 256 levels are taken, each way, and keep their meaning: an even number of nots.
    const std::unique_ptr<Filter> parens = compiled(repeated("(", 256) + "failed" + repeated(")", 256));
    const std::unique_ptr<Filter> nots = compiled(repeated("not ", 256) + "failed");
    const std::unique_ptr<Filter> mixed = compiled(repeated("!(", 128) + "failed" + repeated(")", 128));
    ASSERT_TRUE(parens && nots && mixed);
    RecordView r;
    r.failures = 1;
    EXPECT_TRUE(parens->matches(r));
    EXPECT_TRUE(nots->matches(r));
    EXPECT_TRUE(mixed->matches(r));
    r.failures = 0;
    EXPECT_FALSE(nots->matches(r));

    const std::string what = "nested deeper than 256 (parentheses and 'not') at column ";
    const std::string deep_parens = repeated("(", 257) + "failed" + repeated(")", 257);
    EXPECT_TRUE(fault_of(deep_parens).starts_with(what + "257\n  ...")) << fault_of(deep_parens);
    EXPECT_TRUE(fault_of(repeated("not ", 257) + "failed").starts_with(what + "1025\n"));
    EXPECT_TRUE(fault_of(repeated("not (", 129) + "failed").starts_with(what + "641\n"));  // the 257th: a not
    // Far deeper: refused as soon as the limit is passed, never a crash.
    EXPECT_TRUE(fault_of(repeated("(", 60'000)).starts_with(what + "257\n"));
    EXPECT_TRUE(fault_of(repeated("!", 60'000)).starts_with(what + "257\n"));
    // Long chains of and and or are not nesting.
    EXPECT_TRUE(compiled(repeated("failed or ", 6000) + "failed"));

    std::string largest = "failed" + std::string(filter_max_size - 6, ' ');
    ASSERT_EQ(largest.size(), 65536u);
    EXPECT_TRUE(compiled(largest));
    largest += ' ';
    EXPECT_EQ(fault_of(largest), "the expression is longer than 65536 bytes at column 65537\n  ..." +
                                     std::string(39, ' ') + "\n  " + std::string(3 + 38, ' ') + "^");
}

// Values with NUL, control and high bytes, in the literal and in the record, compare exactly.
TEST(Filter, TextsCompareByteByByte)
{
    FieldValues fields;
    fields.set_text(field_id("netbios.dst_name"), std::string_view("A\0B\xFF\n", 5));
    constexpr char raw[] = "netbios.dst_name == \"A\0B\xFF\n\"";
    RecordView r;
    r.fields = &fields;
    r.data_count = 5;
    r.data_bytes = std::string_view("\x00\x01\xFF", 3);  // stored bytes up to the last not 0
    const std::pair<std::string, bool> cases[] = {
        {"netbios.dst_name == \"A\\x00B\\xFF\\n\"", true},
        {"netbios.dst_name == \"A\\x00B\\xff\\n\"", true},
        {std::string(raw, sizeof raw - 1), true},  // the bytes themselves
        {"netbios.dst_name == \"A\"", false},
        {"netbios.dst_name == \"A\\x00B\\xFF\"", false},
        {"netbios.dst_name > \"A\"", true},           // longer
        {"netbios.dst_name < \"A\\x01\"", true},      // NUL is the least byte
        {"netbios.dst_name > \"A\\x00B\\x7F\"", true},  // FF above 7F: unsigned
        {"netbios.dst_name <= \"A\\x00B\\xFF\\n\"", true},
        {"netbios.dst_name >= \"B\"", false},
        {"netbios.dst_name != \"a\\x00B\\xFF\\n\"", true},  // case counts
        {"netbios.dst_name contains \"\\x00B\"", true},
        {"netbios.dst_name contains \"\\xFF\\n\"", true},
        {"netbios.dst_name contains \"\\n\\xFF\"", false},
        {"netbios.dst_name contains \"\"", true},
        {"netbios.dst_name in {\"x\" \"A\\x00B\\xFF\\n\"}", true},
        {"netbios.dst_name in {\"A\\x00B\\xFF\"}", false},
        {"netbios.dst_name == \"A\\\\\"", false},
        {"data == \"\\x00\\x01\\xFF\\x00\\x00\"", true},  // filled with 0 to the count
        {"data contains \"\\xFF\\x00\"", true},
        {"data < \"\\x00\\x02\"", true},
        {"data.len == 5", true},
        {"netbios.src_name", false},
        {"not netbios.src_name", true},
    };
    for (const auto& [expression, holds] : cases) {
        const std::unique_ptr<Filter> f = compiled(expression);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->matches(r), holds) << expression;
    }
    fields.set_text(field_id("netbios.src_name"), "say \"hi\" \\ \t");
    EXPECT_TRUE(compiled("netbios.src_name == \"say \\\"hi\\\" \\\\ \\t\"")->matches(r));
    if (filter_has_regular_expressions()) {
        const std::pair<std::string, bool> patterns[] = {
            {"netbios.dst_name matches \"^A\\x00B\\xFF\\n$\"", true},  // RE2 reads the escapes
            {"netbios.dst_name matches \"^A.B.\\n$\"", true},          // a byte is a character
            {"netbios.dst_name matches \"\\xFF$\"", false},
            {"netbios.src_name matches \"\\\"hi\\\" \\\\ \\t\"", true},  // \" a quote; RE2 reads \\ and \t
            {"netbios.src_name matches \"^SAY\"", false},
            {"netbios.src_name matches \"(?i)^SAY\"", true},
            {"data matches \"^\\x00\\x01\\xFF\\x00{2}$\"", true},
            {"netbios.frame matches \"\"", false},  // absent
        };
        for (const auto& [expression, holds] : patterns) {
            const std::unique_ptr<Filter> f = compiled(expression);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->matches(r), holds) << expression;
        }
    }
}

// A field the record lacks fails every test of it; `not` of such a test holds.
TEST(Filter, AbsentFieldsFailEveryTest)
{
    RecordView r;  // no family, no pid, no time, no name, no formatter fields
    FieldValues fields;
    fields.set_number(field_id("ndis.opcode"), 7);
    r.fields = &fields;
    const std::pair<const char*, bool> cases[] = {
        {"ndis.status == 0", false},
        {"ndis.status != 0", false},
        {"ndis.status < 1", false},
        {"ndis.status >= 0", false},
        {"ndis.status in {0 1 2}", false},
        {"ndis.status", false},
        {"not ndis.status == 0", true},
        {"not ndis.status != 0", true},
        {"not ndis.status", true},
        {"ndis.status == 0 or ndis.opcode == 7", true},
        {"ndis.opcode == 7 and not ndis.status", true},
        {"ndis.opcode", true},
        {"family == \"jetb\"", false},
        {"family != \"jetb\"", false},
        {"not family", true},
        {"pid == 0", false},
        {"not pid", true},
        {"time >= 0", false},
        {"not time", true},
        {"name contains \"\"", false},
        {"not name", true},
        {"failure", false},
        {"failed", false},
        {"not failed", true},
        {"failed == false", true},
        {"failed != true", true},
        {"line == 0", false},  // not counted
        {"record == 0", true},
        {"data == \"\"", true},
    };
    for (const auto& [expression, holds] : cases) {
        const std::unique_ptr<Filter> f = compiled(expression);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->matches(r), holds) << expression;
    }
    r.pid = "PID=00x2";  // not hexadecimal
    EXPECT_FALSE(compiled("pid == 2 or pid != 2")->matches(r));
}

TEST(Filter, NumbersAndSeconds)
{
    RecordView r;
    r.record = ~std::uint64_t{0};
    r.major = 0xA4;
    r.pid = "PID=001F";
    r.timed = true;
    r.seconds = 12.3456;
    r.failures = 2;
    r.family = Family::odi;
    const std::pair<const char*, bool> cases[] = {
        {"record == 18446744073709551615", true},
        {"record == 0xFFFFFFFFFFFFFFFF", true},
        {"record > 0xFFFFFFFFFFFFFFFE", true},
        {"major == 164 and major == 0XA4 and major == 0xa4", true},
        {"major != 0xA4", false},
        {"major < 0xA5 && major <= 0xA4 && major > 0xA3 && major >= 0xA4", true},
        {"pid == 0x1F", true},
        {"pid == 31", true},
        {"time == 12.3456", true},
        {"time > 12.3455 and time < 12.3457", true},
        {"time > 12", true},
        {"time >= 13", false},
        {"time in {1 12.3456}", true},
        {"time in {12.345}", false},
        {"failed", true},
        {"failed == true", true},
        {"failed in {true}", true},
        {"failure == \"*** Unknown NCB Frame ***\"", true},
        {"family == \"odi\"", true},
        {"!failed||major==0xA4", true},
        {"(failed)and(major==0xA4)", true},
        {"not(failed)", false},
    };
    for (const auto& [expression, holds] : cases) {
        const std::unique_ptr<Filter> f = compiled(expression);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->matches(r), holds) << expression;
    }
}

// Random expressions, with and without parentheses, against a plain evaluation of them: the
// program's chains of tests keep precedence (not, then and, then or) and short-circuits.
TEST(Filter, ProgramAgreesWithAPlainEvaluation)
{
    // Record k of 16: each of the first four tests holds by a bit of k; the last never (absent).
    const char* tests[] = {"major == 0xA4", "minor < 0x62", "pid in {0x12 0x27}", "failed", "ndis.status == 0"};
    std::vector<RecordView> records(16);
    std::string pids[16];
    for (unsigned k = 0; k < 16; ++k) {
        RecordView& r = records[k];
        r.major = k & 1 ? 0xA4 : 0xA5;
        r.minor = k & 2 ? 0x61 : 0x70;
        pids[k] = k & 4 ? "PID=0027" : "PID=0030";
        r.pid = pids[k];
        r.failures = k & 8 ? 1 : 0;
    }
    std::mt19937 rng(7);
    // An expression of at most `depth` levels, and its value for each record (bit k); a chain of
    // and and or is put in parentheses where it is an operand.
    struct Expression {
        std::string text;
        std::uint32_t value;
        bool chain = false;
    };
    const auto operand = [](const Expression& e) { return e.chain ? "(" + e.text + ")" : e.text; };
    std::function<Expression(int)> expression = [&](int depth) -> Expression {
        const unsigned pick = depth == 0 ? 0 : rng() % 4;
        if (pick == 0) {
            const unsigned t = rng() % 5;
            std::uint32_t v = 0;
            for (unsigned k = 0; k < 16; ++k)
                if (t < 4 && ((k >> t) & 1)) v |= 1u << k;
            return {tests[t], v};
        }
        if (pick == 1) {
            const Expression e = expression(depth - 1);
            return {(rng() % 2 ? "not " : "!") + operand(e), ~e.value & 0xFFFF};
        }
        if (pick == 2) {  // and binds closer than or
            std::string text;
            std::uint32_t any = 0, all = 0xFFFF;
            const unsigned n = 2 + rng() % 4;
            for (unsigned i = 0; i < n; ++i) {
                const Expression e = expression(depth - 1);
                if (i > 0) {
                    const bool is_or = rng() % 2;
                    text += is_or ? (rng() % 2 ? " or " : " || ") : (rng() % 2 ? " and " : " && ");
                    if (is_or) {
                        any |= all;
                        all = 0xFFFF;
                    }
                }
                text += operand(e);
                all &= e.value;
            }
            return {text, any | all, true};
        }
        const Expression e = expression(depth - 1);
        return {"(" + e.text + ")", e.value};
    };
    for (int i = 0; i < 3000; ++i) {
        const Expression e = expression(1 + i % 6);
        const std::unique_ptr<Filter> f = compiled(e.text);
        ASSERT_TRUE(f) << e.text;
        for (unsigned k = 0; k < 16; ++k)
            ASSERT_EQ(f->matches(records[k]), ((e.value >> k) & 1) != 0) << e.text << " k=" << k;
    }
}

TEST(Filter, EvaluatingAllocatesNothing)
{
    const std::string listing = example("event.fmt");
    const std::string expression = std::string("failure contains \"badrc\" or data contains \"\\xFF\\xEF\" or ") +
                                   (filter_has_regular_expressions() ? "time.text matches \"^12\\.3\" or " : "") +
                                   "family in {\"velm\" \"ndis\"} and not failed or pid == 0x27";
    const std::unique_ptr<Filter> f = compiled(expression);
    ASSERT_TRUE(f);
    // Views of every record, as the run hands them on.
    struct Keep final : OutputStage {
        std::vector<RecordView> views;
        std::vector<std::string> texts;
        void begin(std::string_view) override {}
        bool record(const RecordView& r) override
        {
            RecordView v = r;
            texts.emplace_back(r.pid);
            texts.emplace_back(r.time);
            v.data = {};
            texts.emplace_back(r.data_count, '\0');
            for (std::size_t i = 0; i < r.data_count && i < r.data.size(); ++i)
                texts.back()[i] = static_cast<char>(r.data[i]);
            views.push_back(v);
            return true;
        }
        void end(const InputTotals&) override {}
    } keep;
    keep.texts.reserve(200);
    ListingInput in(listing);
    std::string report;
    ReportWriter out(report);
    Progress progress(-1, false);
    run_into_stage(in, {}, keep, out, progress);
    ASSERT_EQ(keep.views.size(), 42u);
    for (std::size_t i = 0; i < keep.views.size(); ++i) {
        keep.views[i].pid = keep.texts[3 * i];
        keep.views[i].time = keep.texts[3 * i + 1];
        keep.views[i].data_bytes = keep.texts[3 * i + 2];
        keep.views[i].block = {};
        keep.views[i].name = {};
        keep.views[i].fields = nullptr;
    }
    int shown = 0;
    for (const RecordView& v : keep.views) shown += f->matches(v);  // the scratch text grows once
    EXPECT_GT(shown, 0);
    allocations = 0;
    counting = true;
    for (int pass = 0; pass < 20; ++pass)
        for (const RecordView& v : keep.views) shown += f->matches(v);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

TEST(Filter, TheBuildSaysWhetherItMatchesRegularExpressions)
{
    EXPECT_EQ(filter_has_regular_expressions(), ZOLK_FOUND_RE2 != 0);
}

// What the plan makes of an expression: the fields only when it reads the formatters', the
// record formatted before it is decided only when it reads what formatting gives, and the
// records counted in order when it reads their numbers.
TEST(Filter, PlanOfTheRun)
{
    EXPECT_FALSE(plan_run({}).fields);
    RunPlan p = plan_run(where("pid == 0x12 and data contains \"A\""));
    EXPECT_FALSE(p.staged);
    EXPECT_FALSE(p.fields);
    EXPECT_TRUE(p.selection.needs_facts());
    EXPECT_FALSE(p.selection.needs_block());
    p = plan_run(where("ndis.status != 0 or failed"));
    EXPECT_FALSE(p.staged);
    EXPECT_TRUE(p.fields);
    EXPECT_TRUE(p.selection.needs_block());
    p = plan_run(where("name == \"x\""));
    EXPECT_FALSE(p.fields);
    EXPECT_TRUE(p.selection.needs_block());
    p = plan_run(where("family == \"ndis\""));
    EXPECT_TRUE(p.needs_families);
    EXPECT_FALSE(p.selection.needs_block());

    // The numbers: the select stage decides, not the loop, and not the pieces of the threads.
    p = plan_run(where("record > 5 and failed"));
    EXPECT_TRUE(p.staged);
    EXPECT_TRUE(p.stages.select);
    EXPECT_TRUE(p.stages.selection.where);
    EXPECT_FALSE(p.selection.where);
    EXPECT_FALSE(p.for_pieces().selection.where);
    EXPECT_TRUE(p.threads_can);
    p = plan_run(where("line > 5"));
    EXPECT_TRUE(p.count_lines && p.record_lines);
    Options o = where("event == 3 and ndis.status == 0");
    o.oldest_first = true;
    p = plan_run(o);
    EXPECT_TRUE(p.format_shown);  // the select stage reads the fields ahead of the replay
    EXPECT_TRUE(p.fields);
    EXPECT_TRUE(p.stages.select);

    // The summary counts a record from its facts unless the expression reads what formatting gives.
    o = where("pid == 0x12");
    o.summary = true;
    EXPECT_TRUE(plan_run(o).ask_unformatted);
    o = where("failed");
    o.summary = true;
    EXPECT_FALSE(plan_run(o).ask_unformatted);
}

TEST(Filter, OptionForms)
{
    const auto parsed = [](std::vector<std::string_view> args) {
        args.insert(args.begin(), "a.fmt");
        return parse_options(args);
    };
    for (const auto& args : std::vector<std::vector<std::string_view>>{
             {"--where", "failed"}, {"--where=failed"}, {"-Y", "failed"}, {"-Yfailed"}, {"-Y", "failed", "/t"}}) {
        const CommandLine cl = parsed(args);
        EXPECT_EQ(cl.action, CommandLine::Action::format) << args[0];
        EXPECT_TRUE(cl.options.selection.where) << args[0];
        EXPECT_TRUE(plan_run(cl.options).selects);
    }
    CommandLine cl = parsed({"-Y"});
    EXPECT_EQ(cl.error, "option '-Y' needs a value");
    cl = parsed({"-Y", "x"});
    EXPECT_EQ(cl.action, CommandLine::Action::usage_error);
    EXPECT_FALSE(cl.usage_follows);
    EXPECT_EQ(cl.error, "-Y: unknown field 'x' at column 1\n  x\n  ^");
    cl = parsed({"--where", "failed", "-Y", "major == 1"});
    EXPECT_EQ(cl.error, "-Y: given twice: join the expressions with 'and' or 'or'");
    // Each record decides alone, as it is formatted, unless the expression reads its number.
    EXPECT_FALSE(plan_run(parsed({"--where", "failed"}).options).staged);
    EXPECT_TRUE(plan_run(parsed({"--where", "record < 5"}).options).staged);
}

class FilterProgram : public ScratchDirTest {};

// The program: a wrong expression ends it with status 2 before the listing is opened, its
// message on standard error and nothing on standard output.
TEST_F(FilterProgram, WrongExpressionEndsTheRunWithStatusTwo)
{
    const std::string listing = file("a.fmt", example("event.fmt"));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{listing, "--where", "ndis.handle == 0x1234"},
         "zolk: --where: unknown field 'ndis.handle' (did you mean ndis.request_handle?) at column 1\n"
         "  ndis.handle == 0x1234\n  ^\n"},
        {{dir_ + "/missing.fmt", "-Y", "failed or major = 1"},
         "zolk: -Y: '=' is not an operator: '==' compares at column 17\n  failed or major = 1\n                  ^\n"},
        {{"--where=", listing}, "zolk: --where: the expression is empty at column 1\n  \n  ^\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = run_zolk(c.args, dir_);
        EXPECT_EQ(o.status, 2) << c.err;
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
    const Outcome o = run_zolk({listing, "--where", "record == 42", "--number", "-j", "3"}, dir_);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(o.out.ends_with("# record 42, listing line 156\nJETB Trace Event# [002A]\n"
                                "Adapter=0001 Network Status   Minor_code=0065 Status_Bit=0004       99.99. secs\n"
                                "PID=0012\nData=  00 04 00 01\n\n"))
        << o.out;
}

}  // namespace
}  // namespace zolk::test
