// The program as a process: command line, channels and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "reader/decompress.h"
#include "run/options.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// Runs the program as a child process through run_zolk and checks its exit status, the signal that
// ended it, and what it put on standard output and standard error. The three helpers differ only
// in where the child's input and output come from: a path, a pipe fed from a string, or a
// descriptor of the caller's. Listings are built from event_record and written by file() into the
// scratch directory dir_. Expected reports come from the formatter called in this process, or from
// a second run with an equivalent command line. Across the tests status 0 is a finished run, 1 a
// failed read or write, and 2 a refused command line.
class Cli : public ScratchDirTest {
protected:
    // Runs zolk with args; stdin from in_path (or /dev/null), stdout to out_path (or a file).
    Outcome zolk(std::vector<std::string> args, const std::string& in_path = "/dev/null", std::string out_path = "")
    {
        // The path is opened here, in the test process, so a relative in_path counts from the
        // test's own working directory.
        return run_zolk(std::move(args), dir_, open(in_path.c_str(), O_RDONLY), std::move(out_path));
    }

    // The same with stdin a pipe that holds text and then ends.
    Outcome zolk_piped(std::vector<std::string> args, const std::string& text)
    {
        int p[2];
        if (pipe(p) != 0) return {};
        // The callback does the writing while the child can read, so a text larger than the pipe's
        // buffer does not block for good.
        return run_zolk(std::move(args), dir_, p[0], "", [&] {
            // One write may take only part of the text, so the loop goes on from what was accepted
            // and gives up at the first write that fails.
            for (std::size_t done = 0; done < text.size();) {
                ssize_t n = write(p[1], text.data() + done, text.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // Closing the write end is what gives the program its end of input; with it open, a
            // reader of "-" would wait for more.
            close(p[1]);
        });
    }

    // Standard output into out_fd.
    Outcome zolk_to(std::vector<std::string> args, int out_fd)
    {
        // The caller keeps out_fd and closes its own copy afterwards.
        return run_zolk(std::move(args), dir_, -1, "", {}, out_fd);
    }

};

// Kept as a std::string so that expected outputs can be joined from it with +.
const std::string usage(usage_text());

TEST_F(Cli, UsageText)
{
    // The other tests compare the program's output with usage, which comes from the linked
    // usage_text() itself. Only this literal holds the wording fixed, so a change to the usage
    // text has to be made here as well.
    EXPECT_EQ(usage,
              "\nZOLK     LAN Transport Device Driver Trace Formatter\n"
              "\nSyntax:  ZOLK <input file> [> <output file>] [<options>]\n"
              "\nExample: ZOLK TRACEOUT.FMT > TRACEOUT.ZLK /t\n"
              "\nInput:   a trace file from TRACEFMT\n"
              "Output:  formatted file to STDOUT\n"
              "\nOptions: /snq   (suppress NetBIOS Name Query frame)\n"
              "         /t     (translate data into ASCII characters)\n"
              "\nZOLK formats the 164 (0xA4), 165 (0xA5), and 110 (6E) major\n"
              "codes and ignores any other major codes during processing.\n"
              "NetBIOS, 802.2, NDIS, VELM and BRAVKEL traces are supported\n");
    // "?" and "help" show the usage text alone.
    for (const char* help : {"?", "help", "HELP"}) {
        Outcome o = zolk({help});
        EXPECT_EQ(o.status, 0) << help;
        const bool dashed = help[0] == '-';  // the undescribed forms list the long options too
        EXPECT_EQ(o.out, dashed ? usage + std::string(long_options_help()) : usage) << help;
        EXPECT_EQ(o.err, "") << help;
    }
}

TEST_F(Cli, HelpAndVersionWhereverTheyStand)
{
    const std::string listing = file("a.fmt", event_record(0xA4, 0x61, {1}));
    const std::string help = usage + std::string(long_options_help());
    // Help wins over everything around it: over the unknown "/x", which would otherwise end with
    // status 2, and over an earlier "--version". In the last case "-h" still counts because it
    // stands before "--"; after it, the same word would be a positional argument.
    const std::vector<std::vector<std::string>> helps = {
        {"--help"}, {"-h"}, {listing, "/t", "--help"}, {listing, "--help", "/t"},
        {"--help", listing}, {listing, "/x", "--help"}, {"--version", "--help"}, {listing, "-h", "--", "x"},
    };
    for (const auto& args : helps) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 0) << args.back();
        EXPECT_EQ(o.out, help) << args.back();
        EXPECT_EQ(o.err, "");
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--version"}, {listing, "/snq", "--version"}}) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 0);
        // The version is joined in at compile time, while the list of formats is asked of the
        // linked code, so the check holds for builds that read different sets of compressed
        // listings.
        EXPECT_EQ(o.out, "zolk " ZOLK_VERSION "\ncompressed listings: " + std::string(decompressed_formats()) + "\n");
        EXPECT_EQ(o.err, "");
    }
}

TEST_F(Cli, LongHelpSaysWhenTheCountAppears)
{
    const std::string_view help = long_options_help();
    for (const char* name : {"--progress", "--quiet", "--raw", "--help", "--version"})
        EXPECT_NE(help.find(name), std::string_view::npos) << name;
    EXPECT_NE(help.find("only while the report goes to a file or a device"), std::string_view::npos);
    // Goes line by line, the newline not counted in the 80 columns. The text has to end in a
    // newline: then the last step sets at to help.size() and the loop stops.
    for (std::size_t at = 0, end; at < help.size(); at = end + 1) {
        end = help.find('\n', at);
        EXPECT_LE(end - at, 80u) << help.substr(at, end - at);
    }
}

// Each short option on the line of its long one; "-r", "--" and "-" on lines of their own.
TEST_F(Cli, LongHelpNamesTheShortOptions)
{
    std::vector<std::string> lines;
    std::istringstream help{std::string(long_options_help())};
    for (std::string line; std::getline(help, line);) lines.push_back(line);
    // Gives the first line that begins with start, or an empty string. The blanks in start matter:
    // "  -- " with its last blank cannot match a line such as "  --json", and "  - " cannot match
    // "  -r LISTING".
    const auto line_of = [&](const std::string& start) {
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
        return it == lines.end() ? std::string() : *it;
    };
    for (const char* start : {"  --count=N, -c N ", "  --quiet, -q ", "  --json, -T json ", "  --jobs=N, -j N ",
                              "  --help, -h ", "  -r LISTING ", "  -- ", "  - "})
        EXPECT_NE(line_of(start), "") << start;
    EXPECT_NE(line_of("  --jobs=N").find("at most 64"), std::string::npos);
    EXPECT_NE(line_of("  - ").find("standard input"), std::string::npos);
}

TEST_F(Cli, HelpAndVersionThatCannotBeWritten)
{
    for (const char* arg : {"--help", "--version", "?"}) {
        // Writes to /dev/full fail with ENOSPC, so even this short output has to be checked by the
        // program before it may report success.
        Outcome o = zolk({arg}, "/dev/null", "/dev/full");
        EXPECT_EQ(o.status, 1) << arg;
        EXPECT_TRUE(o.err.starts_with("zolk: error writing ")) << o.err;
        EXPECT_NE(o.err.find("No space left on device"), std::string::npos) << o.err;
    }
}

TEST_F(Cli, WrongCommandLinesSayWhatWasWrongBeforeTheUsage)
{
    const std::string listing = file("a.fmt", event_record(0xA4, 0x61, {1}));
    // At most four positional arguments are taken, the listing and three slash options. With "/t
    // /t /x" there are four, so the unknown "/x" is what is reported; with four "/t" the count is
    // already over, and "/x" is never named. A listing given by -r counts like one given by
    // position. Text attached to a short option is not always a value: "-c12" is read as one in
    // another test, but "-j2x", "-Tjson" and "-rb.fmt" are unknown options as a whole.
    const struct {
        std::vector<std::string> args;
        std::string fault;
    } wrong[] = {
        {{}, "zolk: no listing given"},
        {{"--"}, "zolk: no listing given"},
        {{listing, "/t", "/t", "/t", "/t"}, "zolk: too many arguments"},
        {{"-r", listing, "/t", "/t", "/t", "/t"}, "zolk: too many arguments"},
        {{listing, "/t", "/t", "/x"}, "zolk: unknown option '/x'"},
        {{listing, "/t", "/t", "/t", "/t", "/x"}, "zolk: too many arguments"},  // counted first
        {{listing, "/t", "/x"}, "zolk: unknown option '/x'"},
        // An argument with a dash that is no option is named so, wherever it stands.
        {{listing, "-t"}, "zolk: unknown option '-t'"},
        {{"-V"}, "zolk: unknown option '-V'"},
        {{"-V", listing}, "zolk: unknown option '-V'"},
        {{listing, "--nosuch"}, "zolk: unknown option '--nosuch'"},
        {{"--nosuch", listing}, "zolk: unknown option '--nosuch'"},
        {{listing, "-q5"}, "zolk: unknown option '-q5'"},
        {{listing, "-Tjson"}, "zolk: unknown option '-Tjson'"},
        {{listing, "-j2x"}, "zolk: unknown option '-j2x'"},
        {{listing, "-rb.fmt"}, "zolk: unknown option '-rb.fmt'"},
        // Two listings, in the order they were given.
        {{"a.fmt", "b.fmt"}, "zolk: one listing at a time: 'a.fmt' and 'b.fmt'"},
        {{listing, "other.fmt"}, "zolk: one listing at a time: '" + listing + "' and 'other.fmt'"},
        {{listing, "/t", "/tmp/b.fmt"}, "zolk: one listing at a time: '" + listing + "' and '/tmp/b.fmt'"},
        {{listing, "-"}, "zolk: one listing at a time: '" + listing + "' and '-'"},
        {{"-r", listing, "b.fmt"}, "zolk: one listing at a time: '" + listing + "' and 'b.fmt'"},
        {{"b.fmt", "/t", "-r", listing}, "zolk: one listing at a time: 'b.fmt' and '" + listing + "'"},
        {{"-r", "a.fmt", "-r", "b.fmt"}, "zolk: one listing at a time: 'a.fmt' and 'b.fmt'"},
        {{"--", listing, "--quiet"}, "zolk: one listing at a time: '" + listing + "' and '--quiet'"},
        // A missing value is named as it was typed.
        {{listing, "-j"}, "zolk: option '-j' needs a value"},
        {{listing, "-c"}, "zolk: option '-c' needs a value"},
        {{listing, "-T"}, "zolk: option '-T' needs a value"},
        {{"-r"}, "zolk: option '-r' needs a value"},
        {{listing, "--jobs"}, "zolk: option '--jobs' needs a value"},
        {{listing, "--raw=yes"}, "zolk: option '--raw' takes no value"},
        {{"/t", listing}, "zolk: '/t' is an option; the first argument is the listing"},
        {{"/SNQ", listing, "/t"}, "zolk: '/SNQ' is an option; the first argument is the listing"},
        {{"--quiet"}, "zolk: no listing given"},
    };
    for (const auto& [args, fault] : wrong) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 2) << fault;
        EXPECT_EQ(o.out, "") << fault;
        // The whole of standard error is compared: the fault, one newline, then the usage text.
        // Standard output stays empty, so a redirected report never holds an error text.
        EXPECT_EQ(o.err, fault + "\n" + usage);
    }
}

// A value that cannot be used is said alone, naming the option as it was typed.
TEST_F(Cli, RefusedValuesAreSaidAloneAsTyped)
{
    const std::string listing = file("a.fmt", event_record(0xA4, 0x61, {1}));
    // The message begins with the spelling that was typed, so "-c" and "--count" give different
    // texts for the same refused 0. For the number of threads 65 is the first value over the
    // limit; 64 is accepted in the test of the short options. The twenty nines given to --top do
    // not fit in 64 bits, so the overflow must be noticed while the digits are read, not wrapped
    // into some smaller number that would pass.
    const struct {
        std::vector<std::string> args;
        std::string fault;
    } wrong[] = {
        {{listing, "-T", "xml"}, "zolk: -T: unknown type 'xml' (types: json, fields)"},
        {{listing, "-c", "0"}, "zolk: -c: '0' is not a positive number of records"},
        {{listing, "-c0"}, "zolk: -c: '0' is not a positive number of records"},
        {{listing, "--count=0"}, "zolk: --count: '0' is not a positive number of records"},
        {{listing, "-j", "65"}, "zolk: -j: '65' is too many threads (at most 64)"},
        {{listing, "--jobs=99999"}, "zolk: --jobs: '99999' is too many threads (at most 64)"},
        {{listing, "--jobs", "x"}, "zolk: --jobs: 'x' is not a number of threads"},
        {{listing, "--records=0"}, "zolk: --records: '0' holds record number 0: records count from 1"},
        {{listing, "--major=100"},
         "zolk: --major: '100' is not a list of one-byte hexadecimal codes and ranges (like A4-A5, 0x6E)"},
        {{listing, "--summary", "--fields=pid"}, "zolk: --summary and --fields cannot be combined"},
        {{listing, "--top=5"}, "zolk: --top goes with --summary"},
        {{listing, "--summary", "--top", "x"}, "zolk: --top: 'x' is not a number of rows"},
        {{listing, "--summary", "--top="}, "zolk: --top: the number of rows is empty"},
        {{listing, "--summary", "--top=99999999999999999999"},
         "zolk: --top: '99999999999999999999' is too many rows (at most 1000000000)"},
    };
    for (const auto& [args, fault] : wrong) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 2) << fault;
        EXPECT_EQ(o.out, "") << fault;
        // Nothing follows the message, unlike the faults of the test above, which bring the usage
        // text with them.
        EXPECT_EQ(o.err, fault + "\n");
    }
}

TEST_F(Cli, ShortOptionsSetWhatTheirLongOnesSet)
{
    // Parses in this process, without a child. The check of the action is not fatal; on a refused
    // command line it prints the parser's error and the options are still returned.
    const auto parsed = [](std::vector<std::string_view> args) {
        const CommandLine cl = parse_options(args);
        EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
        return cl.options;
    };
    EXPECT_EQ(parsed({"l", "-q"}).progress, Options::ProgressMode::off);
    // Both set the same field, and the one given last decides.
    EXPECT_EQ(parsed({"-q", "l", "--progress"}).progress, Options::ProgressMode::on);
    EXPECT_EQ(parsed({"l", "-c", "3"}).selection.count, 3u);
    EXPECT_EQ(parsed({"l", "-c12"}).selection.count, 12u);
    EXPECT_TRUE(parsed({"l", "-T", "json"}).json);
    EXPECT_FALSE(parsed({"l", "-c", "3"}).json);
    EXPECT_EQ(parsed({"l", "-j", "64"}).jobs, 64);
    // Zero is a valid number of jobs and reaches the options unchanged, while zero is refused for
    // --count.
    EXPECT_EQ(parsed({"l", "--jobs=0"}).jobs, 0);

    // The same reports as a process, -r naming the listing and "--" ending the options.
    const std::string text = event_record(0xA4, 0x61, {1, 2}) + event_record(0x6E, 0x0101, {5, 0}) +
                             event_record(0xA5, 0x12, {7});
    const std::string listing = file("a.fmt", text);
    // Each pair has to give the same report. "--" ends the options that start with a dash only:
    // "/T" after it is a later positional argument and still means /t. The last pair also requires
    // two threads to give the report of the default run.
    const struct {
        std::vector<std::string> args, same_as;
    } pairs[] = {
        {{listing, "-c", "2"}, {listing, "--count=2"}},
        {{"-c1", listing}, {listing, "--count", "1"}},
        {{listing, "-T", "json"}, {listing, "--json"}},
        {{"-q", listing, "/t"}, {listing, "/t"}},
        {{"-r", listing}, {listing}},
        {{"-r", listing, "/t", "/snq"}, {listing, "/snq", "/t"}},
        {{"/t", "-r", listing}, {listing, "/t"}},
        {{"-r", "-"}, {"-"}},
        {{"--", listing}, {listing}},
        {{listing, "--", "/T"}, {listing, "/t"}},
        {{"--quiet", "-j", "2", "--", listing, "/t"}, {listing, "/t"}},
    };
    for (const auto& [args, same_as] : pairs) {
        // Both runs get the listing on standard input too, which only the pair with "-" reads.
        const Outcome a = zolk(args, listing), b = zolk(same_as, listing);
        EXPECT_EQ(a.status, 0) << ::testing::PrintToString(args) << a.err;
        EXPECT_EQ(a.err, "") << ::testing::PrintToString(args);
        EXPECT_EQ(a.out, b.out) << ::testing::PrintToString(args);
        // Two runs that both wrote nothing would be equal, so an empty report is ruled out.
        EXPECT_NE(a.out, "") << ::testing::PrintToString(args);
    }
    // The pairs only compare the program with itself; this ties one of them to the formatter's own
    // result.
    EXPECT_EQ(zolk({"-r", listing, "/t"}).out, run(text, false, true));
}

// After "--" every argument is positional: a listing whose name starts with a dash, or is
// "--help", is read.
TEST_F(Cli, WhatFollowsTheEndOfOptionsIsTheListing)
{
    const std::string text = event_record(0xA4, 0x61, {1, 2});
    for (const char* name : {"-dash.fmt", "--help", "-V"}) {
        file(name, text);
        // The listing is named relative to dir_, because a full path would start with a slash and
        // not with the dash under test. The change of directory is made in the child, so the test
        // process stays where it was. If it fails, _exit ends the child with 126 without running
        // the exit handlers copied from the test process, and the status check below fails.
        const Outcome o = run_zolk({"--", name, "/t"}, dir_, -1, "", {}, -1, [this] {
            if (chdir(dir_.c_str()) != 0) _exit(126);
        });
        EXPECT_EQ(o.status, 0) << name << o.err;
        EXPECT_EQ(o.out, run(text, false, true)) << name;
        EXPECT_EQ(o.err, "") << name;
    }
}

TEST_F(Cli, LongOptionsAreNotCountedAndMayStandAnywhere)
{
    const std::string text = event_record(0xA4, 0x61, {1, 2});
    const std::string listing = file("a.fmt", text);
    // The first line has seven arguments, but only the listing and three slash options count
    // towards the limit of four. Repeating /t, in either case, changes nothing.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {listing, "/t", "/t", "/T", "--quiet", "--raw", "--progress"},
             {"--quiet", listing, "/t"},
             {"--raw", "--quiet", listing, "--progress", "/t", "/t"},
         }) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, run(text, false, true));
        // This holds even where --progress comes last and wins over --quiet, since standard error
        // is no terminal here.
        EXPECT_EQ(o.err, "");
    }
}

// --records ends the run once no later record can be shown, with the status of a whole run: a
// pipe whose writer keeps it open does not hold the report back. --count does the same.
TEST_F(Cli, RecordsEndTheRunOnAPipeHeldOpen)
{
    std::string listing;
    // The last argument runs from 0x10 to 0x2D over the thirty records.
    for (unsigned i = 0; i < 30; ++i) listing += event_record(0xA4, 0x12, {0x01, 0x01, 0x00}, "12.3456", 0x10 + i);
    Options first_ten;
    // add_records gives back something true only when it refuses the text.
    ASSERT_FALSE(add_records(first_ten.selection, "1-10"));
    const std::string expected = format_listing(listing, first_ten);
    // "3,1-10" names record 3 twice and must still give the ten records of "1-10", each once.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--records=1-10"}, {"--records=3,1-10"}, {"--records=1-10", "--jobs=3"},
          {"--records=1-10", "--oldest-first"}}) {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        std::signal(SIGPIPE, SIG_IGN);
        // Nothing reads yet, so the whole listing has to fit in the pipe's buffer; a much longer
        // one would block here before the program is started.
        ASSERT_EQ(write(p[1], listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
        const auto started = std::chrono::steady_clock::now();
        std::vector<std::string> args{"-"};
        args.insert(args.end(), options.begin(), options.end());
        const Outcome o = run_zolk(args, dir_, p[0]);
        // Our write end is closed only after the run, so the program cannot have met the end of
        // its input: it stopped because the selection was used up.
        close(p[1]);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(o.status, 0) << options[0];
        EXPECT_EQ(o.err, "") << options[0];
        // The other order gives another text than expected, so for --oldest-first only the status,
        // the silence and the time are checked.
        if (options.back() != "--oldest-first") {
            EXPECT_EQ(o.out, expected) << options[0];
        }
        EXPECT_LT(took, std::chrono::seconds(2)) << options[0];
    }
}

TEST_F(Cli, InputThatCannotBeRead)
{
    // "help" followed by an option is a file name, and so are a lone "/t" and what follows "--".
    for (std::vector<std::string> args : {std::vector<std::string>{dir_ + "/missing.fmt"}, {dir_}, {"help", "/t"},
                                          {"help", "--quiet"}, {"/t"}, {"--", "-missing.fmt"}, {"-r", "help"}}) {
        // A missing file fails when it is opened, but a directory can be opened for reading and
        // fails only at the first read; both have to give the same message. The status is 1 and
        // not 2, because these words are taken as file names and not as faults of the command
        // line. "/t" is a name only when it stands alone: followed by a listing, it is refused as
        // a misplaced option.
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(o.err.starts_with("Cannot open the input file.\n")) << o.err;
    }
}

TEST_F(Cli, ReportOnStandardOutput)
{
    const std::string text = event_record(0xA4, 0x61, {1, 2}) + event_record(0x6E, 0x0101, {5, 0});
    const std::string listing = file("a.fmt", text);
    // The options are read without regard to case, and giving /snq twice is the same as once.
    Outcome o = zolk({listing, "/SNQ", "/T", "/Snq"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, run(text, true, true));
    EXPECT_EQ(o.err, "");  // standard error is no terminal: no progress count
    // "-" reads standard input.
    Outcome piped = zolk({"-", "/t"}, listing);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, run(text, false, true));
}

TEST_F(Cli, ReportThatCannotBeWritten)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4});
    Outcome o = zolk({file("a.fmt", text)}, "/dev/null", "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error writing the report"), std::string::npos) << o.err;
}

// A report file that reaches the file-size limit is a failed write, said as such, and holds
// the report up to the limit; the signal the limit raises does not end the run unsaid.
TEST_F(Cli, ReportPastTheFileSizeLimit)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4});
    const std::string listing = file("a.fmt", text);
    // The same run without a limit gives the text that the cut report is compared with.
    const Outcome full = zolk({listing}, "/dev/null");
    ASSERT_EQ(full.status, 0);
    // A report of 4096 bytes or less would never reach the limit, and the test would show nothing.
    ASSERT_GT(full.out.size(), 4096u);
    // Set in the child only. A write that crosses the limit stores what still fits, and the next
    // one raises SIGXFSZ and fails with EFBIG. The default action of that signal ends the process,
    // so restoring it here means the program itself has to deal with the signal to reach its error
    // message.
    const Outcome o = run_zolk({listing}, dir_, -1, "", {}, -1, [] {
        const rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_DFL);
    });
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "zolk: error writing the report: File too large\n");
    // Compared inside EXPECT_TRUE so that a failure does not print two long reports.
    EXPECT_TRUE(o.out == full.out.substr(0, 4096));
}

TEST_F(Cli, ReportPipeClosedByItsReader)
{
    // Small enough for one write at the end, and large enough for many.
    for (int records : {1, 3000}) {
        std::string text;
        for (int i = 0; i < records; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4});
        const std::string listing = file("a.fmt", text);
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        // With the only read end closed before the start, the first write of the report already
        // raises SIGPIPE.
        close(p[0]);
        Outcome o = zolk_to({listing}, p[1]);
        close(p[1]);
        // The program is ended by the signal, as is usual for a filter whose reader has gone, and
        // does not turn it into an error message and a status.
        EXPECT_EQ(o.signal, SIGPIPE) << records;
        EXPECT_EQ(o.err, "") << records;
    }
}

// Standard input and output as pipes, one thread and four: the report the file gives, and both
// pipes made as large as the system allows, up to 1 MiB (the reader of the report is slow at first,
// so that the writer meets a full pipe).
// A page or a timeline named as the listing, as the report's file or as each other would destroy
// what is read or written: refused before anything is written, the listing left as it was.
TEST_F(Cli, OutputFilesThatAreTheListingOrEachOtherAreRefused)
{
    const std::string text = event_record(0xA4, 0x61, {1, 2}) + event_record(0x6E, 0x0101, {5, 0});
    const std::string listing = file("a.fmt", text);
    const std::string report = dir_ + "/report.txt";
    const std::string page = dir_ + "/p.html";
    // An empty out_path leaves standard output where the helper puts it; only the third case sends
    // the report to a named file. In the last case "/./p.html" is another spelling of the page's
    // path, so comparing the names as text would not find the clash.
    const struct {
        std::vector<std::string> args;
        std::string out_path;
        std::string error;
    } cases[] = {
        {{listing, "--html=" + listing}, "", "zolk: " + listing + " is the listing: --html would overwrite it\n"},
        {{listing, "--trace-events=" + listing}, "", "zolk: " + listing + " is the listing: --trace-events would overwrite it\n"},
        {{listing, "--html=" + report}, report, "zolk: " + report + " is the report's file: --html would overwrite it\n"},
        {{listing, "--html=" + page, "--trace-events=" + dir_ + "/./p.html"}, "",
         // The timeline's file is made first.
         "zolk: " + page + " is the file of --trace-events: --html would overwrite it\n"},
    };
    for (const auto& k : cases) {
        const Outcome o = zolk(k.args, "/dev/null", k.out_path);
        EXPECT_EQ(o.status, 1) << k.error;
        EXPECT_EQ(o.err, k.error);
        // Checked after each case, since a file opened for writing would be cut to nothing before
        // any message could be printed.
        EXPECT_EQ(read_file(listing), text) << k.error;
    }
    // A file of its own for each is fine.
    const Outcome ok = zolk({listing, "--html=" + page, "--trace-events=" + dir_ + "/t.json"});
    EXPECT_EQ(ok.status, 0) << ok.err;
}

TEST_F(Cli, ReportBetweenPipesIsTheFilesReportAndThePipesGrow)
{
    const std::string text = generated_listing(mixed_layouts, 20000, 12);
    const std::string listing = file("a.fmt", text);
    // The size each pipe should reach: 1 MiB, or the system's limit where that is smaller. With a
    // limit of 262144, for example, 262144 is expected. The limit does not bind a privileged
    // process, so it is left out for root, and 1 MiB also stands when the file cannot be read.
    std::size_t allowed = std::size_t{1} << 20;
    if (std::ifstream max_size("/proc/sys/fs/pipe-max-size"); max_size && geteuid() != 0) {
        std::size_t system_max = 0;
        max_size >> system_max;
        allowed = std::min(allowed, system_max);
    }
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        const Outcome whole = zolk({listing, jobs});
        ASSERT_EQ(whole.status, 0);
        int in[2], out[2];
        ASSERT_EQ(pipe(in), 0);
        ASSERT_EQ(pipe(out), 0);
        // Starts the report's pipe at 64 KiB, so that a larger size seen later is the program's
        // doing. The call returns the size really set.
        ASSERT_EQ(fcntl(out[0], F_SETPIPE_SZ, 65536), 65536);
        std::string report;
        std::size_t in_size = 0, out_size = 0;
        // The reader needs a thread of its own: run_zolk returns only when the program has ended,
        // and the program cannot end while its report waits in a full pipe.
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char buffer[1 << 16];
            for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
                // Asked once, when the first bytes have arrived, because by then the program has
                // set up its output.
                if (out_size == 0) out_size = static_cast<std::size_t>(fcntl(out[0], F_GETPIPE_SZ));
                report.append(buffer, static_cast<std::size_t>(n));
            }
        });
        const Outcome o = run_zolk({"-", jobs}, dir_, in[0], "", [&] {
            // The size once the text is in: a write end of our own keeps the pipe open till then.
            const int watch = dup(in[1]);
            feed_pipe(in, text);
            in_size = static_cast<std::size_t>(fcntl(watch, F_GETPIPE_SZ));
            close(watch);
        }, out[1]);
        // The reader sees the end of the report only when no write end is left open, so this must
        // come before the join, which would otherwise wait for good.
        close(out[1]);
        reader.join();
        close(out[0]);
        EXPECT_EQ(o.status, 0) << jobs << o.err;
        EXPECT_TRUE(report == whole.out) << jobs;
        EXPECT_EQ(in_size, allowed) << jobs;
        EXPECT_EQ(out_size, allowed) << jobs;
    }
}

TEST_F(Cli, InputWithoutATraceRecordIsSaidToBeSo)
{
    // Strings with zero bytes inside are built with their length, because a plain literal would
    // end at the first zero. "\xFD" is a literal of its own because the 7 after it is a
    // hexadecimal digit and would be taken into the escape. Entries without a tool expect the
    // message with no hint.
    const struct {
        const char* what;
        std::string bytes;
        const char* tool;
        const char* suffix;  // of the file name in the hint for standard input
    } inputs[] = {
        {"text of another kind", "hello world\nno records here\n", nullptr, nullptr},
        {"gzip", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "compressed", "gzip", ".gz"},
        {"bzip2", "BZh91AY&SY\x01\x02", "bzip2", ".bz2"},
        {"xz", std::string("\xFD" "7zXZ\0\0\x04", 8), "xz", ".xz"},
        {"zstd", "\x28\xB5\x2F\xFD\x04\x00", "zstd", ".zst"},
        {"two bytes of gzip", "\x1F\x8B", "gzip", ".gz"},
    };
    for (const auto& [what, bytes, tool, suffix] : inputs) {
        SCOPED_TRACE(what);
        if (tool && decompresses(tool)) continue;  // read as damaged data: compressed_test.cpp
        // Each input gets the same file name, so the kind of compression can only be told from the
        // bytes.
        const std::string path = file("in.fmt.z", bytes);
        // Ends in a blank, as the name to decompress is added by each check: the path for a named
        // file, and trace.fmt with the tool's suffix for standard input, which has no name.
        const std::string hint =
            tool ? std::string(": it is ") + tool + "-compressed; feed it as " + tool + " -dc " : "";
        Outcome named = zolk({path});
        EXPECT_EQ(named.status, 0);
        EXPECT_EQ(named.out, banner);
        EXPECT_EQ(named.err, "zolk: no trace record was found in " + path +
                                 (tool ? hint + path + " | zolk -" : "") + "\n");
        // Standard input is tried as a file and as a pipe, because a pipe cannot be wound back
        // once its first bytes have been looked at.
        for (bool pipe : {false, true}) {
            Outcome in = pipe ? zolk_piped({"-"}, bytes) : zolk({"-"}, path);
            EXPECT_EQ(in.status, 0) << pipe;
            EXPECT_EQ(in.out, banner) << pipe;
            EXPECT_EQ(in.err, "zolk: no trace record was found in standard input" +
                                  (tool ? hint + "trace.fmt" + suffix + " | zolk -" : "") + "\n")
                << pipe;
        }
    }
    // A name that the shell would split is quoted in the hint.
    const std::string spaced = file("my trace.gz", "\x1F\x8B\x08");
    if (!decompresses("gzip")) {
        // Only the command to be copied has the quotes; the path in the first half of the message
        // is printed plain.
        EXPECT_EQ(zolk({spaced}).err, "zolk: no trace record was found in " + spaced +
                                          ": it is gzip-compressed; feed it as gzip -dc '" + spaced + "' | zolk -\n");
    }
    // An empty or blank listing is an empty report, and records of other majors are records:
    // nothing is said.
    for (const char* text : {"", " \n\t\r\n"}) {
        EXPECT_EQ(zolk({file("blank.fmt", text)}).err, "");
        EXPECT_EQ(zolk_piped({"-"}, text).err, "");
    }
    // Major 01 is not one that the report formats, yet the record was recognised, so the listing
    // does not count as one without records.
    Outcome other = zolk({file("other.fmt", event_record(0x01, 0x02, {3}))});
    EXPECT_EQ(other.status, 0);
    EXPECT_EQ(other.err, "");
}

}  // namespace
}  // namespace zolk::test
