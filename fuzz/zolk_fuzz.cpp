// libFuzzer target, the fast one: the whole in-process run over the input held in memory, with
// the options that the input's first byte chooses (/snq, /t, the output, the selection) and the
// values that its last byte chooses. An input whose look-aheads read more than a fixed number of
// characters per input byte fails: work that is not linear is a finding.
//
// First byte: bit 0 /snq, bit 1 /t; bits 2-4 the output: the report, --number, --json,
// --oldest-first (alone, with --number, with --json, or the twin that keeps the blocks; for half
// the inputs through a spool of a few dozen bytes, whose file is read back), or, by the last byte,
// --summary (for half of those with a table of a few facts) or --number with --json; bits 5-7 the
// selection: none, --family, --major, --records, --match, --errors, --count, or --family with
// --count.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "report/selection.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/plan.h"
#include "run/run.h"

namespace {

// With remembered walks the look-aheads of a whole listing read each line about once per layout
// (fewer than 4 characters per byte on every input seen): far below this.
constexpr std::uint64_t characters_per_byte = 16;
constexpr std::uint64_t characters_allowed_at_least = 4096;

void must(const std::optional<std::string>& refused)
{
    if (refused) {
        std::fprintf(stderr, "zolk_fuzz: a selection was refused: %s\n", refused->c_str());
        std::abort();
    }
}

void choose_selection(zolk::Selection& s, unsigned kind, std::uint8_t value)
{
    constexpr std::array<std::string_view, 8> families = {"jetb", "netb", "pops", "ieee802",
                                                          "ndis", "odi",  "bravkel", "velm"};
    constexpr std::array<std::string_view, 4> majors = {"A4", "A5", "6E", "00-A4"};
    constexpr std::array<std::string_view, 4> records = {"1", "2-5", "3-", "-2,4"};
    constexpr std::array<std::string_view, 4> matches = {"Name Query", "rc=", "Data=", "****"};
    const std::string count = std::to_string(1 + value % 7);
    switch (kind) {
    case 1: must(zolk::add_families(s, families[value & 7])); break;
    case 2: must(zolk::add_majors(s, majors[value & 3])); break;
    case 3: must(zolk::add_records(s, records[value & 3])); break;
    case 4: must(zolk::add_match(s, matches[value & 3])); break;
    case 5: s.errors = true; break;
    case 6: must(zolk::set_count(s, count)); break;
    case 7:
        must(zolk::add_families(s, families[value & 7]));
        must(zolk::set_count(s, count));
        break;
    default: break;
    }
}

// A summary's tables of every major and process id cost a run of a small input several times
// what the other outputs cost: it takes a quarter of its output code, the rest --number --json.
enum Output : unsigned { report, number, json, oldest_first, oldest_first_number, oldest_first_json, reversed, summary };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t first = data[0], last = data[size - 1];
    zolk::Options options;
    options.jobs = 1;  // the oldest-first replay formats in this thread too
    options.show_name_queries = (first & 1) == 0;
    options.translate_ascii = (first & 2) != 0;
    const unsigned output = (first >> 2) & 7;
    zolk::Testing testing;
    switch (output) {
    case number: options.number = true; break;
    case json: options.json = true; break;
    case summary:
        if ((last & 3) != 3) {
            options.number = options.json = true;
            break;
        }
        options.summary = true;
        if (last & 0x40) testing.summary_facts = 1 + last % 13;
        break;
    case oldest_first:
    case oldest_first_number:
    case oldest_first_json:
    case reversed:
        options.oldest_first = true;
        options.number = output == oldest_first_number;
        options.json = output == oldest_first_json;
        testing.keep_blocks = output == reversed;
        if (last & 0x80) {
            testing.spool_memory = 1 + last % 97;
            testing.spool_window = 1 + last % 89;
        }
        break;
    default: break;
    }
    choose_selection(options.selection, first >> 5, last);
    const std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string report;
    zolk::ListingInput in(listing);
    zolk::RunResult result;
    {
        zolk::ReportWriter out(report);
        zolk::Progress progress(-1, false);
        result = zolk::run_one_thread(in, zolk::plan_run(options, testing), out, progress);
    }
    if (result.stage_error != 0) {
        std::fprintf(stderr, "zolk_fuzz: the spool failed (error %d)\n", result.stage_error);
        std::abort();
    }
    // What the report starts with, whatever the input: the summary's first table, JSON lines, or
    // the banner.
    const bool starts_right = options.summary ? report.starts_with("# records\n")
                              : options.json  ? report.empty() || report.starts_with("{\"record\": ")
                                              : report.starts_with("\t****");
    if (!starts_right || (options.json && !report.empty() && !report.ends_with("]}\n"))) {
        std::fprintf(stderr, "zolk_fuzz: the report does not start or end as it must\n");
        std::abort();
    }
    const std::uint64_t allowed = characters_allowed_at_least + characters_per_byte * listing.size();
    if (in.line_characters_read() > allowed) {
        std::fprintf(stderr, "zolk_fuzz: %llu characters read ahead for %zu bytes (at most %llu allowed)\n",
                     static_cast<unsigned long long>(in.line_characters_read()), listing.size(),
                     static_cast<unsigned long long>(allowed));
        std::abort();
    }
    return 0;
}
