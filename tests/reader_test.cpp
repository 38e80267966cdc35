// Record starts, the three layouts, data collection, put-back, and records that end early.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "reader/record_reader.h"
#include "run/progress.h"
#include "test_support.h"

namespace zolk::test {
namespace {

struct Read {
    unsigned major, minor, count;
    Bytes data;
    std::string pid;
    std::string time;
    bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Read& r)
{
    os << std::hex << "{major " << r.major << " minor " << r.minor << " count " << r.count << " data";
    for (auto b : r.data) os << ' ' << unsigned(b);
    return os << " " << r.pid << " '" << r.time << "'}";
}

// Reads every record; data is the stored bytes (the nonzero prefix of the stored words is not
// enough, so the caller says how many to show through `shown`).
std::vector<Read> read_all(std::string_view listing, std::size_t shown = 0, unsigned long* lookaheads = nullptr)
{
    ListingInput in(listing);
    TraceStore store;
    store.run.lookahead_text.fill('.');
    RecordReader reader(in, store);
    RecordCodes codes;
    std::vector<Read> out;
    while (!store.record.end_of_input()) {
        if (!reader.read_next_record(codes)) break;
        Read r{codes.major, codes.minor, codes.data_count, {}, std::string(store.run.pid_text.view()),
               std::string(store.run.time_text.view())};
        std::size_t n = shown ? shown : std::min<std::size_t>(codes.data_count, stored_bytes);
        for (std::size_t i = 0; i < n; ++i) r.data.push_back(store.record.byte(i));
        out.push_back(r);
    }
    if (lookaheads) *lookaheads = reader.time_resolver().lookaheads();
    return out;
}

std::string tokens(std::size_t n, std::string_view first = "")
{
    std::string s(first);
    for (std::size_t i = 0; i < n; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned>(i & 0xFF));
        s += b;
    }
    return s;
}

TEST(RecordStart, OnlyTheExactStartTokensStartRecords)
{
    struct Case {
        const char* listing;
        std::size_t records;
    } cases[] = {
        {"EVENT# 1 PID =0001 MAJOR =A4 MINOR =0060 LENGTH =0000 TIME: 1.0", 1},
        {"Event# 1 PID =0001 MAJOR =A4 MINOR =0060 LENGTH =0000 TIME: 1.0", 0},
        {"MAJ=A4 MIN=0060 PID=0001 01", 1},
        {"maj=A4 MIN=0060 PID=0001 01", 0},
        {"Process ID=0001 Time Stamp=1.00 Major Code=A4 Minor Code=0060 Data=01", 1},
        {"process ID=0001 Timer Stamp=1.00 Major Code=A4 Minor Code=0060 DataX", 0},
        {"Time Stamp=1.00 Major Code=A4 Minor Code=0060 Data=01", 1},
        {"Data=05", 1},
        {"", 0},
        {" \n\t\r\n ", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.listing).size(), c.records) << c.listing;
}

struct Fact {
    Layout layout;
    std::uint64_t start;
    TimeSource time;
    bool cut_off;
    bool operator==(const Fact&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fact& f)
{
    return os << "{layout " << int(f.layout) << " start " << f.start << " time " << int(f.time) << " cut "
              << f.cut_off << "}";
}

std::vector<Fact> facts_of(std::string_view listing, std::uint64_t* passed_over = nullptr)
{
    ListingInput in(listing);
    TraceStore store;
    store.run.lookahead_text.fill('.');
    RecordReader reader(in, store);
    RecordCodes codes;
    std::vector<Fact> out;
    while (!store.record.end_of_input() && reader.read_next_record(codes)) {
        const RecordFacts& f = reader.facts();
        out.push_back({f.layout, f.start, f.time_source, f.cut_off});
    }
    if (passed_over) *passed_over = reader.tokens_passed_over();
    return out;
}

TEST(RecordFacts, LayoutStartTimeSourceAndCut)
{
    using enum TimeSource;
    const auto ev = Layout::event, mj = Layout::maj, pr = Layout::process;
    const std::string e1 = event_record(0xA4, 0x60, {1}, "......"), e2 = event_record(0xA4, 0x60, {2}, "07.5012");
    const std::string m1 = maj_record(0xA4, 0x60, {1}, "01.0000"), m2 = maj_record(0xA4, 0x60, {2}, "");
    const std::string p1 = process_record(0xA4, 0x60, {1}, "....."), p2 = process_record(0xA4, 0x60, {2}, "07.50");
    const std::string head = "EVENT# 1 PID =0001 MAJOR =A4 MINOR =0060 ";
    struct Case {
        std::string listing;
        std::vector<Fact> facts;
        std::uint64_t passed_over;
    } cases[] = {
        // A look-ahead, its held value, then a time of the record's own.
        {e1 + e1 + e2, {{ev, 0, lookahead, false}, {ev, e1.size(), held, false}, {ev, 2 * e1.size(), own, false}}, 0},
        // Nothing below: "99.99" still comes from a look-ahead.
        {e1, {{ev, 0, lookahead, false}}, 0},
        // A data token where the time goes: no time token, the time is kept.
        {m1 + m2, {{mj, 0, own, false}, {mj, m1.size(), kept, false}}, 0},
        {p1 + p2, {{pr, 0, lookahead, false}, {pr, p1.size(), own, false}}, 0},
        // Tokens before a record start no record; a record found by "Data=" has no time token
        // and seeks its codes further on.
        {"-- top -- Data=05 06", {{pr, 10, kept, true}}, 3},
        // Cut off before the time, or before the first data token that LENGTH asks for.
        {head + "LENGTH =0001", {{ev, 0, kept, true}}, 0},
        {head + "LENGTH =0001 TIME: 1.0", {{ev, 0, own, true}}, 0},
        {head + "LENGTH =0000 TIME: 1.0", {{ev, 0, own, false}}, 0},
        // Data that runs to the end of the input is no cut.
        {head + "LENGTH =0001 TIME: 1.0 05", {{ev, 0, own, false}}, 0},
        {"MAJ=A4 MIN=0060 PID=0001 LEN=1 TS=1.0 x", {{mj, 0, own, true}}, 0},
        {"MAJ=A4 MIN=0060 PID=0001 LEN=1 TS=1.0 05 x", {{mj, 0, own, false}}, 0},
        {"Process ID=0001 Time Stamp=01.00 Major", {{pr, 0, own, true}}, 0},
        // The start that ended a record begins the next one, and is not passed over.
        {"MAJ=A4 MIN=0060 PID=0001 L TS=1.0 05 MAJ=A5 MIN=0060 PID=0001 L TS=1.0 06",
         {{mj, 0, own, false}, {mj, 37, own, false}}, 0},
    };
    for (const auto& c : cases) {
        std::uint64_t passed = 0;
        EXPECT_EQ(facts_of(c.listing, &passed), c.facts) << c.listing;
        EXPECT_EQ(passed, c.passed_over) << c.listing;
    }
}

TEST(EventLayout, FieldsAndLength)
{
    // The major code comes from characters 1..2 of the token after MAJOR, whatever character 0 is.
    auto r = read_all("EVENT# 0001 PID =0A0B MAJOR xA5 MINOR =0060 LENGTH =0003 TIME: 12.3456\n 01 02 03\n");
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], (Read{0xA5, 0x60, 3, {1, 2, 3}, "PID=0A0B", "12.345"}));

    // LENGTH 0: nothing is stored though data follows; the data is passed over.
    r = read_all(event_record(0xA4, 0x61, {9, 9}, "12.3456", 0x12, 0) + event_record(0xA4, 0x62, {7}));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].count, 0u);
    EXPECT_EQ(r[0].data, Bytes{});
    EXPECT_EQ(r[1].data, Bytes{7});

    // LENGTH 0x10 with 20 data tokens: all 20 are stored, the count stays 16.
    r = read_all("EVENT# 1 PID =0001 MAJOR =A4 MINOR =0060 LENGTH =0010 TIME: 1.0 " + tokens(20), 21);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].count, 0x10u);
    EXPECT_EQ(r[0].data[19], 19);
    EXPECT_EQ(r[0].data[20], 0);

    // LENGTH 0x200 with 400 tokens: the store's 384 stored, count 0x200; the rest starts no record.
    r = read_all("EVENT# 1 PID =0001 MAJOR =A4 MINOR =0060 LENGTH =0200 TIME: 1.0 " + tokens(400), 385);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].count, 0x200u);
    EXPECT_EQ(r[0].data[200], 200);
    EXPECT_EQ(r[0].data[383], 383 & 0xFF);
    EXPECT_EQ(r[0].data[384], 0);
}

TEST(EventLayout, ValuesAbsentKeepThoseOfTheRecordBefore)
{
    auto r = read_all("EVENT# 1 MAJOR =A4 MINOR =0060 LENGTH =0001 TIME: 1.0 01\n"
                      "EVENT# 2 PID =0042 MAJOR =A5 MINOR =0061 LENGTH =0001 TIME: 2.0 02\n"
                      "EVENT# 3 XPID MAJOR =zz MINOR =0062 LENGTH =0001 TIME: 3.0 03\n");
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].pid, "PID=0000");
    EXPECT_EQ(r[1].pid, "PID=0042");
    EXPECT_EQ(r[2].pid, "PID=0042");
    EXPECT_EQ(r[2].major, 0xA5u);  // "zz" is no number
    EXPECT_EQ(r[2].minor, 0x62u);
    // A short token leaves pid_text correspondingly shorter.
    r = read_all("EVENT# 1 PID =12 MAJOR =A4 MINOR =0060 LENGTH =0000 TIME: 1.0");
    EXPECT_EQ(r[0].pid, "PID=12");
}

TEST(MajLayout, DataLinesAndTheNextRecord)
{
    // Other tokens between data lines are passed over up to the next record.
    auto r = read_all("MAJ=A4 MIN=0061 PID=0012 LEN=0004 TS=10.5000\n 01 02\n -- page 2 --\n 03 04\n"
                      "MAJ=A5 MIN=0062 PID=0013 LEN=0001 TS=09.0000\n 05\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Read{0xA4, 0x61, 4, {1, 2, 3, 4}, "PID=0012", "10.500"}));
    EXPECT_EQ(r[1], (Read{0xA5, 0x62, 1, {5}, "PID=0013", "09.000"}));

    // The store's 384 bytes are stored; the data after them starts no record.
    r = read_all("MAJ=A4 MIN=0061 PID=0012 LEN=0190 TS=1.0 " + tokens(400) + "MAJ=A5 MIN=0062 PID=0013 LEN=0001 TS=2.0 07");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].count, 384u);
    EXPECT_EQ(r[0].data[383], 383 & 0xFF);
    EXPECT_EQ(r[1].data, Bytes{7});
}

TEST(MajLayout, RecordWithoutTimeKeepsTimeAndData)
{
    auto r = read_all(maj_record(0xA4, 0x61, {1}, "11.1111") + maj_record(0xA4, 0x62, {0xAB, 0xCD}, ""));
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].time, "11.111");
    EXPECT_EQ(r[1].data, (Bytes{0xAB, 0xCD}));
    // Without a LEN token the first token after the process id is the first data byte.
    r = read_all("MAJ=A4 MIN=0061 PID=0012 0E 0F 10\n");
    EXPECT_EQ(r[0].data, (Bytes{0x0E, 0x0F, 0x10}));
}

TEST(ProcessLayout, DataTokenAndProcessId)
{
    auto r = read_all("Process ID=0012 Time Stamp=71.43 Major Code=A4 Minor Code=0133 Length=0003 Data=3A 3B 3C\n"
                      "Process ID=1234567 Time Stamp=71.41 Major Code=A5 Minor Code=0060 Data= 3A\n");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], (Read{0xA4, 0x33, 3, {0x3A, 0x3B, 0x3C}, "PID=0012", "71.43"}));
    // "Data=" alone: nothing stored; a long process id keeps its first five characters.
    EXPECT_EQ(r[1], (Read{0xA5, 0x60, 0, {}, "PID=12345", "71.41"}));
}

TEST(RecordEnd, ARecordStartEndsTheRecordBeingRead)
{
    // Each first record lacks a field or its data; the record after it must survive whole.
    const std::string cases[] = {
        "EVENT# 1 PID =0001 MAJOR =A4 MINOR =0061\n" + event_record(0xA5, 0x62, {7}),
        "EVENT# 1 PID =0001 MAJOR =A4 MINOR =0061 LENGTH =0002 TIME: 1.0\n" + event_record(0xA5, 0x62, {7}),
        "MAJ=A4 MIN=0061 PID=0001 LEN=0002 TS=1.0\n" + maj_record(0xA5, 0x62, {7}),
        "Process ID=0001 Time Stamp=1.00 Major Code=A4 Minor Code=0061\n" + process_record(0xA5, 0x62, {7}),
        "MAJ=A4 MIN=0061 PID=0001 LEN=0002 TS=1.0\n" + event_record(0xA5, 0x62, {7}),
        "Process ID=0001 Time Stamp=1.00\n" + maj_record(0xA5, 0x62, {7}),
    };
    for (const auto& listing : cases) {
        auto r = read_all(listing);
        ASSERT_EQ(r.size(), 2u) << listing;
        EXPECT_EQ(r[0].data, Bytes(r[0].data.size(), 0)) << listing;
        EXPECT_EQ(r[1].major, 0xA5u) << listing;
        EXPECT_EQ(r[1].minor, 0x62u) << listing;
        EXPECT_EQ(r[1].data, Bytes{7}) << listing;
    }
}

TEST(RecordEnd, TruncatedListings)
{
    // The last record ends inside its data: it is reported with what was read.
    auto r = read_all("EVENT# 1 PID =0001 MAJOR =A4 MINOR =0061 LENGTH =0010 TIME: 1.0 01 02", 3);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, (Bytes{1, 2, 0}));
    // Cut before its time: the time stays as it was.
    r = read_all(event_record(0xA4, 0x60, {1}, "33.3333") + "EVENT# 2 PID =0002 MAJOR =A5");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].major, 0xA5u);
    EXPECT_EQ(r[1].time, "33.333");
    // Trailing text after the last record adds no record.
    EXPECT_EQ(read_all(event_record(0xA4, 0x60, {1}) + "end of trace\n").size(), 1u);
}

// The time step reads the time token into a buffer of its own and consumes it; the token the
// record's own steps go on from stays the one before it. A NUL in a listing's line or token is an
// ordinary character, copied as it is; only copies out of the time, id and look-ahead texts end there.
TEST(TimeToken, ConsumedByTheTimeStepWhileTheCurrentTokenStays)
{
    const std::string nul_dots("\0....", 5);
    const std::string nul_own("12\0" "456", 6);
    struct Case {
        const char* what;
        std::string listing;
        std::vector<Read> reads;
    } cases[] = {
        {"EVENT#: a time value that is a data token is not the first data byte",
         "EVENT# 0001 PID =0012 MAJOR =A4 MINOR =0061 LENGTH =0003 TIME:\n10 40 C0 01\n",
         {{0xA4, 0x61, 3, {0x40, 0xC0, 0x01}, "PID=0012", "10"}}},
        {"EVENT#: the same with LENGTH 0 stores nothing",
         "EVENT# 0001 PID =0012 MAJOR =A4 MINOR =0061 LENGTH =0000 TIME:\n10 40 C0 01\n" +
             event_record(0xA5, 0x62, {7}, "09.0000"),
         {{0xA4, 0x61, 0, {}, "PID=0012", "10"}, {0xA5, 0x62, 1, {7}, "PID=0012", "09.000"}}},
        {"MAJ=: a data token before TS= is the first data byte",
         "MAJ=A4 MIN=001C PID=0012 05 TS=01.0000 06 07\n",
         {{0xA4, 0x1C, 3, {5, 6, 7}, "PID=0012", "01.000"}}},
        {"MAJ=: a data token before a data token is put back",
         "MAJ=A4 MIN=001C PID=0012 05 06 07\n",
         {{0xA4, 0x1C, 3, {5, 6, 7}, "PID=0012", "....."}}},
        {"MAJ=: a data token before a time token without a time",
         "MAJ=A4 MIN=001C PID=0012 05 XX 06 07\n",
         {{0xA4, 0x1C, 3, {5, 6, 7}, "PID=0012", "99.99."}}},
        {"MAJ=: a data token with no time token after it, the next record follows",
         "MAJ=A4 MIN=001C PID=0012 0E\n" + maj_record(0xA5, 0x62, {7}, "09.0000"),
         {{0xA4, 0x1C, 1, {0x0E}, "PID=0012", "....."}, {0xA5, 0x62, 1, {7}, "PID=0012", "09.000"}}},
        {"MAJ=: a data token, then a record start with data tokens after it",
         "MAJ=A4 MIN=001C PID=0012 0E\nMAJ=A5 01 02\n",
         {{0xA4, 0x1C, 1, {0x0E}, "PID=0012", "....."}, {0xA5, 0x1C, 0, {}, "PID=0012", "....."}}},
        {"MAJ=: a data token with no time token after it, the input ends",
         "MAJ=A4 MIN=001C PID=0012 0E",
         {{0xA4, 0x1C, 1, {0x0E}, "PID=0012", "....."}}},
        {"Process: a time token \"Major\" is consumed; the scan meets the next record first",
         process_record(0xA5, 0x60, {1}, "11.11") + "Process ID=0034 Time Major Code=A4 Minor Code=0061 Data=02\n" +
             process_record(0xA4, 0x62, {3}, "22.22"),
         {{0xA5, 0x60, 1, {1}, "PID=0012", "11.11"},
          {0xA5, 0x60, 0, {}, "PID=0034", ""},
          {0xA4, 0x62, 1, {3}, "PID=0012", "22.22"}}},
        {"Process: a look-ahead line whose value begins with a NUL is no time",
         process_record(0xA4, 0x60, {1}, ".....") + process_record(0xA4, 0x60, {2}, nul_dots) +
             process_record(0xA4, 0x60, {3}, "07.50"),
         {{0xA4, 0x60, 1, {1}, "PID=0012", "07.50"},
          {0xA4, 0x60, 1, {2}, "PID=0012", "07.50"},
          {0xA4, 0x60, 1, {3}, "PID=0012", "07.50"}}},
        {"Process: an own time copies what follows its NUL; a held copy of five leaves it as sixth",
         process_record(0xA4, 0x60, {1}, nul_own) + process_record(0xA4, 0x60, {2}, ".....") +
             process_record(0xA4, 0x60, {3}, "07.50"),
         {{0xA4, 0x60, 1, {1}, "PID=0012", "12"},
          {0xA4, 0x60, 1, {2}, "PID=0012", "07.506"},
          {0xA4, 0x60, 1, {3}, "PID=0012", "07.50"}}},
        {"a process id copies what follows its NUL; a shorter id written later shows it",
         "Process ID=1" + std::string(1, '\0') + "234 Time Stamp=01.00 Major Code=A4 Minor Code=0061 Data=01\n" +
             event_record(0xA5, 0x62, {7}, "09.0000", 0xABCD),
         {{0xA4, 0x61, 1, {1}, "PID=1", "01.00"}, {0xA5, 0x62, 1, {7}, "PID=ABCD4", "09.000"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.listing), c.reads) << c.what;
}

TEST(Tokens, LongTokensAndOddBytes)
{
    // A token of more than 79 characters stays one token; what follows position 79 is not a token.
    std::string phantom(79, 'x');
    phantom += "MAJ=A4 ";
    EXPECT_EQ(read_all(phantom).size(), 0u);
    std::string long_start = "EVENT#" + std::string(200, '9') + " 1 PID =0001 MAJOR =A4 MINOR =0061 LENGTH =0001 TIME: 1.0 05";
    auto r = read_all(long_start);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, Bytes{5});
    // A NUL byte is an ordinary character: "0E\0" is no data token and ends the data.
    const char nul_listing[] = "EVENT# 1 PID =0001 MAJOR =A4 MINOR =0061 LENGTH =0003 TIME: 1.0 01 0E\0 02";
    r = read_all(std::string(nul_listing, sizeof nul_listing - 1), 3);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].data, (Bytes{1, 0, 0}));
}

TEST(Tokens, CrLfListingsReadAsLf)
{
    std::string lf = event_record(0xA4, 0x60, {1, 2}, "......") + event_record(0xA4, 0x61, {3}, "......") +
                     event_record(0xA4, 0x62, {4}, "07.5012") + maj_record(0xA4, 0x63, {5}, "XX") +
                     maj_record(0xA4, 0x64, {6}, "09.8765") + process_record(0xA4, 0x65, {7}, ".....") +
                     process_record(0xA4, 0x66, {8}, "05.55");
    std::string crlf;
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(run(crlf, false, true), run(lf, false, true));
    EXPECT_EQ(read_all(crlf), read_all(lf));
}

std::vector<std::string> times(std::string_view listing, unsigned long* lookaheads = nullptr)
{
    std::vector<std::string> t;
    for (const Read& r : read_all(listing, 0, lookaheads)) t.push_back(r.time);
    return t;
}

using Times = std::vector<std::string>;

TEST(TimeStamp, EventLayout)
{
    unsigned long lookaheads = 0;
    // A run without times costs one look-ahead and takes the time of the first record below with one.
    std::string run_of_three = event_record(0xA4, 0x60, {1}, "......") + event_record(0xA4, 0x60, {2}, "......") +
                               event_record(0xA4, 0x60, {3}, "......") + event_record(0xA4, 0x60, {4}, "07.5012");
    EXPECT_EQ(times(run_of_three, &lookaheads), (Times{"07.501", "07.501", "07.501", "07.501"}));
    EXPECT_EQ(lookaheads, 1u);

    // Own time, look-ahead, own time, then a new look-ahead.
    EXPECT_EQ(times(event_record(0xA4, 0x60, {1}, "......") + event_record(0xA4, 0x60, {1}, "01.0000") +
                        event_record(0xA4, 0x60, {1}, "......") + event_record(0xA4, 0x60, {1}, "00.5000"),
                    &lookaheads),
              (Times{"01.000", "01.000", "00.500", "00.500"}));
    EXPECT_EQ(lookaheads, 2u);

    // Nothing with a time below: "99.99", the sixth character from what the search left there,
    // here the dot of the record's own time token...
    EXPECT_EQ(times(event_record(0xA4, 0x60, {1}, "12.0000") + event_record(0xA4, 0x60, {1}, "......")),
              (Times{"12.000", "99.99."}));
    // ...and here the terminator copied from the short line that follows a dotted "TIME:" line.
    EXPECT_EQ(times(event_record(0xA4, 0x60, {1}, "......") + event_record(0xA4, 0x60, {1}, "......")),
              (Times{"99.99", "99.99"}));
    // A five-character value is followed by its line end, which is copied too.
    EXPECT_EQ(times(event_record(0xA4, 0x60, {1}, "......") + event_record(0xA4, 0x60, {1}, "07.50")),
              (Times{"07.50\n", "07.50"}));
    // Lines are read 80 characters at a time, so a long line is tested in pieces.
    EXPECT_EQ(times(event_record(0xA4, 0x60, {1}, "......") + std::string(80, 'x') + std::string(68, ' ') +
                    "TIME: 55.5555\n"),
              (Times{"55.555"}));
}

TEST(TimeStamp, MajLayout)
{
    // A token there that is neither "TS=" nor a data byte: columns 57 to 61 of the next "TS=" line,
    // then whatever lookahead_text holds at position 8.
    const std::string no_ts = "MAJ=A4  MIN=0061  PID=0012  LEN=0001  XX\n    05\n\n";
    EXPECT_EQ(times(no_ts + maj_record(0xA4, 0x66, {1}, "65.5530")), (Times{"5.553.", "65.553"}));
    EXPECT_EQ(times(no_ts), (Times{"99.99."}));
    // The first read may take 81 characters: a "TS=" piece in the rest of a long line is not missed.
    EXPECT_EQ(times("MAJ=A4  MIN=0061  PID=0012  LEN=0001  XX" + std::string(81 + 53, ' ') + "TS=44.4444 05\n"),
              (Times{"4.444."}));
}

TEST(TimeStamp, ProcessLayout)
{
    EXPECT_EQ(times(process_record(0xA4, 0x60, {1}, ".....") + process_record(0xA4, 0x60, {1}, "71.41")),
              (Times{"71.41", "71.41"}));
    EXPECT_EQ(times(process_record(0xA4, 0x60, {1}, "33.33") + process_record(0xA4, 0x60, {1}, ".....")),
              (Times{"33.33", "99.99"}));
    // A found line whose own value is dotted does not end the search.
    EXPECT_EQ(times(process_record(0xA4, 0x60, {1}, ".....") + process_record(0xA4, 0x60, {1}, ".....") +
                    process_record(0xA4, 0x60, {1}, "22.22")),
              (Times{"22.22", "22.22", "22.22"}));
    // Only five characters are copied in; the sixth stays from the time before.
    EXPECT_EQ(times(process_record(0xA4, 0x60, {1}, "12.345") + process_record(0xA4, 0x60, {1}, ".....") +
                    process_record(0xA4, 0x60, {1}, "11.22")),
              (Times{"12.345", "11.225", "11.22"}));
    // Nothing after the time token, not even a line end: the token's own dots.
    EXPECT_EQ(times(process_record(0xA4, 0x60, {1}, "33.33") + "Time Stamp=....."), (Times{"33.33", "....."}));
}

}  // namespace
}  // namespace zolk::test

namespace zolk::test {
namespace {

TEST(Input, PipesAndFilesGiveTheReportOfTheTextInMemory)
{
    // A dotted record at the top looks ahead through the whole listing, past the reader's window
    // and past a small memory limit, so the pipe is spooled to a temporary file.
    std::string listing = event_record(0xA4, 0x61, {1}, "......");
    for (int i = 0; listing.size() < (3u << 20); ++i) {
        listing += maj_record(0xA4, 0x63, Bytes(40, static_cast<std::uint8_t>(i)), i % 5 ? "12.3456" : "");
        listing += process_record(0x6E, 0x0101, {5, 0}, i % 7 ? "11.11" : ".....");
    }
    listing += event_record(0xA4, 0x62, {2}, "01.2345");
    ListingInput memory(listing);
    const std::string expected = report_of(memory);

    char path[] = "/tmp/zolk-input-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    ASSERT_EQ(write(file, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
    lseek(file, 0, SEEK_SET);
    {
        ListingInput from_file(file);
        EXPECT_EQ(report_of(from_file), expected);
    }
    close(file);

    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::thread writer([&] {
        for (std::size_t done = 0; done < listing.size();) {
            ssize_t n = write(fds[1], listing.data() + done, std::min<std::size_t>(65536, listing.size() - done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        close(fds[1]);
    });
    {
        ListingInput from_pipe(fds[0], 64 << 10);
        EXPECT_EQ(report_of(from_pipe), expected);
    }
    writer.join();
    close(fds[0]);
}

}  // namespace
}  // namespace zolk::test
