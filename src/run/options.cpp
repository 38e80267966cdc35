// Checking the command line.
#include "run/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace zolk {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr std::string_view usage =
    "\nZOLK     LAN Transport Device Driver Trace Formatter\n"
    "\nSyntax:  ZOLK <input file> [> <output file>] [<options>]\n"
    "\nExample: ZOLK TRACEOUT.FMT > TRACEOUT.ZLK /t\n"
    "\nInput:   a trace file from TRACEFMT\n"
    "Output:  formatted file to STDOUT\n"
    "\nOptions: /snq   (suppress NetBIOS Name Query frame)\n"
    "         /t     (translate data into ASCII characters)\n"
    "\nZOLK formats the 164 (0xA4), 165 (0xA5), and 110 (6E) major\n"
    "codes and ignores any other major codes during processing.\n"
    "NetBIOS, 802.2, NDIS, VELM and BRAVKEL traces are supported\n";

constexpr std::size_t max_arguments = 4;

// A long option: its name without "--", whether it takes a value, what it does to the options
// (an error text when the value is refused), and its line of help.
struct LongOption {
    std::string_view name;
    bool takes_value;
    std::optional<std::string> (*apply)(Options&, std::string_view value);
    std::string_view help;
};

std::optional<std::string> no_error() { return std::nullopt; }

// --summary and --json each take the report's place: one of them at most.
std::optional<std::string> set_output_mode(Options& o, bool Options::*mode)
{
    if ((o.summary || o.json) && !(o.*mode)) return std::string("--summary and --json cannot be combined");
    o.*mode = true;
    return no_error();
}

// Output: selection, numbering, order, summary and JSON Lines.
std::optional<std::string> set_jobs(Options& o, std::string_view value)
{
    int n = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9' || n > 9999) return "--jobs needs a number of threads, not '" + std::string(value) + "'";
        n = n * 10 + (ch - '0');
    }
    if (value.empty()) return std::string("--jobs needs a number of threads");
    o.jobs = n;
    return std::nullopt;
}

constexpr std::array long_options{
    LongOption{"family", true, [](Options& o, std::string_view v) { return add_families(o.selection, v); },
               "--family=LIST    records of these families: jetb netb pops ieee802 ndis odi\n"
               "                   bravkel velm"},
    LongOption{"major", true, [](Options& o, std::string_view v) { return add_majors(o.selection, v); },
               "--major=LIST     records of these major codes (hexadecimal, ranges: A4-A5)"},
    LongOption{"minor", true, [](Options& o, std::string_view v) { return add_minors(o.selection, v); },
               "--minor=LIST     records of these minor codes (hexadecimal, ranges: 60-77,A0)"},
    LongOption{"pid", true, [](Options& o, std::string_view v) { return add_pids(o.selection, v); },
               "--pid=LIST       records of these process ids (hexadecimal, as after PID=)"},
    LongOption{"records", true, [](Options& o, std::string_view v) { return add_records(o.selection, v); },
               "--records=RANGE  records by number, counted from 1: N, N-M, N-, -M"},
    LongOption{"time", true, [](Options& o, std::string_view v) { return add_times(o.selection, v); },
               "--time=FROM-TO   records whose time, in seconds, lies from FROM to TO"},
    LongOption{"match", true, [](Options& o, std::string_view v) { return add_match(o.selection, v); },
               "--match=TEXT     records whose report block contains TEXT (repeatable)"},
    LongOption{"errors", false, [](Options& o, std::string_view) { o.selection.errors = true; return no_error(); },
               "--errors         records whose report shows a failure (badrc=, unknown codes)"},
    LongOption{"count", true, [](Options& o, std::string_view v) { return set_count(o.selection, v); },
               "--count=N        stop after N shown records"},
    LongOption{"number", false, [](Options& o, std::string_view) { o.number = true; return no_error(); },
               "--number         a line \"# record N, listing line L\" before each record"},
    LongOption{"oldest-first", false, [](Options& o, std::string_view) { o.oldest_first = true; return no_error(); },
               "--oldest-first   the records in the order they happened (the listing reversed)"},
    LongOption{"summary", false, [](Options& o, std::string_view) { return set_output_mode(o, &Options::summary); },
               "--summary        a summary of the listing instead of the report"},
    LongOption{"json", false, [](Options& o, std::string_view) { return set_output_mode(o, &Options::json); },
               "--json           one JSON object per record (JSON Lines) instead of the report"},
    // The run: threads, the console count, the terminal.
    LongOption{"jobs", true, set_jobs, "--jobs=N, -j N   format with N threads (0: one for each core, at most 8)"},
    LongOption{"progress", false, [](Options& o, std::string_view) { o.progress = Options::ProgressMode::on; return no_error(); },
               "--progress       show the record count also for a report to a terminal or pipe"},
    LongOption{"quiet", false, [](Options& o, std::string_view) { o.progress = Options::ProgressMode::off; return no_error(); },
               "--quiet          never show the record count"},
    LongOption{"raw", false, [](Options& o, std::string_view) { o.raw = true; return no_error(); },
               "--raw            print control characters unchanged on a terminal too"},
};

std::string make_long_help()
{
    std::string s = "\nLong options (anywhere; not counted among the four arguments):\n";
    for (const LongOption& o : long_options) {
        s += "  ";
        s += o.help;
        s += '\n';
    }
    s += "  --help, -h       this text\n"
         "  --version        the program's name and version\n"
         "The record count goes to standard error when it is a terminal, and by default\n"
         "only while the report goes to a file or a device (zolk trace.fmt > trace.zlk).\n";
    return s;
}

bool is_short_jobs(std::string_view a)
{
    return a.starts_with("-j") && std::all_of(a.begin() + 2, a.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const LongOption* find_long_option(std::string_view name)
{
    for (const LongOption& o : long_options)
        if (o.name == name) return &o;
    return nullptr;
}

bool is_long_option(std::string_view a) { return a.size() > 2 && a.starts_with("--"); }
bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version"; }
bool is_slash_option(std::string_view a) { return same_ignoring_case(a, "/snq") || same_ignoring_case(a, "/t"); }

CommandLine refuse(std::string error)
{
    CommandLine cl;
    cl.error = std::move(error);
    return cl;
}

CommandLine act(CommandLine::Action action)
{
    CommandLine cl;
    cl.action = action;
    return cl;
}

}  // namespace

std::string_view usage_text() { return usage; }

std::string_view long_options_help()
{
    static const std::string text = make_long_help();
    return text;
}

CommandLine parse_options(const std::vector<std::string_view>& args)
{
    if (args.size() == 1 && (args[0] == "?" || same_ignoring_case(args[0], "help")))
        return act(CommandLine::Action::help);
    if (std::any_of(args.begin(), args.end(), is_help)) {
        CommandLine cl = act(CommandLine::Action::help);
        cl.long_help = true;
        return cl;
    }
    if (std::any_of(args.begin(), args.end(), is_version)) return act(CommandLine::Action::version);

    // Long options first, wherever they stand; what is left are the listing and the slash options.
    CommandLine cl;
    std::vector<std::string_view> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        const bool short_jobs = is_short_jobs(a);
        if (!is_long_option(a) && !short_jobs) {
            positional.push_back(a);
            continue;
        }
        // "-j N" and "-jN" are the short form of "--jobs N" and "--jobs=N".
        const std::size_t eq = short_jobs ? (a.size() > 2 ? 1 : std::string_view::npos) : a.find('=');
        const std::string_view name =
            short_jobs ? "jobs" : a.substr(2, eq == std::string_view::npos ? std::string_view::npos : eq - 2);
        const LongOption* o = find_long_option(name);
        if (!o) return refuse("unrecognised option '" + std::string(a) + "'");
        std::string_view value;
        if (o->takes_value) {
            if (eq != std::string_view::npos) {
                value = a.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                return refuse("option '--" + std::string(name) + "' needs a value");
            }
        } else if (eq != std::string_view::npos) {
            return refuse("option '--" + std::string(name) + "' takes no value");
        }
        if (auto error = o->apply(cl.options, value)) return refuse(*error);
    }

    if (positional.empty()) return refuse("no listing given");
    if (positional.size() > max_arguments) return refuse("too many arguments");
    if (positional.size() > 1 && is_slash_option(positional[0]))
        return refuse("'" + std::string(positional[0]) + "' is an option; the first argument is the listing");
    for (std::size_t i = 1; i < positional.size(); ++i) {
        const std::string_view a = positional[i];
        if (same_ignoring_case(a, "/snq"))
            cl.options.show_name_queries = false;
        else if (same_ignoring_case(a, "/t"))
            cl.options.translate_ascii = true;
        else
            return refuse("unrecognised option '" + std::string(a) + "'");
    }
    cl.action = CommandLine::Action::format;
    cl.input = std::string(positional[0]);
    return cl;
}

}  // namespace zolk
