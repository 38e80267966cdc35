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

constexpr std::size_t max_described_arguments = 4;

// A long option: its name without "--", whether it takes a value, what it does to the options
// (an error text when the value is refused), and its line of help.
struct LongOption {
    std::string_view name;
    bool takes_value;
    std::optional<std::string> (*apply)(Options&, std::string_view value);
    std::string_view help;
};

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

constexpr std::string_view jobs_help = "  --jobs=N, -j N  format with N threads (0: one for each core, at most 8)\n";

constexpr std::array long_options{
    LongOption{"jobs", true, set_jobs, jobs_help},
};

constexpr std::string_view long_help = jobs_help;

const LongOption* find_long_option(std::string_view name)
{
    for (const LongOption& o : long_options)
        if (o.name == name) return &o;
    return nullptr;
}

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version"; }

CommandLine refuse(std::string error)
{
    CommandLine cl;
    cl.error = std::move(error);
    return cl;
}

}  // namespace

std::string_view usage_text() { return usage; }
std::string_view long_options_help() { return long_help; }

CommandLine parse_options(const std::vector<std::string_view>& args)
{
    if (args.empty()) return refuse("no listing given");
    if (args.size() == 1 && (args[0] == "?" || same_ignoring_case(args[0], "help") || is_help(args[0]))) {
        CommandLine cl;
        cl.action = CommandLine::Action::help;
        return cl;
    }
    if (args.size() == 1 && is_version(args[0])) {
        CommandLine cl;
        cl.action = CommandLine::Action::version;
        return cl;
    }

    CommandLine cl;
    std::size_t described = 1;  // the listing
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (same_ignoring_case(a, "/snq")) {
            cl.options.show_name_queries = false;
            ++described;
        } else if (same_ignoring_case(a, "/t")) {
            cl.options.translate_ascii = true;
            ++described;
        } else if ((a.starts_with("--") && a.size() > 2) || a.starts_with("-j")) {
            // "-j N" and "-jN" are the short form of "--jobs N".
            const bool short_jobs = !a.starts_with("--");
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
        } else {
            return refuse("unrecognised option '" + std::string(a) + "'");
        }
    }
    if (described > max_described_arguments) return refuse("too many arguments");
    cl.action = CommandLine::Action::format;
    cl.input = std::string(args[0]);
    return cl;
}

}  // namespace zolk
