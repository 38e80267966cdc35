// --color: the failure texts a record's formatter marked in red, its event headers in bold, on a
// terminal (or always); the trace's own control characters still shown as dots; the same bytes
// with threads; nothing for a file, a pipe, NO_COLOR, --json or --summary.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <optional>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "base/io.h"
#include "output/colour.h"
#include "pty_support.h"
#include "report/selection.h"
#include "test_support.h"
#include "threads/engine.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

// None of the four is a prefix of another, so at a given position at most one can match and the
// helpers below may try them in any order.
constexpr std::string_view B = "\x1B[1m", R = "\x1B[31m", BR = "\x1B[1;31m", Z = "\x1B[0m";

// Parts may be temporaries, such as a substr() result: they live until the end of the calling
// expression, and their bytes have been copied into the result by then.
std::string cat(std::initializer_list<std::string_view> parts)
{
    std::string s;
    for (std::string_view p : parts) s += p;
    return s;
}

// The report without the colour's four escape sequences.
std::string without_colour(std::string_view r)
{
    std::string s;
    // The loop header has no increment: each round moves past either a whole escape or a single
    // byte. Bold, "Head", reset thus becomes "Head", while an escape of another form, such as
    // "\x1B[2J", is kept byte by byte.
    for (std::size_t i = 0; i < r.size();) {
        bool escape = false;
        for (std::string_view e : {B, R, BR, Z})
            if (r.substr(i, e.size()) == e) {
                i += e.size();
                escape = true;
                break;
            }
        // Tested through the flag because the break above leaves only the inner loop; without it,
        // the byte after an escape would be copied unchecked, even if it began another escape.
        if (!escape) s += r[i++];
    }
    return s;
}

// Each coloured span opens outside another with one of the colour's escapes and is reset before
// its line ends; with masked, no other control character than the line end and the tab is left.
::testing::AssertionResult spans_closed(std::string_view r, bool masked)
{
    // True between an opening escape and its reset. The colours are not nested, so one flag is
    // enough.
    bool open = false;
    for (std::size_t i = 0; i < r.size(); ++i) {
        std::string_view found;
        for (std::string_view e : {B, R, BR, Z})
            if (r.substr(i, e.size()) == e) found = e;
        if (!found.empty()) {
            // Two mistakes in one test: a reset while nothing is open (true != false) and an
            // opening escape inside an open span (false != true). Going from bold to bold red
            // therefore needs a reset in between.
            if ((found == Z) != open) return ::testing::AssertionFailure() << "escape out of place at " << i;
            open = found != Z;
            // One less than the escape's length, as the loop header adds the last step.
            i += found.size() - 1;
            continue;
        }
        // Where char is signed, a byte such as 0x9B would be negative and the range tests below
        // would misjudge it.
        const auto c = static_cast<unsigned char>(r[i]);
        if (c == '\n' && open) return ::testing::AssertionFailure() << "a span runs past its line at " << i;
        // The second range takes in 0x7F and 0x80 to 0x9F; 0xA0 and above count as printable and
        // pass.
        if (masked && ((c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F)))
            return ::testing::AssertionFailure() << "control character " << int(c) << " at " << i;
    }
    if (open) return ::testing::AssertionFailure() << "the report ends inside a span";
    return ::testing::AssertionSuccess();
}

// The report of a run to a file as the program writes it for the target: the plan for it and the
// writer masking as the plan says; with jobs > 1 by the threads, in pieces of `piece` bytes.
std::string report_for(std::string_view listing, const Options& o, ReportTarget target, unsigned jobs = 1,
                       std::size_t piece = 300, const Testing& testing = {})
{
    // The target only decides what the plan holds. The bytes go to a temporary file in either
    // case, so a terminal's report can be examined without a terminal.
    const RunPlan plan = plan_run(o, testing, target);
    const int fd = io::make_temp_file("report");
    if (fd < 0) return "(no temporary file)";
    {
        // The inner block ends the writer's life before the file is read back below.
        ReportWriter out(fd);
        out.mask_control_characters(plan.writer_masks);
        run_plan_with_jobs(listing, plan, out, jobs, piece);
    }
    std::string report;
    char buffer[1 << 16];
    // Reads at an explicit offset, the count of bytes so far, so it starts at the beginning
    // wherever the writer left the file position. It stops at the end of the file or on an error,
    // and an error yields a short report that the comparisons then reject.
    for (ssize_t n; (n = io::pread_some(fd, buffer, sizeof buffer, report.size())) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return report;
}

// The first member says whether the output is a terminal, the second whether NO_COLOR is in force.
constexpr ReportTarget terminal{true, false}, file_or_pipe{false, false};

// The default is always, so that in-process tests get colour whatever the target is.
Options colour(Options::Colour mode = Options::Colour::always)
{
    Options o;
    o.colour = mode;
    return o;
}

TEST(Colour, SpansOfABlock)
{
    const FailureSet badrc = failure_bit("badrc="), unused = failure_bit("[<unused>]"),
                     ccb_event = failure_bit("**** Unknown CCB Event ****"),
                     frame = failure_bit("*** Unknown NCB Frame ***"), event = failure_bit("*** Unknown NCB Event ***");
    // The second header is expected in bold only with this set. A case below passes the same block
    // with the bravkel bit alone and expects its "ODI  Trace Event#" line plain.
    const FamilySet odi = family_bit(Family::odi) | family_bit(Family::bravkel);
    const std::string odi_block = "BRAVKEL  ODI Trace Event\nMinor Code = D1   [Send Complete]\n"
                                  "ODI  Trace Event# [0011]\nAdapter Number: 1\n";
    const struct {
        const char* what;
        std::string block;
        // The bits name which texts may turn red; the text alone is not enough. With only the
        // "[<unused>]" bit, "badrc= [<unused>]" keeps its "badrc=" plain. Marked texts that touch
        // or overlap share one span, so "badrc=badrc=[<unused>]" has a single opening and a single
        // reset.
        FailureSet failures;
        FamilySet families;
        // Masking replaces each control character of the block with one dot but leaves the
        // colour's own escapes: "\x07\x9B\x7F\xA0" after a red "badrc=" becomes three dots and the
        // untouched 0xA0. Tab and line end stay as well.
        bool mask;
        std::string expected;
    } cases[] = {
        {"the header alone", "Head\nbody\n", 0, 0, false, cat({B, "Head", Z, "\nbody\n"})},
        {"a failure in the body", "Head\nx badrc=05 y\n", badrc, 0, false,
         cat({B, "Head", Z, "\nx ", R, "badrc=", Z, "05 y\n"})},
        {"a failure within the header",
         "IEEE802   **** Unknown CCB Event ****   1.0 secs\nMinor Code = 20\n", ccb_event, 0, false,
         cat({B, "IEEE802   ", Z, BR, "**** Unknown CCB Event ****", Z, B, "   1.0 secs", Z, "\nMinor Code = 20\n"})},
        {"a failure that starts the header", "badrc=1\n", badrc, 0, false, cat({BR, "badrc=", Z, B, "1", Z, "\n"})},
        {"a text the record did not mark", "Head\nName=badrc=\n", 0, 0, false, cat({B, "Head", Z, "\nName=badrc=\n"})},
        {"only the texts marked", "H\nbadrc= [<unused>]\n", unused, 0, false,
         cat({B, "H", Z, "\nbadrc= ", R, "[<unused>]", Z, "\n"})},
        {"every place of a marked text, adjacent ones as one span", "H\nbadrc=a badrc=badrc=[<unused>]\n",
         badrc | unused, 0, false, cat({B, "H", Z, "\n", R, "badrc=", Z, "a ", R, "badrc=badrc=[<unused>]", Z, "\n"})},
        {"overlapping texts as one span", "H\n*** Unknown NCB Frame *** Unknown NCB Event ***\n", frame | event, 0,
         false, cat({B, "H", Z, "\n", R, "*** Unknown NCB Frame *** Unknown NCB Event ***", Z, "\n"})},
        {"the ODI header after the event's name", odi_block, 0, odi, false,
         cat({B, "BRAVKEL  ODI Trace Event", Z, "\nMinor Code = D1   [Send Complete]\n", B, "ODI  Trace Event# [0011]", Z,
              "\nAdapter Number: 1\n"})},
        {"no ODI header outside an ODI record", odi_block, 0, family_bit(Family::bravkel), false,
         cat({B, "BRAVKEL  ODI Trace Event", Z, "\nMinor Code = D1   [Send Complete]\nODI  Trace Event# [0011]\n"
                                               "Adapter Number: 1\n"})},
        {"an empty first line", "\nx\n", 0, 0, false, "\nx\n"},
        {"no line end", "Head", 0, 0, false, cat({B, "Head", Z})},
        {"an empty block", "", badrc, odi, false, ""},
        {"masked: the block's escapes as dots", "H\x1B[31m\tx\nbadrc=\x07\x9B\x7F\xA0\n", badrc, 0, true,
         cat({B, "H.[31m\tx", Z, "\n", R, "badrc=", Z, "...\xA0\n"})},
        {"unmasked (--raw)", "H\x1B[31m\nbadrc=\x07\n", badrc, 0, false,
         cat({B, "H\x1B[31m", Z, "\n", R, "badrc=", Z, "\x07\n"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Text already present shows that the function appends, and that the header is looked for
        // in the block and not at the start of the output.
        std::string text = "before|";
        append_coloured(text, c.block, c.failures, c.families, c.mask);
        EXPECT_EQ(text, "before|" + c.expected);
    }
}

TEST(Colour, CommandLineAndWhenItIsOn)
{
    const struct {
        // Options may stand before or after the listing, and a value may follow "=" or be the next
        // argument. Of repeated options the last one wins: never and then auto gives automatic.
        std::vector<std::string_view> args;
        std::optional<Options::Colour> mode;  // none: refused
        std::string error;
    } lines[] = {
        {{"l"}, Options::Colour::automatic, ""},
        {{"l", "--color=always"}, Options::Colour::always, ""},
        {{"--colour", "never", "l"}, Options::Colour::never, ""},
        {{"l", "--color=never", "--colour=auto"}, Options::Colour::automatic, ""},
        {{"l", "--color=yes"}, std::nullopt, "--color: 'yes' is none of auto, always, never"},
        {{"l", "--colour="}, std::nullopt, "--colour: '' is none of auto, always, never"},
        {{"l", "--color"}, std::nullopt, "option '--color' needs a value"},
    };
    for (const auto& l : lines) {
        const CommandLine cl = parse_options(l.args);
        SCOPED_TRACE(l.args.back());
        if (l.mode) {
            // ASSERT ends the test here, as the options of a refused command line would say
            // nothing.
            ASSERT_EQ(cl.action, CommandLine::Action::format) << cl.error;
            EXPECT_EQ(cl.options.colour, *l.mode);
        } else {
            EXPECT_EQ(cl.action, CommandLine::Action::usage_error);
            // The message repeats the spelling that was typed, --color or --colour.
            EXPECT_EQ(cl.error, l.error);
        }
    }

    using C = Options::Colour;
    // Automatic needs a terminal and no NO_COLOR. Always overrides both, but neither mode colours
    // with json or summary.
    const struct {
        C mode;
        bool terminal, no_color, json, summary;
        bool coloured;
    } runs[] = {
        {C::automatic, true, false, false, false, true},   {C::automatic, true, true, false, false, false},
        {C::automatic, false, false, false, false, false}, {C::always, false, false, false, false, true},
        {C::always, true, true, false, false, true},       {C::never, true, false, false, false, false},
        {C::always, true, false, true, false, false},      {C::always, true, false, false, true, false},
    };
    for (const auto& r : runs) {
        Options o = colour(r.mode);
        o.json = r.json;
        o.summary = r.summary;
        const RunPlan plan = plan_run(o, {}, ReportTarget{r.terminal, r.no_color});
        // The colour flag counts only in a staged plan, so both are tested together.
        EXPECT_EQ(plan.staged && plan.stages.colour, r.coloured)
            << int(r.mode) << r.terminal << r.no_color << r.json << r.summary;
        // The colour stage masks where the writer would have; the writer then masks nothing.
        EXPECT_EQ(plan.writer_masks, r.terminal && !r.coloured);
        // On a terminal just one of the two places masks, and off a terminal neither does. If the
        // writer masked after the colour stage, it would turn the colour's own escapes into dots.
        EXPECT_EQ(plan.stages.colour_masks, r.terminal && r.coloured);
    }
    // With raw, neither place may mask even on a terminal, although colour is on.
    Options raw = colour();
    raw.raw = true;
    EXPECT_FALSE(plan_run(raw, {}, terminal).writer_masks);
    EXPECT_FALSE(plan_run(raw, {}, terminal).stages.colour_masks);
}

// A JETB UI frame from dst to src (16 bytes each): a NetBIOS name line; a datagram (0x08), no
// failure, unless the function code is another.
std::string frame_record(std::string dst, std::string src = "WKSTA17", std::uint8_t function = 0x08)
{
    Bytes frame = {0x2C, 0x00, 0xFF, 0xEF, function, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00};
    // The names are taken by value so that they can be padded in place: "badrc=" gets ten spaces.
    // A name longer than 16 characters would be cut.
    dst.resize(16, ' ');
    src.resize(16, ' ');
    for (char c : dst + src) frame.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : {0, 0, 0, 1}) frame.push_back(b);
    return event_record(0xA4, 0x61, frame);
}

// A literal passed here ends at its first zero byte, as it becomes a string_view by its length as
// a C string.
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Texts that spell failures in a record's data are no failures: only the header is bold.
TEST(Colour, FailureTextsSpelledByTheDataStayUncoloured)
{
    Bytes spelled = {0x10, 0x40, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x80, 0x10, 0x00, 0x5A, 0x11, 0x22, 0x33, 0x82, 0x70};
    // Appended after the sixteen bytes above, so the spelled text is plain data of the record.
    for (char c : std::string("badrc=[<unused>]")) spelled.push_back(static_cast<std::uint8_t>(c));
    const struct {
        const char* what;
        std::string record;
        bool translate;
        // What must appear in the uncoloured report; otherwise the case would pass without testing
        // anything.
        std::string spelled;
    } cases[] = {
        {"a NetBIOS name", frame_record("badrc="), false, "badrc="},
        {"a Debug MSG text", event_record(0xA5, 0x30, text_bytes("rc badrc=0F *** Unknown NCB Frame ***")), false,
         "badrc="},
        {"the /t column", event_record(0xA4, 0x79, spelled), true, "badrc=[<unused>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options plain;
        plain.translate_ascii = c.translate;
        Options o = colour();
        o.translate_ascii = c.translate;
        const std::string report = format_listing(c.record, plain);
        ASSERT_NE(report.find(c.spelled), std::string::npos) << "the record misses its aim:\n" << report;
        // The banner is cut off because it is never coloured: the expected text puts it back
        // unchanged before the bold header line.
        std::string body = report.substr(banner.size());
        const std::size_t line_end = body.find('\n');
        // The whole report is compared, so a red span anywhere in the body would fail, not only
        // one at the spelled text.
        EXPECT_EQ(format_listing(c.record, o),
                  std::string(banner) + cat({B, body.substr(0, line_end), Z}) + body.substr(line_end));
    }
}

// A listing of three records: a failure within a header, one in a body line, none. The report by
// hand: the texts of the family header, the VELM header and the VELM lines, times of six
// characters.
const std::string small_listing = event_record(0xA4, 0x90, {1, 2, 3}) + event_record(0x6E, 0x0000, {}) +
                                  event_record(0x6E, 0x0101, {0x05, 0x00});

// One layout serves both forms, so the coloured and the plain expectation cannot drift apart. In
// the first header the failure splits the bold into three spans: bold, bold red, bold. The red
// text of the second record includes its trailing space, and the "0" after it is outside the span.
std::string small_report(bool coloured)
{
    // Gives the escape when coloured and an empty string otherwise.
    const auto b = [&](std::string_view code) { return coloured ? std::string(code) : std::string(); };
    return std::string(banner) +                                                                       //
           b(B) + "IEEE802   " + b(Z) + b(BR) + "**** Unknown CCB Event ****" + b(Z) + b(B) +           //
           std::string(31, ' ') + "12.345 secs" + b(Z) + "\n" +                                         //
           "Minor Code = 90\n"                                                                          //
           "Data=  01 02 03\n"                                                                          //
           "\n" +                                                                                       //
           b(B) + "VELM Trace Event# [0002]" + std::string(45, ' ') + "12.345 secs" + b(Z) + "\n" +     //
           b(R) + "Invalid VELM low byte value = " + b(Z) + "0\n" +                                     //
           b(B) + "VELM Trace Event# [0003]" + std::string(45, ' ') + "12.345 secs" + b(Z) + "\n" +     //
           "Minor  0101  =  CMM_FUNC_ENTRY\n"                                                           //
           "Message 0005 =  CM_CLOSE \n"                                                                //
           "\n";
}

enum class To { pty, pipe, file };

// Runs the built program in a child process, so that its own check of standard output and of the
// environment decides on colour. The tests above instead hand that decision in as a ReportTarget.
class ColourRun : public ScratchDirTest {
protected:
    // What zolk writes to standard output, `to` a terminal, a pipe or a file, with NO_COLOR as
    // given (none: unset); standard error goes to /dev/null.
    std::string output(std::vector<std::string> args, To to, std::optional<std::string> no_color = std::nullopt)
    {
        Pty pty;
        EXPECT_TRUE(pty.ok()) << "no pseudo-terminal";
        int p[2] = {-1, -1};
        // Close-on-exec keeps the program from inheriting the pipe's two original ends; the copy
        // that dup2 makes as descriptor 1 does survive the exec.
        if (to == To::pipe && pipe2(p, O_CLOEXEC) != 0) return "(no pipe)";
        const std::string out_path = dir_ + "/stdout";
        // The slave is duplicated so that `out` can be closed below in the same way for all three
        // kinds, apart from the pty's own descriptor.
        const int out = to == To::pty    ? dup(pty.slave())
                        : to == To::pipe ? p[1]
                                         : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = fork();
        if (pid == 0) {
            // Changed in the child only, so the test process keeps its environment. An empty value
            // still sets the variable, which differs from leaving it unset.
            if (no_color)
                setenv("NO_COLOR", no_color->c_str(), 1);
            else
                unsetenv("NO_COLOR");
            const int null_in = open("/dev/null", O_RDONLY), null_out = open("/dev/null", O_WRONLY);
            dup2(null_in, 0), dup2(out, 1), dup2(null_out, 2);
            // execv wants pointers to non-const char but does not write through them. The list
            // must end with a null pointer.
            std::vector<char*> argv{const_cast<char*>(ZOLK_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZOLK_BINARY, argv.data());
            // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied
            // from the test process, and status 127 fails the check of the exit status below.
            _exit(127);
        }
        // The parent must drop its own writing ends before it reads: while one stays open, the
        // reader sees no end of the output and would wait for the deadline.
        close(out);
        pty.close_slave();
        std::string got;
        // Output is drained before waitpid. A program with more to write than the pipe or terminal
        // buffers would block, and waiting for it first would never end.
        if (to == To::pty) read_all({{pty.master(), &got}}, Clock::now() + deadline_after);
        if (to == To::pipe) {
            read_all({{p[0], &got}}, Clock::now() + deadline_after);
            close(p[0]);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // Read only after the child has ended, when the file is complete.
        if (to == To::file) got = read_file(out_path);
        return got;
    }
};

TEST_F(ColourRun, ExactBytesOfASmallListing)
{
    const std::string listing = file("small.fmt", small_listing);
    // Checks the hand-written report against the formatter first, so that a mistake in the listing
    // is not taken for a fault of the colour.
    ASSERT_EQ(format_listing(small_listing), small_report(false)) << "the listing misses its aim";
    EXPECT_EQ(output({listing, "--color=always"}, To::pipe), small_report(true));
    EXPECT_EQ(output({"--colour=always", listing}, To::file), small_report(true));
    // No option here: the terminal alone turns colour on. The report holds no control characters
    // of its own, so masking leaves it equal to the piped one.
    EXPECT_EQ(output({listing}, To::pty), small_report(true));
}

TEST_F(ColourRun, WhereThereIsColour)
{
    const std::string listing = file("small.fmt", small_listing);
    const struct {
        const char* what;
        std::vector<std::string> options;
        To to;
        // None leaves NO_COLOR unset. An empty string must count as unset too, so that case
        // expects colour, while "1" switches it off unless --color=always is given.
        std::optional<std::string> no_color;
        bool coloured;
    } cases[] = {
        {"a terminal", {}, To::pty, std::nullopt, true},
        {"a terminal, NO_COLOR empty", {}, To::pty, "", true},
        {"a terminal, --color=auto", {"--color=auto"}, To::pty, std::nullopt, true},
        {"a terminal, NO_COLOR set", {}, To::pty, "1", false},
        {"a terminal, --color=never", {"--color=never"}, To::pty, std::nullopt, false},
        {"a terminal, --colour=never", {"--colour=never"}, To::pty, std::nullopt, false},
        {"a terminal, NO_COLOR set, --color=always", {"--color=always"}, To::pty, "1", true},
        {"a pipe", {}, To::pipe, std::nullopt, false},
        {"a file", {}, To::file, std::nullopt, false},
        {"a file, --color=auto", {"--color=auto"}, To::file, std::nullopt, false},
        {"a pipe, --color=never", {"--color=never"}, To::pipe, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        // The listing goes before the options, as the first argument.
        args.insert(args.begin(), listing);
        EXPECT_EQ(output(args, c.to, c.no_color), small_report(c.coloured));
    }
    // Programs read these: no colour even when asked for.
    for (const char* mode : {"--json", "--summary"}) {
        SCOPED_TRACE(mode);
        const std::string plain = output({listing, mode}, To::pipe);
        EXPECT_EQ(output({listing, mode, "--color=always"}, To::pipe), plain);
        // Without colour the terminal still gets masked output, so the piped bytes are masked here
        // before the comparison.
        EXPECT_EQ(output({listing, mode}, To::pty), mask_control_characters(plain));
    }
}

// A Debug MSG text and a NetBIOS name that hold control characters, escapes among them, in records
// with a failure and without.
std::string listing_with_escapes()
{
    // Mixes what masking must change (escape, 0x07, 0x7F, 0x9B, carriage return) with what it must
    // keep (0xA0 and tab). It also spells the colour's own red escape, which must not reach the
    // terminal as colour.
    const Bytes msg = text_bytes("AB\x1B[2J\x07\x7F\x9B\xA0z\tC\rD\x1B[31mred");
    return event_record(0xA4, 0x30, msg) + frame_record("LAN\x1B]0;x\x07") +
           frame_record("LAN\x1B]0;x\x07", "badrc=\x1B[31m", 0x30) + event_record(0xA4, 0x90, msg) +
           event_record(0xA4, 0xA2, {0x90, 0x0B, 0x1B, 0x5B, 0x33, 0x31, 0x6D});
}

TEST_F(ColourRun, TheTracesEscapesReachTheTerminalAsDots)
{
    const std::string text = listing_with_escapes();
    const std::string listing = file("esc.fmt", text);
    for (bool translate : {false, true}) {
        Options o;
        o.translate_ascii = translate;
        const std::string plain = format_listing(text, o);
        // The unmasked report must hold the raw control characters, or the checks for dots below
        // would prove little.
        ASSERT_NE(plain.find("AB\x1B[2J\x07\x7F\x9B"), std::string::npos) << "the listing misses its aim";
        ASSERT_NE(plain.find("LAN\x1B]0;x\x07"), std::string::npos) << "the listing misses its aim";
        ASSERT_NE(plain.find("badrc="), std::string::npos) << "the listing misses its aim";
        std::vector<std::string> args{listing};
        if (translate) args.push_back("/t");
        // Each option sends the records through a different way of running the report, and the
        // masking must hold in all of them.
        for (const std::vector<std::string>& more :
             {std::vector<std::string>{}, {"--jobs=3"}, {"--number"}, {"--oldest-first"}, {"--records=1-"}}) {
            std::vector<std::string> a = args;
            a.insert(a.end(), more.begin(), more.end());
            SCOPED_TRACE(a.back());
            const std::string screen = output(a, To::pty);
            EXPECT_TRUE(spans_closed(screen, true));
            EXPECT_NE(screen.find(cat({R, "badrc=", Z})), std::string::npos) << screen;
            // The message after masking: the three bytes 0x07, 0x7F and 0x9B are three dots, the
            // carriage return is one, and "[31m" remains as harmless text after the dot that
            // replaced its escape.
            EXPECT_NE(screen.find("AB.[2J...\xA0z\tC.D.[31mred"), std::string::npos) << screen;
            EXPECT_NE(screen.find("LAN.]0;x."), std::string::npos) << screen;
            std::vector<std::string> uncoloured = a;
            uncoloured.push_back("--color=never");
            // Stripping removes only real escapes, so the masked "[31m" stays on both sides and
            // what is left must match the uncoloured screen byte for byte.
            EXPECT_EQ(without_colour(screen), output(uncoloured, To::pty));
        }
        // --raw lets them through, as a pipe gets them.
        std::vector<std::string> always = args;
        always.push_back("--color=always");
        args.push_back("--raw");
        const std::string raw = output(args, To::pty);
        EXPECT_NE(raw.find("AB\x1B[2J\x07\x7F\x9B"), std::string::npos);
        // Raw output on a terminal is still coloured; only the masking is gone. That is why its
        // twin needs --color=always.
        EXPECT_EQ(raw, output(always, To::pipe));
    }
}

// The records with a red span are those that --errors selects, in every family and through every
// stage that colours, and the colour takes nothing away: without it the report is the same.
TEST(Colour, RedWhereErrorsSelectsSameBytesWithThreads)
{
    const std::string text = generated_listing(mixed_layouts, 400, 31);
    for (bool translate : {false, true}) {
        SCOPED_TRACE(translate ? "/t" : "");
        Options numbered = colour();
        numbered.translate_ascii = translate;
        // The "# record " lines let the test cut the report into records and name each one.
        numbered.number = true;
        const std::string report = format_listing(text, numbered);
        std::set<std::string> red, errors;
        for (std::size_t at = report.find("# record "); at != std::string::npos;) {
            const std::size_t next = report.find("# record ", at + 1);
            // For the last record `next` is npos, and substr clips the oversized length to the end
            // of the report.
            const std::string block = report.substr(at, next - at);
            // Both escapes are searched for, as the bold red one does not contain the red one. The
            // key is the text up to the first comma, the same cut as for the selected records
            // below.
            if (block.find(R) != std::string::npos || block.find(BR) != std::string::npos)
                red.insert(block.substr(0, block.find(',')));
            at = next;
        }
        Options e = numbered;
        // The comparison set comes from a run without colour, so the selection is judged
        // independently of it. It relies on selected records keeping their numbers from the full
        // listing.
        e.colour = Options::Colour::never;
        e.selection.errors = true;
        const std::string selected = format_listing(text, e);
        for (std::size_t at = selected.find("# record "); at != std::string::npos; at = selected.find("# record ", at + 1))
            errors.insert(selected.substr(at, selected.find(',', at) - at));
        // Two empty sets would be equal as well, so a fair number of failures is required first.
        EXPECT_GT(errors.size(), 10u);
        EXPECT_EQ(red, errors);
    }

    const struct {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*set)(Options&);
    } cases[] = {
        {"plain", [](Options&) {}},
        {"/t /snq", [](Options& o) { o.translate_ascii = true, o.show_name_queries = false; }},
        {"number", [](Options& o) { o.number = true; }},
        {"errors count", [](Options& o) { o.selection.errors = true, set_count(o.selection, "30"); }},
        {"records match", [](Options& o) { add_records(o.selection, "20-"), add_match(o.selection, "Data="); }},
        {"oldest first number", [](Options& o) { o.oldest_first = o.number = true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Options o = colour();
        c.set(o);
        Options never = o;
        never.colour = Options::Colour::never;
        // The two targets cover both ways through the colour stage, without masking and with it.
        for (const ReportTarget target : {file_or_pipe, terminal}) {
            const bool masked = target.terminal;
            // The report of a single job is the reference that every other run of this case must
            // equal.
            const std::string one = report_for(text, o, target);
            EXPECT_TRUE(spans_closed(one, masked));
            EXPECT_NE(one.find(B), std::string::npos);
            EXPECT_EQ(without_colour(one), report_for(text, never, target)) << "masked " << masked;
            // Small and larger pieces move the places where the listing is divided among the
            // threads. The equality is tested inside EXPECT_TRUE so that a failure does not print
            // two whole reports.
            for (const auto& [jobs, piece] : {std::pair{3u, std::size_t{300}}, {7u, std::size_t{4096}}})
                EXPECT_TRUE(report_for(text, o, target, jobs, piece) == one)
                    << "jobs=" << jobs << " piece=" << piece << " masked " << masked;
            // The runs below concern only the replay in reverse order, so cases without
            // oldest_first end here.
            if (!o.oldest_first) continue;
            // The replay past its memory, by threads, and its plain twin that keeps the coloured blocks.
            Testing replay_threads, kept;
            // Limits this small make the replay exceed its memory even with this modest listing.
            replay_threads.spool_memory = 200;
            replay_threads.spool_window = 300;
            kept.keep_blocks = true;
            Options with_jobs = o;
            // Here the thread count comes through the options, with one job passed to the run
            // itself; the second check does the opposite. Both must give the reference report.
            with_jobs.jobs = 3;
            EXPECT_TRUE(report_for(text, with_jobs, target, 1, 300, replay_threads) == one) << "masked " << masked;
            EXPECT_TRUE(report_for(text, o, target, 3, 300, replay_threads) == one) << "masked " << masked;
            EXPECT_TRUE(report_for(text, o, target, 1, 300, kept) == one) << "masked " << masked;
        }
    }
}

// A listing past the size from which the program takes threads: a file and a pipe, --jobs=3
// against --jobs=1.
TEST_F(ColourRun, ThreadsOfTheProgramGiveTheSameBytes)
{
    // Built up in chunks until it is 1 MiB past the threshold, so that --jobs=3 really takes the
    // path with threads.
    std::string text;
    while (text.size() < parallel_min_size + (1 << 20)) text += generated_listing(mixed_layouts, 2000, 41);
    const std::string listing = file("big.fmt", text);
    const std::string one = output({listing, "--color=always", "--jobs=1"}, To::pipe);
    // Makes sure that the reference holds red spans, so equal outputs also mean equal colouring.
    EXPECT_NE(one.find(R), std::string::npos);
    EXPECT_TRUE(output({listing, "--color=always", "--jobs=3"}, To::pipe) == one);
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    // The callback feeds the pipe in the course of the run, as the text is far larger than a
    // pipe's buffer. With "-" the program reads the listing from standard input.
    const Outcome streamed = run_zolk({"-", "--color=always", "--jobs=3"}, dir_, in[0], "", [&] { feed_pipe(in, text); });
    EXPECT_EQ(streamed.status, 0);
    EXPECT_TRUE(streamed.out == one);
}

}  // namespace
}  // namespace zolk::test
