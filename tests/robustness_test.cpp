// Hostile and damaged input: listings cut off, growing or shrinking while read, huge tokens,
// whitespace and random bytes, and listings larger than the reader's window from a file and a pipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "test_support.h"

namespace zolk::test {
namespace {

std::string with_crlf(std::string_view s)
{
    std::string r;
    for (char c : s) {
        if (c == '\n') r += '\r';
        r += c;
    }
    return r;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::signal(SIGPIPE, SIG_IGN);
        char tmpl[] = "/tmp/zolk-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, std::string_view text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }

    // Runs zolk on args with standard input from in_fd (or /dev/null) and standard output and
    // error into files; while it runs, `meanwhile` is called (it may feed a pipe or change a file).
    Outcome zolk(std::vector<std::string> args, int in_fd = -1, const std::function<void()>& meanwhile = {})
    {
        return run_zolk(std::move(args), dir_, in_fd, "", meanwhile);
    }

    // zolk reading text through a pipe on standard input, written in chunks of varying size; or,
    // with `pages`, through a pipe with room for one page written a page at a time, so that every
    // read ends at a page edge.
    Outcome zolk_piped(std::string_view text, std::vector<std::string> args, bool pages = false)
    {
        constexpr std::size_t page = 4096;
        int p[2];
        if (pipe(p) != 0) return {};
        const int writer = p[1];
        fcntl(writer, F_SETFD, FD_CLOEXEC);
        if (pages && fcntl(writer, F_SETPIPE_SZ, static_cast<int>(page)) < 0) return {};
        return zolk(std::move(args), p[0], [&] {
            std::size_t chunk = pages ? page : 1;
            std::string_view rest = text;
            while (!rest.empty()) {
                const ssize_t n = write(writer, rest.data(), std::min(rest.size(), chunk));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
                if (!pages) chunk = chunk * 7 % 100'003 + 1;
            }
            close(writer);
        });
    }

    std::string dir_;
};

// Every formatted record of major A4 begins with its header line; the report up to the last one
// must be the start of the report of the whole listing (what follows may be cut off).
void expect_report_of_a_prefix(const std::string& out, const std::string& whole, std::string_view what = "")
{
    ASSERT_TRUE(out.starts_with(banner)) << out.substr(0, 200);
    const std::size_t last = out.rfind("JETB Trace Event# [");
    const std::size_t checked = last == std::string::npos ? banner.size() : last;
    EXPECT_TRUE(whole.starts_with(std::string_view(out).substr(0, checked)))
        << what << ": a report of " << out.size() << " bytes";
}

TEST(Robustness, ListingCutAtEveryOffset)
{
    for (Layout l : every_layout) {
        // Records with times of their own, so none depends on what follows it.
        std::vector<std::string> records;
        std::mt19937 rng(3);
        for (std::size_t f : {0, 9, 13, 15, 4, 6}) {
            const Codes& c = every_family[f];
            Bytes data(20 + rng() % 20);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            data[0] = c.first;
            const std::string time = time_of(l, static_cast<unsigned>(records.size()), true);
            records.push_back(layout_record(l, c.major, c.minor, data, time));
        }
        std::string whole;
        std::vector<std::size_t> ends;
        for (const auto& r : records) ends.push_back((whole += r).size());

        for (int options = 0; options < 4; ++options) {
            const bool snq = options & 1, t = options & 2;
            std::vector<std::string> complete{run("", snq, t)};  // report of the first k records
            for (std::size_t k = 1; k <= records.size(); ++k) complete.push_back(run(whole.substr(0, ends[k - 1]), snq, t));
            std::size_t k = 0;
            for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
                while (k < ends.size() && ends[k] <= cut) ++k;
                const std::string report = run(std::string_view(whole).substr(0, cut), snq, t);
                ASSERT_TRUE(report.starts_with(complete[k]))
                    << layout_name(l) << " cut at " << cut << " options " << options << "\n" << report;
            }
        }
    }
}

TEST_F(Hostile, ListingThatGrowsOrShrinksWhileRead)
{
    std::string whole;
    for (unsigned i = 0; whole.size() < (16u << 20); ++i)
        whole += event_record(0xA4, 0x61 + i % 3, {0x2C, 0x00, 0xFF, 0xEF, static_cast<std::uint8_t>(i)},
                              time_of(Layout::event, i, true));
    const std::string expected = run(whole);
    const std::string path = dir_ + "/growing.fmt";
    const std::size_t head = 1u << 20;

    // Grows: the rest is appended in pieces while zolk reads.
    std::ofstream(path, std::ios::binary).write(whole.data(), head);
    Outcome grown = zolk({path}, -1, [&] {
        std::ofstream f(path, std::ios::binary | std::ios::app);
        for (std::size_t at = head; at < whole.size(); at += 256u << 10) {
            f.write(whole.data() + at, static_cast<std::streamsize>(std::min<std::size_t>(256u << 10, whole.size() - at)));
            f.flush();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(grown.status, 0);
    EXPECT_EQ(grown.err, "");
    expect_report_of_a_prefix(grown.out, expected, "grown");

    // Shrinks: cut to a ragged length in the middle of a record while zolk reads. A read that
    // meets the cut may see the old bytes past it, or zeros where the system has already dropped
    // some of them; the records before the cut are read whole in every case.
    const std::size_t cut = head + 12345;
    Outcome shrunk = zolk({path}, -1, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(cut)), 0);
    });
    EXPECT_EQ(shrunk.status, 0);
    EXPECT_EQ(shrunk.err, "");
    std::size_t before_cut = 0;  // the records that end before the cut
    for (std::size_t at = 0; (at = whole.find("EVENT#", at + 1)) != std::string::npos && at <= cut;) ++before_cut;
    std::size_t kept = 0;  // where the block of the first record after them begins
    for (std::size_t n = 0; n <= before_cut; ++n) kept = expected.find("JETB Trace Event# [", kept + 1);
    ASSERT_NE(kept, std::string::npos);
    EXPECT_TRUE(std::string_view(shrunk.out).starts_with(std::string_view(expected).substr(0, kept)))
        << "a report of " << shrunk.out.size() << " bytes";
}

TEST_F(Hostile, OneTokenOf100Megabytes)
{
    const std::string before = event_record(0xA4, 0x61, {0x2C, 0x00, 0xFF, 0xEF}, "12.3456");
    const std::string after = event_record(0xA5, 0xC0, {0x03, 0x00}, "12.3400");
    std::string text = before;
    text.append(100'000'000, 'x');
    text += "\n" + after;
    Outcome o = zolk({file("token.fmt", text)});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    // The token is passed over like any token that starts no record.
    EXPECT_EQ(o.out, run(before + after));
}

TEST_F(Hostile, OnlyWhitespace)
{
    for (std::string_view text : {"", " ", "\n", "\r\n", " \t\n\v\f\r", "\n\n\n\r\r\r   \t"}) {
        EXPECT_EQ(run(text), banner) << testing::PrintToString(std::string(text));
    }
    // Across the reader's window, from a file and from a pipe.
    std::string text;
    while (text.size() < (3u << 20)) text += "        \t\r\n \v\f  \n";
    for (Outcome o : {zolk({file("blank.fmt", text)}), zolk_piped(text, {"-"})}) {
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.out, banner);
        EXPECT_EQ(o.err, "");
    }
}

TEST(Robustness, RandomBytes)
{
    // Pure noise, and noise made of the tokens the reader looks for.
    constexpr std::string_view words[] = {"EVENT#", "PID", "=0012", "MAJOR", "=A4", "=A5", "=6E", "MINOR", "=0061",
                                          "LENGTH", "=0180", "TIME:", "......", "12.3456", "MAJ=A4", "MIN=00C0",
                                          "PID=0012", "TS=12.34", "Process", "ID=00123456", "Time", "Stamp=.....",
                                          "Stamp=12.34", "Major", "Minor", "Code=A4", "Code=00D1", "Data=AA", "Data=",
                                          "AA", "FF", "EF", "00", "0x", "99.99", "\n", "\r\n", " ", "\t"};
    std::mt19937 rng(20240607);
    for (std::size_t size : {1u, 2u, 3u, 80u, 81u, 4096u, 65536u, 300'000u}) {
        std::string noise(size, '\0'), soup;
        for (auto& ch : noise) ch = static_cast<char>(rng());
        while (soup.size() < size) {
            const std::string_view w = words[rng() % std::size(words)];
            soup += w;
            if (rng() % 3) soup += rng() % 5 ? ' ' : '\n';
        }
        for (const std::string& text : {noise, soup}) {
            for (int options = 0; options < 4; ++options) {
                EXPECT_TRUE(run(text, options & 1, options & 2).starts_with(banner)) << size;
            }
        }
    }
}

// Listings larger than the reader's window of 1 MiB, with a run of records without a time whose
// look-ahead reads past the window and returns, and a last few whose look-ahead meets the end:
// file, pipe and memory give the same report.
TEST_F(Hostile, ListingsLargerThanTheWindowFromFileAndPipe)
{
    struct Case {
        std::string name;
        std::string text;
    };
    std::vector<Case> cases;
    for (Layout l : every_layout) {
        std::string text = generated_listing(l, 22'000, 5, {{6'000, 16'000}, {21'997, 22'000}});
        cases.push_back({layout_name(l), text});
        cases.push_back({layout_name(l) + " crlf", with_crlf(text)});
    }
    // Shifts put the window's edges at other places in the listing's lines and tokens.
    cases.push_back({"event shifted", " " + cases[0].text});
    cases.push_back({"maj shifted", "\n\n\n" + cases[2].text});
    cases.push_back({"process crlf shifted", "\r\n\r\n\r\n\r\n\r\n\r\n\r\n" + cases[5].text});
    for (const Case& c : cases) {
        ASSERT_GT(c.text.size(), 2u << 20) << c.name;
        const std::string expected = run(c.text);
        const Outcome from_file = zolk({file("big.fmt", c.text)});
        EXPECT_EQ(from_file.status, 0) << c.name;
        EXPECT_TRUE(from_file.out == expected) << c.name << " from a file";
        const Outcome from_pipe = zolk_piped(c.text, {"-"});
        EXPECT_EQ(from_pipe.status, 0) << c.name;
        EXPECT_TRUE(from_pipe.out == expected) << c.name << " from a pipe";
    }
}

// A data token cut by a page edge of a pipe must read as it does from memory.
TEST_F(Hostile, TokensCutByTheEndOfTheBuffer)
{
    for (std::string name : {"pipe-page-data-token-split.fmt"}) {
        const std::string path = std::string(ZOLK_SOURCE_DIR) + "/tests/fixtures/" + name;
        const std::string text = read_file(path);
        const Outcome o = name.starts_with("pipe") ? zolk_piped(text, {"-"}, true) : zolk({path});
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.out, run(text)) << name;
    }
}

}  // namespace
}  // namespace zolk::test
