// The command line: the listing's name, "/snq" and "/t", the long options, help and version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/field_registry.h"
#include "report/selection.h"

namespace zolk {

// More threads than this are never started: --jobs refuses more.
inline constexpr unsigned max_jobs = 64;
// -C refuses more records of context than this.
inline constexpr std::uint32_t max_context = 1000000;

struct Options {
    bool show_name_queries = true;  // cleared by "/snq"
    bool translate_ascii = false;   // set by "/t"

    // The console count: by default only while the report goes to a file or a device.
    enum class ProgressMode { automatic, on, off };
    ProgressMode progress = ProgressMode::automatic;  // --progress, --quiet (-q)
    bool raw = false;  // --raw: control characters reach a terminal unchanged
    // --color (--colour): failures in red and event headers in bold; automatic: when standard
    // output is a terminal and NO_COLOR is unset or empty.
    enum class Colour { automatic, always, never };
    Colour colour = Colour::automatic;
    int jobs = -1;     // --jobs=N, -j N: threads (at most max_jobs); 0 for the cores, -1 when not given

    // Opt-in output; with none of these the report is written as the records are formatted.
    Selection selection;        // --family, --major, --minor, --pid, --records, --time, --match, --where (-Y),
                                // --errors, --count (-c)
    bool number = false;        // --number
    bool oldest_first = false;  // --oldest-first
    bool summary = false;       // --summary
    std::optional<std::uint64_t> top;  // --top=N: the rows of each of the summary's tables (0: all)
    std::optional<std::uint64_t> interval;  // --interval=SECONDS: the summary's intervals, in nanoseconds
    bool json = false;          // --json, -T json
    // Field output: a line of these fields' values for each shown record, instead of the report.
    bool field_output = false;      // --fields, -T fields
    std::vector<FieldId> fields;    // --fields=a,b,c, -e a -e b
    std::string separator = "\t";  // --separator; "," with --csv
    bool separator_given = false;
    bool csv = false;               // --csv
    bool header = false;            // --header
    bool pairs = false;             // --pairs: requests and answers paired, their statistics after the report
    std::string trace_events;       // --trace-events=FILE: the shown records also as a timeline there
    std::string html;               // --html=FILE: the shown records also as a page there
    std::optional<std::uint64_t> html_records;  // --html-records=N: the page's blocks at most
    std::vector<std::string> selection_args;  // the selection's options as given, but --records and --count
    // -C N, --context=N: the records around each selected one; none when not given. Without a
    // selection condition every record is shown, and it changes nothing.
    std::optional<std::uint32_t> context;
    bool browse = false;  // --browse: the full-screen view instead of the report
};

struct CommandLine {
    enum class Action { format, help, version, list_fields, list_pairs, usage_error };
    Action action = Action::usage_error;
    std::string input;  // "-" is standard input
    Options options;
    // For a usage error: what was wrong, without "zolk: " (may be empty); one line, or for a
    // --where expression three: the fault, the expression and a caret under the fault.
    std::string error;
    // For a usage error: whether the usage text follows the line. A refused value is said alone.
    bool usage_follows = true;
    bool long_help = false;  // help asked for by "--help" or "-h": the long options follow the usage
};

// args are the arguments after the program name. Options with dashes ("--name", "--name=value",
// "--name value", and the short "-c N", "-j N", "-q", "-T TYPE", "-r LISTING", "-Y EXPR", "-h")
// may stand anywhere and are not counted; "--" ends them, and what follows it is positional. The
// positional arguments are the listing (unless "-r" names it; "-" is standard input), then
// "/snq" and "/t" in any case: at most four arguments. "--help" (or "-h") and "--version" win
// wherever they stand before "--"; "?" or "help" is help only as the one argument.
CommandLine parse_options(const std::vector<std::string_view>& args);

// The usage text, ten lines: what "?" and "help" show, and what follows a usage error.
std::string_view usage_text();

// What the options with dashes are, one line each, for --help after the usage text.
std::string_view long_options_help();

}  // namespace zolk
