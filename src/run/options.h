// The command line: the listing's name, "/snq" and "/t", the long options, help and version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "report/selection.h"

namespace zolk {

// More threads than this are never started: --jobs refuses more.
inline constexpr unsigned max_jobs = 64;

struct Options {
    bool show_name_queries = true;  // cleared by "/snq"
    bool translate_ascii = false;   // set by "/t"

    // The console count: by default only while the report goes to a file or a device.
    enum class ProgressMode { automatic, on, off };
    ProgressMode progress = ProgressMode::automatic;  // --progress, --quiet (-q)
    bool raw = false;  // --raw: control characters reach a terminal unchanged
    int jobs = -1;     // --jobs=N, -j N: threads (at most max_jobs); 0 for the cores, -1 when not given

    // Opt-in output; with none of these the report is written as the records are formatted.
    Selection selection;        // --family, --major, --minor, --pid, --records, --time, --match, --where (-Y),
                                // --errors, --count (-c)
    bool number = false;        // --number
    bool oldest_first = false;  // --oldest-first
    bool summary = false;       // --summary
    bool json = false;          // --json, -T json

    // Whether the records' blocks go through output stages.
    bool uses_stages() const
    {
        return selection.any() || selection.count || number || oldest_first || summary || json;
    }
    // Whether the only stage is a selection that each record decides alone, from its codes, data,
    // pid, time, fields and block: no record numbers (nor a --where that reads them) or count,
    // nothing numbered, reversed, summed up or in JSON.
    bool selects_by_record() const
    {
        return selection.any() && selection.records.empty() && !selection.where_in_order() && !selection.count &&
               !number && !oldest_first && !summary && !json;
    }
    // Whether the stages need each record's listing line, or the listing's lines at all.
    bool needs_record_lines() const { return number || json; }
    bool needs_lines() const { return needs_record_lines() || summary; }
};

struct CommandLine {
    enum class Action { format, help, version, usage_error };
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
