// The true time of a record: the seconds of the listing token its time text came from, all its
// digits, for each layout and each way a time comes; --time selects on it, JSON gives it, and the
// threads carry it across their pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "blocks_support.h"
#include "reader/record_reader.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

TEST(TrueTime, SecondsOfAValueAreItsDigitsExactly)
{
    const struct {
        std::string_view value;
        std::optional<double> seconds;
    } cases[] = {
        {"12.3456", 12.3456}, {"12.34", 12.34}, {"5", 5}, {"12.", 12}, {".5", 0.5}, {"0012.50", 12.5},
        {"0", 0}, {"99.99", 99.99}, {"12.310", 12.31},
        // More digits than the quick division takes, and more than a double holds.
        {"1234567890123456", 1234567890123456.0}, {"0.00000000000000000000001234", 1.234e-23},
        {"12.345678901234567890123456789", 12.345678901234567890123456789},
        {"1000000000000000000000000000", 1e27},
        // No number: dots alone, signs, exponents, other characters, a second point, a NUL.
        {"", std::nullopt}, {".", std::nullopt}, {"......", std::nullopt}, {"-1.5", std::nullopt},
        {"+1", std::nullopt}, {"1e5", std::nullopt}, {"12.3.4", std::nullopt}, {"12,3", std::nullopt},
        {"1x.23", std::nullopt}, {"12.3 ", std::nullopt}, {std::string_view("12\0.3", 5), std::nullopt},
        {"inf", std::nullopt}, {"0x1A", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(seconds_of(c.value), c.seconds) << c.value;
}

// The quick division against strtod, the nearest double, on decimals of every length.
TEST(TrueTime, SecondsAreTheNearestDouble)
{
    std::mt19937_64 rng(41);
    for (int round = 0; round < 200000; ++round) {
        std::string digits(1 + rng() % 22, '0');
        for (char& d : digits) d = static_cast<char>('0' + rng() % 10);
        const std::size_t point = rng() % (digits.size() + 1);
        if (rng() % 8 != 0) digits.insert(point, ".");
        const auto s = seconds_of(digits);
        ASSERT_TRUE(s) << digits;
        ASSERT_EQ(*s, std::strtod(digits.c_str(), nullptr)) << digits;
    }
}

// A value of up to eight characters read at once, as one character at a time reads it; whatever
// the token holds past its end.
TEST(TrueTime, ShortValuesReadAtOnceAsOneByOne)
{
    std::mt19937_64 rng(43);
    using namespace std::string_literals;
    const std::string others = ".x-+e \0\xE9/:\xFF"s;
    for (int round = 0; round < 300000; ++round) {
        Token t;
        for (char& c : t.text) c = static_cast<char>(rng());
        const std::size_t from = rng() % 9;
        t.size = static_cast<std::uint8_t>(rng() % 2 ? from + rng() % 12 : rng() % 20);
        const unsigned odd = static_cast<unsigned>(rng() % 40);
        for (std::size_t i = 0; i < t.size; ++i)
            t.text[i] = rng() % 100 < odd ? others[rng() % others.size()] : static_cast<char>('0' + rng() % 10);
        const std::string_view value = chars_from(t.view(), from);
        ASSERT_EQ(seconds_of_token(t, from), seconds_of(value)) << std::string(value) << " from " << from;
    }
}

// What the reader gives each record: its time text, where it came from, its seconds.
struct Timed {
    std::string text;
    TimeSource source;
    std::optional<double> seconds;
    bool operator==(const Timed&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Timed& t)
{
    os << "{'" << t.text << "' " << static_cast<int>(t.source) << " ";
    if (t.seconds) os << std::hexfloat << *t.seconds << std::defaultfloat;
    else os << "none";
    return os << "}";
}

std::vector<Timed> times_of(std::string_view listing, bool remember)
{
    ListingInput in(listing);
    TraceStore store;
    store.run.lookahead_text.fill('.');
    RecordReader reader(in, store, remember);
    RecordCodes codes;
    std::vector<Timed> out;
    while (!store.record.end_of_input() && reader.read_next_record(codes)) {
        const RecordFacts& f = reader.facts();
        out.push_back({std::string(store.run.time_text.view()), f.time_source,
                       f.timed ? std::optional<double>(f.seconds) : std::nullopt});
        if (!f.timed) {
            EXPECT_EQ(f.seconds, 0) << listing;
        }
    }
    return out;
}

struct LayoutCase {
    const char* name;
    std::string listing;
    std::vector<Timed> times;
};

std::vector<LayoutCase> layout_cases()
{
    using enum TimeSource;
    const std::nullopt_t none = std::nullopt;
    const auto ev = [](std::uint8_t b, std::string_view t) { return event_record(0xA4, 0x61, {b}, t); };
    const auto mj = [](std::uint8_t b, std::string_view t) { return maj_record(0xA4, 0x61, {b}, t); };
    const auto pr = [](std::uint8_t b, std::string_view t) { return process_record(0xA4, 0x61, {b}, t); };
    // A MAJ= record whose token after LEN= is neither "TS=" nor a data byte: it has no time.
    const std::string maj_no_time = "MAJ=A4  MIN=0061  PID=0012  LEN=0001  --.----\n    02 \n\n";
    const std::string zeros27(27, '0'), zeros20(20, '0'), zeros84(84, '0');
    return {
        {"event",
         ev(1, "12.3456") + ev(2, "......") + ev(3, "......") + ev(4, "12.3104") + ev(5, "5") + ev(6, "1x.23") +
             ev(7, "......") + "EVENT# 0008  PID =0012  MAJOR =A4\n",
         {{"12.345", own, 12.3456},
          {"12.310", lookahead, 12.3104},  // record 4's token
          {"12.310", held, 12.3104},
          {"12.310", own, 12.3104},
          {"5", own, 5},
          {"1x.23", own, none},   // a time of its own, but no number
          {"99.99.", lookahead, none},
          {"99.99.", kept, none}}},  // cut off before its time
        {"event, nothing known yet",
         "EVENT# 0001  PID =0012  MAJOR =A4  MINOR =0061\n" + ev(2, "12.3456") + "EVENT# 0003  PID =0012  MAJOR =A4\n",
         {{".....", kept, none}, {"12.345", own, 12.3456}, {"12.345", kept, 12.3456}}},
        {"maj",
         mj(1, "12.3456") + maj_no_time + maj_no_time + mj(4, "") + mj(5, "12.3104") + mj(6, "abc") + mj(7, "") +
             maj_no_time + mj(9, ""),
         {{"12.345", own, 12.3456},
          {"2.310.", lookahead, 12.3104},  // columns 57 to 61 of record 5's line; its token TS=12.3104
          {"2.310.", held, 12.3104},
          {"2.310.", kept, 12.3104},  // a data byte where the time goes
          {"12.310", own, 12.3104},
          {"abc", own, none},
          {"abc", kept, none},
          {"99.99.", lookahead, none},
          {"99.99.", kept, none}}},
        {"maj, nothing known yet", mj(1, "") + mj(2, "12.3456"), {{".....", kept, none}, {"12.345", own, 12.3456}}},
        {"process",
         pr(1, "12.34") + pr(2, ".....") + pr(3, ".....") + pr(4, "12.3104") + pr(5, "7") + "Data=05\n\n" +
             pr(7, ".....") + "Process ID=0012\n",
         {{"12.34", own, 12.34},
          {"12.31", lookahead, 12.3104},  // five characters of record 4's Stamp=12.3104
          {"12.31", held, 12.3104},
          {"12.310", own, 12.3104},
          {"7", own, 7},
          {"7", kept, 7},  // a record found by its "Data=" line has no time token
          {"99.99", lookahead, none},
          {"99.99", kept, none}}},
        {"process, nothing known yet", "Data=05\n\n" + pr(2, "12.34"), {{".....", kept, none}, {"12.34", own, 12.34}}},
        // Tokens found below that run past the 80 characters a look-ahead reads of their line:
        // their digits past it count.
        {"event, long token below", ev(1, "......") + ev(2, "......") + ev(3, "12.34567891"),
         {{"12.345", lookahead, 12.34567891}, {"12.345", held, 12.34567891}, {"12.345", own, 12.34567891}}},
        {"maj, long token below", maj_no_time + mj(2, "1" + zeros27),
         {{"00000.", lookahead, 1e27}, {"100000", own, 1e27}}},
        {"process, long token below", pr(1, ".....") + pr(2, "1" + zeros20),
         {{"10000", lookahead, 1e20}, {"100000", own, 1e20}}},
        // A token longer than the reader keeps: its first 79 characters, below as well.
        {"event, token past 79 characters", ev(1, "......") + ev(2, "1" + zeros84),
         {{"100000", lookahead, 1e78}, {"100000", own, 1e78}}},
    };
}

TEST(TrueTime, EachLayoutAndSourceGivesTheTokensSeconds)
{
    for (const LayoutCase& c : layout_cases())
        for (bool remember : {true, false}) EXPECT_EQ(times_of(c.listing, remember), c.times) << c.name << " " << remember;
}

// A line of other text with a time where a record's stands, between records without a time: the
// look-ahead of the first finds it, and the others hold that. A thread whose piece begins with
// the second looks ahead itself and finds the record below, whose time prints the same: the
// states after it agree but for the seconds, which the third must not take from the worker.
TEST(TrueTime, ThreadsCarryTheSecondsAcrossTheirPieces)
{
    const std::string group = event_record(0xA4, 0x61, {1}, "......") + pad_to("-- other text --", 68) +
                              "TIME: 12.34561\n" + event_record(0xA4, 0x61, {2}, "......") +
                              event_record(0xA4, 0x61, {3}, "......") + event_record(0xA4, 0x61, {4}, "12.34569");
    const std::vector<Timed> expected = {{"12.345", TimeSource::lookahead, 12.34561},
                                         {"12.345", TimeSource::held, 12.34561},
                                         {"12.345", TimeSource::held, 12.34561},
                                         {"12.345", TimeSource::own, 12.34569}};
    EXPECT_EQ(times_of(group, true), expected);
    std::string listing;
    for (int i = 0; i < 60; ++i) listing += group;
    Options json;
    json.json = true;
    const std::string one = format_listing(listing, json);
    ASSERT_NE(one.find("\"time\": \"12.345\", \"seconds\": 12.34561, \"time_source\": \"held\""), std::string::npos);
    for (unsigned jobs : {2u, 3u})
        for (std::size_t piece : {std::size_t{1}, std::size_t{200}})
            EXPECT_TRUE(format_listing_parallel(listing, json, jobs, piece) == one) << jobs << " " << piece;
    // And a selection by the time, which the workers make: the first three records of each group.
    Options selected;
    ASSERT_FALSE(add_times(selected.selection, "12.34561"));
    const RecordingStage full = split_report(listing);
    std::string expected_report = full.banner;
    for (const Recorded& r : full.records)
        if (r.view.record % 4 != 0) expected_report += r.block;
    EXPECT_EQ(format_listing(listing, selected), expected_report);
    for (unsigned jobs : {2u, 3u})
        EXPECT_TRUE(format_listing_parallel(listing, selected, jobs, 1) == expected_report) << jobs;
}

const std::string example_dir = std::string(ZOLK_SOURCE_DIR) + "/examples/";

// --time takes the true time: the MAJ= layout's looked-ahead "2.310." is the 12.3107 of the
// record below, as in the EVENT# layout, so both listings give the same records.
TEST(TrueTime, TimeSelectsTheSameRecordsOfTheEventAndMajListings)
{
    const std::string event = read_file(example_dir + "event.fmt"), maj = read_file(example_dir + "maj.fmt");
    const RecordingStage event_full = split_report(event), maj_full = split_report(maj);
    const struct {
        const char* value;
        std::initializer_list<unsigned> records;
    } cases[] = {
        {"12.3-12.32", {3, 4, 5}},      // 3 looked ahead; 4 held (EVENT#), kept (MAJ=)
        {"12.3107", {3, 4, 5}},
        {"12.3106-12.3108", {3, 4, 5}},
        {"12.31", {}},                  // printed 12.310, but 12.3107
        {"12.3455-12.35", {1}},         // 12.3456, printed 12.345
    };
    for (const auto& c : cases) {
        Options o;
        ASSERT_FALSE(add_times(o.selection, c.value)) << c.value;
        EXPECT_EQ(format_listing(event, o), blocks_of(event_full, c.records)) << c.value;
        EXPECT_EQ(format_listing(maj, o), blocks_of(maj_full, c.records)) << c.value;
    }
    // Where they differ: a MAJ= record without "TS=" keeps the time of the record before (12, 13
    // and 42 keep 12.2400 and 11.9260 of 11 and 41), where EVENT# looks ahead.
    Options o;
    ASSERT_FALSE(add_times(o.selection, "12.24,11.926"));
    EXPECT_EQ(format_listing(event, o), blocks_of(event_full, {11}));
    EXPECT_EQ(format_listing(maj, o), blocks_of(maj_full, {11, 12, 13, 42}));
}

// The JSON lines of the examples: "seconds" right after "time", null without a time.
TEST(TrueTime, JsonSecondsOfTheExamples)
{
    const struct {
        const char* listing;
        unsigned record;
        const char* expected;
    } cases[] = {
        {"event", 1, "\"time\": \"12.345\", \"seconds\": 12.3456, \"time_source\": \"own\""},
        {"event", 3, "\"time\": \"12.310\", \"seconds\": 12.3107, \"time_source\": \"lookahead\""},
        {"event", 13, "\"time\": \"12.216\", \"seconds\": 12.2166, \"time_source\": \"held\""},
        {"event", 42, "\"time\": \"99.99.\", \"seconds\": null, \"time_source\": \"lookahead\""},
        {"maj", 3, "\"time\": \"2.310.\", \"seconds\": 12.3107, \"time_source\": \"lookahead\""},
        {"maj", 4, "\"time\": \"2.310.\", \"seconds\": 12.3107, \"time_source\": \"kept\""},
        {"maj", 42, "\"time\": \"11.926\", \"seconds\": 11.926, \"time_source\": \"kept\""},
        {"process", 3, "\"time\": \"12.31\", \"seconds\": 12.31, \"time_source\": \"lookahead\""},
        {"process", 21, "\"time\": \"12.13\", \"seconds\": 12.13, \"time_source\": \"lookahead\""},
        {"process", 42, "\"time\": \"99.99\", \"seconds\": null, \"time_source\": \"lookahead\""},
    };
    for (const auto& c : cases) {
        Options o;
        o.json = true;
        o.selection.records = {{c.record, c.record}};
        const std::string line = format_listing(read_file(example_dir + c.listing + ".fmt"), o);
        EXPECT_NE(line.find(c.expected), std::string::npos) << c.listing << " " << c.record << "\n" << line;
        for (unsigned jobs : {2u, 3u})
            EXPECT_EQ(format_listing_parallel(read_file(example_dir + c.listing + ".fmt"), o, jobs, 1), line) << jobs;
    }
}

}  // namespace
}  // namespace zolk::test
