// The listing input at small sizes: windows and spool thresholds of a few hundred bytes, so that
// every boundary is crossed by small inputs; line numbers; what is kept in memory and on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "reader/listing_input.h"
#include "run/progress.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// A listing input over a text held in memory, in a regular file, or arriving through a pipe.
enum class Source { memory, file, pipe };
constexpr Source sources[] = {Source::memory, Source::file, Source::pipe};
const char* source_name(Source s) { return s == Source::memory ? "memory" : s == Source::file ? "file" : "pipe"; }

class Opened {
public:
    Opened(Source source, std::string_view text, std::size_t memory_limit, std::size_t window) : text_(text)
    {
        switch (source) {
        case Source::memory: in_ = std::make_unique<ListingInput>(text_); break;
        case Source::file: {
            std::FILE* f = std::tmpfile();
            std::fwrite(text_.data(), 1, text_.size(), f);
            std::fflush(f);
            file_ = f;
            fd_ = dup(fileno(f));
            lseek(fd_, 0, SEEK_SET);
            in_ = std::make_unique<ListingInput>(fd_, memory_limit, window);
            break;
        }
        case Source::pipe: {
            int p[2];
            if (pipe(p) != 0) std::abort();
            fd_ = p[0];
            writer_ = std::thread([this, w = p[1]] {
                // Small, varying pieces, so reads end anywhere.
                std::size_t chunk = 1;
                for (std::size_t at = 0; at < text_.size();) {
                    const ssize_t n = write(w, text_.data() + at, std::min(chunk, text_.size() - at));
                    if (n <= 0) break;
                    at += static_cast<std::size_t>(n);
                    chunk = chunk * 7 % 1013 + 1;
                }
                close(w);
            });
            in_ = std::make_unique<ListingInput>(fd_, memory_limit, window);
            break;
        }
        }
    }
    ~Opened()
    {
        in_.reset();
        if (fd_ >= 0) close(fd_);  // a writer still blocked then fails and ends
        if (writer_.joinable()) writer_.join();
        if (file_) std::fclose(file_);
    }
    ListingInput& in() { return *in_; }

private:
    std::string text_;
    std::unique_ptr<ListingInput> in_;
    std::FILE* file_ = nullptr;
    int fd_ = -1;
    std::thread writer_;
};

// Line number (from 1) of each position of text: a line ends with LF.
std::vector<std::uint64_t> line_numbers(std::string_view text)
{
    std::vector<std::uint64_t> line(text.size() + 1);
    std::uint64_t n = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        line[i] = n;
        if (i < text.size() && text[i] == '\n') ++n;
    }
    return line;
}

// The first characters of the token at position at, as read_token keeps them.
std::string_view first_chars(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && end - at < Token::max_size && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(at, end - at);
}

// Lines of random tokens: short ones, ones longer than the window, CR LF and lone CR line ends,
// empty lines, runs of whitespace.
std::string random_lines(unsigned seed, std::size_t size)
{
    std::mt19937 rng(seed);
    std::string s;
    while (s.size() < size) {
        const unsigned kind = rng() % 10;
        if (kind == 0) s.append(300 + rng() % 400, 'x');
        else if (kind < 6) s += "T" + std::to_string(rng() % 100000);
        else if (kind == 6) s += "\r\n";
        else if (kind == 7) s += "\r";
        else if (kind == 8) s += std::string(1 + rng() % 3, '\n');
        else s += std::string(1 + rng() % 5, rng() % 2 ? ' ' : '\t');
        s += rng() % 3 ? " " : "\n";
    }
    return s;
}

TEST(LineNumbers, OfTokensFromMemoryFileAndPipeAcrossWindowAndSpoolBoundaries)
{
    struct Sizes {
        std::size_t memory_limit, window;
    };
    for (const Sizes sz : {Sizes{256, 64}, Sizes{4096, 100}, Sizes{1 << 20, 4096}}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            const std::string text = random_lines(seed, 20000);
            const auto expected = line_numbers(text);
            for (Source source : sources) {
                SCOPED_TRACE(std::string(source_name(source)) + " seed " + std::to_string(seed) + " window " +
                             std::to_string(sz.window));
                Opened o(source, text, sz.memory_limit, sz.window);
                ListingInput& in = o.in();
                in.count_lines();
                std::mt19937 rng(seed);
                Token t;
                char line[100];
                // Records of a few tokens: the first is read letting go of what lies behind,
                // the rest are held; some look ahead by lines and return; the line numbers of
                // the record's tokens are asked once it has been read.
                for (bool more = true; more;) {
                    std::vector<std::uint64_t> starts;
                    in.release(in.tell());
                    if (!in.read_token(t, true)) break;
                    ASSERT_EQ(t.view(), first_chars(text, t.start));
                    starts.push_back(t.start);
                    for (unsigned k = rng() % 6; k > 0; --k) {
                        if (!in.read_token(t)) {
                            more = false;
                            break;
                        }
                        ASSERT_EQ(t.view(), first_chars(text, t.start));
                        starts.push_back(t.start);
                    }
                    if (more && rng() % 4 == 0) {
                        const std::uint64_t back = in.tell();
                        for (unsigned k = rng() % 40; k > 0 && in.read_line(line, 80) > 0;) --k;
                        ASSERT_TRUE(in.seek(back));
                    }
                    for (std::uint64_t at : starts) ASSERT_EQ(in.line_at(at), expected[at]) << "at " << at;
                }
                EXPECT_EQ(in.error(), 0);
                // The end of the input is on the last line.
                EXPECT_EQ(in.line_at(text.size()), expected[text.size()]);
            }
        }
    }
}

TEST(LineNumbers, LineEnds)
{
    // A line ends with LF; CR LF is one line end and a lone CR ends nothing.
    const std::string text = "a\r\nb\rc\n\n\r\rd\ne";
    const auto expected = line_numbers(text);
    EXPECT_EQ(expected[text.find('d')], 4u);
    for (Source source : sources) {
        Opened o(source, text, 4, 16);
        o.in().count_lines();
        Token t;
        while (o.in().read_token(t, true)) EXPECT_EQ(o.in().line_at(t.start), expected[t.start]) << t.view();
    }
}

// Where two reports part, with some context.
std::string first_difference(std::string_view a, std::string_view b)
{
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    const std::size_t from = at > 200 ? at - 200 : 0;
    return "reports differ at byte " + std::to_string(at) + " of " + std::to_string(a.size()) + " and " +
           std::to_string(b.size()) + ":\n" + std::string(a.substr(from, 400)) + "\n----\n" +
           std::string(b.substr(from, 400));
}

std::string zeros(std::size_t n) { return std::string(n, '\0'); }

// Listings whose record has a token, or a run of tokens, far longer than the spool threshold
// where no return can reach: in every layout, where the record's tokens are read, where its
// data is sought, and between data lines.
TEST(Bounded, TokensNoReturnCanReachAreNotKept)
{
    const std::string long_run = [] {
        std::string s;
        while (s.size() < 300'000) s += "xy ";
        return s;
    }();
    const std::string head = event_record(0xA4, 0x61, {0x2C, 0, 0xFF, 0xEF});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"event, a token of NULs", "EVENT# 1 " + zeros(300'000)},
        {"event, a run of tokens", "EVENT# 1 " + long_run},
        {"event, data sought", head + "EVENT# 1 PID =1 MAJOR =A4 MINOR =0061 LENGTH =0004 TIME: 1.0 " +
                                   zeros(300'000) + " 2C 00"},
        {"maj, data sought", head + "MAJ=A4 MIN=0061 PID=0001 X TS=1.0 " + zeros(300'000) + " 2C 00 FF"},
        {"maj, between data lines", head + "MAJ=A4 MIN=0061 PID=0001 X TS=1.0 2C 00\n" + long_run + "\n FF EF\n"},
        {"process, data sought", head + "Process ID=0001 Time Stamp=12.34 Major Code=A4 Minor Code=0061 " +
                                     zeros(300'000) + " Data=2C 00"},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        Opened o(Source::pipe, text, 4096, 256);
        EXPECT_EQ(report_of(o.in()), run(text));
        EXPECT_EQ(o.in().error(), 0);
        EXPECT_EQ(o.in().spool_peak(), 0u) << "spooled";
    }
}

// Listings with runs of records without a time, whose look-aheads read past windows and spool
// thresholds of a few hundred bytes and return, in every layout, with LF and CR LF line ends.
std::vector<std::pair<std::string, std::string>> small_listings()
{
    const std::array<std::uint8_t, 8> firsts = {0x2C, 0x0E, 0x10, 0xAA, 0x03, 0x01, 0x12, 0x00};
    std::vector<std::pair<std::string, std::string>> out;
    for (int layout = 0; layout < 3; ++layout) {
        std::mt19937 rng(static_cast<unsigned>(layout + 7));
        std::string s;
        for (unsigned i = 0; i < 120; ++i) {
            Bytes data(1 + rng() % 40);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            data[0] = firsts[i % firsts.size()];
            const bool own = (i % 37 < 20 || i % 37 > 30) && i + 2 < 120;
            const unsigned major = i % 5 == 4 ? 0x6E : 0xA4 + i % 2, minor = 0x60 + i % 0x70;
            char t[16];
            std::snprintf(t, sizeof t, layout == 2 ? "%u.%02u" : "%u.%04u", 900 - i, i % 100);
            if (layout == 0) s += event_record(major, minor, data, own ? t : "......");
            if (layout == 1) s += maj_record(major, minor, data, own ? t : "");
            if (layout == 2) s += process_record(major, minor, data, own ? t : ".....");
        }
        std::string crlf;
        for (char c : s) crlf += c == '\n' ? "\r\n" : std::string(1, c);
        out.push_back({"layout " + std::to_string(layout), s});
        if (layout == 0) {
            // One look-ahead from the top through the whole listing.
            std::string all = event_record(0xA4, 0x61, {1}, "......");
            for (int i = 0; all.size() < 60'000; ++i) {
                all += maj_record(0xA4, 0x63, Bytes(40, static_cast<std::uint8_t>(i)), i % 5 ? "12.3456" : "");
                all += process_record(0x6E, 0x0101, {5, 0}, i % 7 ? "11.11" : ".....");
            }
            out.push_back({"one look-ahead through all", all + event_record(0xA4, 0x62, {2}, "01.2345")});
        }
        out.push_back({"layout " + std::to_string(layout) + " crlf", crlf});
    }
    return out;
}

TEST(Bounded, FilePipeAndMemoryAgreeAtSmallSizes)
{
    struct Sizes {
        std::size_t memory_limit, window;
    };
    for (const auto& [name, text] : small_listings()) {
        const std::string expected = run(text);
        for (const Sizes sz : {Sizes{64, 17}, Sizes{512, 64}, Sizes{2048, 256}, Sizes{4096, 4096}, Sizes{1 << 20, 300}, Sizes{64, 1024}, Sizes{300, 8192}}) {
            for (Source source : {Source::file, Source::pipe}) {
                SCOPED_TRACE(name + " from a " + source_name(source) + ", window " + std::to_string(sz.window) +
                             ", spool past " + std::to_string(sz.memory_limit));
                Opened o(source, text, sz.memory_limit, sz.window);
                const std::string report = report_of(o.in());
                ASSERT_TRUE(report == expected) << first_difference(report, expected);
                EXPECT_EQ(o.in().error(), 0);
            }
        }
    }
}

// The listing lines that --number and the JSON lines give each record are the same from a file
// or a pipe as from memory: a record's line is taken while its first token is still in memory,
// before the rest of the record is read and what lies behind is let go of.
TEST(Bounded, RecordLinesFromFilePipeAndMemoryAgree)
{
    struct Sizes {
        std::size_t memory_limit, window;
    };
    Options number, json;
    number.number = true;
    json.json = true;
    for (const auto& [name, text] : small_listings()) {
        for (const Options& options : {number, json}) {
            const std::string expected = format_listing(text, options);
            for (const Sizes sz : {Sizes{64, 17}, Sizes{2048, 256}, Sizes{1 << 20, 300}}) {
                for (Source source : {Source::file, Source::pipe}) {
                    SCOPED_TRACE(name + " from a " + source_name(source) + ", window " + std::to_string(sz.window) +
                                 (options.json ? ", JSON" : ", numbered"));
                    Opened o(source, text, sz.memory_limit, sz.window);
                    std::string report;
                    {
                        ReportWriter out(report);
                        Progress quiet(-1, false);
                        run_one_thread(o.in(), plan_run(options), out, quiet);
                    }
                    ASSERT_TRUE(report == expected) << first_difference(report, expected);
                }
            }
        }
    }
}

// Cycles of a record without a time, records whose own time is off the look-ahead's column, and
// a record with its time in that column: each look-ahead reads one cycle ahead and returns.
struct Cycles {
    std::string text;
    std::size_t longest = 0;  // the longest look-ahead, from its record's start
};
Cycles lookahead_cycles(std::size_t cycles, std::size_t off_column)
{
    Cycles c;
    for (std::size_t k = 0; k < cycles; ++k) {
        const std::size_t start = c.text.size();
        c.text += event_record(0xA4, 0x61, {0x2C, 0x00, static_cast<std::uint8_t>(k)}, "......");
        for (std::size_t i = 0; i < off_column; ++i) {
            c.text += ' ';  // shifts the time off its column
            c.text += event_record(0xA5, 0xC0, {0x03, 0x00}, "33.3333");
        }
        c.text += event_record(0xA4, 0x62, {0x01}, "22.2222");
        c.longest = std::max(c.longest, c.text.size() - start);
    }
    return c;
}

TEST(Bounded, SpoolHoldsOnlyWhatAReturnCanReach)
{
    constexpr std::size_t memory_limit = 1024, window = 256;
    // One look-ahead far past the threshold at the top, then a long tail that needs none.
    Cycles once = lookahead_cycles(1, 60);
    std::string tail;
    while (tail.size() < 200'000) tail += event_record(0xA4, 0x63, {0x2C, 0x01}, "11.1111");
    once.text += tail;
    // Such look-aheads again and again.
    const Cycles again = lookahead_cycles(40, 60);
    for (const Cycles* c : {static_cast<const Cycles*>(&once), &again}) {
        Opened o(Source::pipe, c->text, memory_limit, window);
        EXPECT_EQ(report_of(o.in()), run(c->text));
        EXPECT_EQ(o.in().error(), 0);
        EXPECT_GT(o.in().spool_peak(), c->longest / 2) << "the look-ahead was spooled";
        EXPECT_LE(o.in().spool_peak(), c->longest + 2 * memory_limit + 2 * window) << c->text.size();
        EXPECT_EQ(o.in().spool_bytes(), 0u) << "back in memory at the end";
    }
}

// Runs format_listing over a pipe of text with TMPDIR set to dir; gives what went to standard error.
std::string run_with_tmpdir(const std::string& dir, const std::string& text, std::size_t memory_limit,
                            std::string& report, std::uint64_t& spool_peak)
{
    const char* was = std::getenv("TMPDIR");
    const std::string saved = was ? was : "";
    setenv("TMPDIR", dir.c_str(), 1);
    testing::internal::CaptureStderr();
    {
        Opened o(Source::pipe, text, memory_limit, 256);
        report = report_of(o.in());
        spool_peak = o.in().spool_peak();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (was) setenv("TMPDIR", saved.c_str(), 1);
    else unsetenv("TMPDIR");
    return err;
}

TEST(Bounded, UnusableTemporaryDirectoryIsToldOnceAndTheInputStaysInMemory)
{
    const Cycles c = lookahead_cycles(30, 60);
    const std::string expected = run(c.text);
    std::FILE* f = std::tmpfile();
    const std::string a_file = "/proc/self/fd/" + std::to_string(fileno(f));
    struct Case {
        std::string dir, reason;
    };
    // A directory where no file can be made, whoever runs the test (its reason varies).
    for (const Case& k : {Case{"/nonexistent/zolk", "No such file or directory"}, Case{a_file, "Not a directory"},
                          Case{"/proc", ""}}) {
        std::string report;
        std::uint64_t peak = 1;
        const std::string err = run_with_tmpdir(k.dir, c.text, 1024, report, peak);
        const std::string head = "zolk: cannot create a temporary file in " + k.dir + ": ";
        const std::string tail = "; keeping standard input in memory\n";
        if (k.reason.empty()) {
            EXPECT_TRUE(err.starts_with(head) && err.ends_with(tail) && err.find('\n') == err.size() - 1) << err;
        } else {
            EXPECT_EQ(err, head + k.reason + tail);
        }
        EXPECT_TRUE(report == expected) << first_difference(report, expected);
        EXPECT_EQ(peak, 0u);
    }
    std::fclose(f);
    // A usable one is used, without a word.
    std::string report;
    std::uint64_t peak = 0;
    EXPECT_EQ(run_with_tmpdir("/tmp", c.text, 1024, report, peak), "");
    EXPECT_GT(peak, 0u);
    EXPECT_TRUE(report == expected);
}

TEST(Bounded, ReadErrorEndsTheReportBeforeTheRecordItCut)
{
    std::vector<std::string> records;
    for (unsigned i = 0; i < 3; ++i) records.push_back(event_record(0xA4, 0x61 + i, {0x2C, 0x00, 0xFF, 0xEF, 0x10}));
    // The record the error cuts has no time of its own: its look-ahead meets the error too.
    const std::string cut = event_record(0xA4, 0x61, Bytes(40, 0x2C), "......");
    const std::string three = records[0] + records[1] + records[2];
    struct Case {
        std::size_t keep;     // characters of the fourth record before the error
        std::size_t reported; // records reported
    };
    // "E" might be the start of a data token of the third record ("E5"): that one is cut too.
    for (const Case k : {Case{1, 2}, Case{8, 3}, Case{30, 3}, Case{cut.size() / 2, 3}, Case{cut.size() - 1, 3}}) {
        SCOPED_TRACE("cut after " + std::to_string(k.keep));
        FailingAfter source(three + cut.substr(0, k.keep));
        ListingInput in(source.fd(), 1024, 256);
        const std::string report = report_of(in);
        EXPECT_EQ(in.error(), EIO);
        std::string before;
        for (std::size_t i = 0; i < k.reported; ++i) before += records[i];
        EXPECT_EQ(report, run(before));
    }
}

// zolk - with text through a pipe on standard input; in_child runs in the child before exec.
Outcome zolk_on_pipe(const std::string& text, const std::function<void()>& in_child)
{
    char tmpl[] = "/tmp/zolk-bounded-XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    const std::string dir = tmpl;
    int p[2];
    if (pipe(p) != 0) return {};
    const auto feed = [&] { feed_pipe(p, text); };
    Outcome o = run_zolk({"-"}, dir, p[0], "", feed, -1, in_child);
    std::filesystem::remove_all(dir);
    return o;
}

// The same with arguments, and standard output a pipe read as the program writes: not a file,
// which a limit on the size of files would stop.
Outcome zolk_between_pipes(const std::string& text, const std::function<void()>& in_child,
                           const std::vector<std::string>& args)
{
    char tmpl[] = "/tmp/zolk-bounded-XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    const std::string dir = tmpl;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return {};
    std::string report;
    std::thread feeder;
    const auto meanwhile = [&] {
        close(out[1]);
        feeder = std::thread([&] { feed_pipe(in, text); });
        char buffer[1 << 16];
        for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
        close(out[0]);
    };
    std::vector<std::string> argv{"-"};
    argv.insert(argv.end(), args.begin(), args.end());
    Outcome o = run_zolk(argv, dir, in[0], "", meanwhile, out[1], in_child);
    if (feeder.joinable()) feeder.join();
    o.out = report;
    std::filesystem::remove_all(dir);
    return o;
}

// Three records, then one without a time whose look-ahead reads 24 MiB ahead, past the
// program's spool threshold of 16 MiB.
struct LongLookahead {
    std::string head, text;
};
LongLookahead long_lookahead()
{
    LongLookahead l;
    for (unsigned i = 0; i < 3; ++i) l.head += event_record(0xA4, 0x61 + i, {0x2C, 0x00, 0xFF, 0xEF, 0x10});
    l.text = l.head + event_record(0xA4, 0x61, {0x2C}, "......");
    const std::string off_column = std::string(1, ' ') += event_record(0xA5, 0xC0, {0x03, 0x00}, "33.3333");
    while (l.text.size() < (24u << 20)) l.text += off_column;
    l.text += event_record(0xA4, 0x62, {0x01}, "22.2222");
    return l;
}

// A spool that cannot grow does what one that cannot be made does: it says so once, naming the
// directory and the reason, and the input carries on in memory.
TEST(BoundedProcess, SpoolFileAtItsSizeLimitKeepsTheRestInMemory)
{
    const LongLookahead l = long_lookahead();
    for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
        const Outcome o = zolk_between_pipes(
            l.text,
            [] {
                // Files may not grow past 18 MiB: the spool starts and then cannot follow the look-ahead.
                setenv("TMPDIR", "/tmp", 1);
                const rlimit limit{18u << 20, 18u << 20};
                setrlimit(RLIMIT_FSIZE, &limit);
                std::signal(SIGXFSZ, SIG_IGN);
            },
            {jobs});
        EXPECT_EQ(o.status, 0) << jobs;
        EXPECT_EQ(o.err, "zolk: cannot write a temporary file in /tmp: File too large; "
                         "keeping standard input in memory\n")
            << jobs;
        EXPECT_TRUE(o.out == run(l.text)) << jobs;
    }
}

TEST(BoundedProcess, UnusableTemporaryDirectoryIsToldOnce)
{
    const LongLookahead l = long_lookahead();
    const Outcome o = zolk_on_pipe(l.text, [] { setenv("TMPDIR", "/nonexistent/zolk", 1); });
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "zolk: cannot create a temporary file in /nonexistent/zolk: No such file or directory; "
                     "keeping standard input in memory\n");
    EXPECT_TRUE(o.out == run(l.text));
}

// --oldest-first keeps its records in a spool whose file, past 4 MiB, goes to the temporary
// directory. A directory that cannot be used, or a file that cannot grow, is said once, naming
// the directory and the reason, and the records are kept in memory: the report is whole.
TEST(BoundedProcess, OldestFirstKeepsItsRecordsInMemoryWhereNoTemporaryFileCanBeWritten)
{
    const std::string text = generated_listing(mixed_layouts, 60000, 5);
    Options o;
    o.oldest_first = true;
    const std::string expected = format_listing(text, o);
    ASSERT_GT(expected.size(), std::size_t{8} << 20);
    struct Case {
        const char* what;
        std::function<void()> in_child;
        std::string message;
    };
    const Case cases[] = {
        {"no such directory", [] { setenv("TMPDIR", "/nonexistent/zolk", 1); },
         "zolk: cannot write a temporary file in /nonexistent/zolk: No such file or directory; keeping the "
         "records in memory\n"},
        {"a file that cannot grow",
         [] {
             setenv("TMPDIR", "/tmp", 1);
             const rlimit limit{1u << 20, 1u << 20};
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_IGN);
         },
         "zolk: cannot write a temporary file in /tmp: File too large; keeping the records in memory\n"},
    };
    for (const Case& c : cases)
        for (const char* jobs : {"--jobs=1", "--jobs=3"}) {
            const Outcome run = zolk_between_pipes(text, c.in_child, {"--oldest-first", jobs});
            EXPECT_EQ(run.status, 0) << c.what << " " << jobs;
            EXPECT_EQ(run.err, c.message) << c.what << " " << jobs;
            EXPECT_TRUE(run.out == expected) << c.what << " " << jobs;
        }
}

// Tokens cut by the end of a regular file's first window: a data token, and a longer token
// that begins with two hexadecimal digits. Each must read as it does from memory.
TEST(Bounded, TokensCutByTheEndOfTheFirstWindow)
{
    Bytes data{0x2C, 0x00, 0xFF, 0xEF};
    for (std::uint8_t b = 0x10; b < 0x3C; ++b) data.push_back(b);
    const std::string after = event_record(0xA5, 0xC0, {0x03, 0x00, 0x21, 0x00}, "12.3400");
    struct Case {
        std::string name, record, token;
        std::size_t before_the_end;  // characters of the token in the window
    };
    const std::vector<Case> cases = {
        {"a data token", event_record(0xA4, 0x61, data) + after, " 1F ", 1},
        {"a longer token", event_record(0xA4, 0x61, Bytes(data.begin(), data.begin() + 16)) + "CF5A\n" + after,
         "\nCF5A\n", 2},
    };
    for (std::size_t window : {std::size_t{256}, std::size_t{1031}, ListingInput::default_window}) {
        for (const Case& c : cases) {
            const std::size_t at = c.record.find(c.token) + 1;
            ASSERT_LT(at + c.before_the_end, window);
            const std::string text = std::string(window - c.before_the_end - at, '\n') + c.record;
            ASSERT_EQ(text.substr(window - c.before_the_end, c.token.size() - 2), c.token.substr(1, c.token.size() - 2));
            for (Source source : {Source::file, Source::pipe}) {
                SCOPED_TRACE(c.name + " from a " + source_name(source) + ", window " + std::to_string(window));
                Opened o(source, text, ListingInput::default_memory_limit, window);
                EXPECT_EQ(report_of(o.in()), run(text));
            }
        }
    }
}

}  // namespace
}  // namespace zolk::test
