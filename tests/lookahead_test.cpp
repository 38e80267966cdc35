// The remembered look-ahead walks give exactly the times of the plain search, in linear work.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "reader/record_reader.h"
#include "test_support.h"

namespace zolk::test {
namespace {

struct Rng {
    std::uint64_t s;
    std::uint64_t next()
    {
        s ^= s << 13, s ^= s >> 7, s ^= s << 17;
        return s;
    }
    unsigned below(unsigned n) { return static_cast<unsigned>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
};

// Time tokens: own times, dotted ones, odd lengths, tokens that only look like times, NULs.
std::string time_token(Rng& r, std::string_view dots)
{
    switch (r.below(9)) {
    case 0: case 1: case 2: return std::string(dots);
    case 3: return std::to_string(r.below(90) + 10) + "." + std::to_string(r.below(9000) + 1000);
    case 4: return std::to_string(r.below(9)) + "." + std::to_string(r.below(90) + 10);
    case 5: return std::string(dots.substr(0, r.below(static_cast<unsigned>(dots.size()) + 1)));
    case 6: return "1.";
    case 7: {
        std::string t = r.chance(50) ? std::string(dots) : "12.3456";
        t[r.below(static_cast<unsigned>(t.size()))] = '\0';
        return t;
    }
    default: return std::to_string(r.below(90) + 10) + "." + std::to_string(r.below(90) + 10);
    }
}

// Line lengths where the reads of 80 and 81 characters cut differently (line end not counted).
constexpr std::size_t edge_lengths[] = {79, 80, 81, 159, 160, 161};

// Lines that are no record: noise with the tested texts in or out of their columns, and long lines.
std::string noise_line(Rng& r)
{
    std::string s(r.chance(20) ? edge_lengths[r.below(6)] : r.below(170), ' ');
    for (char& ch : s)
        if (r.chance(30)) ch = r.chance(3) ? '\r' : static_cast<char>('A' + r.below(26));
    using namespace std::string_literals;
    const std::string marks[] = {"TIME: ", "TIME: ......", "TS=", "Time Stamp=", "Time Stamp=.....", "Stamp=12.34",
                                 "Time Stamp=\0...."s, "TIME: \0.2345"s, "TS=1\0.234"s};
    const std::string mark = marks[r.below(9)];
    const std::size_t at = r.chance(50) ? std::vector<std::size_t>{53, 58, 68, 74, 80 + 53, 80 + 68, 81 + 53}[r.below(7)]
                                        : r.below(160);
    if (s.size() < at + mark.size()) s.resize(at + mark.size(), ' ');
    s.replace(at, mark.size(), mark);
    return s + (r.chance(5) ? "\r\n" : "\n");
}

// Pads the first line of a record to one of the edge lengths, or joins its lines into one.
void reshape(Rng& r, std::string& rec, bool long_lines)
{
    if (r.chance(15)) {
        const std::size_t end = rec.find('\n');
        const std::size_t want = edge_lengths[r.below(6)];
        if (end < want) rec.insert(end, want - end, ' ');
    }
    if (long_lines && r.chance(60)) std::replace(rec.begin(), rec.end(), '\n', ' ');
}

std::string random_listing(std::uint64_t seed)
{
    Rng r{seed * 0x9E3779B97F4A7C15ull + 1};
    std::string s;
    const unsigned records = 5 + r.below(60);
    const int layout = static_cast<int>(r.below(4));  // 3: mixed
    const bool long_lines = r.chance(30);             // records run on into the next one's line
    for (unsigned i = 0; i < records; ++i) {
        Bytes data(r.below(40));
        for (auto& b : data) b = static_cast<std::uint8_t>(r.next());
        const int l = layout == 3 ? static_cast<int>(r.below(3)) : layout;
        const bool aligned = !r.chance(25);
        if (l == 0) {
            std::string rec = event_record(0xA4, 0x61, data, time_token(r, "......"));
            if (!aligned) rec.erase(10, r.below(20));  // the time no longer stands in its column
            reshape(r, rec, long_lines);
            s += rec;
        } else if (l == 1) {
            std::string t = r.chance(40) ? "" : r.chance(30) ? "XX" : "TS=" + time_token(r, "......");
            std::string rec = t == "XX" ? "MAJ=A4  MIN=0061  PID=0012  LEN=0001  XX\n    05\n\n" : maj_record(0xA4, 0x61, data, t);
            if (!aligned && !t.empty()) rec.erase(5, r.below(20));
            reshape(r, rec, long_lines);
            s += rec;
        } else {
            std::string rec = process_record(0xA4, 0x61, data, time_token(r, "....."));
            if (!aligned) rec.erase(12, r.below(20));
            reshape(r, rec, long_lines);
            s += rec;
        }
        while (r.chance(30)) s += noise_line(r);
    }
    if (r.chance(30) && !s.empty()) s.pop_back();  // no line end at the very end
    return s;
}

struct Seen {
    std::vector<std::string> times;
    unsigned long lines = 0, lookaheads = 0;
};

Seen read_times(std::string_view listing, bool remember)
{
    ListingInput in(listing);
    TraceStore store;
    store.run.lookahead_text.fill('.');
    RecordReader reader(in, store, remember);
    RecordCodes codes;
    Seen seen;
    while (!store.record.end_of_input()) {
        if (!reader.read_next_record(codes)) break;
        // The whole time area, NULs included, and the data that follows the time.
        seen.times.emplace_back(store.run.time_text.chars.data(), store.run.time_text.chars.size());
        seen.times.back() += std::to_string(store.record.byte(0)) + "/" + std::to_string(codes.data_count);
        // The true time too, to the bit.
        char seconds[40] = "none";
        if (reader.facts().timed) std::snprintf(seconds, sizeof seconds, " %a", reader.facts().seconds);
        seen.times.back() += seconds;
    }
    seen.lines = reader.time_resolver().lines_read();
    seen.lookaheads = reader.time_resolver().lookaheads();
    return seen;
}

TEST(LookAhead, RememberedWalksGiveThePlainSearchResults)
{
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        const std::string listing = random_listing(seed);
        const Seen plain = read_times(listing, false);
        const Seen remembered = read_times(listing, true);
        ASSERT_EQ(remembered.times, plain.times) << "seed " << seed << "\n" << listing;
        EXPECT_EQ(remembered.lookaheads, plain.lookaheads) << "seed " << seed;
        EXPECT_LE(remembered.lines, plain.lines) << "seed " << seed;
    }
}

// Records without a time alternating with records whose own time stands outside the time column,
// so every plain look-ahead reads to the end of the listing.
std::string alternating(int layout, int pairs)
{
    std::string listing;
    for (int i = 0; i < pairs; ++i) {
        listing += layout == 0   ? event_record(0xA4, 0x61, {1}, "......")
                   : layout == 1 ? "MAJ=A4  MIN=0061  PID=0012  LEN=0001  XX\n    05\n\n"
                                 : process_record(0xA4, 0x61, {1}, ".....");
        listing += layout == 0   ? "EVENT# 0001 PID =0012 MAJOR =A4 MINOR =0061 LENGTH =0001 TIME: 12.3456\n 02\n"
                   : layout == 1 ? "MAJ=A4 MIN=0061 PID=0012 LEN=0001 TS=12.3456\n 02\n"
                                 : "Process ID=0012 Time Stamp=12.34\nMajor Code=A4 Minor Code=0061\nData=02\n";
    }
    return listing;
}

TEST(LookAhead, EachLineIsReadAboutOnce)
{
    for (int layout = 0; layout < 3; ++layout) {
        const std::string listing = alternating(layout, 400);
        const std::size_t lines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
        const Seen remembered = read_times(listing, true);
        EXPECT_EQ(remembered.times, read_times(listing, false).times) << layout;
        EXPECT_GE(remembered.lookaheads, 400u) << layout;
        EXPECT_LE(remembered.lines, 3 * lines) << layout;
    }
}

// The same records on one line: a long line is read in pieces, and look-aheads that start at
// different places in it cut it differently.
TEST(LookAhead, OneLongLineIsReadInLinearWork)
{
    for (int layout = 0; layout < 3; ++layout) {
        unsigned long lines[2] = {};
        for (int k = 0; k < 2; ++k) {
            std::string listing = alternating(layout, k ? 4000 : 1000);
            std::replace(listing.begin(), listing.end(), '\n', ' ');
            const Seen remembered = read_times(listing, true);
            if (k == 0) {
                EXPECT_EQ(remembered.times, read_times(listing, false).times) << layout;
            }
            EXPECT_LE(remembered.lines, 2 * listing.size()) << layout << " pairs " << (k ? 4000 : 1000);
            lines[k] = remembered.lines;
        }
        EXPECT_LE(lines[1], 5 * lines[0]) << layout;
    }
    // Records without a time whose look-aheads all read pieces at the same offset of an
    // 80-character unit, where "TS=" never stands at column 53: one line, no line end.
    std::string unit = "MAJ= MIN= PID= a b MAJ= MIN= PID= a TS=1 ";
    unit.resize(80, ' ');
    std::string listing;
    for (int i = 0; i < 800; ++i) listing += unit;
    const Seen remembered = read_times(listing, true);
    EXPECT_EQ(remembered.times, read_times(listing, false).times);
    EXPECT_LE(remembered.lines, 2 * listing.size());
}

// A piece that a read of 81 cut out of a long line is not the piece of 80 that an earlier
// look-ahead tested at the same place: the look-aheads go on differently from there.
TEST(LookAhead, APieceOf81IsNotAPieceOf80)
{
    auto place = [](std::string& s, std::size_t at, std::string_view t) {
        if (s.size() < at + t.size()) s.resize(at + t.size(), ' ');
        s.replace(at, t.size(), t);
    };
    struct Case {
        std::string listing;
        std::vector<std::string> times;
    } cases[2];
    {
        // The look-ahead of the first record reads 81 characters from q1, then 80 at a time; that of
        // the third starts on one of those pieces and reads 81 there. Only its next piece has "TS="
        // at column 53.
        const std::string no_time = "MAJ=A4 MIN=0061 PID=0012 LEN=0001 XX";
        std::string& line = cases[0].listing;
        const std::size_t q1 = no_time.size(), q2 = q1 + 81 + 80;
        place(line, 0, no_time);
        place(line, 60, "MAJ=A4 MIN=0061 PID=0012 LEN=0001 TS=01.0000");
        place(line, q2 - no_time.size(), no_time);
        place(line, q2 + 81 + 53, "TS=12.3456");
        line += "\n";
        cases[0].times = {"99.99.", "01.000", "2.345."};
    }
    {
        // The same with the Process layout's passes: a rest of 80 not tested, then 81, then 80s.
        const std::string no_time = "Process ID=0012 Time Stamp=.....";
        const std::string fields = " Major Code=A4 Minor Code=0061 Data=01";
        std::string& line = cases[1].listing;
        const std::size_t q1 = no_time.size(), q2 = q1 + 81 + 80;
        place(line, 0, no_time + fields);
        place(line, 75, "Process ID=0012 Time Stamp=12.34" + fields);
        place(line, q2 - no_time.size(), no_time + fields);
        place(line, q2 + 80 + 81 + 53, "Time Stamp=22.22");
        line += "\n";
        cases[1].times = {"99.99", "12.34", "22.22", "22.22"};
    }
    for (const auto& c : cases) {
        for (bool remember : {false, true}) {
            ListingInput in(c.listing);
            TraceStore store;
            store.run.lookahead_text.fill('.');
            RecordReader reader(in, store, remember);
            RecordCodes codes;
            std::vector<std::string> times;
            while (reader.read_next_record(codes)) times.emplace_back(store.run.time_text.view());
            EXPECT_EQ(times, c.times) << remember << "\n" << c.listing;
        }
    }
}

// The regression input of the quadratic look-ahead over short lines: each line read about once.
TEST(LookAhead, RegressionInputIsReadAboutOnce)
{
    std::ifstream f(std::string(ZOLK_SOURCE_DIR) + "/tests/fixtures/lookahead-quadratic-maj.fmt", std::ios::binary);
    const std::string listing((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(listing.empty());
    const std::size_t lines = static_cast<std::size_t>(std::count(listing.begin(), listing.end(), '\n'));
    const Seen remembered = read_times(listing, true);
    EXPECT_GE(remembered.lookaheads, lines / 4);
    EXPECT_LE(remembered.lines, 3 * lines);
}

}  // namespace
}  // namespace zolk::test
