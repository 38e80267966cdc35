// The console count's texts, and the count shown before a wait for input: what the count asks
// of a wait, and the inputs that tell it of one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "reader/listing_input.h"
#include "run/progress.h"
#include "test_support.h"
#include "threads/stream_reader.h"

namespace zolk::test {
namespace {

constexpr std::string_view console_line = "\n      trace records formatted";

// What was written into the pipe so far, without waiting.
std::string drain(int fd)
{
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

struct Pipe {
    int fd[2] = {-1, -1};
    Pipe() { EXPECT_EQ(pipe2(fd, O_CLOEXEC | O_NONBLOCK), 0); }
    ~Pipe()
    {
        for (int f : fd)
            if (f >= 0) close(f);
    }
    void close_write()
    {
        close(fd[1]);
        fd[1] = -1;
    }
};

// The counts written after the console line, in order; the text after the last is left in rest.
std::vector<std::uint64_t> counts_in(std::string_view console, std::string& rest)
{
    std::vector<std::uint64_t> counts;
    if (!console.starts_with(console_line)) return {~std::uint64_t{0}};
    std::string_view s = console.substr(console_line.size());
    while (s.starts_with('\r')) {
        s.remove_prefix(1);
        std::uint64_t n = 0;
        while (!s.empty() && s[0] >= '0' && s[0] <= '9') {
            n = n * 10 + static_cast<std::uint64_t>(s[0] - '0');
            s.remove_prefix(1);
        }
        counts.push_back(n);
        if (s.starts_with(" trace records formatted")) s.remove_prefix(24);
    }
    rest = s;
    return counts;
}

// The count goes before the label: alone while it fits the six columns before the label, with
// the label after it from six digits on.
TEST(Progress, CountStandsBeforeItsLabel)
{
    const struct {
        std::uint64_t count;
        std::string shown;
    } cases[] = {
        {7, "\r7"},
        {12345, "\r12345"},
        {99999, "\r99999"},
        {100000, "\r100000 trace records formatted"},
        {1199999, "\r1199999 trace records formatted"},
        {18446744073709551614u, "\r18446744073709551614 trace records formatted"},
    };
    for (const auto& c : cases) {
        std::string console;
        Progress progress(console);
        progress.start();
        progress.show(0);
        progress.show(c.count);
        progress.finish();
        EXPECT_EQ(console, std::string(console_line) + "\r0" + c.shown + "\n") << c.count;
    }
}

// Before a wait, the last count given is shown once the throttle lets it, and only once.
TEST(Progress, WaitingShowsTheLastCountGiven)
{
    Pipe pipe;
    Progress progress(pipe.fd[1], true);
    EXPECT_EQ(progress.waiting(), -1) << "nothing given yet";
    progress.start();
    for (std::uint64_t i = 0; i <= 300; ++i) progress.show(i);
    for (int tries = 0;; ++tries) {
        const int ms = progress.waiting();
        if (ms < 0) break;
        ASSERT_LE(ms, 50);
        ASSERT_LT(tries, 100);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    std::string console = drain(pipe.fd[0]);
    EXPECT_TRUE(console.ends_with("\r300")) << console;
    EXPECT_EQ(progress.waiting(), -1);
    EXPECT_EQ(drain(pipe.fd[0]), "") << "shown twice";

    // A stretch counted elsewhere, past a multiple of 256 or not.
    progress.show_after(1000);
    progress.show_after(1003);
    while (progress.waiting() >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    console += drain(pipe.fd[0]);
    EXPECT_TRUE(console.ends_with("\r1003")) << console;
    progress.finish();
    EXPECT_EQ(drain(pipe.fd[0]), "\n") << "finish shows nothing again";
    progress.show_after(2000);
    EXPECT_EQ(progress.waiting(), -1) << "after the end";
    EXPECT_EQ(drain(pipe.fd[0]), "");
}

// Another thread asks for the count while counts are given: the counts shown only grow, and
// the line ends with the last.
TEST(Progress, WaitingFromAnotherThread)
{
    Pipe pipe;
    std::string console;
    {
        Progress progress(pipe.fd[1], true);
        progress.start();
        std::atomic<bool> done{false};
        std::thread waiter([&] {
            while (!done) {
                progress.waiting();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // Some 300 ms of counts, so that the throttle lets a few through from either thread.
        constexpr std::uint64_t n = 300'000;
        for (std::uint64_t i = 0; i < n; ++i) {
            if (i % 1000 == 999) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (i % 3)
                progress.show(i);
            else
                progress.show_after(i);
        }
        done = true;
        waiter.join();
        progress.finish();
        console = drain(pipe.fd[0]);
    }
    std::string rest;
    const std::vector<std::uint64_t> counts = counts_in(console, rest);
    ASSERT_FALSE(counts.empty()) << console;
    for (std::size_t i = 1; i < counts.size(); ++i) EXPECT_LT(counts[i - 1], counts[i]) << console;
    EXPECT_EQ(counts.back(), 299'999u);
    EXPECT_EQ(rest, "\n");
}

// The input tells its hook of a read that would wait, and only then: bytes that are there, the
// end of the input and a file are read without it. A pipe is read without waiting to see; a
// terminal, which cannot be read so, is asked first.
TEST(Progress, ListingInputTellsOfAWait)
{
    const std::string record = event_record(0xA4, 0x61, {1, 2});
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "pipe");
        int read_end = -1, write_end = -1;
        if (terminal) {
            write_end = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(write_end, 0);
            ASSERT_EQ(grantpt(write_end), 0);
            ASSERT_EQ(unlockpt(write_end), 0);
            read_end = open(ptsname(write_end), O_RDWR | O_NOCTTY | O_CLOEXEC);
            ASSERT_GE(read_end, 0);
            termios t{};
            ASSERT_EQ(tcgetattr(read_end, &t), 0);
            cfmakeraw(&t);
            ASSERT_EQ(tcsetattr(read_end, TCSANOW, &t), 0);
        } else {
            int p[2];
            ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
            read_end = p[0];
            write_end = p[1];
        }
        ASSERT_EQ(write(write_end, record.data(), record.size()), static_cast<ssize_t>(record.size()));
        ListingInput in(read_end);
        int waits = 0;
        in.when_waiting([&] {
            // What the wait was for comes: the input reads it on.
            if (++waits == 1) {
                EXPECT_EQ(write(write_end, "EVENT#\n", 7), 7);
            }
            return 20;
        });
        Token t;
        ASSERT_TRUE(in.read_token(t));
        EXPECT_EQ(t.view(), "EVENT#");
        EXPECT_EQ(waits, 0) << "the bytes were there";
        std::vector<std::string> tokens;
        while (in.read_token(t) && tokens.size() < 100) {
            tokens.emplace_back(t.view());
            if (t.is("EVENT#")) break;
        }
        ASSERT_FALSE(tokens.empty());
        EXPECT_EQ(tokens.back(), "EVENT#") << "the bytes given while it waited";
        EXPECT_EQ(waits, 1);
        close(write_end);
        EXPECT_FALSE(in.read_token(t));
        EXPECT_EQ(waits, 1) << "the end of the input is no wait";
        close(read_end);
    }

    // A file never waits.
    char path[] = "/tmp/zolk-progress-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    ASSERT_EQ(write(fd, record.data(), record.size()), static_cast<ssize_t>(record.size()));
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    ListingInput file(fd);
    bool asked = false;
    file.when_waiting([&] {
        asked = true;
        return -1;
    });
    Token t;
    while (file.read_token(t)) {}
    EXPECT_FALSE(asked);
    close(fd);
}

// The stream's reading thread tells its hook when it waits for bytes, until the hook is taken away.
TEST(Progress, StreamReaderTellsOfAWait)
{
    Pipe pipe;
    ASSERT_EQ(fcntl(pipe.fd[0], F_SETFL, 0), 0);
    StreamReader stream(pipe.fd[0], 1 << 16, Buffer{}, false, 0);
    std::atomic<int> waits{0};
    stream.when_waiting([&] {
        ++waits;
        return 5;
    });
    while (waits < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stream.when_waiting({});
    const int seen = waits.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(waits.load(), seen) << "told after the hook was taken away";
    ASSERT_EQ(write(pipe.fd[1], "EVENT# 1", 8), 8);
    std::string got;
    stream.look(8, [&](const StreamReader::Held& h) {
        got = h.text;
        return h.text.size();
    });
    EXPECT_EQ(got, "EVENT# 1");
}

}  // namespace
}  // namespace zolk::test
