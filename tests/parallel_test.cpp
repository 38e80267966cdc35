// Several threads against one: the report of every listing, damaged ones included, is the same
// for every number of threads and every piece size, from memory, a file or a pipe, and what the
// boundary check leaves out cannot change a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "output/context.h"
#include "reader/decompress.h"
#include "reader/record_reader.h"
#include "report/selection.h"
#include "threads/parallel.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// The one-thread report of text, and the console count it shows.
std::string one_thread_with_count(std::string_view text, std::string& count)
{
    std::string r;
    ListingInput in(text);
    ReportWriter out(r);
    Progress progress(count);
    run_one_thread(in, plan_run({}), out, progress);
    out.flush();
    return r;
}

constexpr std::pair<const char*, Shape> shapes[] = {
    {"event", Layout::event}, {"maj", Layout::maj}, {"process", Layout::process}, {"mixed", mixed_layouts}};

std::string replaced(std::string s, char from, const std::string& to)
{
    std::string r;
    for (char c : s) r += c == from ? to : std::string(1, c);
    return r;
}

// Damaged forms of a listing: random bytes spliced in, cut off, lines run together, other line ends.
std::vector<std::pair<std::string, std::string>> damaged(const std::string& s, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::pair<std::string, std::string>> v;
    std::string spliced = s;
    for (int i = 0; i < 40; ++i) {
        std::string junk(1 + rng() % 12, ' ');
        for (auto& ch : junk) ch = static_cast<char>(rng() % 256);
        if (rng() % 3 == 0) junk = std::string("\nEVENT# 0003 PID") + (rng() % 2 ? "\n" : " MAJ=A4 ");
        if (rng() % 5 == 0) junk = "\nProcess\n";
        spliced.insert(rng() % spliced.size(), junk);
    }
    v.emplace_back("spliced", spliced);
    v.emplace_back("cut", s.substr(0, s.size() * 2 / 3 + rng() % 97));
    v.emplace_back("cut in a token", s.substr(0, s.rfind("MAJ") == std::string::npos ? s.size() / 2 : s.rfind("MAJ") + 2));
    v.emplace_back("crlf", replaced(s, '\n', "\r\n"));
    v.emplace_back("cr only", replaced(s, '\n', "\r"));
    v.emplace_back("no line ends", replaced(s, '\n', " "));
    v.emplace_back("indented", replaced(s, '\n', "\n \t"));
    std::string lines_cut;  // every line cut at 70 characters: times beyond the columns
    for (std::size_t i = 0, col = 0; i < s.size(); ++i) {
        col = s[i] == '\n' ? 0 : col + 1;
        if (col < 70) lines_cut += s[i];
    }
    v.emplace_back("lines cut", lines_cut);
    return v;
}

struct Variant {
    const char* name;
    bool snq, translate;
};
constexpr Variant variants[] = {{"plain", false, false}, {"/t", false, true}, {"/snq", true, false}, {"/snq /t", true, true}};

Options options_of(const Variant& v)
{
    Options o;
    o.show_name_queries = !v.snq;
    o.translate_ascii = v.translate;
    return o;
}

// Compares the report of every thread count and piece size with the one thread's.
void expect_same_for_every_split(const std::string& name, std::string_view text,
                                 std::initializer_list<std::size_t> piece_sizes = {1, 300, 4096})
{
    for (const Variant& v : variants) {
        const Options o = options_of(v);
        const std::string one = format_listing(text, o);
        for (unsigned jobs : {2u, 3u, 7u, 16u})
            for (std::size_t piece : piece_sizes) {
                const std::string many = format_listing_parallel(text, o, jobs, piece);
                if (many != one) {
                    const auto d = std::mismatch(one.begin(), one.end(), many.begin(), many.end());
                    const std::size_t at = static_cast<std::size_t>(d.first - one.begin());
                    ADD_FAILURE() << name << " " << v.name << " jobs=" << jobs << " piece=" << piece
                                  << ": differs at byte " << at << " of " << one.size() << "\none:  "
                                  << one.substr(at > 80 ? at - 80 : 0, 200) << "\nmany: "
                                  << many.substr(at > 80 ? at - 80 : 0, 200);
                    return;
                }
            }
    }
}

TEST(Parallel, SameReportForEveryLayoutThreadCountAndPieceSize)
{
    for (const auto& [name, shape] : shapes)
        for (unsigned seed : {1u, 2u}) expect_same_for_every_split(name, generated_listing(shape, 300, seed));
}

TEST(Parallel, SameReportForDamagedListings)
{
    for (const auto& [name, shape] : shapes)
        for (const auto& [how, text] : damaged(generated_listing(shape, 150, 7), 11))
            expect_same_for_every_split(std::string(name) + " " + how, text, {1, 300});
}

// A selection that each record decides alone (families, codes, pids, times, its block and the
// failures it shows) is made by the threads as they format: the records shown are the one
// thread's, on whole and damaged listings, whatever the piece size.
TEST(Parallel, SameSelectionAsOneThread)
{
    using Add = std::optional<std::string> (*)(Selection&, std::string_view);
    const Add errors = [](Selection& s, std::string_view) -> std::optional<std::string> {
        s.errors = true;
        return std::nullopt;
    };
    const Add errors_and_families = [](Selection& s, std::string_view value) {
        s.errors = true;
        return add_families(s, value);
    };
    const std::pair<Add, const char*> selections[] = {
        {add_families, "jetb"}, {add_families, "velm,pops"}, {add_families, "ndis,odi"}, {add_majors, "A5"},
        {add_minors, "60-77,C0"}, {add_pids, "12"}, {add_times, "0-50"}, {errors, ""},
        {errors_and_families, "pops,ndis"}, {add_match, "Name Query"}, {add_match, " FF "},
        {add_where, "failed or minor in {0x60 0x61} or pid < 0x100"},
        {add_where, "data contains \"\\xFF\" and not family == \"velm\" and time.text > \"5\""},
        {add_where, "name contains \"Re\" or ndis.opcode == 7 or (time > 89.99 and data.len < 20)"}};
    for (const auto& [name, shape] : shapes) {
        std::vector<std::pair<std::string, std::string>> texts = damaged(generated_listing(shape, 150, 5), 13);
        texts.emplace_back("whole", generated_listing(shape, 300, 6));
        for (const auto& [add, value] : selections) {
            Options o;
            ASSERT_FALSE(add(o.selection, value)) << value;
            ASSERT_FALSE(plan_run(o).staged);  // the pieces decide them alone, straight into the report
            // Splits of the whole listing from one record a piece up; one of each damaged one
            // (threads on tiny pieces cost the thread checker much).
            for (const auto& [how, text] : texts) {
                const std::string one = format_listing(text, o);
                if (how == "whole" && o.selection.needs_block()) {  // some records shown, some left out
                    EXPECT_GT(one.size(), report_banner().size()) << value;
                    EXPECT_LT(one.size(), format_listing(text, {}).size()) << value;
                }
                using Split = std::pair<unsigned, std::size_t>;  // threads, piece size
                const std::vector<Split> splits =
                    how == "whole" ? std::vector<Split>{{2, 1}, {3, 300}, {7, 300}, {7, 4096}} : std::vector<Split>{{3, 300}};
                for (const auto& [jobs, piece] : splits) {
                    ASSERT_TRUE(format_listing_parallel(text, o, jobs, piece) == one)
                        << name << " " << how << " " << value << " jobs=" << jobs << " piece=" << piece;
                }
            }
        }
    }
}

// The options whose output stages take the records in order, from the thread that places the
// pieces: record numbers, JSON lines, --records, --count and --oldest-first, alone and with
// selections that the threads make on the way. The program runs the summary with one thread (it
// is faster there), but the threads give it what one thread does too: its totals of bytes, lines
// and tokens passed over among it.
struct StageCase {
    const char* name;
    void (*set)(Options&);
};
constexpr StageCase one_thread_stage_cases[] = {
    {"summary", [](Options& o) { o.summary = true; }},
    {"summary errors /t", [](Options& o) { o.summary = o.selection.errors = o.translate_ascii = true; }},
    {"summary records count",
     [](Options& o) { o.summary = true, add_records(o.selection, "9-"), set_count(o.selection, "30"); }},
    {"summary where numbers and failures",
     [](Options& o) { o.summary = true, add_where(o.selection, "record > 20 and line < 900 and not failed"); }},
    {"summary json top", [](Options& o) { o.summary = o.json = true, o.top = 3; }},
    {"summary all rows pairs", [](Options& o) { o.summary = o.pairs = true, o.top = 0; }},
};
constexpr StageCase stage_cases[] = {
    {"json", [](Options& o) { o.json = true; }},
    {"number /t", [](Options& o) { o.number = o.translate_ascii = true; }},
    {"json /snq /t", [](Options& o) { o.json = o.translate_ascii = true, o.show_name_queries = false; }},
    {"number errors", [](Options& o) { o.number = o.selection.errors = true; }},
    {"json families", [](Options& o) { o.json = true, add_families(o.selection, "jetb,velm,odi"); }},
    {"number match", [](Options& o) { o.number = true, add_match(o.selection, "Name Query"); }},
    {"json match in dumps", [](Options& o) { o.json = true, add_match(o.selection, " FF "); }},
    {"count", [](Options& o) { set_count(o.selection, "37"); }},
    {"count errors", [](Options& o) { o.selection.errors = true, set_count(o.selection, "3"); }},
    {"records", [](Options& o) { add_records(o.selection, "2-40,90-95,200-"); }},
    {"records count json", [](Options& o) {
         o.json = true, add_records(o.selection, "60-"), set_count(o.selection, "25");
     }},
    {"number records pids",
     [](Options& o) { o.number = true, add_records(o.selection, "-150"), add_pids(o.selection, "0-7FFF"); }},
    {"where numbers", [](Options& o) {
         add_where(o.selection, "record >= 20 and record < 120 or event == 0x107 or line < 40");
     }},
    {"number where numbers and fields", [](Options& o) {
         o.number = true;
         add_where(o.selection, "record > 10 and (failed or name contains \"Re\" or ndis.status == 0 or time > 89.99)");
     }},
    {"json where lines and families", [](Options& o) {
         o.json = true, add_where(o.selection, "line > 100 and family in {\"jetb\" \"velm\"}");
     }},
    {"count where facts", [](Options& o) { set_count(o.selection, "9"), add_where(o.selection, "pid < 0x8000"); }},
    {"oldest first where numbers and failures", [](Options& o) {
         o.oldest_first = true, add_where(o.selection, "record > 5 and failed or event < 3");
     }},
    {"oldest first number", [](Options& o) { o.oldest_first = o.number = true; }},
    // The pairing: in order, what it found known only once later records are read.
    {"pairs json", [](Options& o) { o.pairs = o.json = true; }},
    {"pairs number where late facts", [](Options& o) {
         o.pairs = o.number = true, add_where(o.selection, "pair.orphan or pair.unanswered or record < 30");
     }},
    {"pairs oldest first number", [](Options& o) { o.pairs = o.oldest_first = o.number = true; }},
    {"oldest first json count", [](Options& o) { o.oldest_first = o.json = true, set_count(o.selection, "40"); }},
    // -C: the records left out carry their blocks to the placing thread, for the context.
    {"context pids number", [](Options& o) { o.number = true, add_pids(o.selection, "0-7FF"), o.context = 2; }},
    {"context match json", [](Options& o) { o.json = true, add_match(o.selection, " FF "), o.context = 1; }},
    {"context errors count", [](Options& o) { o.selection.errors = true, set_count(o.selection, "5"), o.context = 3; }},
    {"context families records oldest first number", [](Options& o) {
         o.oldest_first = o.number = true, add_families(o.selection, "velm"), add_records(o.selection, "-250");
         o.context = 1;
     }},
};

TEST(Parallel, SameStagesAsOneThread)
{
    for (const auto& [name, shape] : shapes) {
        // Damaged listings of one shape: the threads cost the thread checker much.
        std::vector<std::pair<std::string, std::string>> texts;
        if (shape == mixed_layouts) texts = damaged(generated_listing(shape, 150, 15), 17);
        texts.emplace_back("whole", generated_listing(shape, 300, 16));
        for (const StageCase& sc : stage_cases) {
            Options o;
            sc.set(o);
            ASSERT_TRUE(plan_run(o).threads_can) << sc.name;
        }
        using Group = std::span<const StageCase>;
        for (const Group group : {Group(stage_cases), Group(one_thread_stage_cases)})
        for (const StageCase& sc : group) {
            Options o;
            sc.set(o);
            for (const auto& [how, text] : texts) {
                if (group.data() == one_thread_stage_cases && how != "whole") continue;
                const std::string one = format_listing(text, o);
                if (how == "whole") {
                    EXPECT_GT(one.size(), o.json ? 0 : report_banner().size()) << sc.name;
                }
                using Split = std::pair<unsigned, std::size_t>;  // threads, piece size
                const std::vector<Split> splits =
                    how == "whole" ? std::vector<Split>{{2, 1}, {3, 300}, {7, 4096}} : std::vector<Split>{{3, 300}};
                for (const auto& [jobs, piece] : splits) {
                    ASSERT_TRUE(format_listing_parallel(text, o, jobs, piece) == one)
                        << name << " " << how << " " << sc.name << " jobs=" << jobs << " piece=" << piece;
                    if (!o.number) continue;
                    // The numbered records written by the placing thread itself, and through the stages.
                    Testing through_stages;
                    through_stages.numbers_through_stages = true;
                    ASSERT_TRUE(format_listing_parallel(text, o, jobs, piece, through_stages) == one)
                        << name << " " << how << " " << sc.name << " through the stages, jobs=" << jobs;
                }
            }
        }
    }
}

// --oldest-first formats its records at the end, last first: past the spool's memory, the areas
// read back go to threads and their texts are written in order. The report is the one thread's
// for any area size, from one record an area up, with the options the replay writes itself,
// whether one thread or the pieces' threads read the records; and a report that cannot be written
// ends the run.
TEST(Parallel, OldestFirstReplayWithThreads)
{
    constexpr StageCase cases[] = {
        {"plain", [](Options&) {}},
        {"number /t", [](Options& o) { o.number = o.translate_ascii = true; }},
        {"/snq", [](Options& o) { o.show_name_queries = false; }},
        {"count errors", [](Options& o) { o.selection.errors = true, set_count(o.selection, "9"); }},
        {"number match records",
         [](Options& o) { o.number = true, add_match(o.selection, "Name Query"), add_records(o.selection, "5-"); }},
        {"number families", [](Options& o) { o.number = true, add_families(o.selection, "jetb,velm,odi"); }},
        {"json", [](Options& o) { o.json = true; }},
        {"json /t errors count",
         [](Options& o) { o.json = o.translate_ascii = o.selection.errors = true, set_count(o.selection, "7"); }},
    };
    std::vector<std::pair<std::string, std::string>> texts = damaged(generated_listing(mixed_layouts, 120, 21), 22);
    texts.emplace_back("whole event", generated_listing(Layout::event, 300, 23));
    texts.emplace_back("whole mixed", generated_listing(mixed_layouts, 300, 24));
    std::string no_data;  // units without data bytes
    for (unsigned minor = 0; minor < 60; ++minor) no_data += event_record(minor % 3 ? 0xA4 : 0x6E, minor, {});
    texts.emplace_back("no data", no_data);
    for (const StageCase& sc : cases) {
        Options o;
        o.oldest_first = true;
        sc.set(o);
        for (const auto& [how, text] : texts) {
            Testing tuning;
            tuning.spool_memory = 200;
            tuning.spool_window = 300;
            const std::string one = format_listing(text, o, tuning);
            if (how.starts_with("whole")) {
                EXPECT_GT(one.size(), report_banner().size() + 200) << sc.name << " " << how;
            }
            for (const auto& [jobs, window] : {std::pair{2u, 1u}, {3u, 500u}, {7u, 4096u}}) {
                Options with_jobs = o;
                with_jobs.jobs = static_cast<int>(jobs);  // the replay's threads
                tuning.spool_window = window;
                ASSERT_TRUE(format_listing(text, with_jobs, tuning) == one)
                    << sc.name << " " << how << " jobs=" << jobs << " window=" << window;
                const std::size_t piece = window == 1 ? 1 : 300;
                ASSERT_TRUE(format_listing_parallel(text, o, jobs, piece, tuning) == one)
                    << sc.name << " " << how << " pieces of " << piece << " jobs=" << jobs << " window=" << window;
            }
        }
    }
    const int full = open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    const std::string text = generated_listing(mixed_layouts, 3000, 25);
    ListingInput in(text);
    ReportWriter out(full);
    Progress progress(-1, false);
    Options o;
    o.oldest_first = true;
    o.jobs = 4;  // the replay's threads
    Testing tuning;
    tuning.spool_memory = 200;
    tuning.spool_window = 100;
    EXPECT_TRUE(run_one_thread(in, plan_run(o, tuning), out, progress).write_failed);
    close(full);
}

TEST(Parallel, SameReportForEdgeListings)
{
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"whitespace", " \n\n\t \r\n"},
        {"one record", event_record(0xA4, 0x61, Bytes(50, 0x41))},
        {"record starts without line ends", "EVENT# MAJ=A4 Process EVENT#EVENT# MAJ= Process"},
        {"look-alikes at line starts", "\nProcessX\nprocess\nEvent#\nmaj=A4\nTime\nData=05\n" +
                                           maj_record(0xA4, 0x70, {1, 2, 3}, "") + "Process\n" +
                                           process_record(0xA5, 0x30, {0, 1}, ".....")},
        // Only the first of these has a time of its own; every other one is found by looking ahead.
        {"dotted run", [] {
             std::string s = event_record(0xA4, 0x60, {0x0E}, "01.0000");
             for (int i = 0; i < 200; ++i) s += event_record(0xA4, 0x60, {0x0E, 1}, "......");
             return s + event_record(0xA4, 0x60, {0x0E}, "00.5000");
         }()},
        // Records without a time between records whose own times stand off the look-ahead's
        // columns: every look-ahead reads to the end, unless it takes up an earlier one's walk.
        {"misaligned times", [] {
             std::string s;
             for (int i = 0; i < 150; ++i) {
                 s += "EVENT# 0001 PID =0012 MAJOR =A4 MINOR =0060 LENGTH =0001 TIME: 12.3456\n 0E\n";
                 s += event_record(0xA4, 0x60, {0x0E, 1}, "......");
                 s += "MAJ=A4 MIN=0060 PID=0012 TS=12.3456\n 0E\n";
                 s += maj_record(0xA4, 0x60, {0x0E, 2}, "");
                 s += "Process ID=0012 Time Stamp=12.34\nMajor Code=A4 Minor Code=0060\nData=0E\n";
                 s += process_record(0xA4, 0x60, {0x0E, 3}, ".....");
             }
             return s;
         }()},
    };
    for (const auto& [name, text] : cases) expect_same_for_every_split(name, text, {1, 7, 300});
}

// Event numbers are raised by the records of the pieces before, modulo 65536.
TEST(Parallel, EventNumbersWrapAcrossPieces)
{
    std::string s;
    for (int i = 0; i < 70'000; ++i) s += (i + 1) % 16 == 0 ? "MAJ=A4 MIN=0070 PID=0001 00\n" : "MAJ=10 MIN=0001 PID=0001 00\n";
    const std::string one = format_listing(s, {});
    ASSERT_NE(one.find("[0000]"), std::string::npos);
    for (std::size_t piece : {300u, 65'536u}) EXPECT_EQ(format_listing_parallel(s, {}, 4, piece), one) << piece;
}

// Pieces of many more records than the boundary check notes, as a large listing has them, on
// whole and damaged listings and with event numbers that wrap; a few rounds of each, as what
// the threads find ready depends on timing.
TEST(Parallel, SameReportWithPiecesOfManyRecords)
{
    std::vector<std::pair<std::string, std::string>> texts;
    for (Shape shape : {Shape(Layout::event), mixed_layouts})
        texts.emplace_back("whole", generated_listing(shape, 4000, 31));
    for (auto& [how, text] : damaged(generated_listing(mixed_layouts, 3000, 32), 33))
        if (how == "spliced" || how == "crlf" || how == "cut") texts.emplace_back(how, text);
    std::string wraps;
    for (int i = 0; i < 70'000; ++i) wraps += i % 9 == 0 ? "MAJ=A4 MIN=0070 PID=0001 00\n" : "MAJ=10 MIN=0001 PID=0001 00\n";
    texts.emplace_back("wraps", wraps);
    Options json, number;
    json.json = true;
    number.number = number.translate_ascii = true;
    for (const Options& o : {options_of(variants[0]), options_of(variants[3]), json, number}) {
        // The stages' units on the mixed listing, whole and spliced, in one round.
        const bool staged = o.json || o.number;
        for (const auto& [how, text] : texts) {
            if (staged && &text != &texts[1].second && how != "spliced") continue;
            const std::string one = format_listing(text, o);
            for (int round = 0; round < (staged ? 1 : 3); ++round)
                for (unsigned jobs : {2u, 3u, 7u})
                    for (std::size_t piece : {std::size_t{16} << 10, std::size_t{64} << 10})
                        ASSERT_TRUE(format_listing_parallel(text, o, jobs, piece) == one)
                            << how << " json=" << o.json << " number=" << o.number << " /t=" << o.translate_ascii
                            << " jobs=" << jobs << " piece=" << piece;
        }
    }
}

// The boundary check compares only what carries; these tests show that what it leaves out does
// not: the line buffer and the detail switch may hold anything before a record,
// and the look-ahead may search without its memory of earlier searches.
TEST(Parallel, WhatTheBoundaryCheckLeavesOutDoesNotCarry)
{
    std::vector<std::string> corpus;
    for (Shape shape : {Shape(Layout::event), Shape(Layout::maj), Shape(Layout::process), mixed_layouts}) {
        corpus.push_back(generated_listing(shape, 300, 3));
        for (auto& [how, text] : damaged(corpus.back(), 5)) corpus.push_back(text);
    }
    for (const Variant& v : variants) {
        const Options o = options_of(v);
        for (const std::string& text : corpus) {
            std::string report;
            {
                ReportWriter out(report);
                Context c(out);
                c.run.show_name_queries = o.show_name_queries;
                c.run.translate_ascii = o.translate_ascii;
                c.run.lookahead_text.fill('.');
                out.write(report_banner());
                ListingInput in(text);
                RecordReader reader(in, c, false);
                std::mt19937 rng(9);
                while (!c.record.end_of_input()) {
                    c.line_buffer.clear();
                    c.line_buffer.append("left over from the record before");
                    c.run.print_detail = rng() % 2 == 0;
                    if (!reader.read_next_record(c.run.codes)) break;
                    ++c.run.event_number;
                    format_record(c);
                }
            }
            EXPECT_EQ(report, format_listing(text, o)) << v.name;
        }
    }
}

class ParallelFile : public ScratchDirTest {
protected:
};

// A file read in pieces through pread, from the descriptor's offset on, with the console count.
TEST_F(ParallelFile, FileFromItsOffsetWithTheCount)
{
    const std::string head = "a preamble that is not part of the listing\n";
    const std::string text = generated_listing(mixed_layouts, 2000, 4);
    const std::string path = file("l.fmt", head + text);
    std::string one_count;
    const std::string one = one_thread_with_count(text, one_count);
    for (unsigned jobs : {2u, 5u}) {
        const int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(lseek(fd, static_cast<off_t>(head.size()), SEEK_SET), static_cast<off_t>(head.size()));
        std::string report, count;
        RunResult result;
        {
            ReportWriter out(report);
            Progress progress(count);
            result = format_file_parallel(fd, plan_run({}), out, progress, jobs, 1000);
        }
        close(fd);
        EXPECT_EQ(report, one) << jobs;
        EXPECT_FALSE(result.write_failed);
        ASSERT_TRUE(count.starts_with("\n      trace records formatted")) << count;
        // The count ends as the one thread's does: the last count shown, N-1, and a newline.
        EXPECT_EQ(count.substr(count.rfind('\r')), one_count.substr(one_count.rfind('\r'))) << jobs;
    }
}

// The program takes several threads for a listing of a few MB, and the same report comes out,
// and the same JSON lines and numbered records.
TEST_F(ParallelFile, ProgramGivesTheSameReportWithAnyJobs)
{
    std::string text;
    for (unsigned seed = 1; text.size() < parallel_min_size + (1 << 20); ++seed)
        text += generated_listing(mixed_layouts, 2000, seed);
    const std::string path = file("big.fmt", text);
    Options json, numbered;
    json.json = true;
    numbered.number = true;
    set_count(numbered.selection, "3000");
    const std::pair<const char*, Options> runs[] = {
        {" /t", options_of(variants[1])}, {" --json", json}, {" --number --count=3000", numbered}};
    for (const auto& [args, options] : runs) {
        const std::string expected = format_listing(text, options);
        for (const char* jobs : {"-j1", "-j3", "--jobs=0", "--jobs=8"}) {
            const std::string out = dir_ + "/out";
            const std::string cmd =
                std::string(ZOLK_BINARY) + " " + path + args + " " + jobs + " > " + out + " 2>/dev/null";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            EXPECT_TRUE(read_file(out) == expected) << cmd;
        }
    }
}

// A listing fed into a pipe by a thread of its own, in writes of random sizes, so that the
// reading side meets it as it arrives.
class PipeFeed {
public:
    // With pause_after, the writer waits a while once it has written that many bytes.
    explicit PipeFeed(std::string text, unsigned seed = 1, std::size_t pause_after = std::string::npos)
        : text_(std::move(text))
    {
        std::signal(SIGPIPE, SIG_IGN);
        int p[2];
        if (pipe(p) != 0) std::abort();
        read_end_ = p[0];
        writer_ = std::thread([this, w = p[1], seed, pause_after] {
            std::mt19937 rng(seed);
            for (std::size_t at = 0; at < text_.size();) {
                if (at == pause_after) std::this_thread::sleep_for(std::chrono::milliseconds(300));
                std::size_t n = std::min<std::size_t>(1 + rng() % 3000, text_.size() - at);
                if (at < pause_after) n = std::min(n, pause_after - at);
                const ssize_t k = write(w, text_.data() + at, n);
                if (k < 0 && errno == EINTR) continue;
                if (k <= 0) break;
                at += static_cast<std::size_t>(k);
            }
            close(w);
        });
    }
    ~PipeFeed()
    {
        close(read_end_);  // a writer still blocked then fails and ends
        writer_.join();
    }
    int fd() const { return read_end_; }

private:
    std::string text_;
    int read_end_ = -1;
    std::thread writer_;
};

struct StreamRun {
    std::string report, count;
    RunResult result;
};

StreamRun through_stream(int fd, const Options& o, unsigned jobs, const StreamTuning& tuning, bool count = false)
{
    StreamRun r;
    {
        ReportWriter out(r.report);
        Progress quiet(-1, false);
        Progress shown(r.count);
        std::string first;
        r.result = format_stream_parallel(fd, plan_run(o), out, count ? shown : quiet, jobs, first, tuning);
    }
    return r;
}

// Tiny pieces, with little or much held past each piece's end, and a first read larger than
// a piece; a first read of one byte sends every listing but the empty one to the threads.
constexpr StreamTuning stream_tunings[] = {{300, 0, 1}, {300, 5000, 1}, {4096, 0, 1}, {2048, 16384, 1}, {500, 0, 2000}};

std::string tuning_name(const StreamTuning& t)
{
    return "piece=" + std::to_string(t.piece_size) + " margin=" + std::to_string(t.margin) +
           " first=" + std::to_string(t.first_read);
}

// Compares the report of every thread count through a pipe with the one thread's.
void expect_same_through_pipe(const std::string& name, const std::string& text)
{
    unsigned seed = 0;
    for (const Variant& v : variants) {
        const Options o = options_of(v);
        const std::string one = format_listing(text, o);
        for (unsigned jobs : {2u, 3u, 7u, 16u})
            for (const StreamTuning& t : stream_tunings) {
                PipeFeed feed(text, ++seed);
                const StreamRun many = through_stream(feed.fd(), o, jobs, t);
                EXPECT_EQ(many.result.read_error, 0);
                if (many.report != one) {
                    const auto d = std::mismatch(one.begin(), one.end(), many.report.begin(), many.report.end());
                    const std::size_t at = static_cast<std::size_t>(d.first - one.begin());
                    ADD_FAILURE() << name << " " << v.name << " jobs=" << jobs << " " << tuning_name(t)
                                  << ": differs at byte " << at << " of " << one.size() << "\none:  "
                                  << one.substr(at > 80 ? at - 80 : 0, 200) << "\nmany: "
                                  << many.report.substr(at > 80 ? at - 80 : 0, 200);
                    return;
                }
            }
    }
}

TEST(ParallelPipe, SameReportForEveryLayoutAndThreadCount)
{
    for (const auto& [name, shape] : shapes) expect_same_through_pipe(name, generated_listing(shape, 300, 21));
}

TEST(ParallelPipe, SameReportForDamagedListings)
{
    for (const auto& [how, text] : damaged(generated_listing(mixed_layouts, 150, 8), 12))
        expect_same_through_pipe(how, text);
}

// The same through a pipe.
TEST(ParallelPipe, SameReportWithPiecesOfManyRecords)
{
    const std::string text = generated_listing(mixed_layouts, 4000, 34);
    const std::string one = format_listing(text, {});
    unsigned seed = 0;
    for (int round = 0; round < 3; ++round)
        for (unsigned jobs : {2u, 3u, 7u})
            for (const StreamTuning& t : {StreamTuning{16 << 10, 0, 1}, StreamTuning{64 << 10, 4096, 1}}) {
                PipeFeed feed(text, ++seed);
                const StreamRun many = through_stream(feed.fd(), {}, jobs, t);
                ASSERT_TRUE(many.report == one) << "jobs=" << jobs << " " << tuning_name(t);
            }
}

// What a piece cannot hold: records and look-aheads longer than a piece and its margin, NULs,
// and bytes where no piece can be cut.
TEST(ParallelPipe, SameReportWhereRecordsReadPastWhatAPieceHolds)
{
    const std::string some = generated_listing(mixed_layouts, 60, 5);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"whitespace", " \n\n\t \r\n"},
        {"record larger than a piece", some + event_record(0xA4, 0x61, Bytes(2000, 0x2C)) + some},
        {"very long line", some + "EVENT# 0001 " + std::string(20000, 'x') + "\n" + some},
        {"NULs", some + event_record(0xA4, 0x61, {0x2C}) + std::string(9000, '\0') + "\n" + some},
        {"NULs to the end", some + "EVENT# 1 " + std::string(30000, '\0')},
        // Every look-ahead in the run reads on to its end, across many pieces.
        {"look-ahead across pieces", [&] {
             std::string s = some + event_record(0xA4, 0x60, {0x0E}, "01.0000");
             for (int i = 0; i < 200; ++i) s += event_record(0xA4, 0x60, {0x0E, 1}, "......");
             return s + event_record(0xA4, 0x60, {0x0E}, "00.5000") + some;
         }()},
        // A look-ahead over lines that start no record, and then threads again.
        {"look-ahead over other lines", [&] {
             std::string s = some + event_record(0xA4, 0x61, {0x2C}, "......");
             for (int i = 0; i < 400; ++i) s += "  a line of the listing that is no record and has no time\n";
             return s + event_record(0xA4, 0x62, {0x01}, "22.2222") + some + some;
         }()},
        {"no line ends", replaced(some + some, '\n', " ")},
    };
    for (const auto& [name, text] : cases) expect_same_through_pipe(name, text);
}

// The output stages' records through a pipe, where pieces are cut as the bytes come and records
// that read past what a piece holds leave the rest to one thread.
TEST(ParallelPipe, SameStagesAsOneThread)
{
    const std::string some = generated_listing(mixed_layouts, 60, 5);
    std::vector<std::pair<std::string, std::string>> texts = {
        {"whole", generated_listing(mixed_layouts, 400, 22)},
        {"record larger than a piece", some + event_record(0xA4, 0x61, Bytes(2000, 0x2C)) + some},
        {"no line ends", replaced(some + some, '\n', " ")},
    };
    for (auto& [how, text] : damaged(generated_listing(mixed_layouts, 150, 23), 24))
        if (how == "spliced" || how == "crlf") texts.emplace_back(how, text);
    unsigned seed = 0;
    for (const StageCase& sc : stage_cases) {
        Options o;
        sc.set(o);
        for (const auto& [how, text] : texts) {
            const std::string one = format_listing(text, o);
            for (unsigned jobs : {2u, 7u})
                for (const StreamTuning& t : stream_tunings) {
                    PipeFeed feed(text, ++seed);
                    const StreamRun many = through_stream(feed.fd(), o, jobs, t);
                    ASSERT_TRUE(many.report == one)
                        << how << " " << sc.name << " jobs=" << jobs << " " << tuning_name(t);
                }
        }
    }
}

// The count on the console ends as the one thread's does, and the records are all counted.
TEST(ParallelPipe, CountAndTotalsAsOneThread)
{
    const std::string text = generated_listing(mixed_layouts, 2000, 4) + event_record(0xA4, 0x61, Bytes(3000, 0x2C)) +
                             generated_listing(Layout::event, 500, 6);
    // The report, records counted to the end of the listing; and --count, which ends the run
    // part-way, where the count and the records read stop with the one thread's.
    Options report, counted;
    set_count(counted.selection, "700");
    counted.number = true;
    for (const Options& o : {report, counted}) {
        std::string one_count;
        RunResult one_result;
        const std::string one = [&] {
            std::string r;
            ListingInput in(text);
            ReportWriter out(r);
            Progress progress(one_count);
            one_result = run_one_thread(in, plan_run(o), out, progress);
            out.flush();
            return r;
        }();
        if (o.selection.count) {
            EXPECT_LT(one_result.records, 2000u);
        }
        for (const StreamTuning& t : {StreamTuning{1000, 0, 1}, StreamTuning{}}) {
            for (unsigned jobs : {2u, 5u}) {
                PipeFeed feed(text, jobs);
                const StreamRun many = through_stream(feed.fd(), o, jobs, t, true);
                EXPECT_EQ(many.report, one) << jobs;
                EXPECT_EQ(many.result.records, one_result.records);
                EXPECT_EQ(many.result.formatted, one_result.formatted);
                EXPECT_FALSE(many.result.write_failed);
                ASSERT_TRUE(many.count.starts_with("\n      trace records formatted")) << many.count;
                EXPECT_EQ(many.count.substr(many.count.rfind('\r')), one_count.substr(one_count.rfind('\r'))) << jobs;
            }
        }
    }
}

// A writer that pauses before the threads would start: one thread formats what came and goes
// on reading.
TEST(ParallelPipe, WriterPausingAtTheStart)
{
    const std::string text = generated_listing(mixed_layouts, 600, 14);
    std::string one_count;
    const std::string one = one_thread_with_count(text, one_count);
    for (std::size_t pause_after : {std::size_t{0}, std::size_t{5}, text.size() / 3}) {
        PipeFeed feed(text, 2, pause_after);
        const StreamRun many = through_stream(feed.fd(), {}, 4, StreamTuning{300, 0, text.size(), 50}, true);
        EXPECT_EQ(many.report, one) << pause_after;
        ASSERT_TRUE(many.count.starts_with("\n      trace records formatted")) << many.count;
        EXPECT_EQ(many.count.substr(many.count.rfind('\r')), one_count.substr(one_count.rfind('\r'))) << pause_after;
    }
}

// A read error part-way ends the report before the record it cut, as with one thread.
TEST(ParallelPipe, ReadErrorEndsTheReportBeforeTheRecordItCut)
{
    // With a time in every record no look-ahead reads on, and the pieces stay with the threads
    // up to the error.
    std::string text;
    for (unsigned i = 0; i < 400; ++i) {
        const Codes& c = every_family[i % std::size(every_family)];
        text += event_record(c.major, c.minor, {c.first, 0x01, 0x02, 0x03, 0x01}, time_of(Layout::event, i, true));
    }
    text += generated_listing(mixed_layouts, 400, 9);
    for (std::size_t keep : {text.size() / 5, text.size() / 3 + 17, text.size() / 2, text.size() - 5}) {
        SCOPED_TRACE(keep);
        const std::string cut = text.substr(0, keep);
        std::string one;
        {
            FailingAfter source(cut);
            ListingInput in(source.fd(), 1024, 256);
            one = report_of(in);
            EXPECT_EQ(in.error(), EIO);
        }
        for (const StreamTuning& t : {StreamTuning{300, 0, 1}, StreamTuning{2000, 0, 1}, StreamTuning{}}) {
            FailingAfter source(cut);
            const StreamRun many = through_stream(source.fd(), {}, 3, t);
            EXPECT_EQ(many.result.read_error, EIO) << tuning_name(t);
            EXPECT_EQ(many.report, one) << tuning_name(t);
        }
    }
}

class ParallelPipeProcess : public ScratchDirTest {
protected:
    // zolk with args and text through a pipe on standard input.
    Outcome piped(std::vector<std::string> args, const std::string& text)
    {
        int p[2];
        if (pipe(p) != 0) return {};
        const auto feed = [&] { feed_pipe(p, text); };
        return run_zolk(args, dir_, p[0], "", feed);
    }
};

// A listing of a few MB through a pipe takes the threads, and the same report comes out.
TEST_F(ParallelPipeProcess, ProgramGivesTheSameReportWithAnyJobs)
{
    std::string text;
    for (unsigned seed = 1; text.size() < parallel_min_size + (1 << 20); ++seed)
        text += generated_listing(mixed_layouts, 2000, seed);
    const std::string expected = format_listing(text, options_of(variants[1]));
    for (const char* jobs : {"-j1", "-j3", "--jobs=0", "--jobs=8"}) {
        const Outcome o = piped({"-", "/t", jobs}, text);
        EXPECT_EQ(o.status, 0) << jobs;
        EXPECT_EQ(o.err, "") << jobs;
        EXPECT_TRUE(o.out == expected) << jobs;
    }
}

// What is said of a large stream without records still comes from its first bytes.
TEST_F(ParallelPipeProcess, NoRecordInALargeCompressedStream)
{
    std::string text = "\x1F\x8B\x08";
    std::mt19937 rng(3);
    while (text.size() < parallel_min_size + 4096) text += static_cast<char>('a' + rng() % 26);
    const Outcome o = piped({"-", "-j4"}, text);
    if (decompresses("gzip")) {  // read as gzip data whose header sets reserved flags (every letter has 0x40)
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(o.err, "zolk: error reading standard input: gzip data is damaged (unknown header flags set)\n");
        return;
    }
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "zolk: no trace record was found in standard input: it is gzip-compressed; feed it as "
                     "gzip -dc trace.fmt.gz | zolk -\n");
}

TEST(ParallelOptions, JobsForms)
{
    const struct {
        std::vector<std::string_view> args;
        bool ok;
        int jobs;
    } cases[] = {
        {{"l"}, true, -1},           {{"l", "-j", "4"}, true, 4},   {{"l", "-j4"}, true, 4},
        {{"l", "--jobs=0"}, true, 0}, {{"l", "--jobs", "12"}, true, 12}, {{"l", "/t", "-j2", "/snq"}, true, 2},
        {{"l", "-j"}, false, 0},     {{"l", "--jobs=x"}, false, 0}, {{"l", "--jobs="}, false, 0},
        {{"l", "-j", "-3"}, false, 0}, {{"l", "--jobs=99999999"}, false, 0},
    };
    for (const auto& c : cases) {
        const CommandLine cl = parse_options(c.args);
        std::string shown;
        for (auto a : c.args) shown += std::string(a) + " ";
        ASSERT_EQ(cl.action == CommandLine::Action::format, c.ok) << shown;
        if (c.ok) {
            EXPECT_EQ(cl.options.jobs, c.jobs) << shown;
        }
    }
    Options o;
    o.jobs = 3;
    EXPECT_EQ(plan_run(o).jobs, 3u);
    o.jobs = 0;
    EXPECT_GE(plan_run(o).jobs, 1u);
    EXPECT_LE(plan_run(o).jobs, max_auto_jobs);
}

}  // namespace
}  // namespace zolk::test
