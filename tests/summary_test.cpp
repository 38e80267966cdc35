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
