// Helpers for the output-stage tests: the full report split into its records' blocks by a
// recording stage, random listings whose records' first lines are known, and runs of the
// program as a process, from a file and from a pipe.
#pragma once

#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "report/output_stage.h"
#include "run/run.h"
#include "test_support.h"

namespace zolk::test {

// A record as a stage was handed it, its texts copied.
struct Recorded {
    RecordView view;  // its string views point into the strings below
    std::string pid, time, block;
    std::vector<std::uint16_t> data;
};

// Keeps everything it is handed.
struct RecordingStage : OutputStage {
    std::string banner;
    std::vector<Recorded> records;
    InputTotals totals;
    void begin(std::string_view b) override { banner = b; }
    bool record(const RecordView& r) override
    {
        Recorded k{r, std::string(r.pid), std::string(r.time), std::string(r.block), {r.data.begin(), r.data.end()}};
        records.push_back(std::move(k));
        return true;
    }
    void end(const InputTotals& t) override
    {
        totals = t;
        for (Recorded& k : records) {  // the copies are in place now
            k.view.pid = k.pid;
            k.view.time = k.time;
            k.view.block = k.block;
            k.view.data = k.data;
        }
    }
};

// The full report of a listing cut at its record boundaries, with what was known of each record.
inline RecordingStage split_report(std::string_view listing, bool translate = false, bool count_lines = true)
{
    RecordingStage stage;
    ListingInput in(listing);
    if (count_lines) in.count_lines();
    std::string sink;
    ReportWriter out(sink);
    Progress progress(-1, false);
    Options o;
    o.translate_ascii = translate;
    o.number = count_lines;  // makes the run count the records' lines
    run_into_stage(in, o, stage, out, progress);
    return stage;
}

// The banner and the blocks of the given record numbers (from 1), in that order.
inline std::string blocks_of(const RecordingStage& full, std::initializer_list<unsigned> records)
{
    std::string s = full.banner;
    for (unsigned n : records) s += full.records.at(n - 1).block;
    return s;
}

// The same under the banner of the report oldest first.
inline std::string oldest_first_blocks_of(const RecordingStage& full, std::initializer_list<unsigned> records)
{
    std::string s(report_banner(true));
    for (unsigned n : records) s += full.records.at(n - 1).block;
    return s;
}

inline void write_file(const std::string& path, std::string_view text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A directory of its own for a test, removed with it.
struct ScratchDir {
    std::string path;
    ScratchDir()
    {
        char tmpl[] = "/tmp/zolk-stage-XXXXXX";
        path = mkdtemp(tmpl) ? tmpl : "/tmp";
    }
    ~ScratchDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

struct ProcessOutcome {
    int status = -1;
    std::string out, err;
};

inline std::string quoted(const std::string& s)
{
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs zolk on a listing file, or with the listing through a pipe as "-", with the arguments after it.
inline ProcessOutcome run_zolk(const ScratchDir& dir, const std::string& listing_path, const std::vector<std::string>& args,
                               bool through_pipe)
{
    std::string command = through_pipe ? "cat " + quoted(listing_path) + " | " + quoted(ZOLK_BINARY) + " -"
                                       : quoted(ZOLK_BINARY) + " " + quoted(listing_path);
    for (const std::string& a : args) command += " " + quoted(a);
    const std::string out = dir.file("stdout"), err = dir.file("stderr");
    command += " >" + quoted(out) + " 2>" + quoted(err);
    ProcessOutcome o;
    const int rc = std::system(command.c_str());
    o.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    o.out = read_file(out);
    o.err = read_file(err);
    return o;
}

// A random listing: records of every family in one layout, some without a time of their own,
// some of other majors, with lines of other text between records now and then. first_lines
// gets the listing line (from 1) of each record's first token, seconds its true time (none: no
// time known). With plain_data no data byte is a printable character but a digit, so that no
// name, message or /t column spells a failure text.
struct RandomListing {
    std::string text;
    std::vector<std::uint64_t> first_lines;
    std::vector<std::optional<double>> seconds;
};

inline RandomListing random_listing(std::mt19937& rng, int records, int layout, bool plain_data = false)
{
    struct Kind {
        unsigned major, minor_low, minor_high;
        std::uint8_t first;
    };
    static constexpr Kind kinds[] = {
        {0xA4, 0x60, 0x7B, 0x2C}, {0xA4, 0xA0, 0xA4, 0x10}, {0xA4, 0x12, 0x51, 0x00}, {0xA4, 0x20, 0x21, 0xAA},
        {0xA5, 0x20, 0x21, 0xBB}, {0xA4, 0x00, 0x11, 0x10}, {0xA5, 0xC0, 0xCF, 0x07}, {0xA4, 0xD0, 0xDF, 0x04},
        {0xA5, 0xD0, 0xDF, 0xFF}, {0x6E, 0x0100, 0x2046, 0x01}, {0x6E, 0x0000, 0x1FFF, 0x00}, {0x10, 0x00, 0x10, 0x00},
        {0x3C, 0x01, 0x02, 0x00},
    };
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
    RandomListing l;
    l.text = "Trace listing\n\n";
    std::uint64_t line = 3;
    double time = 50.0;
    static constexpr unsigned pids[] = {0x0012, 0x001F, 0x0027, 0x0031, 0x0BAD};
    struct Made {
        std::optional<double> own;  // the time token's value
        bool no_data = false, text_before = false;
    };
    std::vector<Made> made;
    for (int i = 0; i < records; ++i) {
        made.emplace_back();
        if (pick(0, 9) == 0) {
            l.text += "-- a line of other text --\n";
            ++line;
            made.back().text_before = true;
        }
        const Kind& k = kinds[pick(0, std::size(kinds) - 1)];
        const unsigned minor = pick(k.minor_low, k.minor_high);
        Bytes data(pick(0, 40));
        for (auto& b : data) {
            b = static_cast<std::uint8_t>(pick(0, 255));
            if (plain_data && b >= 0x20 && b < 0x7F && (b < '0' || b > '9')) b = static_cast<std::uint8_t>(b + 0x80);
        }
        if (!data.empty() && pick(0, 2) != 0) data[0] = k.first;
        if (data.size() > 3 && pick(0, 3) == 0) data[3] = static_cast<std::uint8_t>(pick(0, 3) ? 0x0D : 0x00);
        time -= 0.001 * pick(1, 20);
        char t[16];
        std::snprintf(t, sizeof t, layout == 2 ? "%.2f" : "%.4f", time);
        const bool own_time = pick(0, 6) != 0;
        const unsigned pid = pids[pick(0, std::size(pids) - 1)];
        std::string record;
        if (layout == 0) record = event_record(k.major, minor, data, own_time ? t : "......", pid);
        else if (layout == 1) record = maj_record(k.major, minor, data, own_time ? t : "", pid);
        else record = process_record(k.major, minor, data, own_time ? t : ".....", pid);
        if (own_time) made.back().own = std::stod(t);
        made.back().no_data = data.empty();
        l.first_lines.push_back(line);
        for (char c : record) line += c == '\n';
        l.text += record;
    }
    // A record without a time takes the next own time below; in the MAJ= layout only the one
    // with no data and a line of other text after it, whose "--" is its time token: the others
    // have none (their time step meets a data byte or the next record) and keep the one before.
    for (std::size_t i = 0; i < made.size(); ++i) {
        std::optional<double> t = made[i].own;
        const bool looks_ahead =
            layout != 1 || (made[i].no_data && i + 1 < made.size() && made[i + 1].text_before);
        if (!t && looks_ahead) {
            for (std::size_t j = i + 1; j < made.size() && !t; ++j) t = made[j].own;
        } else if (!t && i > 0) {
            t = l.seconds[i - 1];
        }
        l.seconds.push_back(t);
    }
    return l;
}

}  // namespace zolk::test
