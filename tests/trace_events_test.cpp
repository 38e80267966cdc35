// --trace-events: the shown records as a timeline in Trace Event JSON, beside an unchanged report.
#include "test_support.h"

#include "run/options.h"
#include "threads/engine.h"

namespace zolk {
namespace {

using namespace zolk::test;

struct Written {
    std::string report, trace;
};

Options with_timeline(Options o)
{
    o.trace_events = "t.json";  // the plan reads only that it is given; the writer is the test's
    return o;
}

// One thread; or, with jobs, threads over pieces of piece_size bytes.
Written run_with_timeline(std::string_view listing, const Options& options, unsigned jobs = 1,
                          std::size_t piece_size = 0)
{
    Written w;
    {
        ReportWriter out(w.report), file(w.trace);
        RunPlan plan = plan_run(with_timeline(options));
        plan.stages.trace_events = &file;
        run_plan_with_jobs(listing, plan, out, jobs, piece_size);
    }
    return w;
}

Options options_of(std::vector<std::string_view> args)
{
    args.insert(args.begin(), "listing.fmt");
    const CommandLine cl = parse_options(args);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    return lines;
}

std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

Bytes hex_bytes(std::string_view hex)
{
    Bytes b;
    std::istringstream s{std::string(hex)};
    for (unsigned v; s >> std::hex >> v;) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// Newest first: a Transmit Confirm (20.15) answering the Transmit Chain below it (20.12); between
// them a transmitted UI frame whose process id and destination name hold a quote, a backslash, a
// control character and a high byte; last a Transmit Confirm without a time of its own and
// nothing below it to take one from.
std::string hand_made_listing()
{
    std::string jetb = event_record(0xA4, 0x61,
                                    hex_bytes("2C 00 FF EF 0A 00 00 00 07 00 00 00 22 5C 0A E9 41 20 20 20 20 20 20 20"
                                              " 20 20 20 20 57 4B 53 54 41 31 37 20 20 20 20 20 20 20 20 20 00 00 00 01"),
                                    "20.1300");
    jetb.replace(jetb.find("PID =0012") + 5, 4, "\"\\\x01\xE9");
    return event_record(0xA5, 0xC5, hex_bytes("03 00 01 01 34 00 00 00"), "20.1500") + jetb +
           event_record(0xA5, 0xC4, hex_bytes("03 00 01 01 34 00"), "20.1200") +
           event_record(0xA5, 0xC5, hex_bytes("03 00 02 01 34 00 00 00"), "......");
}

TEST(TraceEvents, HandMadeListing)
{
    const std::string listing = hand_made_listing();
    const Written w = run_with_timeline(listing, {});
    const std::vector<std::string> lines = lines_of(w.trace);
    ASSERT_EQ(lines.size(), 11u) << w.trace;
    // Record 1 (lines 1-3) of the ndis family, the 5th, process id 0012 = 18; the protocol id,
    // request handle, MAC data segment and status are its little-endian words.
    EXPECT_EQ(lines[0], "{\"traceEvents\": [");
    EXPECT_EQ(lines[1], "{\"ph\": \"M\", \"name\": \"process_name\", \"pid\": 5, \"tid\": 0, \"ts\": 0, "
                        "\"args\": {\"name\": \"ndis\"}},");
    EXPECT_EQ(lines[2], "{\"ph\": \"M\", \"name\": \"thread_name\", \"pid\": 5, \"tid\": 18, \"ts\": 0, "
                        "\"args\": {\"name\": \"PID=0012\"}},");
    EXPECT_EQ(lines[3], "{\"ph\": \"i\", \"s\": \"t\", \"name\": \"Transmit Confirm\", \"cat\": \"ndis\", \"pid\": 5, "
                        "\"tid\": 18, \"ts\": 20150000, \"args\": {\"record\": 1, \"line\": 1, \"ndis.protocol_id\": 3, "
                        "\"ndis.request_handle\": 257, \"ndis.mac_ds\": 52, \"ndis.status\": 0}},");
    // Record 2 (lines 4-8), jetb, the 1st; its process id no number: thread 0, named by its text.
    EXPECT_EQ(lines[4], "{\"ph\": \"M\", \"name\": \"process_name\", \"pid\": 1, \"tid\": 0, \"ts\": 0, "
                        "\"args\": {\"name\": \"jetb\"}},");
    EXPECT_EQ(lines[5], "{\"ph\": \"M\", \"name\": \"thread_name\", \"pid\": 1, \"tid\": 0, \"ts\": 0, "
                        "\"args\": {\"name\": \"PID=\\\"\\\\\\u0001\\u00E9\"}},");
    EXPECT_TRUE(lines[6].starts_with("{\"ph\": \"i\", \"s\": \"t\", \"name\": \"Xmit UI Frame\", \"cat\": \"jetb\", "
                                     "\"pid\": 1, \"tid\": 0, \"ts\": 20130000, \"args\": {\"record\": 2, \"line\": 4, "))
        << lines[6];
    EXPECT_NE(lines[6].find("\"netbios.dst_name\": \"\\\"\\\\\\u000A\\u00E9A\""), std::string::npos) << lines[6];
    // Record 3 (lines 9-11) answered by record 1: a span from 20.12 s for 20.15 - 20.12 = 0.03 s.
    EXPECT_EQ(lines[7], "{\"ph\": \"i\", \"s\": \"t\", \"name\": \"Transmit Chain\", \"cat\": \"ndis\", \"pid\": 5, "
                        "\"tid\": 18, \"ts\": 20120000, \"args\": {\"record\": 3, \"line\": 9, \"ndis.protocol_id\": 3, "
                        "\"ndis.request_handle\": 257, \"ndis.mac_ds\": 52}},");
    EXPECT_EQ(lines[8], "{\"ph\": \"X\", \"name\": \"ndis.transmit\", \"cat\": \"pair\", \"pid\": 5, \"tid\": 18, "
                        "\"ts\": 20120000, \"dur\": 30000, \"args\": {\"request\": 3, \"answer\": 1}}");
    // Record 4 has no time: no event, counted.
    EXPECT_EQ(lines[9], "],");
    EXPECT_EQ(lines[10], "\"displayTimeUnit\": \"ms\", \"otherData\": {\"records_without_time\": 1, "
                         "\"pairs_answered_before_request\": 0}}");
}

// The report is the one the run writes without the timeline: the pairing it needs shows nowhere
// unless it is asked for.
TEST(TraceEvents, ReportAsWithoutTheTimeline)
{
    const std::string listing = read_file(ZOLK_SOURCE_DIR "/examples/pairs.fmt");
    ASSERT_FALSE(listing.empty());
    const std::vector<std::string_view> cases[] = {
        {}, {"--number"}, {"--json"}, {"--pairs"}, {"--oldest-first", "--number"}, {"--oldest-first"},
        {"--fields=record,name,time"}, {"--count=3"}, {"-C", "1", "--pid=1F"},
    };
    for (const auto& args : cases) {
        const Options o = options_of(args);
        EXPECT_EQ(run_with_timeline(listing, o).report, format_listing(listing, o)) << testing::PrintToString(args);
    }
}

// Only the shown records are events, in listing order. examples/pairs.fmt, newest first: 17
// records; seven requests answered (4 by 1, 6 by 5 and 2, 9 by 7, 10 by 8, 13 by 12, 14 by 11,
// 16 by 15); process 001F writes 2, 5, 6 and 11-14; the ndis family is 1, 3, 4, 8, 10 and 17.
TEST(TraceEvents, OnlyTheShownRecordsAreEvents)
{
    const std::string listing = read_file(ZOLK_SOURCE_DIR "/examples/pairs.fmt");
    const std::string every = run_with_timeline(listing, {}).trace;
    struct Case {
        std::vector<std::string_view> args;
        std::size_t instants, spans;
    };
    const Case cases[] = {
        {{}, 17, 7},
        {{"--pid=1F"}, 7, 3},
        {{"--records=4-10"}, 7, 4},
        {{"--count=3"}, 3, 0},
        {{"--family=ndis"}, 6, 2},
        {{"--where", "pid == 0x12"}, 10, 4},
        {{"--where", "record >= 14"}, 4, 2},
        {{"--errors"}, 0, 0},
    };
    for (const Case& c : cases) {
        const std::string trace = run_with_timeline(listing, options_of(c.args)).trace;
        const std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(occurrences(trace, "\"ph\": \"i\""), c.instants) << what;
        EXPECT_EQ(occurrences(trace, "\"ph\": \"X\""), c.spans) << what;
        // Each event as the whole run writes it.
        for (const std::string& line : lines_of(trace)) {
            if (!line.starts_with("{\"ph\": \"i\"") && !line.starts_with("{\"ph\": \"X\"")) continue;
            EXPECT_NE(every.find(line.substr(0, line.size() - (line.ends_with(",") ? 1 : 0))), std::string::npos)
                << what << " " << line;
        }
    }
    // Oldest first the events stand as they are read all the same.
    EXPECT_EQ(run_with_timeline(listing, options_of({"--oldest-first"})).trace, every);
    EXPECT_EQ(run_with_timeline(listing, options_of({"--oldest-first", "--number"})).trace, every);
}

// The same bytes with threads, their pieces cut anywhere, as with one.
TEST(TraceEvents, SameWithThreads)
{
    // Requests and answers among random records, and a first record without a time: none was
    // read before it to keep.
    const std::string pairs = read_file(ZOLK_SOURCE_DIR "/examples/pairs.fmt");
    const std::string body = pairs.substr(pairs.find("EVENT#"));
    std::string listing = maj_record(0xA5, 0xC5, hex_bytes("03 00 01 01 34 00 00 00"), "");
    for (unsigned seed = 1; seed <= 6; ++seed) listing += generated_listing(mixed_layouts, 250, seed) + body;
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{}, {"--pid=12,1F,0"}, {"--json"}, {"--count=700"}, {"--oldest-first"}}) {
        const Options o = options_of(args);
        const Written one = run_with_timeline(listing, o);
        ASSERT_GT(occurrences(one.trace, "\"ph\": \"X\""), 0u);
        ASSERT_EQ(one.trace.find("\"records_without_time\": 0,"), std::string::npos);
        for (const auto& [jobs, piece] : {std::pair{2u, 4096u}, {4u, 10000u}, {7u, 777u}}) {
            const Written many = run_with_timeline(listing, o, jobs, piece);
            EXPECT_TRUE(many.trace == one.trace) << testing::PrintToString(args) << " jobs=" << jobs;
            EXPECT_TRUE(many.report == one.report) << testing::PrintToString(args) << " jobs=" << jobs;
        }
    }
}

class TraceEventsRun : public ScratchDirTest {};

// Parses the file as JSON (no NaN or Infinity) and checks the events' members; "ok N M" with the
// counts of instants, spans and records left out without a time.
std::string check_with_python(const std::string& dir, const std::string& trace)
{
    const std::string script = dir + "/check.py";
    std::ofstream(script) << "import json, sys\n"
                             "def refuse(c): raise ValueError(c)\n"
                             "d = json.load(open(sys.argv[1], encoding='latin-1'), parse_constant=refuse)\n"
                             "assert set(d) == {'traceEvents', 'displayTimeUnit', 'otherData'}, d.keys()\n"
                             "assert d['displayTimeUnit'] == 'ms'\n"
                             "n = {'i': 0, 'X': 0}\n"
                             "for e in d['traceEvents']:\n"
                             "    for k in ('name', 'ph', 'ts', 'pid', 'tid'): assert k in e, e\n"
                             "    assert e['ph'] in ('M', 'i', 'X'), e\n"
                             "    assert e['ts'] >= 0, e\n"
                             "    if e['ph'] == 'X': assert e['dur'] >= 0, e\n"
                             "    if e['ph'] == 'i': assert e['s'] == 't' and 'record' in e['args'], e\n"
                             "    if e['ph'] in n: n[e['ph']] += 1\n"
                             "print('ok', n['i'], n['X'], d['otherData']['records_without_time'])\n";
    const std::string command = "python3 " + script + " " + trace + " 2>&1";
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        pclose(p);
    }
    return out;
}

bool have_python() { return std::system("python3 -c 'import json' > /dev/null 2>&1") == 0; }

// The examples and a damaged listing, each a file a JSON parser takes; the report on standard
// output as without the option.
TEST_F(TraceEventsRun, FilesThatParse)
{
    if (!have_python()) GTEST_SKIP() << "python3 is missing: the files' JSON is not checked";
    std::string damaged = generated_listing(mixed_layouts, 400, 3);
    std::mt19937 rng(5);
    for (int k = 0; k < 300; ++k) damaged[rng() % damaged.size()] = static_cast<char>(rng());
    const std::string damaged_path = file("damaged.fmt", damaged);
    // event.fmt: 42 records, the 41st of a major passed over, the last without a time of its own
    // or one below it, no request answered; pairs.fmt: 17, all timed, seven requests answered.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {ZOLK_SOURCE_DIR "/examples/event.fmt", ZOLK_SOURCE_DIR "/examples/event.report", "ok 40 0 1\n"},
        {ZOLK_SOURCE_DIR "/examples/pairs.fmt", ZOLK_SOURCE_DIR "/examples/pairs.report", "ok 17 7 0\n"},
        {damaged_path, "", ""},
    };
    for (const auto& [listing, report, expected] : cases) {
        const std::string trace = dir_ + "/t.json";
        const Outcome o = run_zolk({listing, "--trace-events=" + trace}, dir_);
        EXPECT_EQ(o.status, 0) << listing << o.err;
        EXPECT_EQ(o.err, "") << listing;
        if (!report.empty()) {
            EXPECT_EQ(o.out, read_file(report)) << listing;
        }
        const std::string checked = check_with_python(dir_, trace);
        if (expected.empty()) {
            EXPECT_TRUE(checked.starts_with("ok ")) << listing << ": " << checked;
        } else {
            EXPECT_EQ(checked, expected) << listing;
        }
    }
}

// A listing large enough for threads, from a file and from a pipe: the same file with 1 and 4.
TEST_F(TraceEventsRun, SameBytesWithAnyNumberOfThreads)
{
    const std::string pairs = read_file(ZOLK_SOURCE_DIR "/examples/pairs.fmt");
    std::string text;
    for (unsigned seed = 1; text.size() < (std::size_t{9} << 19); ++seed)
        text += generated_listing(mixed_layouts, 300, seed) + pairs.substr(pairs.find("EVENT#"));
    const std::string listing = file("big.fmt", text);
    const Outcome one = run_zolk({listing, "--jobs=1", "--trace-events=" + dir_ + "/one.json"}, dir_);
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string expected = read_file(dir_ + "/one.json");
    ASSERT_NE(expected.find("\"ph\": \"X\""), std::string::npos);
    const Outcome four = run_zolk({listing, "--jobs=4", "--trace-events=" + dir_ + "/four.json"}, dir_);
    EXPECT_EQ(four.status, 0) << four.err;
    EXPECT_TRUE(four.out == one.out);
    EXPECT_TRUE(read_file(dir_ + "/four.json") == expected);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const Outcome piped = run_zolk({"-", "--jobs=4", "--trace-events=" + dir_ + "/piped.json"}, dir_, p[0], "",
                                   [&] { feed_pipe(p, text); });
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == one.out);
    EXPECT_TRUE(read_file(dir_ + "/piped.json") == expected);
}

TEST_F(TraceEventsRun, FileThatCannotBeMadeOrWritten)
{
    const std::string listing = ZOLK_SOURCE_DIR "/examples/event.fmt";
    const std::string missing = dir_ + "/no/such/dir/t.json";
    const Outcome o = run_zolk({listing, "--trace-events=" + missing}, dir_);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zolk: cannot create " + missing + ": No such file or directory\n");
    EXPECT_EQ(o.out, "");  // nothing formatted

    const Outcome full = run_zolk({listing, "--trace-events=/dev/full"}, dir_);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "zolk: error writing /dev/full: No space left on device\n");
    EXPECT_EQ(full.out, read_file(ZOLK_SOURCE_DIR "/examples/event.report"));

    const Outcome summary = run_zolk({listing, "--summary", "--trace-events=" + dir_ + "/t.json"}, dir_);
    EXPECT_EQ(summary.status, 2);
    EXPECT_EQ(summary.err, "zolk: --summary and --trace-events cannot be combined\n");
}

}  // namespace
}  // namespace zolk
