// The program on a terminal: where the console count appears, how an interrupted or cut-off run
// ends its console line, and control characters of the listing kept from the screen. Every
// terminal here is a pseudo-terminal in raw mode, so what the program writes arrives unchanged.
#include <gtest/gtest.h>

#include <algorithm>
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
#include <unistd.h>
#include <vector>

#include "test_support.h"

namespace zolk::test {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto deadline_after = std::chrono::seconds(20);

class Pty {
public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (!name) return;
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return;
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~Pty()
    {
        close_slave();
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    void close_slave()
    {
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Reads the descriptors until each reports its end (EOF, or EIO from a pty master whose slave
// is closed everywhere), until stop() says so, or until the deadline.
template <class Stop>
void read_all(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline, Stop stop)
{
    while (!sources.empty() && !stop()) {
        std::vector<pollfd> fds;
        for (auto& [fd, _] : sources) fds.push_back({fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ADD_FAILURE() << "no end of output before the deadline";
            return;
        }
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return;
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sources[i].second->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
void read_all(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline)
{
    read_all(std::move(sources), deadline, [] { return false; });
}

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

TEST_F(Terminal, InterruptEndsTheConsoleLineAndDiesByTheSignal)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        int in[2];
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        // The first record is formatted once the next one begins; then the reader waits for more.
        const std::string text = event_record(0xA4, 0x61, {1, 2}) + "EVENT# ";
        ASSERT_EQ(write(in[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
        int pipe_read = -1;
        pid_t pid = start({"-"}, in[0], Sink::file, Sink::pty, pipe_read);
        close(in[0]);
        std::string seen;
        read_all({{pty_->master(), &seen}}, Clock::now() + deadline_after,
                 [&] { return seen.find("\r0") != std::string::npos; });
        ASSERT_EQ(seen, std::string(console_line) + "\r0");
        kill(pid, sig);
        Outcome o = finish(pid, Sink::file, Sink::pty, pipe_read, seen);
        close(in[1]);
        EXPECT_EQ(o.signal, sig);
        EXPECT_EQ(o.terminal, std::string(console_line) + "\r0\n");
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

    Outcome screen = zolk({listing}, Sink::pty);
    EXPECT_EQ(screen.exit_status, 0);
    EXPECT_NE(screen.terminal.find("AB.[2J...\xA0z\tC.D"), std::string::npos) << screen.terminal;
    EXPECT_NE(screen.terminal.find("LAN.]0;x."), std::string::npos) << screen.terminal;
    EXPECT_EQ(screen.terminal, masked(report));

    // --raw, a file and a pipe get the bytes unchanged.
    EXPECT_EQ(zolk({listing, "--raw"}, Sink::pty).terminal, report);
    EXPECT_EQ(zolk({listing}, Sink::file).out, report);
    EXPECT_EQ(zolk({listing}, Sink::pipe).out, report);
}

TEST_F(Terminal, ReportLargerThanTheBufferIsMaskedThroughout)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += listing_with_controls();
    Outcome screen = zolk({file("big.fmt", text), "/t"}, Sink::pty);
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
