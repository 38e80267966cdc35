// Checking the command line.
#include "run/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>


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

std::optional<std::string> set_jobs(Options& o, std::string_view value)
{
    unsigned n = 0;
    for (char ch : value) {
        if (ch < '0' || ch > '9') return "--jobs: '" + std::string(value) + "' is not a number of threads";
        if (n <= max_jobs) n = n * 10 + static_cast<unsigned>(ch - '0');
    }
    if (value.empty()) return std::string("--jobs: the number of threads is empty");
    if (n > max_jobs)
        return "--jobs: '" + std::string(value) + "' is too many threads (at most " + std::to_string(max_jobs) + ")";
    o.jobs = static_cast<int>(n);
    return no_error();
}

constexpr std::array long_options{
    // Output: selection, numbering, order, summary and JSON Lines.
    LongOption{"family", true, [](Options& o, std::string_view v) { return add_families(o.selection, v); },
               "--family=LIST    records of these families: jetb netb pops ieee802 ndis odi\n"
               "                   bravkel velm (in any case)"},
    LongOption{"major", true, [](Options& o, std::string_view v) { return add_majors(o.selection, v); },
               "--major=LIST     records of these majors (hexadecimal, 0-FF; ranges: A4-A5)"},
    LongOption{"minor", true, [](Options& o, std::string_view v) { return add_minors(o.selection, v); },
               "--minor=LIST     records of these minor codes (hexadecimal, ranges: 60-77,A0)"},
    LongOption{"pid", true, [](Options& o, std::string_view v) { return add_pids(o.selection, v); },
               "--pid=LIST       records of these process ids (hexadecimal, as after PID=)\n"
               "                   (0x may stand before these hexadecimal values: --pid=0x1F)"},
    LongOption{"records", true, [](Options& o, std::string_view v) { return add_records(o.selection, v); },
               "--records=RANGE  records by number, counted from 1: N, N-M, N-, -M"},
    LongOption{"time", true, [](Options& o, std::string_view v) { return add_times(o.selection, v); },
               "--time=FROM-TO   records whose time, in seconds, lies from FROM to TO\n"
               "                   (--time=T: the time T exactly)"},
    LongOption{"match", true, [](Options& o, std::string_view v) { return add_match(o.selection, v); },
               "--match=TEXT     records whose report block contains TEXT (repeatable)"},
    LongOption{"where", true, [](Options& o, std::string_view v) { return add_where(o.selection, v); },
               "--where=EXPR, -Y EXPR\n"
               "                 records for which the expression over their fields holds,\n"
               "                   as 'pid == 0x1F and not failed' (FILTER in zolk(1))"},
    LongOption{"errors", false, [](Options& o, std::string_view) { o.selection.errors = true; return no_error(); },
               "--errors         records whose report shows a failure (badrc=, unknown codes)"},
    LongOption{"count", true, [](Options& o, std::string_view v) { return set_count(o.selection, v); },
               "--count=N, -c N  stop after N shown records"},
    LongOption{"number", false, [](Options& o, std::string_view) { o.number = true; return no_error(); },
               "--number         a line \"# record N, listing line L\" before each record"},
    LongOption{"oldest-first", false, [](Options& o, std::string_view) { o.oldest_first = true; return no_error(); },
               "--oldest-first   the records in the order they happened (the listing reversed)"},
    LongOption{"summary", false, [](Options& o, std::string_view) { return set_output_mode(o, &Options::summary); },
               "--summary        a summary of the listing instead of the report"},
    LongOption{"json", false, [](Options& o, std::string_view) { return set_output_mode(o, &Options::json); },
               "--json, -T json  one JSON object per record (JSON Lines) instead of the report"},
    // The run: threads, the console count, the terminal.
    LongOption{"jobs", true, set_jobs, "--jobs=N, -j N   format with N threads, at most 64 (0: one per core, up to 8)"},
    LongOption{"progress", false,
               [](Options& o, std::string_view) { o.progress = Options::ProgressMode::on; return no_error(); },
               "--progress       show the record count also for a report to a terminal or pipe"},
    LongOption{"quiet", false,
               [](Options& o, std::string_view) { o.progress = Options::ProgressMode::off; return no_error(); },
               "--quiet, -q      never show the record count"},
    LongOption{"raw", false, [](Options& o, std::string_view) { o.raw = true; return no_error(); },
               "--raw            print control characters unchanged on a terminal too"},
};

// What "-T" takes: the report's other forms, by name.
struct OutputType {
    std::string_view name;
    std::optional<std::string> (*apply)(Options&);
};

constexpr std::array output_types{
    OutputType{"json", [](Options& o) { return set_output_mode(o, &Options::json); }},
};

std::optional<std::string> set_output_type(Options& o, std::string_view value)
{
    for (const OutputType& t : output_types)
        if (t.name == value) return t.apply(o);
    std::string names;
    for (const OutputType& t : output_types) names += (names.empty() ? "" : ", ") + std::string(t.name);
    return "-T: unknown type '" + std::string(value) + "' (types: " + names + ")";
}

std::string make_long_help()
{
    std::string s = "\nLong and short options (anywhere; not among the four arguments):\n";
    for (const LongOption& o : long_options) {
        s += "  ";
        s += o.help;
        s += '\n';
    }
    s += "  --help, -h       this text\n"
         "  --version        the program's name and version\n"
         "  -r LISTING       the listing, named by an option (zolk -r trace.fmt /t)\n"
         "  --               the end of the options: what follows is the listing, /snq, /t\n"
         "  -                as the listing: read it from standard input\n"
         "The record count goes to standard error when it is a terminal, and by default\n"
         "only while the report goes to a file or a device (zolk trace.fmt > trace.zlk).\n";
    return s;
}

const LongOption* find_long_option(std::string_view name)
{
    for (const LongOption& o : long_options)
        if (o.name == name) return &o;
    return nullptr;
}

bool is_digits(std::string_view s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An option with dashes as it was typed: what it is, the name the user wrote ("--count", "-c"),
// and a value written into the same argument ("--count=5", "-c5").
struct TypedOption {
    enum class Kind { long_option, output_type, listing };
    Kind kind = Kind::long_option;
    const LongOption* option = nullptr;  // for a long option
    bool takes_value = true;
    std::string_view typed;
    std::optional<std::string_view> value;
};

// The option that the argument a ("--name...", or "-" and a letter) is, if any.
std::optional<TypedOption> recognise(std::string_view a)
{
    TypedOption t;
    if (a.starts_with("--")) {
        const std::size_t eq = a.find('=');
        t.typed = a.substr(0, eq);
        t.option = find_long_option(t.typed.substr(2));
        if (!t.option) return std::nullopt;
        t.takes_value = t.option->takes_value;
        if (eq != std::string_view::npos) t.value = a.substr(eq + 1);
        return t;
    }
    t.typed = a.substr(0, 2);
    const std::string_view attached = a.substr(2);
    switch (a[1]) {
    case 'c':
    case 'j':  // "-j N" and "-jN", as "--jobs N" and "--jobs=N"; the same for -c
        t.option = find_long_option(a[1] == 'c' ? "count" : "jobs");
        if (!attached.empty()) {
            if (!is_digits(attached)) return std::nullopt;
            t.value = attached;
        }
        return t;
    case 'Y':  // "-Y EXPR" and "-YEXPR", as "--where EXPR" and "--where=EXPR"
        t.option = find_long_option("where");
        if (!attached.empty()) t.value = attached;
        return t;
    case 'q':
        t.option = find_long_option("quiet");
        t.takes_value = false;
        break;
    case 'T': t.kind = TypedOption::Kind::output_type; break;
    case 'r': t.kind = TypedOption::Kind::listing; break;
    default: return std::nullopt;
    }
    if (!attached.empty()) return std::nullopt;
    return t;
}

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version"; }
bool is_slash_option(std::string_view a) { return same_ignoring_case(a, "/snq") || same_ignoring_case(a, "/t"); }
// An option among the slash options that is none of them: "/" and letters ("/x"); any other
// argument there, as "/tmp/b.fmt", names a file.
bool looks_like_slash_option(std::string_view a)
{
    return a.size() > 1 && a[0] == '/' &&
           std::all_of(a.begin() + 1, a.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}
// What is taken for an option with dashes rather than a positional argument.
bool is_dashed(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

CommandLine refuse(std::string error)
{
    CommandLine cl;
    cl.error = std::move(error);
    return cl;
}

// A value refused: its message alone, without the usage text.
CommandLine refuse_value(std::string error)
{
    CommandLine cl = refuse(std::move(error));
    cl.usage_follows = false;
    return cl;
}

CommandLine act(CommandLine::Action action)
{
    CommandLine cl;
    cl.action = action;
    return cl;
}

std::string quoted(std::string_view a) { return "'" + std::string(a) + "'"; }

// An argument that is not an option: the listing or a slash option.
struct Positional {
    std::string_view text;
    bool named;  // by -r
};

// The listing and the slash options of the command line, its options already in cl.
CommandLine take_positional(CommandLine cl, const std::vector<Positional>& positional)
{
    if (positional.empty()) return refuse("no listing given");
    if (positional.size() > max_arguments) return refuse("too many arguments");
    const auto named = std::find_if(positional.begin(), positional.end(), [](const Positional& p) { return p.named; });
    if (named == positional.end() && positional.size() > 1 && is_slash_option(positional[0].text))
        return refuse(quoted(positional[0].text) + " is an option; the first argument is the listing");
    const std::size_t listing = named == positional.end() ? 0 : static_cast<std::size_t>(named - positional.begin());
    for (std::size_t k = 0; k < positional.size(); ++k) {
        const Positional& a = positional[k];
        if (k == listing) continue;
        if (!a.named && same_ignoring_case(a.text, "/snq")) {
            cl.options.show_name_queries = false;
        } else if (!a.named && same_ignoring_case(a.text, "/t")) {
            cl.options.translate_ascii = true;
        } else if (!a.named && looks_like_slash_option(a.text)) {
            return refuse("unknown option " + quoted(a.text));
        } else {
            const std::string_view first = positional[std::min(k, listing)].text;
            const std::string_view second = positional[std::max(k, listing)].text;
            return refuse("one listing at a time: " + quoted(first) + " and " + quoted(second));
        }
    }
    cl.action = CommandLine::Action::format;
    cl.input = std::string(positional[listing].text);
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
    const auto options_end = std::find(args.begin(), args.end(), "--");
    if (std::any_of(args.begin(), options_end, is_help)) {
        CommandLine cl = act(CommandLine::Action::help);
        cl.long_help = true;
        return cl;
    }
    if (std::any_of(args.begin(), options_end, is_version)) return act(CommandLine::Action::version);

    // Options first, wherever they stand; what is left are the listing and the slash options, in
    // their order, with the listing that "-r" names among them.
    CommandLine cl;
    std::vector<Positional> positional;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (options_ended || !is_dashed(a)) {
            positional.push_back({a, false});
            continue;
        }
        if (a == "--") {
            options_ended = true;
            continue;
        }
        std::optional<TypedOption> o = recognise(a);
        if (!o) return refuse("unknown option " + quoted(a));
        if (o->takes_value && !o->value) {
            if (i + 1 == args.size()) return refuse("option " + quoted(o->typed) + " needs a value");
            o->value = args[++i];
        } else if (!o->takes_value && o->value) {
            return refuse("option " + quoted(o->typed) + " takes no value");
        }
        const std::string_view value = o->value.value_or("");
        switch (o->kind) {
        case TypedOption::Kind::listing: positional.push_back({value, true}); break;
        case TypedOption::Kind::output_type:
            if (auto error = set_output_type(cl.options, value)) return refuse_value(*error);
            break;
        case TypedOption::Kind::long_option:
            if (auto error = o->option->apply(cl.options, value)) {
                // Named as typed: "-c: '0' is not ..." for "-c 0".
                const std::string long_name = "--" + std::string(o->option->name);
                if (o->typed != long_name && error->starts_with(long_name))
                    error->replace(0, long_name.size(), o->typed);
                return refuse_value(*error);
            }
            break;
        }
    }

    return take_positional(std::move(cl), positional);
}

}  // namespace zolk
