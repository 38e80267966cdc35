// Records with more data than the first 128 words: every layout stores up to the store's 384
// words, dumps and JSON show them, and the bytes past 384 start no record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reader/record_reader.h"
#include "threads/parallel.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// n data bytes none of which is 0, so that a word left unfilled shows: (k % 255) + 1.
Bytes counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<std::uint8_t>(k % 255 + 1);
    return b;
}

// The "Data= " dump of a record's bytes, without "/t": " %.2X" a byte, one more space after the
// 8th of a line, a new line indented by 6 after the 16th when more follow, a newline and an
// empty line at the end.
std::string data_dump(const Bytes& b)
{
    std::string s = "Data= ";
    for (std::size_t k = 0; k < b.size(); ++k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b[k]);
        s += hex;
        if (k % 16 == 7) s += ' ';
        if (k % 16 == 15 && k + 1 < b.size()) s += "\n      ";
    }
    return s + "\n\n";
}

// An unrecognised 802.2 event (A4, minor 05): its header line, its minor code and the data dump.
std::string unknown_event(std::string_view time, const Bytes& shown)
{
    return stamped("IEEE802   **** Unknown CCB Event ****", time) + "Minor Code = 05\n" + data_dump(shown);
}

std::string time_shown(Layout l) { return l == Layout::process ? "12.34" : "12.345"; }
std::string time_given(Layout l) { return l == Layout::process ? "12.34" : "12.3456"; }

// A second record after the long one: it is read whole, from its own first token.
std::string next_record(Layout l) { return layout_record(l, 0xA4, 0x05, {0x10}, time_given(l)); }
std::string next_shown(Layout l) { return unknown_event(time_shown(l), {0x10}); }

// The dump lines that bytes 128 to 143 and the last bytes of 200 and of 384 give, written out.
constexpr std::string_view row_9_of_counting = "       81 82 83 84 85 86 87 88  89 8A 8B 8C 8D 8E 8F 90\n";
constexpr std::string_view last_row_of_200 = "       C1 C2 C3 C4 C5 C6 C7 C8 \n\n";
constexpr std::string_view last_row_of_384 = "       72 73 74 75 76 77 78 79  7A 7B 7C 7D 7E 7F 80 81\n\n";

TEST(WholeRecord, TwoHundredBytesAreDumpedInEveryLayout)
{
    const Bytes data = counting(200);
    for (Layout l : every_layout) {
        const std::string body = run_body(layout_record(l, 0xA4, 0x05, data, time_given(l)) + next_record(l));
        const std::string whole = unknown_event(time_shown(l), data);
        EXPECT_EQ(body, whole + next_shown(l)) << layout_name(l);
        EXPECT_NE(whole.find(row_9_of_counting), std::string::npos);
        EXPECT_TRUE(whole.ends_with(last_row_of_200));
    }
}

// Past 384 the rest of the record is passed over while the next record start is sought; in the
// EVENT# layout the dump follows LENGTH, bounded by the store, and words past the stored bytes read 0.
TEST(WholeRecord, PastTheStoreAndLengthsApart)
{
    const Bytes four_hundred = counting(400);
    const Bytes stored(four_hundred.begin(), four_hundred.begin() + 384);
    Bytes two_hundred_of_256 = counting(200);
    two_hundred_of_256.resize(256, 0);
    struct Case {
        const char* what;
        Layout layout;
        std::string record;
        Bytes shown;
        unsigned count;          // data_count
        std::size_t filled;      // words the reader fills
        std::uint64_t passed_over;
    } cases[] = {
        {"event, 400 tokens, LENGTH 400", Layout::event, event_record(0xA4, 0x05, four_hundred), stored, 400, 384, 16},
        {"maj, 400 tokens", Layout::maj, maj_record(0xA4, 0x05, four_hundred), stored, 384, 384, 16},
        {"process, 400 tokens", Layout::process, process_record(0xA4, 0x05, four_hundred, "12.34"), stored, 384, 384,
         16},
        {"event, 400 tokens, LENGTH 0x1000", Layout::event,
         event_record(0xA4, 0x05, four_hundred, "12.3456", 0x0012, 0x1000), stored, 0x1000, 384, 16},
        {"event, 200 tokens, LENGTH 256", Layout::event, event_record(0xA4, 0x05, counting(200), "12.3456", 0x0012, 256),
         two_hundred_of_256, 256, 200, 0},
        {"event, 200 tokens, LENGTH 150", Layout::event, event_record(0xA4, 0x05, counting(200), "12.3456", 0x0012, 150),
         Bytes(two_hundred_of_256.begin(), two_hundred_of_256.begin() + 150), 150, 200, 0},
    };
    for (const Case& c : cases) {
        const std::string listing = c.record + next_record(c.layout);
        EXPECT_EQ(run_body(listing), unknown_event(time_shown(c.layout), c.shown) + next_shown(c.layout)) << c.what;

        ListingInput in(listing);
        TraceStore store;
        store.run.lookahead_text.fill('.');
        RecordReader reader(in, store);
        RecordCodes codes;
        ASSERT_TRUE(reader.read_next_record(codes)) << c.what;
        EXPECT_EQ(codes.data_count, c.count) << c.what;
        for (std::size_t k = 0; k < record_words; ++k)
            ASSERT_EQ(store.record.byte(k), k < c.filled ? four_hundred[k] : 0) << c.what << ", byte " << k;
        ASSERT_TRUE(reader.read_next_record(codes)) << c.what;
        EXPECT_EQ(store.record.byte(0), 0x10) << c.what;
        EXPECT_EQ(store.record.byte(1), 0) << c.what;
        EXPECT_EQ(reader.tokens_passed_over(), c.passed_over) << c.what;
    }
    EXPECT_TRUE(unknown_event("12.345", stored).ends_with(last_row_of_384));
}

// A MAJ= record's data lines with other tokens between them: the page lines of a listing.
TEST(WholeRecord, MajDataLinesWithOtherTokensBetween)
{
    const Bytes data = counting(200);
    std::string record = "MAJ=A4  MIN=0005  PID=0012  LEN=00C8                 TS=12.3456\n";
    for (std::size_t k = 0; k < data.size(); ++k) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", data[k]);
        record += hex;
        if (k % 16 == 15) record += "\n";
        if (k % 48 == 47) record += "  -- Page 2 of 7, continued --\n";
    }
    record += "\n";
    EXPECT_EQ(run_body(record + next_record(Layout::maj)), unknown_event("12.345", data) + next_shown(Layout::maj));
}

// The "data" string of each JSON line.
std::vector<std::string> json_data(const std::string& lines)
{
    std::vector<std::string> v;
    const std::string key = "\"data\": \"";
    for (std::size_t at = lines.find(key); at != std::string::npos; at = lines.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        v.push_back(lines.substr(from, lines.find('"', from) - from));
    }
    return v;
}

std::string hex_of(const Bytes& b)
{
    std::string s;
    char hex[3];
    for (auto x : b) std::snprintf(hex, sizeof hex, "%02X", x), s += hex;
    return s;
}

// JSON's data is the words the dump shows: the first data_count words, at most 384.
TEST(WholeRecord, JsonDataHoldsTheStoredBytes)
{
    const Bytes four_hundred = counting(400);
    Bytes two_hundred_of_256 = counting(200);
    two_hundred_of_256.resize(256, 0);
    Options o;
    o.json = true;
    for (Layout l : every_layout) {
        std::string listing = layout_record(l, 0xA4, 0x05, counting(200), time_given(l)) +
                              layout_record(l, 0xA4, 0x05, four_hundred, time_given(l));
        std::vector<std::string> expected = {hex_of(counting(200)),
                                             hex_of(Bytes(four_hundred.begin(), four_hundred.begin() + 384))};
        if (l == Layout::event) {
            listing += event_record(0xA4, 0x05, counting(200), "12.3456", 0x0012, 256);
            expected.push_back(hex_of(two_hundred_of_256));
        }
        EXPECT_EQ(json_data(format_listing(listing, o)), expected) << layout_name(l);
    }
}

// Units that carry more than 128 bytes: the threads' pieces, the oldest-first spool (in memory
// and in its file) and the JSON lines give the one thread's report.
TEST(WholeRecord, ThreadsAndTheReplayCarryTheWholeRecord)
{
    std::string listing;
    for (int k = 0; k < 30; ++k) {
        const Layout l = every_layout[k % 3];
        Bytes data = counting(static_cast<std::size_t>(100 + 37 * k % 320));
        data[0] = static_cast<std::uint8_t>(k);
        listing += layout_record(l, k % 2 ? 0x6E : 0xA4, k % 2 ? 0x0341 : 0x05, data, time_given(l));
    }
    Testing small_spool;
    small_spool.spool_memory = 2000;
    small_spool.spool_window = 700;
    for (const auto& [what, set] : {std::pair<const char*, void (*)(Options&)>{"plain", [](Options&) {}},
                                    {"/t", [](Options& o) { o.translate_ascii = true; }},
                                    {"json", [](Options& o) { o.json = true; }},
                                    {"oldest first", [](Options& o) { o.oldest_first = true; }},
                                    {"oldest first json", [](Options& o) { o.oldest_first = o.json = true; }}}) {
        Options o;
        set(o);
        const std::string one = format_listing(listing, o, small_spool);
        // Bytes 128 to 143 of the records that have them reach the report.
        const std::string row_9 =
            o.json ? hex_of(counting(144)).substr(256) : std::string(row_9_of_counting.substr(0, 55));
        EXPECT_NE(one.find(row_9), std::string::npos) << what;
        EXPECT_EQ(format_listing_parallel(listing, o, 3, 700, small_spool), one) << what;
        if (o.oldest_first) {
            Options with_jobs = o;
            with_jobs.jobs = 3;  // the replay's threads
            EXPECT_EQ(format_listing(listing, with_jobs, small_spool), one) << what;
        }
    }
}

}  // namespace
}  // namespace zolk::test
