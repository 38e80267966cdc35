// The program on a terminal: where the console count appears, how an interrupted or cut-off run
// ends its console line, and control characters of the listing kept from the screen. Every
// terminal here is a pseudo-terminal in raw mode, so what the program writes arrives unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "pty_support.h"
#include "test_support.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

enum class Sink { pty, file, pipe, null, closed_pipe };

struct Outcome {
    int exit_status = -1;  // when it exited
    int signal = 0;        // when a signal ended it
    std::string out, err, terminal;
};

class Terminal : public ScratchDirTest {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        pty_ = std::make_unique<Pty>();
        ASSERT_TRUE(pty_->ok()) << "no pseudo-terminal";
    }

    // Starts zolk with stdin from in_fd and stdout and stderr as given; fills the ends that the
    // parent reads (pipe_read) and the file paths.
    pid_t start(std::vector<std::string> args, int in_fd, Sink out, Sink err, int& pipe_read)
    {
        pty_ = std::make_unique<Pty>();  // a fresh terminal for each run
        pipe_read = -1;
        if (!pty_->ok()) return -1;
        int out_fd = -1, err_fd = -1;
        auto open_sink = [&](Sink s, const std::string& path) {
            switch (s) {
            case Sink::pty: return dup(pty_->slave());
            case Sink::file: return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            case Sink::null: return open("/dev/null", O_WRONLY | O_CLOEXEC);
            case Sink::pipe:
            case Sink::closed_pipe: {
                int p[2];
                if (pipe2(p, O_CLOEXEC) != 0) return -1;
                if (s == Sink::pipe)
                    pipe_read = p[0];
                else
                    close(p[0]);
                return p[1];
            }
            }
            return -1;
        };
        out_fd = open_sink(out, dir_ + "/stdout");
        err_fd = open_sink(err, dir_ + "/stderr");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in_fd, 0), dup2(out_fd, 1), dup2(err_fd, 2);
            signal(SIGPIPE, SIG_DFL);
            std::vector<char*> argv{const_cast<char*>(ZOLK_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZOLK_BINARY, argv.data());
            _exit(127);
        }
        close(out_fd);
        close(err_fd);
        pty_->close_slave();  // only the child holds the terminal now: its end is seen as EIO
        return pid;
    }

    Outcome finish(pid_t pid, Sink out, Sink err, int pipe_read, std::string terminal = {})
    {
        Outcome o;
        o.terminal = std::move(terminal);
        std::vector<std::pair<int, std::string*>> sources{{pty_->master(), &o.terminal}};
        if (pipe_read >= 0) sources.push_back({pipe_read, out == Sink::pipe ? &o.out : &o.err});
        read_all(sources, Clock::now() + deadline_after);
        if (pipe_read >= 0) close(pipe_read);
        int status = 0;
        waitpid(pid, &status, 0);
        if (WIFEXITED(status)) o.exit_status = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) o.signal = WTERMSIG(status);
        if (out == Sink::file) o.out = read_file(dir_ + "/stdout");
        if (err == Sink::file) o.err = read_file(dir_ + "/stderr");
        return o;
    }

    Outcome zolk(std::vector<std::string> args, Sink out, Sink err = Sink::pty)
    {
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        int pipe_read = -1;
        pid_t pid = start(std::move(args), in, out, err, pipe_read);
        close(in);
        return finish(pid, out, err, pipe_read);
    }

    std::unique_ptr<Pty> pty_;
};

bool is_control(unsigned char c) { return (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F); }

// The report as a terminal shows it.
std::string masked(std::string report)
{
    for (char& c : report)
        if (is_control(static_cast<unsigned char>(c))) c = '.';
    return report;
}

constexpr std::string_view console_line = "\n      trace records formatted";

// n formatted records: the line, the first count 0, the last count n - 1, and the newline.
std::string console(unsigned n)
{
    std::string s(console_line);
    s += "\r0";
    if (n > 1) s += "\r" + std::to_string(n - 1);
    return s + "\n";
}

std::string three_records()
{
    return event_record(0xA4, 0x61, {1, 2}) + event_record(0x01, 0x02, {3}) + event_record(0x6E, 0x0101, {5, 0}) +
           event_record(0xA5, 0x12, {7});
}

TEST_F(Terminal, WhereTheConsoleCountAppears)
{
    const std::string text = three_records();
    const std::string listing = file("a.fmt", text);
    struct Case {
        const char* what;
        std::vector<std::string> options;
        Sink out, err;
        bool count;
    };
    const std::vector<Case> cases = {
        {"report to a file", {}, Sink::file, Sink::pty, true},
        {"report to /dev/null", {}, Sink::null, Sink::pty, true},
        {"report to a pipe", {}, Sink::pipe, Sink::pty, false},
        {"report on the terminal", {}, Sink::pty, Sink::pty, false},
        {"--progress, report to a pipe", {"--progress"}, Sink::pipe, Sink::pty, true},
        {"--progress before the listing", {"--progress", listing}, Sink::pipe, Sink::pty, true},
        {"--quiet, report to a file", {"--quiet"}, Sink::file, Sink::pty, false},
        {"--progress then --quiet", {"--progress", "--quiet"}, Sink::file, Sink::pty, false},
        {"--progress, standard error a file", {"--progress"}, Sink::file, Sink::file, false},
    };
    const std::string report = run(text);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.options;
        if (std::find(args.begin(), args.end(), listing) == args.end()) args.insert(args.begin(), listing);
        args.push_back("--color=never");  // the report as it is; colour_test.cpp colours it
        Outcome o = zolk(args, c.out, c.err);
        EXPECT_EQ(o.exit_status, 0);
        const std::string& console_seen = c.err == Sink::pty ? o.terminal : o.err;
        if (c.out == Sink::pty) {
            EXPECT_EQ(o.terminal, masked(report));  // the report alone
        } else {
            EXPECT_EQ(console_seen, c.count ? console(3) : "");
            if (c.out != Sink::null) {
                EXPECT_EQ(o.out, report);
            }
        }
    }
}

// What a terminal shows of text: its lines as carriage returns and newlines leave them (a newline
// also returns the cursor, as a terminal's output processing makes it), trailing blanks dropped.
std::vector<std::string> screen(std::string_view text)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (char c : text) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// The line the count stands on: the last line shown that is not empty.
std::string count_line(std::string_view terminal)
{
    const std::vector<std::string> lines = screen(terminal);
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (!line->empty()) return *line;
    return {};
}

// The console line with count n, as it reads on the screen: the count in the six columns before
// the label, or from six digits on the count, a blank and the label.
std::string count_shown(std::uint64_t n)
{
    const std::string digits = std::to_string(n);
    return digits + std::string(digits.size() < 6 ? 6 - digits.size() : 1, ' ') + "trace records formatted";
}

// Every count written after the console line: "\r%d" alone up to five digits, with the label
// after it from six on; then the line's end.
void expect_counts_well_formed(const std::string& terminal)
{
    ASSERT_TRUE(terminal.starts_with(console_line)) << terminal;
    ASSERT_TRUE(terminal.ends_with("\n")) << terminal;
    const std::string counts = terminal.substr(console_line.size(), terminal.size() - console_line.size() - 1);
    std::size_t at = 0;
    while (at < counts.size()) {
        ASSERT_EQ(counts[at], '\r') << counts.substr(at, 40);
        const std::size_t next = std::min(counts.find('\r', at + 1), counts.size());
        const std::string piece = counts.substr(at + 1, next - at - 1);
        const std::size_t digits = std::min(piece.find_first_not_of("0123456789"), piece.size());
        ASSERT_GT(digits, 0u) << piece;
        EXPECT_EQ(piece.substr(digits), digits < 6 ? "" : " trace records formatted") << piece;
        at = next;
    }
}

// Writes text into the pipe's write end from a thread of its own, leaving the pipe open.
class Feeder {
public:
    Feeder(int fd, std::string text) : text_(std::move(text))
    {
        signal(SIGPIPE, SIG_IGN);  // a program that ended early leaves the rest unread
        thread_ = std::thread([this, fd] {
            for (std::size_t at = 0; at < text_.size();) {
                const ssize_t n = write(fd, text_.data() + at, std::min<std::size_t>(1 << 16, text_.size() - at));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            done_ = true;
        });
    }
    ~Feeder() { thread_.join(); }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // All of it is in the pipe (or the reader went away).
    bool done() const { return done_; }

private:
    std::string text_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Reads fd into seen until done(quiet) says so or the deadline passes; done is asked at least
// every 50 ms, with how long nothing has come.
template <class Done>
bool read_until(int fd, std::string& seen, Clock::time_point deadline, Done done)
{
    auto last = Clock::now();
    for (;;) {
        if (done(Clock::now() - last)) return true;
        if (Clock::now() > deadline) return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0 || (n < 0 && errno != EINTR)) return done(Clock::now() - last);
        if (n > 0) {
            seen.append(buf, static_cast<std::size_t>(n));
            last = Clock::now();
        }
    }
}

std::size_t occurrences(const std::string& text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

std::string frames(unsigned n)
{
    std::string text;
    for (unsigned i = 0; i < n; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4, 5, 6, 7, 8});
    return text;
}

// While the listing pauses, the count shows the records formatted so far, not an earlier count.
// The last record read is formatted only once the next one begins or the input ends: of n
// records, n - 1 are formatted during the pause, so one thread shows n - 2. Threads format the
// listing in pieces and put each into the report before it is counted: once all is in the pipe
// and the console is still, their count is one less than the records in the report.
TEST_F(Terminal, CountIsTrueWhileTheInputPauses)
{
    const struct {
        const char* what;
        std::vector<std::string> args;
        unsigned records;
        bool threads;
    } cases[] = {
        {"one thread", {"-", "--jobs=1"}, 3001, false},
        {"threads by default, over a stream that pauses at once", {"-"}, 3001, false},
        {"four threads", {"-", "--jobs=4"}, 55001, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = frames(c.records);
        ASSERT_TRUE(!c.threads || text.size() > parallel_min_size + (1 << 20)) << "too small for threads";
        const std::string out_path = dir_ + "/stdout";
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        int pipe_read = -1;
        const pid_t pid = start(c.args, in[0], Sink::file, Sink::pty, pipe_read);
        close(in[0]);
        std::string seen;
        std::size_t in_report = 0;
        {
            Feeder feeder(in[1], text);
            // One thread may have been taken all the same, when the stream came too slowly.
            const auto counted = [&](Clock::duration quiet) {
                const std::string line = count_line(seen);
                if (line == count_shown(c.records - 2)) return true;
                if (!c.threads || !feeder.done() || quiet < std::chrono::milliseconds(300)) return false;
                in_report = occurrences(read_file(out_path), "Trace Event# [");
                return in_report > 0 && line == count_shown(in_report - 1);
            };
            EXPECT_TRUE(read_until(pty_->master(), seen, Clock::now() + std::chrono::seconds(10), counted))
                << "the count shows \"" << count_line(seen) << "\" while the report holds " << in_report
                << " records";
        }
        close(in[1]);
        Outcome o = finish(pid, Sink::file, Sink::pty, pipe_read, seen);
        EXPECT_EQ(o.exit_status, 0);
        EXPECT_EQ(o.out, run(text));
        expect_counts_well_formed(o.terminal);
        EXPECT_EQ(count_line(o.terminal), count_shown(c.records - 1));
    }
}

// The label stays whole whatever the count's digits, on one thread and on several.
TEST_F(Terminal, CountKeepsItsLabelWhole)
{
    std::string text;
    for (unsigned i = 0; i < 120001; ++i) text += maj_record(0xA4, 0x01, {});
    ASSERT_GE(text.size(), parallel_min_size) << "the listing is too small for threads";
    const std::string listing = file("many.fmt", text);
    for (const char* jobs : {"--jobs=1", "--jobs=4"}) {
        SCOPED_TRACE(jobs);
        const Outcome o = zolk({listing, jobs}, Sink::null);
        EXPECT_EQ(o.exit_status, 0);
        expect_counts_well_formed(o.terminal);
        EXPECT_EQ(count_line(o.terminal), count_shown(120000));
        EXPECT_EQ(count_line(o.terminal), "120000 trace records formatted");
    }
}

// Interrupted, the count's line is written once more from its start, covering what the terminal
// echoed on it (^C, at the cursor: after the count, or after the label), and ended; then the
// program dies by the signal.
TEST_F(Terminal, InterruptEndsTheConsoleLineAndDiesByTheSignal)
{
    // The first record is formatted once the next one begins; then the reader waits for more.
    const std::string one = event_record(0xA4, 0x61, {1, 2}) + "EVENT# ";
    const struct {
        int sig;
        std::string text;
        std::vector<std::string> args;
        std::uint64_t count;
        std::string echo;
    } cases[] = {
        {SIGINT, one, {"-"}, 0, "^C"},
        {SIGTERM, one, {"-"}, 0, ""},
        {SIGINT, frames(100002), {"-", "--jobs=1"}, 100000, "^C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.sig) + (" at " + std::to_string(c.count)));
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        int pipe_read = -1;
        pid_t pid = start(c.args, in[0], Sink::file, Sink::pty, pipe_read);
        close(in[0]);
        std::string seen;
        {
            Feeder feeder(in[1], c.text);
            read_all({{pty_->master(), &seen}}, Clock::now() + deadline_after,
                     [&] { return count_line(seen) == count_shown(c.count); });
            ASSERT_EQ(count_line(seen), count_shown(c.count)) << seen;
        }
        if (c.count == 0) {
            ASSERT_EQ(seen, std::string(console_line) + "\r0");
        }
        if (!c.echo.empty()) {
            // As the terminal echoes the interrupt key where the cursor stands.
            const int terminal = open(ptsname(pty_->master()), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(terminal, 0);
            ASSERT_EQ(write(terminal, c.echo.data(), c.echo.size()), static_cast<ssize_t>(c.echo.size()));
            close(terminal);
            read_all({{pty_->master(), &seen}}, Clock::now() + deadline_after,
                     [&] { return seen.ends_with(c.echo); });
        }
        kill(pid, c.sig);
        const std::size_t before = seen.size();
        Outcome o = finish(pid, Sink::file, Sink::pty, pipe_read, seen);
        close(in[1]);
        EXPECT_EQ(o.signal, c.sig);
        // The line once more, two blanks past it for the echo, and its end.
        EXPECT_EQ(o.terminal.substr(before), "\r" + count_shown(c.count) + "  \n");
        EXPECT_EQ(count_line(o.terminal), count_shown(c.count));
        EXPECT_TRUE(o.terminal.ends_with("\n"));
    }
}

TEST_F(Terminal, ClosedReportPipeEndsTheConsoleLineAndDiesBySigpipe)
{
    std::string text;
    for (int i = 0; i < 3000; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4, 5, 6, 7, 8});
    Outcome o = zolk({file("big.fmt", text), "--progress"}, Sink::closed_pipe);
    EXPECT_EQ(o.signal, SIGPIPE);
    ASSERT_TRUE(o.terminal.starts_with(std::string(console_line) + "\r0")) << o.terminal;
    EXPECT_TRUE(o.terminal.ends_with("\n")) << o.terminal;
    // Only counts and the line's end: no message about the pipe.
    EXPECT_EQ(o.terminal.find_first_not_of("0123456789\r\n", console_line.size()), std::string::npos) << o.terminal;
}

// A Debug MSG record whose text holds control characters, and a NetBIOS frame whose name does.
std::string listing_with_controls()
{
    const std::string msg = "AB\x1B[2J\x07\x7F\x9B\xA0z\tC\rD";
    Bytes text(msg.begin(), msg.end());
    text.push_back(0x00);
    text.push_back('E');
    Bytes frame = {0x2C, 0x00, 0xFF, 0xEF, 0x08, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00};
    for (char c : std::string("LAN\x1B]0;x\x07") + std::string(7, ' ')) frame.push_back(static_cast<std::uint8_t>(c));
    for (char c : std::string("WKSTA17") + std::string(9, ' ')) frame.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : {0, 0, 0, 1}) frame.push_back(b);
    return event_record(0xA4, 0x30, text) + event_record(0xA4, 0x61, frame);
}


TEST_F(Terminal, ControlCharactersOfTheListingReachTheTerminalAsDots)
{
    const std::string text = listing_with_controls();
    const std::string listing = file("ctl.fmt", text);
    const std::string report = run(text);
    ASSERT_NE(report.find("AB\x1B[2J\x07\x7F\x9B\xA0z\tC\rD"), std::string::npos) << "the listing misses its aim";
    ASSERT_NE(report.find("LAN\x1B]0;x\x07"), std::string::npos) << "the listing misses its aim";

    // Uncoloured, as colour_test.cpp checks the same with colour.
    Outcome screen = zolk({listing, "--color=never"}, Sink::pty);
    EXPECT_EQ(screen.exit_status, 0);
    EXPECT_NE(screen.terminal.find("AB.[2J...\xA0z\tC.D"), std::string::npos) << screen.terminal;
    EXPECT_NE(screen.terminal.find("LAN.]0;x."), std::string::npos) << screen.terminal;
    EXPECT_EQ(screen.terminal, masked(report));

    // --raw, a file and a pipe get the bytes unchanged.
    EXPECT_EQ(zolk({listing, "--raw", "--color=never"}, Sink::pty).terminal, report);
    EXPECT_EQ(zolk({listing}, Sink::file).out, report);
    EXPECT_EQ(zolk({listing}, Sink::pipe).out, report);
}

TEST_F(Terminal, ReportLargerThanTheBufferIsMaskedThroughout)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += listing_with_controls();
    Outcome screen = zolk({file("big.fmt", text), "/t", "--color=never"}, Sink::pty);
    EXPECT_EQ(screen.exit_status, 0);
    EXPECT_EQ(screen.terminal.size(), run(text, false, true).size());
    EXPECT_EQ(std::count_if(screen.terminal.begin(), screen.terminal.end(),
                            [](char c) { return is_control(static_cast<unsigned char>(c)); }),
              0);
}

// A name in a message reaches a terminal as the report does, its control characters shown as
// dots, so that a file's name cannot retitle the window; a file or a pipe gets it unchanged.
TEST_F(Terminal, ControlCharactersOfNamesInMessagesReachTheTerminalAsDots)
{
    const std::string junk = file("x\x1B]0;TITLE\x07.fmt", "junk\n");
    const std::string missing = dir_ + "/gone\x1B[2J\x9B\x7F.fmt";
    const std::string usage(usage_text());
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--quiet", junk}, "zolk: no trace record was found in " + junk + "\n"},
        {{"--quiet", missing}, "Cannot open the input file.\nzolk: " + missing + ": No such file or directory\n"},
        {{"--quiet", junk, "b\x1B[2J.fmt"}, "zolk: one listing at a time: '" + junk + "' and 'b\x1B[2J.fmt'\n" + usage},
        {{"--quiet", "-\x07"}, "zolk: unknown option '-\x07'\n" + usage},
        {{"--quiet", "a.fmt", "--where", "name == \"\x9B[2J\" and x"},
         "zolk: --where: unknown field 'x' at column 20\n  name == \"\x9B[2J\" and x\n" + std::string(21, ' ') + "^\n"},
    };
    ASSERT_NE(masked(cases[0].message), cases[0].message) << "the name misses its aim";
    for (const auto& [args, message] : cases) {
        const Outcome screen = zolk(args, Sink::file, Sink::pty);
        EXPECT_EQ(screen.terminal, masked(message));
        EXPECT_EQ(screen.terminal.find('\x1B'), std::string::npos) << screen.terminal;
        EXPECT_EQ(zolk(args, Sink::file, Sink::file).err, message);
        EXPECT_EQ(zolk(args, Sink::file, Sink::pipe).err, message);
    }
}

}  // namespace
}  // namespace zolk::test
