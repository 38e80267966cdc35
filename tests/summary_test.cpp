// The failure texts (what --errors and the summary's failures count) and the summary's tables.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "blocks_support.h"
#include "dlc/family_header.h"
#include "dlc/pops.h"
#include "netbios/frame.h"
#include "netbios/jetb.h"
#include "netbios/netb.h"
#include "failure_search.h"
#include "run/summary_facts.h"
#include "output/failure_texts.h"
#include "report/stages.h"
#include "report/summary_stage.h"

namespace zolk::test {
namespace {

const std::string examples = std::string(ZOLK_SOURCE_DIR) + "/examples/";

bool listed(std::string_view text)
{
    return std::find(failure_texts.begin(), failure_texts.end(), text) != failure_texts.end();
}

TEST(FailureTexts, TheTablesTextsAreListed)
{
    EXPECT_TRUE(listed(netbios_frame_name(0xFF)));
    EXPECT_TRUE(listed(lookup_code_name(ccb_command_names, 0x37).value_or("")));
    EXPECT_TRUE(listed("[" + std::string(ndis_odi_event_names[0xCE - 0xC0]) + "]"));
    EXPECT_TRUE(listed("[" + std::string(ndis_odi_event_names[0xDF - 0xC0]) + "]"));
}

// A record whose report shows each failure text, and one that shows none.
TEST(FailureTexts, EachIsWhatAFormatterPrints)
{
    const struct {
        unsigned major, minor;
        Bytes data;
        std::vector<std::string_view> texts;
    } cases[] = {
        {0xA4, 0x40, {0x00, 0x0B, 0x01}, {"badrc="}},
        {0xA4, 0x61, {0x2C, 0x00, 0xFF, 0xEF, 0x20, 0, 0, 0, 0, 0, 0, 0}, {"*** Unknown NCB Frame ***"}},
        {0xA4, 0x20, {0xAA, 0x00, 0xFF, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}, {"*** Unknown NCB Event ***"}},
        {0xA4, 0x68, {0x10, 0x77, 0x00, 0x02}, {"badrc=", "*** Unknown Return Code ***"}},
        {0xA4, 0x68, {0x99, 0x00, 0x00, 0x02}, {"Unknown NCB command="}},
        {0xA4, 0x40, {0x00, 0x37, 0x00}, {"*** UNKNOWN CCB COMMAND ***"}},
        {0xA4, 0x05, {0x10}, {"**** Unknown CCB Event ****"}},
        {0xA5, 0xCE, {0x10, 0x00}, {"[<unused>]", "*** Invalid minor code ***"}},
        {0xA5, 0xDB, {0x10, 0x00}, {"[<unused>]", "*** Invalid minor code ***"}},
        {0xA5, 0xCF, {0xCE, 0x00, 0x0E, 0x00}, {"[<invalid>]", "[<unused>]"}},
        {0xA5, 0xC0, {0x00, 0x00}, {"[*** Unknown Opcode ***]"}},
        {0xA5, 0xD6, {0x04, 0x00, 0x00, 0x00, 0x00, 0x00}, {"[Unknown Opcode]"}},
        {0x6E, 0x0000, {0x01, 0x02}, {"Invalid VELM low byte value = "}},
        {0x6E, 0x1B00, {0x01, 0x02}, {"Invalid VELM high byte value = "}},
        {0xA4, 0x61, {0x2C, 0x00, 0xFF, 0xEF, 0x08, 0, 0, 0, 0, 0, 0, 0}, {}},
        {0xA5, 0xC0, {0x07, 0x00}, {}},
    };
    std::string listing;
    for (const auto& k : cases) listing += event_record(k.major, k.minor, k.data);
    const RecordingStage full = split_report(listing);
    ASSERT_EQ(full.records.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string& block = full.records[i].block;
        FailureSet expected = 0;
        for (std::string_view t : cases[i].texts) {
            EXPECT_NE(block.find(t), std::string::npos) << t << " in\n" << block;
            expected |= FailureSet{1} << (std::find(failure_texts.begin(), failure_texts.end(), t) - failure_texts.begin());
        }
        EXPECT_EQ(failure_texts_in(block), expected) << block;
    }
}

// A summary's sections: title -> rows of cells (columns stand two or more spaces apart).
using Sections = std::map<std::string, std::vector<std::vector<std::string>>>;

Sections parse_summary(const std::string& summary)
{
    Sections s;
    std::istringstream in(summary);
    std::string title;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("# ")) {
            title = line.substr(2);
            s[title];
            continue;
        }
        if (line.empty()) continue;
        std::vector<std::string> cells;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t gap = line.find("  ", at);
            cells.push_back(line.substr(at, gap == std::string::npos ? std::string::npos : gap - at));
            if (gap == std::string::npos) break;
            at = line.find_first_not_of(' ', gap);
        }
        s[title].push_back(cells);
    }
    return s;
}

using Rows = std::vector<std::vector<std::string>>;

// The summary of examples/event.fmt, worked out from the listing and its report: 42 records,
// record 41 of major 10; records 3, 4, 12, 13, 21 and 42 have no time of their own (3, 12, 21
// and 42 look ahead, 4 and 13 hold the value found, 42 reaches the end: "99.99."). Every row,
// largest first: the majors and process ids by count, ties by code.
TEST(Summary, OfTheEventExample)
{
    const std::string listing = read_file(examples + "event.fmt");
    Options o;
    o.summary = true;
    o.top = 0;
    const Sections s = parse_summary(format_listing(listing, o));
    EXPECT_EQ(s.at("records"), (Rows{{"what", "records"}, {"read", "42"}, {"formatted", "41"}, {"shown", "41"},
                                     {"failures", "4"}}));
    EXPECT_EQ(s.at("majors"), (Rows{{"major", "records"}, {"A4", "28"}, {"A5", "8"}, {"6E", "5"}, {"10", "1"}}));
    EXPECT_EQ(s.at("process ids"), (Rows{{"pid", "records", "first", "last"},
                                         {"0012", "17", "1", "42"},
                                         {"0013", "8", "19", "26"},
                                         {"001F", "7", "12", "18"},
                                         {"0031", "5", "36", "40"},
                                         {"0027", "4", "3", "7"}}));
    // True times from record 1's "12.3456" to record 40's "11.9370": 40 timed records (not
    // record 41, not shown, nor record 42, whose look-ahead found none) over 0.4086 s, 97.89...
    EXPECT_EQ(s.at("time"), (Rows{{"what", "value"}, {"first", "12.345"}, {"last", "99.99."}, {"own", "35"},
                                  {"lookahead", "4"}, {"held", "2"}, {"kept", "0"}, {"99.99", "1"},
                                  {"first seconds", "12.3456"}, {"last seconds", "11.937"}, {"span", "0.4086"},
                                  {"records/s", "97.9"}}));
    EXPECT_EQ(s.at("failures"), (Rows{{"records", "text"},
                                      {"2", "badrc="},
                                      {"1", "**** Unknown CCB Event ****"},
                                      {"1", "Invalid VELM high byte value ="}}));
    EXPECT_EQ(s.at("input"), (Rows{{"what", "value"},
                                   {"bytes", std::to_string(listing.size())},
                                   {"lines", "158"},
                                   {"layout EVENT#", "42"},
                                   {"layout MAJ=", "0"},
                                   {"layout Process", "0"},
                                   {"tokens passed over", "12"},  // the two lines above the first record
                                   {"records cut off", "0"}}));
    // Some of the events, with the names that the tables and the principal lines give them.
    const Rows& events = s.at("families and minors");
    EXPECT_EQ(events.front(), (std::vector<std::string>{"family", "minor", "records", "first", "last", "name"}));
    EXPECT_EQ(events.size(), 1u + 41u);  // every shown record has a name of its own here
    const Rows some = {
        {"bravkel", "00D6", "1", "33", "33", "MLID Control Request"},
        {"ieee802", "0005", "1", "26", "26", "IEEE802 **** Unknown CCB Event ****"},
        {"jetb", "0061", "1", "1", "1", "Xmit UI Frame (Datagram)"},
        {"jetb", "0064", "1", "2", "2", "Receive UI Frame (Name Query)"},
        {"jetb", "0068", "1", "7", "7", "NCB.CALL - WAIT"},
        {"jetb", "0078", "1", "8", "8", "NDIS_RCV_FM"},
        {"ndis", "00CF", "1", "30", "30", "Post Trace"},
        {"netb", "0021", "1", "18", "18", "NetBIOS IEEE 802.2 Command Returned"},
        {"netb", "0020", "1", "14", "14", "NetBIOS Data Received/Processed (Name Query)"},
        {"pops", "0040", "1", "19", "19", "CCB Received Entrance"},
        {"pops", "0012", "1", "22", "22", "Receive Lookahead Entrance"},
        {"velm", "0101", "1", "36", "36", "CMM_FUNC_ENTRY"},
        {"velm", "1B00", "1", "39", "39"},  // no name for high byte 1B
    };
    for (const auto& row : some) EXPECT_NE(std::find(events.begin(), events.end(), row), events.end()) << row[5 % row.size()];
}

TEST(Summary, TheThreeLayoutsAgreeButForTheirLayoutAndSize)
{
    Options o;
    o.summary = true;
    std::map<std::string, Sections> by_layout;
    for (const char* name : {"event", "maj", "process"})
        by_layout[name] = parse_summary(format_listing(read_file(examples + name + ".fmt"), o));
    for (const char* section : {"records", "majors", "process ids", "failures"}) {
        EXPECT_EQ(by_layout["maj"].at(section), by_layout["event"].at(section)) << section;
        if (std::string_view(section) != "failures") {
            EXPECT_EQ(by_layout["process"].at(section), by_layout["event"].at(section)) << section;
        }
    }
    // Record 39 of the Process example reads as minor code 0000 (its report says so), whose low
    // byte has no name.
    EXPECT_EQ(by_layout["process"].at("failures")[3], (std::vector<std::string>{"1", "Invalid VELM low byte value ="}));
    EXPECT_EQ(by_layout["maj"].at("input")[4], (std::vector<std::string>{"layout MAJ=", "42"}));
    EXPECT_EQ(by_layout["process"].at("input")[5], (std::vector<std::string>{"layout Process", "42"}));
}

TEST(Summary, OfASelectionCountsItsRecordsAndTheWholeInput)
{
    const std::string listing = read_file(examples + "event.fmt");
    Options o;
    o.summary = true;
    o.selection.families = family_bit(Family::velm);
    const Sections s = parse_summary(format_listing(listing, o));
    EXPECT_EQ(s.at("records"), (Rows{{"what", "records"}, {"read", "42"}, {"formatted", "41"}, {"shown", "5"},
                                     {"failures", "1"}}));
    EXPECT_EQ(s.at("majors").size(), 5u);  // every major read
    EXPECT_EQ(s.at("process ids"), (Rows{{"pid", "records", "first", "last"}, {"0031", "5", "36", "40"}}));
    EXPECT_EQ(s.at("time")[1], (std::vector<std::string>{"first", "11.980"}));
    EXPECT_EQ(s.at("time")[2], (std::vector<std::string>{"last", "11.937"}));
    EXPECT_EQ(s.at("families and minors").size(), 1u + 5u);
}

// Counted from the blocks of a random listing apart from the stage.
TEST(Summary, RandomListingsCountWhatTheirBlocksShow)
{
    std::mt19937 rng(5);
    for (int layout = 0; layout < 3; ++layout) {
        const RandomListing l = random_listing(rng, 400, layout);
        const RecordingStage full = split_report(l.text);
        std::map<std::string, std::uint64_t> pids;
        std::uint64_t shown = 0, failed = 0;
        for (const Recorded& r : full.records) {
            if (r.block.empty()) continue;
            ++shown;
            ++pids[r.pid.substr(4)];
            failed += failure_texts_in(r.block) != 0;
        }
        Options o;
        o.summary = true;
        const Sections s = parse_summary(format_listing(l.text, o));
        EXPECT_EQ(s.at("records")[1][1], std::to_string(full.records.size()));
        EXPECT_EQ(s.at("records")[3][1], std::to_string(shown));
        EXPECT_EQ(s.at("records")[4][1], std::to_string(failed));
        Rows expected_pids;
        for (const Rows::value_type& row : s.at("process ids"))
            if (row[0] != "pid") expected_pids.push_back(row);
        ASSERT_EQ(expected_pids.size(), pids.size());
        for (const auto& row : expected_pids) EXPECT_EQ(row[1], std::to_string(pids[row[0]])) << row[0];
        std::uint64_t lines = std::count(l.text.begin(), l.text.end(), '\n');
        EXPECT_EQ(s.at("input")[2], (std::vector<std::string>{"lines", std::to_string(lines)}));
    }
}

TEST(Summary, FromAFileAndFromAPipe)
{
    ScratchDir dir;
    const std::string path = examples + "process.fmt";
    Options o;
    o.summary = true;
    o.selection.errors = true;
    const std::string expected = format_listing(read_file(path), o);
    for (bool pipe : {false, true}) {
        const ProcessOutcome out = run_zolk(dir, path, {"--errors", "--summary"}, pipe);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.out, expected) << pipe;
    }
}

// NDIS records, named by their minor code from the table; data 07 00 is a known request.
std::string ndis_listing(std::initializer_list<std::pair<unsigned, unsigned>> minor_pid)
{
    std::string l;
    for (const auto& [minor, pid] : minor_pid) l += event_record(0xA5, minor, {0x07, 0x00}, "12.3456", pid);
    return l;
}

Sections summary_of(const std::string& listing, std::optional<std::uint64_t> top)
{
    Options o;
    o.summary = true;
    o.top = top;
    return parse_summary(format_listing(listing, o));
}

// Eleven records: minors C0 and C4 four each (C4 met first), C5 two, CD one; pids 0020 and
// 0030 three each (0030 met first), 0040 two, 0005, 0010 and 0050 one each.
std::string ranked_listing()
{
    return ndis_listing({{0xC4, 0x30}, {0xC0, 0x10}, {0xC4, 0x20}, {0xC5, 0x30}, {0xC4, 0x20}, {0xC0, 0x40},
                         {0xCD, 0x50}, {0xC5, 0x30}, {0xC0, 0x20}, {0xC4, 0x40}, {0xC0, 0x05}});
}

TEST(SummaryRows, ByCountLargestFirstTiesByCodeCutAtTop)
{
    const std::string listing = ranked_listing();
    const Rows event_heading = {{"family", "minor", "records", "first", "last", "name"}};
    const Rows pid_heading = {{"pid", "records", "first", "last"}};
    const Rows events = {{"ndis", "00C0", "4", "2", "11", "General Request"},
                         {"ndis", "00C4", "4", "1", "10", "Transmit Chain"},
                         {"ndis", "00C5", "2", "4", "8", "Transmit Confirm"},
                         {"ndis", "00CD", "1", "7", "7", "Request Confirm"}};
    const Rows pids = {{"0020", "3", "3", "9"}, {"0030", "3", "1", "8"}, {"0040", "2", "6", "10"},
                       {"0005", "1", "11", "11"}, {"0010", "1", "2", "2"}, {"0050", "1", "7", "7"}};
    const auto first = [](const Rows& heading, const Rows& rows, std::size_t n, std::string more = {}) {
        Rows r = heading;
        r.insert(r.end(), rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(n, rows.size())));
        if (!more.empty()) r.push_back({more});
        return r;
    };
    const struct {
        std::optional<std::uint64_t> top;
        Rows events, pids;
    } cases[] = {
        {1, first(event_heading, events, 1, "(3 more minors, 7 records)"),
         first(pid_heading, pids, 1, "(5 more process ids, 8 records)")},
        {2, first(event_heading, events, 2, "(2 more minors, 3 records)"),
         first(pid_heading, pids, 2, "(4 more process ids, 5 records)")},
        {3, first(event_heading, events, 3, "(1 more minor, 1 record)"),
         first(pid_heading, pids, 3, "(3 more process ids, 3 records)")},
        {5, first(event_heading, events, 5), first(pid_heading, pids, 5, "(1 more process id, 1 record)")},
        {6, first(event_heading, events, 6), first(pid_heading, pids, 6)},
        {0, first(event_heading, events, 6), first(pid_heading, pids, 6)},
        {std::nullopt, first(event_heading, events, 20), first(pid_heading, pids, 20)},  // 20 rows
    };
    for (const auto& c : cases) {
        const Sections s = summary_of(listing, c.top);
        EXPECT_EQ(s.at("families and minors"), c.events) << c.top.value_or(20);
        EXPECT_EQ(s.at("process ids"), c.pids) << c.top.value_or(20);
        EXPECT_EQ(s.at("majors"), (Rows{{"major", "records"}, {"A5", "11"}}));
    }
}

// 25 process ids, 0001 with two records, the others one each: the default keeps 20 rows.
TEST(SummaryRows, TwentyRowsByDefault)
{
    std::string listing;
    for (unsigned pid = 1; pid <= 25; ++pid) listing += ndis_listing({{0xC0, pid}});
    listing += ndis_listing({{0xC0, 1}});
    const Rows pids = summary_of(listing, std::nullopt).at("process ids");
    ASSERT_EQ(pids.size(), 1u + 20u + 1u);
    EXPECT_EQ(pids[1], (std::vector<std::string>{"0001", "2", "1", "26"}));
    EXPECT_EQ(pids[2], (std::vector<std::string>{"0002", "1", "2", "2"}));
    EXPECT_EQ(pids[20], (std::vector<std::string>{"0014", "1", "20", "20"}));
    EXPECT_EQ(pids[21], (std::vector<std::string>{"(5 more process ids, 5 records)"}));
    EXPECT_EQ(summary_of(listing, 0).at("process ids").size(), 1u + 25u);
}

// Failures of four families from four process ids: pops (badrc=) three, ndis (unknown opcode) two,
// ieee802 (unknown CCB event) and velm (high byte) one each; pid 0031 three, 0033 two.
TEST(SummaryRows, FailuresByFamilyAndProcessId)
{
    const Bytes bad_rc{0x00, 0x0B, 0x01}, no_opcode{0x00, 0x00};
    const std::string listing =
        event_record(0xA5, 0xC0, no_opcode, "12.3456", 0x31) + event_record(0xA5, 0xC0, {0x07, 0x00}, "12.3456", 0x31) +
        event_record(0x6E, 0x1B00, {0x01, 0x02}, "12.3456", 0x32) + event_record(0xA4, 0x40, bad_rc, "12.3456", 0x33) +
        event_record(0xA4, 0x40, bad_rc, "12.3456", 0x31) + event_record(0xA4, 0x05, {0x10}, "12.3456", 0x33) +
        event_record(0xA5, 0xC0, no_opcode, "12.3456", 0x31) + event_record(0xA4, 0x40, bad_rc, "12.3456", 0x34);
    const Sections all = summary_of(listing, 0);
    EXPECT_EQ(all.at("records")[4], (std::vector<std::string>{"failures", "7"}));
    EXPECT_EQ(all.at("failures"), (Rows{{"records", "text"},
                                        {"3", "badrc="},
                                        {"2", "[*** Unknown Opcode ***]"},
                                        {"1", "**** Unknown CCB Event ****"},
                                        {"1", "Invalid VELM high byte value ="}}));
    EXPECT_EQ(all.at("failures by family"),
              (Rows{{"family", "records"}, {"pops", "3"}, {"ndis", "2"}, {"ieee802", "1"}, {"velm", "1"}}));
    EXPECT_EQ(all.at("failures by process id"),
              (Rows{{"pid", "records"}, {"0031", "3"}, {"0033", "2"}, {"0032", "1"}, {"0034", "1"}}));
    const Sections two = summary_of(listing, 2);
    EXPECT_EQ(two.at("failures"),
              (Rows{{"records", "text"}, {"3", "badrc="}, {"2", "[*** Unknown Opcode ***]"}, {"(2 more texts, 2 records)"}}));
    EXPECT_EQ(two.at("failures by family"),
              (Rows{{"family", "records"}, {"pops", "3"}, {"ndis", "2"}, {"(2 more families, 2 records)"}}));
    EXPECT_EQ(two.at("failures by process id"),
              (Rows{{"pid", "records"}, {"0031", "3"}, {"0033", "2"}, {"(2 more process ids, 2 records)"}}));
    // Under --errors only the failed records are shown: the same counts.
    Options o;
    o.summary = true;
    o.selection.errors = true;
    EXPECT_EQ(parse_summary(format_listing(listing, o)).at("failures by process id"), all.at("failures by process id"));
}

// The true times of the first and last shown records that have one; the records with one over
// the time between them, to two decimals.
TEST(SummaryTime, SpanAndRecordsPerSecond)
{
    const auto timed = [](std::initializer_list<const char*> times) {
        std::string l;
        for (const char* t : times) l += event_record(0xA5, 0xC0, {0x07, 0x00}, t);
        return l;
    };
    const struct {
        const char* what;
        std::string listing;
        Rows rows;
    } cases[] = {
        // 10.4 - 10.1 is 0.3 to the nanosecond; 3 / 0.3 is 10.
        {"three", timed({"10.4", "10.2", "10.1"}),
         {{"first seconds", "10.4"}, {"last seconds", "10.1"}, {"span", "0.3"}, {"records/s", "10"}}},
        // 7 / 0.3 = 23.333...; the last record's look-ahead finds no time: it has none.
        {"seven and one without", timed({"10.4", "10.35", "10.3", "10.25", "10.2", "10.15", "10.1", "......"}),
         {{"first seconds", "10.4"}, {"last seconds", "10.1"}, {"span", "0.3"}, {"records/s", "23.33"}}},
        // Oldest first in the listing: the span is the same either way.
        {"rising", timed({"5.5", "6.75"}),
         {{"first seconds", "5.5"}, {"last seconds", "6.75"}, {"span", "1.25"}, {"records/s", "1.6"}}},
        {"one", timed({"7.125"}), {{"first seconds", "7.125"}, {"last seconds", "7.125"}, {"span", "0"}, {"records/s", "-"}}},
        {"none", timed({"......", "......"}),
         {{"first seconds", "-"}, {"last seconds", "-"}, {"span", "-"}, {"records/s", "-"}}},
        // Small and large: no exponent.
        {"small", timed({"0.00002", "0.00001"}),
         {{"first seconds", "0.00002"}, {"last seconds", "0.00001"}, {"span", "0.00001"}, {"records/s", "200000"}}},
    };
    for (const auto& c : cases) {
        const Rows time = summary_of(c.listing, std::nullopt).at("time");
        ASSERT_EQ(time.size(), 12u) << c.what;
        EXPECT_EQ(Rows(time.end() - 4, time.end()), c.rows) << c.what;
    }
}

// The summary as one JSON line: the tables of a tiny listing, one pid left out by --top=1.
TEST(SummaryJson, TheTablesAsOneObject)
{
    const std::string listing = event_record(0xA5, 0xC0, {0x07, 0x00}, "12.345", 0x12) +
                                event_record(0xA5, 0xC0, {0x00, 0x00}, "12.245", 0x13);
    Options o;
    o.summary = o.json = true;
    o.top = 1;
    const std::string expected =
        "{\"records\": {\"read\": 2, \"formatted\": 2, \"shown\": 2, \"failures\": 1}, "
        "\"majors\": {\"rows\": [{\"major\": \"A5\", \"records\": 2}]}, "
        "\"families\": {\"rows\": [{\"family\": \"ndis\", \"minor\": \"00C0\", \"records\": 2, \"first\": 1, "
        "\"last\": 2, \"name\": \"General Request\"}]}, "
        "\"pids\": {\"rows\": [{\"pid\": \"0012\", \"records\": 1, \"first\": 1, \"last\": 1}], "
        "\"more\": {\"rows\": 1, \"records\": 1}}, "
        "\"time\": {\"first\": \"12.345\", \"last\": \"12.245\", \"own\": 2, \"lookahead\": 0, \"held\": 0, "
        "\"kept\": 0, \"default\": 0, \"first_seconds\": 12.345, \"last_seconds\": 12.245, \"span\": 0.1, "
        "\"records_per_second\": 20}, "
        "\"failures\": {\"rows\": [{\"records\": 1, \"text\": \"[*** Unknown Opcode ***]\"}]}, "
        "\"failures_by_family\": {\"rows\": [{\"family\": \"ndis\", \"records\": 1}]}, "
        "\"failures_by_pid\": {\"rows\": [{\"pid\": \"0013\", \"records\": 1}]}, "
        "\"input\": {\"bytes\": " + std::to_string(listing.size()) +
        ", \"lines\": 6, \"layout_event\": 2, \"layout_maj\": 0, \"layout_process\": 0, \"tokens_passed_over\": 0, "
        "\"records_cut_off\": 0}}\n";
    EXPECT_EQ(format_listing(listing, o), expected);

    // No record shown: the times are null, the tables empty.
    o.selection.families = family_bit(Family::velm);
    const std::string none = format_listing(listing, o);
    EXPECT_NE(none.find("\"time\": {\"first\": null, \"last\": null, \"own\": 0,"), std::string::npos) << none;
    EXPECT_NE(none.find("\"families\": {\"rows\": []}, \"pids\": {\"rows\": []}, "), std::string::npos) << none;
}

// A pid text of a quote, a backslash and a control byte: escaped as the JSON lines escape texts;
// the line holds printable bytes only.
TEST(SummaryJson, EscapesHostileTexts)
{
    std::string listing = event_record(0xA5, 0xC0, {0x07, 0x00});
    listing.replace(listing.find("PID =0012"), 9, std::string("PID =q\"\\\x01", 9));
    Options o;
    o.summary = o.json = true;
    const std::string line = format_listing(listing, o);
    EXPECT_NE(line.find("\"pids\": {\"rows\": [{\"pid\": \"q\\\"\\\\\\u0001\", \"records\": 1, "), std::string::npos)
        << line;
    ASSERT_TRUE(line.ends_with("}\n"));
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_TRUE(std::all_of(line.begin(), line.end() - 1, [](char c) { return c >= 0x20 && c <= 0x7E; }));
}

// The program takes --summary with --json and --top, as the run in memory does.
TEST(SummaryJson, FromTheProgram)
{
    ScratchDir dir;
    const std::string path = examples + "event.fmt";
    Options o;
    o.summary = o.json = true;
    o.top = 3;
    const std::string expected = format_listing(read_file(path), o);
    const ProcessOutcome out = run_zolk(dir, path, {"--summary", "--json", "--top=3"}, false);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.out, expected);
    EXPECT_NE(expected.find("\"pids\": {\"rows\": [{\"pid\": \"0012\", \"records\": 17, \"first\": 1, \"last\": 42}, "
                            "{\"pid\": \"0013\", \"records\": 8, \"first\": 19, \"last\": 26}, "
                            "{\"pid\": \"001F\", \"records\": 7, \"first\": 12, \"last\": 18}], "
                            "\"more\": {\"rows\": 2, \"records\": 9}}"),
              std::string::npos);
}

// Records whose texts could join their names, and facts at the edges of what decides a name or a
// failure mark: pids and times of other forms, NetBIOS names holding '=' and line ends, the NDIS
// frame's delimiter at either end of its search, return codes good for one rule and not another.
std::string edge_listing()
{
    Bytes ui(48, 0x41);
    set_bytes(ui, {{2, 0xFF}, {3, 0xEF}, {4, 0x08}});
    Bytes ui_eq = ui, ui_nl = ui;
    const std::string_view arrow = "=== Odd rsp=";
    std::copy(arrow.begin(), arrow.end(), ui_eq.begin() + 12);
    ui_nl[20] = '\n';
    Bytes netb(40, 0x20);  // a received datagram: the name's first bytes stand left of the arrow
    set_bytes(netb, {{0, 0xAA}, {2, 0x28}, {3, 0x00}, {20, 0x08}, {28, '='}, {29, '<'}, {30, '='}, {31, '='}});
    Bytes netb_nl = netb;
    set_bytes(netb_nl, {{28, '\n'}, {29, 'r'}, {30, 's'}, {31, 'p'}});
    Bytes frame(40, 0);  // the first delimiter counts
    set_bytes(frame, {{16, 0xFF}, {17, 0xEF}, {18, 0x21}, {30, 0xFF}, {31, 0xEF}, {32, 0x08}});
    Bytes frame_known = frame, frame_last(40, 0);
    frame_known[18] = 0x08;
    set_bytes(frame_last, {{30, 0xFF}, {31, 0xEF}, {32, 0x20}});
    Bytes ncb(70, 0);
    set_bytes(ncb, {{0, 0x23}, {1, 0xEE}});  // a command text without padding: its name holds the return code
    Bytes ncb_pending = ncb, ncb_unknown = ncb;
    ncb_pending[1] = 0xFF;
    ncb_unknown[1] = 0x27;
    std::string l = "Trace listing\n\n";
    for (int twice = 0; twice < 2; ++twice) {
        for (const Bytes* d : {&ui, &ui_eq, &ui_nl}) l += event_record(0xA4, 0x61, *d) + event_record(0xA4, 0x64, *d);
        l += event_record(0xA5, 0x20, netb) + event_record(0xA5, 0x20, netb_nl);
        for (const Bytes* d : {&frame, &frame_known, &frame_last}) l += event_record(0xA4, 0x78, *d);
        for (std::uint8_t traced : {0xC5, 0xCE}) l += event_record(0xA5, 0xCF, {traced, 0x00, 0x00, 0x00});
        for (std::uint8_t command : {0x0A, 0x37, 0x01}) l += event_record(0xA4, 0x40, {0x00, command, 0x00});
        for (const Bytes* d : {&ncb, &ncb_pending, &ncb_unknown}) l += event_record(0xA4, 0x68, *d);
        for (std::uint8_t rc : {0x00, 0xEE, 0xFF, 0x01}) {
            l += event_record(0xA4, 0x40, {0x00, 0x0A, rc});                          // CCB command, rule 00 FF EE
            l += event_record(0xA4, 0x20, {0xAA, 0x00, 0x0A, rc, 0, 0, 0, 0, 0, 0}); // 802.2 request, rule 00
            l += event_record(0xA4, 0x20, {0xAA, 0x00, 0xFF, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, rc});
        }
        std::string odd = event_record(0xA4, 0x68, ncb) + event_record(0xA4, 0x60, {0, 0, 0xFF, 0xEF, 0x14});
        auto replaced = [](std::string s, const std::string& from, const std::string& to) {
            for (std::size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, from.size(), to);
            return s;
        };
        l += replaced(odd, "PID =0012", "PID =Cmd:") + replaced(odd, "PID =0012", "PID =00ab") +
             replaced(odd, "TIME: 12.3456", "TIME: Cmd:12");
    }
    return l;
}

// A record whose look-ahead, past a time token out of its column, takes a time text with a line
// end from the next record's; the same record with a time of its own before it.
std::string newline_time_listing()
{
    const std::string frame = "    0E 00 FF EF 14 D4 8B 29 D1 A4 45 6E 1E 1F 00 01\n\n";
    return "MAJ=A5  MIN=0062  PID=029A  LEN=0010                 TS=55.9620\n" + frame +
           "MAJ=A5  MIN=0062  PID=029A  LEN=0010               D TS=55.9615\n" + frame +
           "MAJ=6E  MIN=FF21  PID=00A3  LEN=0002                 TS=55\n9608\n    74 00\n\n";
}

// The view of a recorded record, its texts pointing into the record.
RecordView view_of(const Recorded& r)
{
    RecordView v = r.view;
    v.pid = r.pid;
    v.time = r.time;
    v.block = r.block;
    v.data = r.data;
    return v;
}

// Every formatted record of a listing, with and without /snq.
std::vector<RecordingStage> formatted(const std::string& listing)
{
    std::vector<RecordingStage> runs;
    for (bool name_queries : {true, false}) {
        RecordingStage& stage = runs.emplace_back();
        ListingInput in(listing);
        std::string sink;
        ReportWriter out(sink);
        Progress progress(-1, false);
        Options o;
        o.show_name_queries = name_queries;
        run_into_stage(in, o, stage, out, progress);
    }
    return runs;
}

// What the summary counts a record under without formatting it: two records with the same facts
// must have the same name and the same failure marks.
TEST(SummaryFacts, RecordsWithTheSameFactsHaveTheSameNameAndMarks)
{
    std::mt19937 rng(23);
    std::vector<std::string> listings = {edge_listing(), newline_time_listing()};
    for (const char* name : {"event", "maj", "process"}) listings.push_back(read_file(examples + name + ".fmt"));
    for (int layout = 0; layout < 3; ++layout)
        for (int round = 0; round < 4; ++round) listings.push_back(random_listing(rng, 1500, layout).text);
    std::size_t keyed = 0, unkeyed = 0;
    for (const std::string& listing : listings) {
        for (const RecordingStage& run : formatted(listing)) {
            std::map<FactKey, std::pair<std::string, FailureSet>> seen;
            for (const Recorded& rec : run.records) {
                const RecordView v = view_of(rec);
                const std::optional<FactKey> key = plain_pid(v.pid) >= 0 && is_plain_time(v.time)
                                                        ? summary_fact_key(v)
                                                        : std::nullopt;
                if (v.family == Family::none) {
                    EXPECT_FALSE(key);
                    continue;
                }
                if (!key) {
                    ++unkeyed;
                    continue;
                }
                ++keyed;
                const std::pair<std::string, FailureSet> got{summary_name(v), v.failures};
                const auto [it, first] = seen.emplace(*key, got);
                if (!first) {
                    ASSERT_EQ(it->second, got) << "record " << v.record << " minor " << v.minor << "\n" << v.block;
                }
            }
        }
    }
    EXPECT_GT(keyed, 10 * unkeyed);
    EXPECT_GT(unkeyed, 0u);  // the edge listing's texts
}

// The summary counted from remembered facts against the one that formats every record, under
// the options that change what is shown or formatted, with a table of facts of every size.
TEST(SummaryFacts, AgreesWithFormattingEveryRecord)
{
    std::mt19937 rng(29);
    std::vector<std::string> listings = {edge_listing(), newline_time_listing()};
    for (const char* name : {"event", "maj", "process"}) {
        const std::string l = read_file(examples + name + ".fmt");
        listings.push_back(l);
        listings.push_back(l.substr(0, l.size() * 2 / 3));  // cut inside a record
    }
    for (int layout = 0; layout < 3; ++layout) listings.push_back(random_listing(rng, 800, layout).text);

    const std::vector<std::function<void(Options&)>> option_sets = {
        [](Options&) {},
        [](Options& o) { o.show_name_queries = false; },
        [](Options& o) { o.selection.errors = true; },
        [](Options& o) { o.selection.families = family_bit(Family::jetb) | family_bit(Family::netb); },
        [](Options& o) { o.selection.families = family_bit(Family::odi); },
        [](Options& o) {
            o.selection.errors = true;
            o.selection.records.push_back({20, 400});
        },
        [](Options& o) { o.selection.pids.push_back({0x12, 0x27}); },
        [](Options& o) { o.selection.count = 37; },
        [](Options& o) {
            o.selection.errors = true;
            o.selection.count = 5;
        },
        [](Options& o) { o.translate_ascii = true; },
    };
    for (const std::string& listing : listings) {
        for (std::size_t k = 0; k < option_sets.size(); ++k) {
            Options o;
            o.summary = true;
            option_sets[k](o);
            Testing every_record_formatted;
            every_record_formatted.summary_formats_every_record = true;
            const std::string expected = format_listing(listing, o, every_record_formatted);
            for (std::size_t facts : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
                Testing from_facts;
                from_facts.summary_facts = facts;
                ASSERT_EQ(format_listing(listing, o, from_facts), expected) << "options " << k << ", facts " << facts;
            }
        }
    }
}

}  // namespace
}  // namespace zolk::test
