// -C: the records around each selected one, on a small listing whose records are picked by hand,
// with the options it meets: --number, --count, --oldest-first, --json, threads.
#include <gtest/gtest.h>

#include <sstream>

#include "blocks_support.h"
#include "run/options.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

// Twelve records, record k with process id k and its first token on listing line 3k-2; records
// 3 and 11 are of a major passed over (no block). Record 6 shows a failure (a VELM high byte),
// and so do 7 (badrc=) and 8 (an unknown opcode); 4, 6 and 9 are VELM records; 9 is
// INET_FUNC_ENTRY.
std::string small_listing()
{
    struct Code {
        unsigned major, minor;
        std::uint8_t first;
    };
    constexpr Code codes[] = {{0xA4, 0x61, 0x2C}, {0xA5, 0x30, 0x00}, {0x10, 0x01, 0x00},   {0x6E, 0x0101, 0x01},
                              {0xA4, 0x60, 0x0E}, {0x6E, 0x1B00, 0x00}, {0xA4, 0x68, 0x17}, {0xA5, 0xC0, 0x03},
                              {0x6E, 0x0233, 0x01}, {0xA4, 0x79, 0x10}, {0x10, 0x02, 0x00}, {0xA4, 0x61, 0x2C}};
    std::string s;
    unsigned pid = 1;
    for (const Code& c : codes) {
        char time[16];
        std::snprintf(time, sizeof time, "12.%04u", 3456 - 11 * (pid - 1));
        s += event_record(c.major, c.minor, {c.first, 1, 2, 3}, time, pid++);
    }
    return s;
}

const std::string listing = small_listing();
const RecordingStage full = split_report(listing);

Options parsed(std::vector<std::string> args)
{
    std::vector<std::string_view> argv{"listing"};
    for (const std::string& a : args) argv.push_back(a);
    const CommandLine cl = parse_options(argv);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

std::string run_with(const std::vector<std::string>& args, const Testing& testing = {})
{
    return format_listing(listing, parsed(args), testing);
}

// The banner and the blocks of the records named in `shown` ("2 4 5 -- 8"), a "--" line where
// it says so; with numbered, each block after its number line.
std::string expected(std::string_view shown, bool numbered = false, bool oldest_first = false)
{
    std::string s = oldest_first ? std::string(report_banner(true)) : full.banner;
    std::istringstream words{std::string(shown)};
    for (std::string w; words >> w;) {
        if (w == "--") {
            s += "--\n";
            continue;
        }
        const unsigned n = static_cast<unsigned>(std::stoul(w));
        if (numbered) s += "# record " + w + ", listing line " + std::to_string(3 * n - 2) + "\n";
        s += full.records.at(n - 1).block;
    }
    return s;
}

TEST(Context, TheSmallListingIsAsDescribed)
{
    ASSERT_EQ(full.records.size(), 12u);
    for (unsigned k : {3u, 11u}) EXPECT_EQ(full.records[k - 1].block, "") << k;
    for (unsigned k = 1; k <= 12; ++k) EXPECT_EQ(full.records[k - 1].view.line, 3 * k - 2) << k;
    EXPECT_EQ(run_with({"--errors"}), expected("6 7 8"));
    EXPECT_EQ(run_with({"--family=velm"}), expected("4 6 9"));
    EXPECT_EQ(run_with({"--match=INET_FUNC"}), expected("9"));
}

struct Case {
    std::vector<std::string> args;
    const char* shown;
};

const Case cases[] = {
    // A match in the middle: N before and after.
    {{"--pid=6", "-C", "1"}, "5 6 7"},
    {{"--pid=6", "-C", "2"}, "4 5 6 7 8"},
    // Record 3 is of a major passed over: neither shown nor counted.
    {{"--pid=5", "-C", "2"}, "2 4 5 6 7"},
    // Groups that overlap or touch are one.
    {{"--pid=5,7", "-C", "1"}, "4 5 6 7 8"},
    {{"--pid=5,8", "-C", "1"}, "4 5 6 7 8 9"},
    {{"--family=velm", "-C", "1"}, "2 4 5 6 7 8 9 10"},
    // Groups apart, a "--" line between them.
    {{"--pid=4,9", "-C", "1"}, "2 4 5 -- 8 9 10"},
    {{"--pid=4,6", "-C0"}, "4 -- 6"},
    {{"--pid=2,4", "--context=0"}, "2 4"},  // only a record passed over lies between them
    // Matches at the start and at the end of the listing.
    {{"--pid=1", "-C", "2"}, "1 2 4"},
    {{"--pid=C", "-C", "2"}, "9 10 12"},
    {{"--pid=1,C", "--context", "3"}, "1 2 4 5 -- 8 9 10 12"},
    {{"--pid=6", "-C", "20"}, "1 2 4 5 6 7 8 9 10 12"},
    {{"--major=10", "-C", "1"}, ""},  // a record passed over is never selected
    // Every kind of condition selects.
    {{"--records=5-6", "-C", "1"}, "4 5 6 7"},
    {{"--match=INET_FUNC", "-C", "1"}, "8 9 10"},
    {{"--minor=60", "-C", "1"}, "4 5 6"},
    {{"--time=12.3445", "-C", "1"}, "1 2 4"},  // record 2, at 12.3445 (printed 12.344 secs)
    // Under --errors a record without a failure keeps its data dump as context (record 5's).
    {{"--errors", "-C", "1"}, "5 6 7 8 9"},
    {{"--errors", "--family=jetb", "-C", "1"}, "6 7 8"},
    // --count counts the selected records; the run ends after the context of the last.
    {{"--pid=1,6,9", "--count=2", "-C", "1"}, "1 2 -- 5 6 7"},
    {{"--pid=2,6,9", "--count=2", "-C", "1"}, "1 2 4 5 6 7"},  // 4 and 5 touch
    {{"--errors", "-c", "1", "-C", "1"}, "5 6 7"},  // 7 is shown as context
    {{"--pid=A", "-c", "1", "-C", "1"}, "9 10 12"},
    {{"--pid=9,A", "-c", "1", "-C", "0"}, "9"},
    {{"--records=2-", "--pid=4,5,6", "-c", "2", "-C", "1"}, "2 4 5 6"},
};

TEST(Context, ShowsTheRecordsAroundEachMatch)
{
    for (const Case& c : cases) {
        EXPECT_EQ(run_with(c.args), expected(c.shown)) << ::testing::PrintToString(c.args);
        std::vector<std::string> numbered = c.args;
        numbered.push_back("--number");
        EXPECT_EQ(run_with(numbered), expected(c.shown, true)) << ::testing::PrintToString(numbered);
    }
}

// The same records from threads, one record a piece and more.
TEST(Context, SameWithThreads)
{
    for (const Case& c : cases)
        for (const bool number : {false, true}) {
            std::vector<std::string> args = c.args;
            if (number) args.push_back("--number");
            using Split = std::pair<unsigned, std::size_t>;  // threads, piece size
            for (const auto& [jobs, piece] : {Split{2, 1}, Split{3, 1}, Split{3, 300}})
                EXPECT_EQ(format_listing_parallel(listing, parsed(args), jobs, piece), expected(c.shown, number))
                    << ::testing::PrintToString(args) << " jobs=" << jobs << " piece=" << piece;
        }
}

// The groups, and the records in them, last first; "--" still between groups; through a spool
// of a few bytes too.
TEST(Context, OldestFirstReversesTheGroups)
{
    const Testing small_spool{.spool_memory = 1, .spool_window = 5};
    for (const Testing& t : {Testing{}, small_spool}) {
        EXPECT_EQ(run_with({"--pid=4,9", "-C", "1", "--oldest-first"}, t), expected("10 9 8 -- 5 4 2", false, true));
        EXPECT_EQ(run_with({"--pid=4,9", "-C", "1", "--oldest-first", "--number"}, t),
                  expected("10 9 8 -- 5 4 2", true, true));
        EXPECT_EQ(run_with({"--pid=1,6,9", "-c", "2", "-C", "1", "--oldest-first"}, t),
                  expected("7 6 5 -- 2 1", false, true));
        EXPECT_EQ(run_with({"--pid=5,8", "-C", "1", "--oldest-first"}, t), expected("9 8 7 6 5 4", false, true));
    }
    EXPECT_EQ(format_listing_parallel(listing, parsed({"--pid=4,9", "-C", "1", "--oldest-first", "--number"}), 3, 1),
              expected("10 9 8 -- 5 4 2", true, true));
}

// The JSON line of each record of the full report, by record number.
std::vector<std::string> json_lines()
{
    std::istringstream in(run_with({"--json"}));
    std::vector<std::string> lines(12);
    for (std::string line; std::getline(in, line);) {
        const std::size_t record = std::stoul(line.substr(std::string_view("{\"record\": ").size()));
        lines.at(record - 1) = line + "\n";
    }
    return lines;
}

// The lines of the records in `shown` ("2c 4 5c": c for a context record), each context one
// with "context": true after its numbers; no "--" lines.
std::string expected_json(std::string_view shown)
{
    static const std::vector<std::string> lines = json_lines();
    std::string s;
    std::istringstream words{std::string(shown)};
    for (std::string w; words >> w;) {
        std::string line = lines.at(std::stoul(w) - 1);
        if (w.ends_with('c')) line.insert(line.find(", \"event\": "), ", \"context\": true");
        s += line;
    }
    return s;
}

TEST(Context, JsonMarksTheContextRecords)
{
    EXPECT_EQ(expected_json("4"), json_lines()[3]);
    EXPECT_NE(expected_json("4c"), json_lines()[3]);
    EXPECT_EQ(run_with({"--pid=4,9", "-C", "1", "--json"}), expected_json("2c 4 5c 8c 9 10c"));
    EXPECT_EQ(run_with({"--pid=4,9", "-C", "1", "-T", "json", "--oldest-first"}), expected_json("10c 9 8c 5c 4 2c"));
    EXPECT_EQ(run_with({"--errors", "-c", "1", "-C", "1", "--json"}), expected_json("5c 6 7c"));
    for (unsigned jobs : {2u, 3u})  // three threads or more make the lines ahead
        EXPECT_EQ(format_listing_parallel(listing, parsed({"--pid=4,9", "-C", "1", "--json"}), jobs, 1),
                  expected_json("2c 4 5c 8c 9 10c"))
            << jobs;
}

// With no condition every record is shown already: the report is the one without -C, and the
// run takes the path it takes without it.
TEST(Context, WithoutASelectionChangesNothing)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--number"}, {"--count=3"}, {"--json"}, {"--oldest-first"}, {"/t", "--number", "-c", "4"}}) {
        std::vector<std::string> with = args;
        with.insert(with.end(), {"-C", "2"});
        EXPECT_EQ(run_with(with), run_with(args)) << ::testing::PrintToString(args);
    }
    const RunPlan plain = plan_run(parsed({"-C", "2"}));
    EXPECT_FALSE(plain.staged);
    EXPECT_FALSE(plain.format_first);
    EXPECT_FALSE(plan_run(parsed({"--number", "-C", "2"})).stages.context);
    EXPECT_TRUE(plan_run(parsed({"--pid=1", "-C", "2"})).stages.context);
}

TEST(Context, CommandLine)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-C", "3"}, {"-C3"}, {"--context=3"}, {"--context", "3"}, {"-C", "1", "--context=3"}})
        EXPECT_EQ(parsed(args).context, 3u) << ::testing::PrintToString(args);
    EXPECT_FALSE(parsed({}).context);
    EXPECT_EQ(parsed({"-C", "0"}).context, 0u);
    EXPECT_EQ(parsed({"-C", "1000000"}).context, 1000000u);
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } refused[] = {
        {{"l", "-C", "x"}, "-C: 'x' is not a number of records"},
        {{"l", "--context=-1"}, "--context: '-1' is not a number of records"},
        {{"l", "--context="}, "--context: the number of records is empty"},
        {{"l", "-C", "1000001"}, "-C: '1000001' is too many records (at most 1000000)"},
        {{"l", "--context=99999999999999999999"},
         "--context: '99999999999999999999' is too many records (at most 1000000)"},
        // The summary shows no records: it is refused with -C, in either order.
        {{"l", "--summary", "-C", "1"}, "--summary and --context cannot be combined"},
        {{"l", "-C1", "--pid=1", "--summary"}, "--summary and --context cannot be combined"},
    };
    for (const auto& [args, error] : refused) {
        const CommandLine cl = parse_options(args);
        EXPECT_EQ(cl.action, CommandLine::Action::usage_error) << error;
        EXPECT_EQ(cl.error, error);
        EXPECT_FALSE(cl.usage_follows) << error;
    }
    // "-C" with letters after it is no option, as "-c" and "-j".
    EXPECT_EQ(parse_options({"l", "-Cx"}).error, "unknown option '-Cx'");
    const std::string_view help = long_options_help();
    EXPECT_NE(help.find("  --context=N, -C N\n"), std::string_view::npos);
}

}  // namespace
}  // namespace zolk::test
