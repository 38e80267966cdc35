// The summary's records and failures per interval of true time, by family (--interval).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "report/interval_counts.h"
#include "run/options.h"
#include "run/run.h"
#include "test_support.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

// 64 bits wide so that the products below stay exact: 100004 * ns_per_s is about 10^14 and
// 1000000000 * ns_per_s is 10^18, both far past 32 bits.
constexpr std::uint64_t ns_per_s = 1000000000;

// The listing times as a reader gets them: the double nearest the decimal.
double listing_seconds(const char* text) { return std::strtod(text, nullptr); }

// The conversion has to undo the rounding of the double: 0.29 must come out as exactly 290000000,
// not one nanosecond less. Times it cannot place give nullopt: negative ones, infinity, NaN and
// those from 9000000000 s on, while 8999999999.9999 is still accepted.
TEST(IntervalCounts, ListingTimesInWholeNanoseconds)
{
    const struct {
        const char* time;
        std::optional<std::uint64_t> ns;
    } cases[] = {
        {"0", 0},
        {"0.0001", 100000},
        {"0.29", 290000000},
        {"12.30", 12300000000},
        {"12.3456", 12345600000},
        {"1234.5678", 1234567800000},
        {"0.000000001", 1},
        {"2000000.123456789", 2000000123456789},
        // Where the double no longer holds nine places, the four of a listing come back.
        {"123456789.1234", 123456789123400000},
        {"8999999999.9999", 8999999999999900000},
        {"9000000000", std::nullopt},
        {"1e300", std::nullopt},
        {"-1", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
    };
    // Both sides are optionals, so a refused time compares equal only to std::nullopt and cannot
    // pass as 0, which is the valid result for "0".
    for (const auto& c : cases) EXPECT_EQ(IntervalCounts::nanoseconds(listing_seconds(c.time)), c.ns) << c.time;
}

// A time on a boundary starts its interval though its double may lie just below it (0.29 / 0.01
// is 28.999999999999996 in doubles): every time of four decimals up to 30 s, in intervals of
// 0.01, 0.0003 and 0.1 s, is in the interval of its ten-thousandths divided by the interval's.
TEST(IntervalCounts, TimesOnABoundaryStartTheirInterval)
{
    EXPECT_LT(std::floor(0.29 / 0.01), 29.0);  // what dividing the doubles would do
    for (const std::uint64_t units : {100u, 3u, 1000u}) {
        // 100 units make 10000000 ns (0.01 s), 3 make 300000 ns (0.0003 s) and 1000 make 100000000
        // ns (0.1 s).
        const std::uint64_t length = units * 100000;  // ten-thousandths in nanoseconds
        // Wrong times are counted, not expected one by one, so a mistake gives one message per
        // length and not up to 300001.
        std::uint64_t wrong = 0;
        for (unsigned k = 0; k <= 300000; ++k) {
            char text[32];
            // The time goes through text, as in a listing, so the double is the one a reader would
            // get: k = 2900 becomes "0.2900". Computing k / 10000.0 would skip that path.
            std::snprintf(text, sizeof text, "%u.%04u", k / 10000, k % 10000);
            // A fresh counter for each time: with one record in it, first_start() is the start of
            // that record's own interval.
            IntervalCounts c(length);
            c.add(listing_seconds(text), Family::ndis, false);
            // The expected start is in whole numbers and the division must come first, as it drops
            // the remainder: k = 2950 with 100 units gives 29 * 10000000 ns, the start of the
            // interval at 0.29 s.
            if (c.first_start() != k / units * length) ++wrong;
        }
        EXPECT_EQ(wrong, 0u) << units;
    }
}

TEST(IntervalCounts, EmptyIntervalsBetweenAsZerosFamiliesAndFailures)
{
    // The times arrive out of order on purpose. 35.0 opens the interval at 30 s, then 9.5 extends
    // the range down to 0, which leaves the intervals at 10 and 20 s between them without a
    // record.
    IntervalCounts c(10 * ns_per_s);
    c.add(35.0, Family::pops, true);
    c.add(std::nullopt, Family::velm, false);
    c.add(9.5, Family::ndis, false);
    c.add(30.0, Family::ndis, true);
    // The limit itself is already outside: this record counts as unplaced, adds no interval, and
    // its family gets no place in families(). The record without a time above is likewise kept out
    // of both.
    c.add(IntervalCounts::max_seconds, Family::netb, false);
    c.add(0.0, Family::ndis, false);
    EXPECT_EQ(c.placed(), 4u);
    EXPECT_EQ(c.untimed(), 1u);
    EXPECT_EQ(c.unplaced(), 1u);
    EXPECT_EQ(c.families(), (std::vector<Family>{Family::pops, Family::ndis}));
    const std::vector<IntervalCounts::Interval> rows = c.intervals();
    // Has to stop the test on failure, since the loop below indexes four rows.
    ASSERT_EQ(rows.size(), 4u);
    // A row's families array holds the counts by the numeric value of the Family.
    const auto ndis = static_cast<std::size_t>(Family::ndis), pops = static_cast<std::size_t>(Family::pops);
    const std::uint64_t expected[4][5] = {
        // start, records, failures, ndis, pops
        {0, 2, 0, 2, 0},
        {10, 0, 0, 0, 0},
        {20, 0, 0, 0, 0},
        {30, 2, 2, 1, 1},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& e = expected[i];
        // The table above gives starts in seconds, the rows hold nanoseconds.
        EXPECT_EQ(rows[i].start, e[0] * ns_per_s) << i;
        EXPECT_EQ(rows[i].records, e[1]) << i;
        EXPECT_EQ(rows[i].failures, e[2]) << i;
        EXPECT_EQ(rows[i].families[ndis], e[3]) << i;
        EXPECT_EQ(rows[i].families[pops], e[4]) << i;
    }
}

// At most max_intervals rows from the first interval to the last; past that only the span is
// known, and counting more records keeps no intervals.
TEST(IntervalCounts, AtMostAHundredThousandRows)
{
    // With intervals of 1 s, 5.0 and 100004.5 fall in numbers 5 and 100004, a span of 100004 - 5 +
    // 1 = 100000, exactly the most that is allowed. The record at 4.0 then makes it 100001.
    IntervalCounts c(ns_per_s);
    c.add(5.0, Family::ndis, false);
    c.add(100004.5, Family::ndis, false);
    EXPECT_EQ(c.span(), 100000u);
    EXPECT_FALSE(c.too_many());
    EXPECT_EQ(c.intervals().size(), 100000u);
    c.add(4.0, Family::jetb, true);
    EXPECT_EQ(c.span(), 100001u);
    EXPECT_TRUE(c.too_many());
    EXPECT_TRUE(c.intervals().empty());
    // A record well inside the span does not bring the rows back, yet it is still counted:
    // placed() reaches 4 below, and the first and last start stay known.
    c.add(50000.0, Family::ndis, false);
    EXPECT_TRUE(c.intervals().empty());
    EXPECT_EQ(c.first_start(), 4 * ns_per_s);
    EXPECT_EQ(c.last_start(), 100004 * ns_per_s);
    EXPECT_EQ(c.placed(), 4u);
    // Not in order of arrival, as jetb came after ndis, nor by most records, as ndis has three and
    // jetb one.
    EXPECT_EQ(c.families(), (std::vector<Family>{Family::jetb, Family::ndis}));
}

// The lines of a summary's section: from "# title" to the empty line after it.
std::vector<std::string> section(const std::string& summary, const std::string& title)
{
    // The title must match the whole line and is not part of the result. A summary without the
    // section gives an empty vector, so a comparison with an expected table fails instead of
    // reading another section.
    std::istringstream in(summary);
    std::vector<std::string> lines;
    bool in_it = false;
    for (std::string line; std::getline(in, line);) {
        if (line == "# " + title) in_it = true;
        else if (in_it && line.empty()) break;
        else if (in_it) lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

// bad_rc and rc_zero differ only in the last byte: 1 counts as a failure, 0 does not. Of the two
// for NDIS, no_opcode is the one that counts as a failure.
const Bytes no_failure{0x07, 0x00}, no_opcode{0x00, 0x00}, bad_rc{0x00, 0x0B, 0x01}, rc_zero{0x00, 0x0B, 0x00};

// Newest first, as a listing is: intervals of 0.01 s from 12.29 to 12.33, the one from 12.31
// empty; two NDIS General Requests and a POPS CCB command with a failure; a VELM record last,
// whose look-ahead finds no time.
std::string hand_listing()
{
    // 12.3299 and 12.2999 lie one ten-thousandth below a boundary, so rounding to the nearest
    // interval would move them up. "12.3000" and "12.30" are one time written with different
    // decimals and must share a row. The record without a time has to stay at the bottom, where no
    // later record can lend it one.
    return event_record(0xA5, 0xC0, no_failure, "12.3300", 0x11) +  // 12.33: ndis
           event_record(0xA5, 0xC0, no_opcode, "12.3299", 0x11) +   // 12.32: ndis, failure
           event_record(0xA4, 0x40, bad_rc, "12.3000", 0x12) +      // 12.30: pops, failure
           event_record(0xA5, 0xC0, no_failure, "12.30", 0x11) +    // 12.30: ndis
           event_record(0xA4, 0x40, rc_zero, "12.2999", 0x12) +     // 12.29: pops
           event_record(0x6E, 0x0101, {0x01, 0x02}, "......", 0x13);
}

// Sets the length in nanoseconds directly, without parse_options, so the summary has to be
// switched on here as well.
Options interval_options(std::uint64_t ns)
{
    Options o;
    o.summary = true;
    o.interval = ns;
    return o;
}

// The rows add up to 5 records and 2 failures. The VELM record gets neither a row nor a column and
// shows only in the last line. Starts drop their trailing zeros, so 12.30 is written "12.3".
const Lines hand_table = {
    "start  records  failures  ndis  pops",
    "12.29  1        0         0     1",
    "12.3   2        1         1     1",
    "12.31  0        0         0     0",
    "12.32  1        1         1     0",
    "12.33  1        0         1     0",
    "(1 record without a time)",
};

TEST(SummaryIntervals, ByHand)
{
    const std::string summary = format_listing(hand_listing(), interval_options(10000000));
    EXPECT_EQ(section(summary, "intervals of 0.01 seconds"), hand_table) << summary;
    // The summary's own total must agree with the table's failures, 1 at 12.3 and 1 at 12.32.
    EXPECT_EQ(section(summary, "records")[4], "failures   2");
    // After the time table, before the failures.
    const std::size_t time = summary.find("# time\n"), at = summary.find("# intervals of"),
                      failures = summary.find("# failures\n");
    // A missing intervals section would make its position npos, the largest value, and fail the
    // second comparison.
    EXPECT_LT(time, at);
    EXPECT_LT(at, failures);

    // 0.29 s, whose double divided by that of 0.01 is just under 29, starts its interval.
    const std::string near = event_record(0xA5, 0xC0, no_failure, "0.2900") + event_record(0xA5, 0xC0, no_failure, "0.2899");
    EXPECT_EQ(section(format_listing(near, interval_options(10000000)), "intervals of 0.01 seconds"),
              (Lines{"start  records  failures  ndis", "0.28   1        0         1", "0.29   1        0         1"}));
}

TEST(SummaryIntervals, WithoutTheOptionNoTable)
{
    Options o;
    o.summary = true;
    const std::string summary = format_listing(hand_listing(), o);
    EXPECT_EQ(summary.find("intervals"), std::string::npos);
    // The summary stays on, so this is the JSON form of the same summary, which must leave out the
    // "intervals" key too.
    o.json = true;
    EXPECT_EQ(format_listing(hand_listing(), o).find("intervals"), std::string::npos);
}

// The same table whatever the threads and pieces: the summary counts in one thread.
TEST(SummaryIntervals, SameWithThreads)
{
    const Options o = interval_options(10000000);
    for (const unsigned jobs : {1u, 4u})
        for (const std::size_t piece : {std::size_t{100}, std::size_t{1} << 20}) {
            // Two job counts and two piece sizes make four runs. Each must give the identical
            // table, the line for the record without a time included.
            const std::string summary = format_listing_parallel(hand_listing(), o, jobs, piece);
            EXPECT_EQ(section(summary, "intervals of 0.01 seconds"), hand_table) << jobs << " " << piece;
        }
}

// Only the records the selection shows are counted; the intervals run from the first of them.
TEST(SummaryIntervals, OfTheSelection)
{
    // Rows start and end at shown records: for ndis the row 12.29 goes, since it held only a POPS
    // record, while the empty 12.31 stays between two others. The line about the record without a
    // time appears only where the VELM record is selected; with it alone there are no rows and no
    // family columns.
    const struct {
        const char* what;
        void (*select)(Options&);
        Lines table;
    } cases[] = {
        {"ndis", [](Options& o) { o.selection.families = family_bit(Family::ndis); },
         {"start  records  failures  ndis", "12.3   1        0         1", "12.31  0        0         0",
          "12.32  1        1         1", "12.33  1        0         1"}},
        {"errors", [](Options& o) { o.selection.errors = true; },
         {"start  records  failures  ndis  pops", "12.3   1        1         0     1",
          "12.31  0        0         0     0", "12.32  1        1         1     0"}},
        {"velm", [](Options& o) { o.selection.families = family_bit(Family::velm); },
         {"start  records  failures", "(1 record without a time)"}},
        {"pops, two records",
         [](Options& o) {
             // The count applies to records that pass the family filter: the two POPS records are
             // the third and fifth of the listing, and both are in the table. A false result means
             // the count was accepted.
             ASSERT_FALSE(set_count(o.selection, "2"));
             o.selection.families = family_bit(Family::pops);
         },
         {"start  records  failures  pops", "12.29  1        0         1", "12.3   1        1         1"}},
    };
    for (const auto& c : cases) {
        // New options for each case, so that one selection does not carry over into the next.
        Options o = interval_options(10000000);
        c.select(o);
        EXPECT_EQ(section(format_listing(hand_listing(), o), "intervals of 0.01 seconds"), c.table) << c.what;
    }
}

TEST(SummaryIntervals, TitleAndStartsOfOtherLengths)
{
    // Intervals begin at multiples of their length counted from 0, not at the first record. For
    // 0.025 s, 12.2999 falls in number 491, which starts at 491 * 0.025 = 12.275, and 12.3299 and
    // 12.33 share number 493 at 12.325. The start column widens with its longest value.
    const struct {
        std::uint64_t ns;
        Lines table;
    } cases[] = {
        {ns_per_s, {"start  records  failures  ndis  pops", "12     5        2         3     2"}},
        {25000000,  // 12.275, 12.3 and 12.325
         {"start   records  failures  ndis  pops", "12.275  1        0         0     1", "12.3    2        1         1     1",
          "12.325  2        1         2     0"}},
    };
    for (const auto& c : cases) {
        const std::string title = c.ns == ns_per_s ? "intervals of 1 second" : "intervals of 0.025 seconds";
        Lines expected = c.table;
        expected.push_back("(1 record without a time)");
        EXPECT_EQ(section(format_listing(hand_listing(), interval_options(c.ns)), title), expected) << c.ns;
    }
}

// More intervals than a table shows: one line says how many, and no row is written.
TEST(SummaryIntervals, TooManyRows)
{
    // In steps of 0.0001 s, 10.0000 is interval number 100000 and 0.0000 is number 0, which makes
    // 100001 intervals, one more than a table holds.
    const std::string listing = event_record(0xA5, 0xC0, no_failure, "10.0000") +
                                event_record(0xA5, 0xC0, no_failure, "5.0000") +
                                event_record(0xA5, 0xC0, no_failure, "0.0000");
    const std::string summary = format_listing(listing, interval_options(100000));  // 0.0001 s
    EXPECT_EQ(section(summary, "intervals of 0.0001 seconds"),
              (Lines{"start  records  failures  ndis",
                     "(0 to 10: 100001 intervals, more than 100000; a longer --interval shows them)"}));
    Options o = interval_options(100000);
    o.json = true;
    const std::string json = format_listing(listing, o);
    // "rows" stays as an empty array, and "too_many" tells this case from a selection without
    // records, where that key is absent (see AsJson).
    EXPECT_NE(json.find("\"intervals\": {\"seconds\": 0.0001, \"rows\": [], \"too_many\": {\"intervals\": 100001, "
                        "\"first\": 0, \"last\": 10}, \"untimed\": 0, \"unplaced\": 0}, "),
              std::string::npos)
        << json;
    // One interval fewer is a table of 100000 rows.
    const std::string fits =
        format_listing(event_record(0xA5, 0xC0, no_failure, "9.9999") + event_record(0xA5, 0xC0, no_failure, "0.0000"),
                       interval_options(100000));
    const Lines rows = section(fits, "intervals of 0.0001 seconds");
    // One header line and 100000 rows; there is no closing line, as both records have a time. It
    // must stop the test on failure because rows are indexed below.
    ASSERT_EQ(rows.size(), 1u + 100000u);
    EXPECT_EQ(rows[1], "0       1        0         1");
    EXPECT_EQ(rows[2], "0.0001  0        0         0");
    EXPECT_EQ(rows.back(), "9.9999  1        0         1");
}

TEST(SummaryIntervals, AsJson)
{
    Options o = interval_options(10000000);
    o.json = true;
    const std::string json = format_listing(hand_listing(), o);
    // Each row names every family of the table, zeros included, so all rows have the same keys.
    // The VELM record counts only in "untimed".
    const std::string intervals =
        "\"intervals\": {\"seconds\": 0.01, \"rows\": ["
        "{\"start\": 12.29, \"records\": 1, \"failures\": 0, \"families\": {\"ndis\": 0, \"pops\": 1}}, "
        "{\"start\": 12.3, \"records\": 2, \"failures\": 1, \"families\": {\"ndis\": 1, \"pops\": 1}}, "
        "{\"start\": 12.31, \"records\": 0, \"failures\": 0, \"families\": {\"ndis\": 0, \"pops\": 0}}, "
        "{\"start\": 12.32, \"records\": 1, \"failures\": 1, \"families\": {\"ndis\": 1, \"pops\": 0}}, "
        "{\"start\": 12.33, \"records\": 1, \"failures\": 0, \"families\": {\"ndis\": 1, \"pops\": 0}}], "
        "\"untimed\": 1, \"unplaced\": 0}";
    // Between the time object and the failures table, in the one line.
    const std::size_t at = json.find(", " + intervals + ", \"failures\": {\"rows\": ");
    ASSERT_NE(at, std::string::npos) << json;
    EXPECT_LT(json.find("\"time\": {"), at);
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 1);
    // No shown record: no rows.
    o.selection.families = family_bit(Family::jetb);
    // "untimed" is 0 here and not 1, because the VELM record is not selected either.
    EXPECT_NE(format_listing(hand_listing(), o)
                  .find("\"intervals\": {\"seconds\": 0.01, \"rows\": [], \"untimed\": 0, \"unplaced\": 0}"),
              std::string::npos);
}

// Seconds as a decimal number, to the nanosecond; refused as the other options' values are.
TEST(IntervalOption, ValuesAndRefusals)
{
    // Zeros past the ninth decimal are accepted, as in 0.0100000000000, but another digit there is
    // refused as finer than a nanosecond. The longest length, 1000000000 s, is itself allowed. The
    // value of 23 digits does not fit in 64 bits and must still be refused as too long, not wrap
    // to a smaller number.
    const struct {
        std::vector<std::string_view> args;
        std::optional<std::uint64_t> ns;  // none: refused
        std::string error;
    } cases[] = {
        {{"--summary", "--interval=0.01"}, 10000000, ""},
        {{"--summary", "--interval", "5"}, 5 * ns_per_s, ""},
        {{"--summary", "--interval=.5"}, ns_per_s / 2, ""},
        {{"--summary", "--interval=2."}, 2 * ns_per_s, ""},
        {{"--summary", "--interval=0.000000001"}, 1, ""},
        {{"--summary", "--interval=0.0100000000000"}, 10000000, ""},
        {{"--summary", "--interval=1000000000"}, 1000000000 * ns_per_s, ""},
        {{"--interval=0.01"}, std::nullopt, "--interval goes with --summary"},
        {{"--json", "--interval=0.01"}, std::nullopt, "--interval goes with --summary"},
        {{"--summary", "--interval="}, std::nullopt, "--interval: the number of seconds is empty"},
        {{"--summary", "--interval=0"}, std::nullopt, "--interval: '0' is no time: intervals are longer than 0 seconds"},
        {{"--summary", "--interval=0.000"}, std::nullopt,
         "--interval: '0.000' is no time: intervals are longer than 0 seconds"},
        {{"--summary", "--interval=-0.5"}, std::nullopt, "--interval: '-0.5' is not a positive number of seconds"},
        {{"--summary", "--interval=abc"}, std::nullopt, "--interval: 'abc' is not a number of seconds"},
        {{"--summary", "--interval=nan"}, std::nullopt, "--interval: 'nan' is not a number of seconds"},
        {{"--summary", "--interval=inf"}, std::nullopt, "--interval: 'inf' is not a number of seconds"},
        {{"--summary", "--interval=1e-3"}, std::nullopt, "--interval: '1e-3' is not a number of seconds"},
        {{"--summary", "--interval=0.01s"}, std::nullopt, "--interval: '0.01s' is not a number of seconds"},
        {{"--summary", "--interval=1.2.3"}, std::nullopt, "--interval: '1.2.3' is not a number of seconds"},
        {{"--summary", "--interval=."}, std::nullopt, "--interval: '.' is not a number of seconds"},
        {{"--summary", "--interval=0.0000000001"}, std::nullopt,
         "--interval: '0.0000000001' is finer than a nanosecond (at most 9 decimals)"},
        {{"--summary", "--interval=1000000000.5"}, std::nullopt,
         "--interval: '1000000000.5' is too long (at most 1000000000 seconds)"},
        {{"--summary", "--interval=99999999999999999999999"}, std::nullopt,
         "--interval: '99999999999999999999999' is too long (at most 1000000000 seconds)"},
    };
    for (const auto& c : cases) {
        // The input file comes first, as on a command line, so that the interval is the only thing
        // a case can be refused for.
        std::vector<std::string_view> args{"trace.fmt"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CommandLine cl = parse_options(args);
        const std::string what = std::string(c.args.back());
        if (c.ns) {
            // Stops the test if the line was refused, as its options would then say nothing about
            // the interval.
            ASSERT_EQ(cl.action, CommandLine::Action::format) << what << ": " << cl.error;
            EXPECT_EQ(cl.options.interval, c.ns) << what;
        } else {
            EXPECT_EQ(cl.action, CommandLine::Action::usage_error) << what;
            EXPECT_EQ(cl.error, c.error) << what;
            // The message stands alone, without the usage text after it, as the whole error output
            // in TakesTheOption confirms.
            EXPECT_FALSE(cl.usage_follows) << what;
        }
    }
}

// The program takes the option and writes what the run in memory writes.
class IntervalProgram : public ScratchDirTest {};

TEST_F(IntervalProgram, TakesTheOption)
{
    const std::string path = file("t.fmt", hand_listing());
    // Goes through the real command line, a file and four jobs, and must end with the same table
    // as the runs in memory.
    const Outcome out = run_zolk({path, "--summary", "--interval=0.01", "-j4"}, dir_);
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(section(out.out, "intervals of 0.01 seconds"), hand_table);
    const Outcome refused = run_zolk({path, "--interval=0.01"}, dir_);
    // A refused option ends with status 2 and writes nothing to standard output; the program puts
    // "zolk: " before the parser's message.
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "zolk: --interval goes with --summary\n");
}

}  // namespace
}  // namespace zolk::test
