// Checking the command line.
#include "run/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string>


namespace zolk {
namespace {

// Compares the sizes first because this form of std::equal reads as many characters of b as a has.
// The casts keep a byte above 0x7F from reaching std::tolower as a negative number, which is
// undefined.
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

// Counts positional arguments only, the listing and the slash options; take_positional checks it.
// A listing named by -r counts too, while options with dashes and their values do not.
constexpr std::size_t max_arguments = 4;

// A long option: its name without "--", whether it takes a value, what it does to the options
// (an error text when the value is refused), and its line of help.
struct LongOption {
    std::string_view name;
    bool takes_value;
    // A plain function pointer, so the lambdas in the table can capture nothing. An option that
    // takes no value is called with an empty one and ignores it.
    std::optional<std::string> (*apply)(Options&, std::string_view value);
    // Empty for a second name of the option above it, which make_long_help then leaves out.
    std::string_view help;
};

// Gives the table's lambdas the return type that apply needs: with a bare "return std::nullopt"
// their type would be deduced as std::nullopt_t, and they would not convert to the pointer.
std::optional<std::string> no_error() { return std::nullopt; }

// The report's other forms take its place: one of them at most, but for the summary as JSON.
std::optional<std::string> set_output_mode(Options& o, bool Options::*mode)
{
    // Each form is a flag in Options paired with the name used in messages. A form added to the
    // report needs a row here, or its conflicts go unnoticed.
    constexpr std::pair<bool Options::*, std::string_view> modes[] = {
        {&Options::summary, "--summary"}, {&Options::json, "--json"}, {&Options::field_output, "--fields"}};
    // The one pair allowed together, tested both ways round because either option may be typed
    // first.
    const auto summary_json = [](bool Options::*a, bool Options::*b) {
        return (a == &Options::summary && b == &Options::json) || (a == &Options::json && b == &Options::summary);
    };
    // Looks for another form that is already set. With --json set and --fields arriving, the json
    // row matches and the text is "--json and --fields cannot be combined". Giving the same form
    // twice passes, as its own row is skipped.
    for (const auto& [other, name] : modes) {
        if (other == mode || !(o.*other) || summary_json(other, mode)) continue;
        // Finds the name of the form being set; the callers pass only flags from this table, so
        // the search ends in a return.
        for (const auto& [m, mine] : modes)
            if (m == mode) return std::string(name) + " and " + std::string(mine) + " cannot be combined";
    }
    o.*mode = true;
    return no_error();
}

// Adds the fields of a list to those shown, in its order.
std::optional<std::string> add_fields(Options& o, std::string_view option, std::string_view list)
{
    // Setting the form first lets "-e pid" turn on field output by itself, without -T fields. It
    // also lets several -e and --fields add to one list, since repeating a form is no conflict.
    if (auto error = set_output_mode(o, &Options::field_output)) return error;
    if (list.empty()) return std::string(option) + ": no field given";
    // Takes one name per turn. For "a,b" the comma is at 1, so "a" is looked up and two characters
    // are dropped; then no comma is left, substr gives all of "b", and the loop ends. An empty
    // name between or after commas is looked up like any other.
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const std::optional<FieldId> id = find_field(name);
        // Fields before the unknown one have been added by now; that does no harm because
        // parse_options drops the whole command line on an error.
        if (!id) return std::string(option) + ": " + unknown_field_message(name);
        o.fields.push_back(*id);
        if (comma == std::string_view::npos) return no_error();
        list.remove_prefix(comma + 1);
    }
}

std::optional<std::string> set_separator(Options& o, std::string_view value)
{
    if (value.empty()) return std::string("--separator: the separator is empty");
    // Checked for every separator, with or without --csv, since --csv may still follow on the
    // command line.
    if (value.find_first_of("\n\r\"\\") != std::string_view::npos)
        return "--separator: '" + std::string(value) + "' holds a line end, a quote or a backslash";
    o.separator = value;
    // Records that the user chose, as the text alone cannot tell a tab that was asked for from the
    // default. parse_options needs this to decide on the comma for --csv.
    o.separator_given = true;
    return no_error();
}

// --color and --colour: the error names the option as typed.
std::optional<std::string> set_colour(Options& o, std::string_view value, std::string_view option)
{
    constexpr std::array<std::pair<std::string_view, Options::Colour>, 3> modes{{
        {"auto", Options::Colour::automatic}, {"always", Options::Colour::always}, {"never", Options::Colour::never}}};
    // The words must match exactly, in lower case. Nothing is changed when none does, and a later
    // --color replaces an earlier one.
    for (const auto& [name, mode] : modes)
        if (value == name) {
            o.colour = mode;
            return no_error();
        }
    return std::string(option) + ": '" + std::string(value) + "' is none of auto, always, never";
}

// --context and --summary: the summary shows no records to put context around.
std::optional<std::string> set_summary(Options& o)
{
    // Tests whether a context was given, not its size, so --context=0 conflicts as well.
    // set_context makes the opposite check, and together they catch the pair in either order.
    if (o.context) return std::string("--summary and --context cannot be combined");
    return set_output_mode(o, &Options::summary);
}

// A count written in decimal digits, at most `most`, into n; else what is wrong, naming the option
// and what it counts ("records", "rows", "threads").
std::optional<std::string> read_count(std::string_view option, std::string_view value, std::string_view what,
                                      std::uint64_t most, std::uint64_t& n)
{
    n = 0;
    // Reads on to the end even when the number is already too large, so "999x" is reported as not
    // a number rather than as too many.
    for (char ch : value) {
        if (ch < '0' || ch > '9')
            return std::string(option) + ": '" + std::string(value) + "' is not a number of " + std::string(what);
        // Stops adding digits once n has passed the limit, so n cannot exceed most * 10 + 9 and
        // cannot overflow with the limits used here. For --jobs=6500 and a limit of 64, n goes 6,
        // 65 and then stays at 65, which is enough to be refused below.
        if (n <= most) n = n * 10 + static_cast<std::uint64_t>(ch - '0');
    }
    // An empty value skips the loop and leaves n at 0. Without this check "--jobs=" would pass as
    // --jobs=0.
    if (value.empty()) return std::string(option) + ": the number of " + std::string(what) + " is empty";
    if (n > most)
        return std::string(option) + ": '" + std::string(value) + "' is too many " + std::string(what) + " (at most " +
               std::to_string(most) + ")";
    return no_error();
}

std::optional<std::string> set_context(Options& o, std::string_view value)
{
    std::uint64_t n = 0;
    if (auto wrong = read_count("--context", value, "records", max_context, n)) return wrong;
    if (o.summary) return std::string("--summary and --context cannot be combined");
    // The value fits: read_count has refused anything above max_context, itself a 32-bit number.
    o.context = static_cast<std::uint32_t>(n);
    return no_error();
}

// More rows than any table can have: the value is only checked up to here.
constexpr std::uint64_t max_top = 1000000000;

std::optional<std::string> set_top(Options& o, std::string_view value)
{
    std::uint64_t n = 0;
    if (auto wrong = read_count("--top", value, "rows", max_top, n)) return wrong;
    // A given 0 is stored as a value and differs from an option not given, which leaves the
    // optional empty.
    o.top = n;
    return no_error();
}

// Longer intervals than this are refused: their nanoseconds stay far inside 64 bits.
constexpr std::uint64_t max_interval_seconds = 1000000000;

// Decimal seconds ("0.01", "5", ".5"), read exactly to the nanosecond: no exponent, no sign.
std::optional<std::string> set_interval(Options& o, std::string_view value)
{
    const std::string quoted = "--interval: '" + std::string(value) + "'";
    if (value.empty()) return std::string("--interval: the number of seconds is empty");
    // The number is kept as two integers, so no rounding of a floating-point value comes in.
    // "0.01" gives whole 0 and ns 1 with two places, and the padding below turns ns into 10000000.
    std::uint64_t whole = 0, ns = 0;
    // digits counts on both sides of the point, so that "." alone can be told from a number;
    // places counts those after the point only.
    std::size_t digits = 0, places = 0;
    bool point = false, finer = false;
    for (char ch : value) {
        // Only the first point is taken here. A second one falls through to the digit test and is
        // refused, as in "1.2.3".
        if (ch == '.' && !point) {
            point = true;
            continue;
        }
        if (ch < '0' || ch > '9') {
            // The sign is looked for at the front of the value, so "-5" gets the message about
            // positive numbers and "5-" the general one.
            if (value.front() == '-') return quoted + " is not a positive number of seconds";
            return quoted + " is not a number of seconds";
        }
        const auto d = static_cast<std::uint64_t>(ch - '0');
        ++digits;
        if (!point) {
            // Digits are dropped once the limit is passed, as in read_count: whole stays small
            // enough for 64 bits however long the value is, and still shows that it was too long.
            if (whole <= max_interval_seconds) whole = whole * 10 + d;
        } else if (++places <= 9) {
            ns = ns * 10 + d;
        } else if (d) {
            finer = true;
        }
    }
    if (digits == 0) return quoted + " is not a number of seconds";
    // Scales the decimals to nanoseconds: ".5" has ns 5 and one place, and eight turns make it
    // 500000000. With nine places or more there is nothing to do.
    for (; places < 9; ++places) ns *= 10;
    // Comes before the test for zero, so "0.0000000001" is called too fine and not "no time".
    if (finer) return quoted + " is finer than a nanosecond (at most 9 decimals)";
    // The limit itself is allowed, but with no fraction: 1000000000 passes and 1000000000.5 does
    // not.
    if (whole > max_interval_seconds || (whole == max_interval_seconds && ns))
        return quoted + " is too long (at most " + std::to_string(max_interval_seconds) + " seconds)";
    if (whole == 0 && ns == 0) return quoted + " is no time: intervals are longer than 0 seconds";
    // At most 10^18 after the checks above, which also fits a signed 64-bit integer.
    o.interval = whole * 1000000000 + ns;
    return no_error();
}

std::optional<std::string> set_html_records(Options& o, std::string_view value)
{
    std::uint64_t n = 0;
    if (auto wrong = read_count("--html-records", value, "records", max_top, n)) return wrong;
    // As with --top, 0 is kept as a given value, so parse_options still asks for --html beside it.
    o.html_records = n;
    return no_error();
}

// The options that decide which records are shown, but the record numbers and the count: the
// page's command that shows the records it leaves out repeats them.
bool selects(std::string_view name)
{
    // These are the table's long names. parse_options asks with the option it found, so "-C" is
    // matched here as "context" and "-Y" as "where".
    for (std::string_view s : {"family", "major", "minor", "pid", "time", "match", "where", "errors", "context"})
        if (name == s) return true;
    return false;
}

std::optional<std::string> set_jobs(Options& o, std::string_view value)
{
    std::uint64_t n = 0;
    if (auto wrong = read_count("--jobs", value, "threads", max_jobs, n)) return wrong;
    // At most 64 here, so the cast loses nothing. A given 0 stays distinct from the -1 that stands
    // for an option not given.
    o.jobs = static_cast<int>(n);
    return no_error();
}

// One table serves both recognition and help: find_long_option searches it and make_long_help
// prints it in this order. A new entry needs no other change to be parsed, unless it helps to
// choose records, when selects must know it, or excludes others, when the checks at the end of
// parse_options must.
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
    LongOption{"context", true, set_context,
               "--context=N, -C N\n"
               "                   also the N records before and after each selected one, as\n"
               "                   grep -C shows them (a line \"--\" between groups apart)"},
    LongOption{"number", false, [](Options& o, std::string_view) { o.number = true; return no_error(); },
               "--number         a line \"# record N, listing line L\" before each record"},
    LongOption{"oldest-first", false, [](Options& o, std::string_view) { o.oldest_first = true; return no_error(); },
               "--oldest-first   the records in the order they happened (the listing reversed)"},
    LongOption{"summary", false, [](Options& o, std::string_view) { return set_summary(o); },
               "--summary        a summary of the listing instead of the report; with --json\n"
               "                   as one JSON object"},
    LongOption{"top", true, set_top,
               "--top=N          the summary's tables: the N largest rows (20; 0: all)"},
    LongOption{"interval", true, set_interval,
               "--interval=SECONDS\n"
               "                 the summary: also the records and failures per SECONDS of\n"
               "                   time, by family (0.01: hundredths of a second)"},
    LongOption{"json", false, [](Options& o, std::string_view) { return set_output_mode(o, &Options::json); },
               "--json, -T json  one JSON object per record (JSON Lines) instead of the report"},
    LongOption{"fields", true, [](Options& o, std::string_view v) { return add_fields(o, "--fields", v); },
               "--fields=LIST    a line of these fields' values per record (-T fields -e F)"},
    LongOption{"separator", true, set_separator,
               "--separator=S    between the fields' values (a tab; with --csv a comma)"},
    LongOption{"csv", false, [](Options& o, std::string_view) { o.csv = true; return no_error(); },
               "--csv            the fields' values as CSV, quoted as RFC 4180 says"},
    LongOption{"header", false, [](Options& o, std::string_view) { o.header = true; return no_error(); },
               "--header         a first line of the fields' names"},
    LongOption{"pairs", false, [](Options& o, std::string_view) { o.pairs = true; return no_error(); },
               "--pairs          pair requests with their answers; times after the report"},
    LongOption{"trace-events", true,
               [](Options& o, std::string_view v) {
                   // An empty name is refused because an empty string in Options means that the
                   // option was not given. The type is spelled out so that both returns of the
                   // lambda have the same one.
                   if (v.empty()) return std::optional<std::string>("--trace-events: no file named");
                   o.trace_events = v;
                   return no_error();
               },
               "--trace-events=FILE\n"
               "                 also the shown records as a timeline in FILE (Trace Event\n"
               "                   JSON, for timeline viewers), answered requests as spans"},
    LongOption{"html", true,
               [](Options& o, std::string_view v) {
                   // The same rule as for --trace-events: html being empty is how the later checks
                   // see that no page was asked for.
                   if (v.empty()) return std::optional<std::string>("--html: no file named");
                   o.html = v;
                   return no_error();
               },
               "--html=FILE      also a page of the shown records in FILE, for a browser:\n"
               "                   their tables, a graph over time, the failures linked"},
    LongOption{"html-records", true, set_html_records,
               "--html-records=N the page's record blocks at most (10000)"},
    // The run: threads, the console count, the terminal.
    LongOption{"browse", false, [](Options& o, std::string_view) { o.browse = true; return no_error(); },
               "--browse         the listing in a full-screen view on the terminal (its keys:\n"
               "                   BROWSING in zolk(1)); LISTING - is read whole first"},
    LongOption{"jobs", true, set_jobs, "--jobs=N, -j N   format with N threads, at most 64 (0: one per core, up to 8)"},
    LongOption{"progress", false,
               [](Options& o, std::string_view) { o.progress = Options::ProgressMode::on; return no_error(); },
               "--progress       show the record count also for a report to a terminal or pipe"},
    LongOption{"quiet", false,
               [](Options& o, std::string_view) { o.progress = Options::ProgressMode::off; return no_error(); },
               "--quiet, -q      never show the record count"},
    LongOption{"raw", false, [](Options& o, std::string_view) { o.raw = true; return no_error(); },
               "--raw            print control characters unchanged on a terminal too"},
    LongOption{"color", true, [](Options& o, std::string_view v) { return set_colour(o, v, "--color"); },
               "--color=WHEN     failures in red, event headers in bold: auto (the default: on\n"
               "                   a terminal, unless NO_COLOR is set and not empty), always\n"
               "                   or never (--colour=WHEN is the same)"},
    LongOption{"colour", true, [](Options& o, std::string_view v) { return set_colour(o, v, "--colour"); }, ""},
};

// What "-T" takes: the report's other forms, by name.
struct OutputType {
    std::string_view name;
    std::optional<std::string> (*apply)(Options&);
};

// Each entry goes through set_output_mode as the long option does, so "-T json" has the same
// conflicts as --json. "fields" only sets the form here; the fields themselves must come from -e
// or --fields.
constexpr std::array output_types{
    OutputType{"json", [](Options& o) { return set_output_mode(o, &Options::json); }},
    OutputType{"fields", [](Options& o) { return set_output_mode(o, &Options::field_output); }},
};

std::optional<std::string> set_output_type(Options& o, std::string_view value)
{
    for (const OutputType& t : output_types)
        if (t.name == value) return t.apply(o);
    std::string names;
    // The message lists the names from the table, so it follows any change there: "-T xml" ends in
    // "(types: json, fields)".
    for (const OutputType& t : output_types) names += (names.empty() ? "" : ", ") + std::string(t.name);
    return "-T: unknown type '" + std::string(value) + "' (types: " + names + ")";
}

std::string make_long_help()
{
    std::string s = "\nLong and short options (anywhere; not among the four arguments):\n";
    for (const LongOption& o : long_options) {
        if (o.help.empty()) continue;  // another name of the option before it
        s += "  ";
        s += o.help;
        s += '\n';
    }
    // These are written by hand because they are not in the table: recognise handles -e and -r
    // itself, and parse_options looks for the others.
    s += "  -e FIELD         a field for -T fields (repeatable)\n"
         "  --list-fields    every field's name, type and meaning\n"
         "  --list-pairs     every rule that pairs a request with its answer\n"
         "  --help, -h       this text\n"
         "  --version        the program's name and version\n"
         "  -r LISTING       the listing, named by an option (zolk -r trace.fmt /t)\n"
         "  --               the end of the options: what follows is the listing, /snq, /t\n"
         "  -                as the listing: read it from standard input\n"
         "The record count goes to standard error when it is a terminal, and by default\n"
         "only while the report goes to a file or a device (zolk trace.fmt > trace.zlk).\n";
    return s;
}

// Needs the exact name, without dashes; shortened names are not found. The pointer leads into the
// constant table, so it stays valid and nobody has to free it.
const LongOption* find_long_option(std::string_view name)
{
    for (const LongOption& o : long_options)
        if (o.name == name) return &o;
    return nullptr;
}

bool is_digits(std::string_view s)
{
    // The test for empty is needed because std::all_of is true for an empty range.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// An option with dashes as it was typed: what it is, the name the user wrote ("--count", "-c"),
// and a value written into the same argument ("--count=5", "-c5").
struct TypedOption {
    enum class Kind { long_option, output_type, listing, field };
    Kind kind = Kind::long_option;
    // Set whenever recognise returns a long option, and parse_options relies on that when it calls
    // apply. It stays null for the other kinds.
    const LongOption* option = nullptr;  // for a long option
    // The default suits -T, -e and -r, which all need a value; recognise changes it for the rest
    // where necessary.
    bool takes_value = true;
    std::string_view typed;
    // Absent and empty differ: "--match=" has an empty value, while "--match" has none and takes
    // the next argument.
    std::optional<std::string_view> value;
};

// The option that the argument a ("--name...", or "-" and a letter) is, if any.
std::optional<TypedOption> recognise(std::string_view a)
{
    // The argument must have passed is_dashed: a[1] and substr(2) below need at least two
    // characters.
    TypedOption t;
    if (a.starts_with("--")) {
        const std::size_t eq = a.find('=');
        // Splits at the first "=" only, so "--where=pid==3" gives the name "--where" and the value
        // "pid==3". Without an "=" the whole argument is the name.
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
    case 'C':
    case 'j':  // "-j N" and "-jN", as "--jobs N" and "--jobs=N"; the same for -c and -C
        // The names must exist in the table, as the result is used unchecked later on. The same
        // holds for "where" and "quiet" below.
        t.option = find_long_option(a[1] == 'c' ? "count" : a[1] == 'C' ? "context" : "jobs");
        if (!attached.empty()) {
            // Only digits may be attached: "-j5" is --jobs=5, but "-jx" and "-j=5" are unknown
            // options. A separate "-j x" is taken as a value instead, and set_jobs refuses it with
            // its own message.
            if (!is_digits(attached)) return std::nullopt;
            t.value = attached;
        }
        return t;
    case 'Y':  // "-Y EXPR" and "-YEXPR", as "--where EXPR" and "--where=EXPR"
        t.option = find_long_option("where");
        // An expression can begin with anything, so all text after the letter is accepted as the
        // value.
        if (!attached.empty()) t.value = attached;
        return t;
    case 'q':
        t.option = find_long_option("quiet");
        t.takes_value = false;
        break;
    case 'T': t.kind = TypedOption::Kind::output_type; break;
    case 'e': t.kind = TypedOption::Kind::field; break;
    case 'r': t.kind = TypedOption::Kind::listing; break;
    default: return std::nullopt;
    }
    // Reached by -q, -T, -e and -r, which take nothing in the same argument: "-Tjson" is an
    // unknown option, "-T json" is right.
    if (!attached.empty()) return std::nullopt;
    return t;
}

bool is_help(std::string_view a) { return a == "--help" || a == "-h"; }
bool is_version(std::string_view a) { return a == "--version"; }
bool is_list_fields(std::string_view a) { return a == "--list-fields"; }
bool is_list_pairs(std::string_view a) { return a == "--list-pairs"; }
bool is_slash_option(std::string_view a) { return same_ignoring_case(a, "/snq") || same_ignoring_case(a, "/t"); }
// An option among the slash options that is none of them: "/" and letters ("/x"); any other
// argument there, as "/tmp/b.fmt", names a file.
bool looks_like_slash_option(std::string_view a)
{
    // Also true for "/t" and "/snq", so the known options have to be tested first. "/" alone is
    // too short to match and counts as a file name.
    return a.size() > 1 && a[0] == '/' &&
           std::all_of(a.begin() + 1, a.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
}
// What is taken for an option with dashes rather than a positional argument.
bool is_dashed(std::string_view a) { return a.size() > 1 && a[0] == '-'; }

CommandLine refuse(std::string error)
{
    // The action is left at its default, usage_error, which is what marks the result as refused.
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
    // A listing named by -r is taken literally: "-r /t" names a file called "/t", and the tests
    // for slash options below skip it.
    bool named;  // by -r
};

// The listing and the slash options of the command line, its options already in cl.
CommandLine take_positional(CommandLine cl, const std::vector<Positional>& positional)
{
    if (positional.empty()) return refuse("no listing given");
    // Checked before the arguments are looked at, so five of them are refused even if some only
    // repeat /t.
    if (positional.size() > max_arguments) return refuse("too many arguments");
    // Finds the first -r. A second one is then met in the loop as another listing and refused
    // there.
    const auto named = std::find_if(positional.begin(), positional.end(), [](const Positional& p) { return p.named; });
    // Applies only when something else follows: "zolk /t trace.fmt" gets this hint about the
    // order, while a lone "/t" is taken as the listing's name.
    if (named == positional.end() && positional.size() > 1 && is_slash_option(positional[0].text))
        return refuse(quoted(positional[0].text) + " is an option; the first argument is the listing");
    // Without -r the first positional argument is the listing; with it, the listing may stand at
    // any position and the others must be slash options.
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
            // Puts the two names in the order they were typed. For "b.fmt -r a.fmt" the listing is
            // at 1 and k is 0, so the message says 'b.fmt' and 'a.fmt'.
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
    // Built at the first call and kept until the program ends, so the returned view stays valid.
    static const std::string text = make_long_help();
    return text;
}

CommandLine parse_options(const std::vector<std::string_view>& args)
{
    if (args.size() == 1 && (args[0] == "?" || same_ignoring_case(args[0], "help")))
        return act(CommandLine::Action::help);
    // Everything before the first "--" is searched for help, version and the lists before any
    // option is parsed. So these win over a mistake elsewhere on the line, and help wins over
    // version when both are given.
    const auto options_end = std::find(args.begin(), args.end(), "--");
    if (std::any_of(args.begin(), options_end, is_help)) {
        CommandLine cl = act(CommandLine::Action::help);
        cl.long_help = true;
        return cl;
    }
    if (std::any_of(args.begin(), options_end, is_version)) return act(CommandLine::Action::version);
    if (std::any_of(args.begin(), options_end, is_list_fields)) return act(CommandLine::Action::list_fields);
    if (std::any_of(args.begin(), options_end, is_list_pairs)) return act(CommandLine::Action::list_pairs);

    // Options first, wherever they stand; what is left are the listing and the slash options, in
    // their order, with the listing that "-r" names among them.
    CommandLine cl;
    // Filled in the order of the command line, which take_positional needs to find the listing.
    // Its entries only view the text in args.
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
            // The next argument becomes the value whatever it looks like, even with a dash in
            // front, and the increment keeps the loop from reading it again as an option.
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
        case TypedOption::Kind::field:
            if (auto error = add_fields(cl.options, "-e", value)) return refuse_value(*error);
            break;
        case TypedOption::Kind::long_option:
            if (auto error = o->option->apply(cl.options, value)) {
                // Named as typed: "-c: '0' is not ..." for "-c 0".
                const std::string long_name = "--" + std::string(o->option->name);
                // The option's function writes its long name into the message; here it becomes
                // what the user typed. "-j 99" first gives "--jobs: '99' is too many threads (at
                // most 64)", which then starts with "-j:". A message that begins otherwise, such
                // as "--summary and --context cannot be combined" for "-C 5", is left alone.
                if (o->typed != long_name && error->starts_with(long_name))
                    error->replace(0, long_name.size(), o->typed);
                return refuse_value(*error);
            }
            // Done only after the value was accepted. Short forms are stored under the long name,
            // so "-C 5" becomes "--context=5". The value is added without any quoting, so "-Y 'pid
            // == 3'" is one string that contains spaces.
            if (selects(o->option->name)) {
                std::string given = "--" + std::string(o->option->name);
                if (o->option->takes_value) given += "=" + std::string(value);
                cl.options.selection_args.push_back(std::move(given));
            }
            break;
        }
    }

    Options& o = cl.options;
    // These checks wait until all options are read, so that the order on the command line does not
    // matter: --top may stand before --summary, and -e after -T fields.
    if (o.field_output && o.fields.empty()) return refuse_value("-T fields: no field given (-e FIELD)");
    if (!o.field_output && (o.csv || o.header || o.separator_given))
        return refuse_value("--csv, --header and --separator go with --fields");
    // Has to wait as well: only now is it certain that no --separator was given before or after
    // --csv.
    if (o.csv && !o.separator_given) o.separator = ",";
    // Tests that the option was given, not that its value differs from 0, so --top=0 without
    // --summary is refused too.
    if (o.top && !o.summary) return refuse_value("--top goes with --summary");
    if (o.interval && !o.summary) return refuse_value("--interval goes with --summary");
    if (o.summary && !o.trace_events.empty()) return refuse_value("--summary and --trace-events cannot be combined");
    if (o.summary && !o.html.empty()) return refuse_value("--summary and --html cannot be combined");
    if (o.html_records && o.html.empty()) return refuse_value("--html-records goes with --html");
    if (o.browse) {
        // The browser shows the report's blocks; its filter and order are keys.
        const std::pair<bool, const char*> others[] = {
            {o.summary, "--summary"}, {o.json, "--json"}, {o.field_output, "--fields"},
            {o.number, "--number"}, {o.oldest_first, "--oldest-first"}, {o.pairs, "--pairs"},
            {!o.trace_events.empty(), "--trace-events"}, {!o.html.empty(), "--html"},
            {o.context.has_value(), "--context"},
            {o.selection.any() || o.selection.count != 0, "a selection option"}};
        // Names the first conflict in the order of the array, not of the command line: with
        // --number and --json both given, the message is about --json.
        for (const auto& [given, name] : others)
            if (given) return refuse_value(std::string("--browse and ") + name + " cannot be combined");
    }
    // Comes last, so a refused value or combination is reported before a missing listing.
    return take_positional(std::move(cl), positional);
}

}  // namespace zolk
