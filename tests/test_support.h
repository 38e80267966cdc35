// Helpers for tests: listings built record by record in any layout, in-process runs, and runs of
// the program as a process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "output/context.h"
#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "reader/time_stamp.h"
#include "run/run.h"
#include "threads/engine.h"

namespace zolk::test {

using Bytes = std::vector<std::uint8_t>;
using ByteSet = std::initializer_list<std::pair<std::size_t, std::uint8_t>>;

// Sets the bytes at the given positions, which must lie within b.
inline void set_bytes(Bytes& b, ByteSet set)
{
    for (auto [k, v] : set) b.at(k) = v;
}

// size data bytes, zero but for the positions given.
inline Bytes bytes_with(std::size_t size, ByteSet set = {})
{
    Bytes b(size, 0);
    set_bytes(b, set);
    return b;
}

inline constexpr std::string_view banner =
    "\t*********************************************************\n"
    "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
    "\t*                                                       *\n"
    "\t*      Oldest records are at the bottom of trace.       *\n"
    "\t*********************************************************\n"
    "\n";

inline std::string hex_lines(const Bytes& data, std::string_view indent = "    ")
{
    std::string s;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % 16 == 0) {
            if (i) s += '\n';
            s += indent;
        }
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", data[i]);
        s += b;
    }
    if (!data.empty()) s += "\n";
    return s;
}

inline std::string pad_to(std::string s, std::size_t column)
{
    if (s.size() < column) s.append(column - s.size(), ' ');
    return s;
}

inline constexpr Layout every_layout[] = {Layout::event, Layout::maj, Layout::process};

// The layout's name as the example listings and test names use it.
inline std::string layout_name(Layout l) { return l == Layout::event ? "event" : l == Layout::maj ? "maj" : "process"; }

// One record in the EVENT# layout; time "......" means no time of its own.
// "TIME:" stands at column 68 and its value at column 74, as the look-ahead expects.
inline std::string event_record(unsigned major, unsigned minor, const Bytes& data, std::string_view time = "12.3456",
                                unsigned pid = 0x0012, int length = -1)
{
    char head[96];
    std::snprintf(head, sizeof head, "EVENT# 0001  PID =%04X  MAJOR =%02X  MINOR =%04X  LENGTH =%04X", pid, major, minor,
                  length < 0 ? static_cast<unsigned>(data.size()) : static_cast<unsigned>(length));
    return pad_to(head, 68) + "TIME: " + std::string(time) + "\n" + hex_lines(data) + "\n";
}

// One record in the MAJ= layout; an empty time leaves out the TS= token. "TS=" stands at column 53.
inline std::string maj_record(unsigned major, unsigned minor, const Bytes& data, std::string_view time = "12.3456",
                              unsigned pid = 0x0012)
{
    char head[96];
    std::snprintf(head, sizeof head, "MAJ=%02X  MIN=%04X  PID=%04X  LEN=%04X", major, minor, pid,
                  static_cast<unsigned>(data.size()));
    std::string line = head;
    if (!time.empty()) line = pad_to(line, 53) + "TS=" + std::string(time);
    return line + "\n" + hex_lines(data) + "\n";
}

// One record in the Process layout; time "....." means no time of its own.
// "Time" stands at column 53 and "Stamp=" at column 58.
inline std::string process_record(unsigned major, unsigned minor, const Bytes& data, std::string_view time = "12.34",
                                  unsigned pid = 0x0012)
{
    char head[96];
    std::snprintf(head, sizeof head, "Process ID=%04X", pid);
    std::string s = pad_to(head, 53) + "Time Stamp=" + std::string(time) + "\n";
    std::snprintf(head, sizeof head, "Major Code=%02X  Minor Code=%04X  Length=%04X\n", major, minor,
                  static_cast<unsigned>(data.size()));
    s += head;
    std::string h = hex_lines(data, "     ");
    if (!h.empty()) h.replace(0, 5, "Data=");
    else h = "Data=\n";
    return s + h + "\n";
}

inline std::string run(std::string_view listing, bool snq = false, bool translate = false)
{
    Options o;
    o.show_name_queries = !snq;
    o.translate_ascii = translate;
    return format_listing(listing, o);
}

// The report without its banner.
inline std::string run_body(std::string_view listing, bool snq = false, bool translate = false)
{
    std::string r = run(listing, snq, translate);
    return r.starts_with(banner) ? r.substr(banner.size()) : "<no banner>" + r;
}

// A context whose report goes into a string, for calling one formatter directly. The process
// id is 0012, as in the records the listing builders write by default.
struct Harness {
    std::string report;
    ReportWriter writer{report};
    Context c{writer};

    explicit Harness(const Bytes& data = {}, std::string_view time = "12.345")
    {
        for (std::size_t i = 0; i < data.size() && i < c.record.record_data.size(); ++i) c.record.record_data[i] = data[i];
        c.run.time_text = FixedText<10>(time);
        c.run.pid_text = FixedText<10>("PID=0012");
    }
    std::string take()
    {
        writer.flush();
        std::string r;
        r.swap(report);
        return r;
    }
};

// What a formatter that takes the minor code prints for a record of data.
inline std::string formatted_by(void (*format)(Context&, std::uint16_t), std::uint16_t minor, const Bytes& data)
{
    Harness h(data);
    format(h.c, minor);
    return h.take();
}

// A case of a formatter's table test: the record's minor code and data, and what it prints.
struct MinorCase {
    const char* what;
    std::uint16_t minor;
    Bytes data;
    std::string expected;
};

// A stamped line as the report shows it: text padded to column 68, time, " secs".
inline std::string stamped(std::string_view text, std::string_view time = "12.345")
{
    return pad_to(std::string(text), 68) + std::string(time) + " secs\n";
}

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Record codes that reach every formatter: JETB frames, NCB, NDIS frame, POPS, NETB, family
// headers, NDIS, ODI, VELM, a major passed over, and a received JETB UI frame (a Name Query where
// data byte 4 is 0x01); with the first data byte each needs.
struct Codes {
    unsigned major, minor;
    std::uint8_t first;
};
inline constexpr Codes every_family[] = {
    {0xA4, 0x61, 0x2C}, {0xA4, 0x60, 0x0E}, {0xA4, 0x68, 0x17}, {0xA4, 0x79, 0x10}, {0xA5, 0x30, 0x00},
    {0xA5, 0x4C, 0x20}, {0xA4, 0x20, 0xAA}, {0xA4, 0x21, 0xFF}, {0xA4, 0x20, 0x10}, {0xA5, 0xC0, 0x03},
    {0xA5, 0xC3, 0xBB}, {0xA5, 0xD1, 0x01}, {0xA5, 0xD6, 0x00}, {0x6E, 0x01, 0x12}, {0x6E, 0x11, 0x03},
    {0x10, 0x01, 0x00}, {0xA4, 0x64, 0x0A},
};

// One record in the layout given; time as event_record, maj_record and process_record take it.
inline std::string layout_record(Layout l, unsigned major, unsigned minor, const Bytes& data, std::string_view time,
                                 unsigned pid = 0x0012)
{
    switch (l) {
    case Layout::event: return event_record(major, minor, data, time, pid);
    case Layout::maj: return maj_record(major, minor, data, time, pid);
    case Layout::process: return process_record(major, minor, data, time, pid);
    }
    return {};
}

// A time of its own for record i of a generated listing, falling with i, with two digits of
// seconds as TRACEFMT writes them; or, without one, the layout's text for none.
inline std::string time_of(Layout l, unsigned i, bool own)
{
    const unsigned t = 9'000'000 - i * 7;
    char b[16];
    if (l == Layout::process) {
        if (!own) return ".....";
        std::snprintf(b, sizeof b, "%02u.%02u", t / 10000 % 100, t / 100 % 100);
    } else {
        if (!own) return l == Layout::event ? "......" : "";
        std::snprintf(b, sizeof b, "%02u.%04u", t / 10000 % 100, t % 10000);
    }
    return b;
}

// The layouts of a generated listing: every record in the one given, or, for mixed_layouts,
// each in one drawn at random.
using Shape = std::optional<Layout>;
inline constexpr Shape mixed_layouts = std::nullopt;

// A listing of `records` records of every family with random data: records without data, Name
// Query frames, runs of records without a time of their own, process ids of four and five
// digits, so that the time and id texts carry across records, and now and then a line of other
// tokens between records. Records in the ranges [from, to) of `timeless` have no time of their
// own either. The same shape, size and seed give the same listing.
inline std::string generated_listing(Shape shape, std::size_t records, unsigned seed,
                                     std::initializer_list<std::pair<std::size_t, std::size_t>> timeless = {})
{
    std::mt19937 rng(seed);
    std::string s;
    for (std::size_t i = 0; i < records; ++i) {
        const Layout l = shape ? *shape : every_layout[rng() % 3];
        const Codes& c = every_family[rng() % std::size(every_family)];
        Bytes data(rng() % 4 == 0 ? 0 : 1 + rng() % 90);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        if (!data.empty()) data[0] = c.first;
        if (c.minor == 0x64 && data.size() > 4) data[4] = 0x01;  // a Name Query frame
        bool own = rng() % 5 != 0 && (i / 40) % 3 != 1;
        for (auto [from, to] : timeless) own = own && (i < from || i >= to);
        const std::string time = time_of(l, static_cast<unsigned>(i), own);
        const unsigned pid = rng() % 3 == 0 ? 0x10000 + rng() % 0xFFFF : rng() % 0x10000;
        std::string r = layout_record(l, c.major, c.minor, data, time, pid & 0xFFFF);
        if (l == Layout::process && pid > 0xFFFF) r.replace(r.find("ID=") + 3, 4, std::to_string(pid % 100000));
        s += r;
        if (rng() % 11 == 0) s += "  Page 3 of the trace   Time  Data=7  \n";  // tokens between records
    }
    return s;
}

// The report of a whole run over in, without the console count.
inline std::string report_of(ListingInput& in)
{
    std::string report;
    {
        ReportWriter out(report);
        Progress progress(-1, false);
        run_one_thread(in, plan_run(Options{}), out, progress);
    }
    return report;
}

// A test with a scratch directory of its own, removed after it; file() writes a file there.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zolk-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string file(const std::string& name, std::string_view text)
    {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
        return path;
    }

    std::string dir_;
};

// A process run of zolk that takes longer than this counts as hung (far above linear time).
inline constexpr auto process_limit = std::chrono::seconds(60);

struct Outcome {
    int status = -1;  // exit status; -1 when killed by a signal or for taking too long
    int signal = 0;   // the signal that ended the process, 0 if none
    std::string out, err;
};

// Runs the built zolk on args with standard input from in_fd (or /dev/null), standard output
// into out_path (default dir/stdout; "/dev/full" is not read back) and standard error into
// dir/stderr; with out_fd given, standard output is that descriptor instead. While it runs,
// `meanwhile` is called (it may feed a pipe or change a file); a run past process_limit is killed.
// in_child runs in the child before the program starts (limits, environment).
inline Outcome run_zolk(std::vector<std::string> args, const std::string& dir, int in_fd = -1,
                        std::string out_path = "", const std::function<void()>& meanwhile = {}, int out_fd = -1,
                        const std::function<void()>& in_child = {})
{
    using Clock = std::chrono::steady_clock;
    if (out_path.empty()) out_path = dir + "/stdout";
    const std::string err_path = dir + "/stderr";
    const pid_t pid = fork();
    if (pid == 0) {
        if (in_child) in_child();
        int in = in_fd >= 0 ? in_fd : open("/dev/null", O_RDONLY);
        int out = out_fd >= 0 ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        for (int fd = 3; fd < 64; ++fd) close(fd);
        std::vector<char*> argv{const_cast<char*>(ZOLK_BINARY)};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(ZOLK_BINARY, argv.data());
        _exit(127);
    }
    if (in_fd >= 0) close(in_fd);
    if (meanwhile) meanwhile();
    Outcome o;
    const auto deadline = Clock::now() + process_limit;
    int status = 0;
    bool hung = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            hung = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    o.status = !hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.signal = !hung && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (out_fd < 0 && out_path != "/dev/full") o.out = read_file(out_path);
    o.err = read_file(err_path);
    return o;
}

// Writes text into the pipe's write end p[1] (SIGPIPE ignored), then closes it.
inline void feed_pipe(const int p[2], std::string_view text)
{
    std::signal(SIGPIPE, SIG_IGN);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = write(p[1], text.data() + at, std::min<std::size_t>(1 << 16, text.size() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    close(p[1]);
}

// A descriptor that gives text and then fails with EIO: the master of a pseudo-terminal in raw
// mode whose other side has written text and closed.
class FailingAfter {
public:
    explicit FailingAfter(std::string text) : text_(std::move(text))
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) std::abort();
        const int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
        if (slave < 0) std::abort();
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        writer_ = std::thread([this, slave] {
            for (std::size_t at = 0; at < text_.size();) {
                const ssize_t n = write(slave, text_.data() + at, std::min<std::size_t>(512, text_.size() - at));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            close(slave);
        });
    }
    ~FailingAfter()
    {
        writer_.join();
        close(master_);
    }
    int fd() const { return master_; }

private:
    std::string text_;
    int master_ = -1;
    std::thread writer_;
};

// Runs the plan over listing into out: one thread through the one-thread run, more through the
// threads' engine with pieces of piece_size bytes.
inline RunResult run_plan_with_jobs(std::string_view listing, const RunPlan& plan, ReportWriter& out, unsigned jobs,
                                    std::size_t piece_size)
{
    Progress progress(-1, false);
    if (jobs <= 1) {
        ListingInput in(listing);
        return run_one_thread(in, plan, out, progress);
    }
    Source src;
    src.text = listing;
    src.end = listing.size();
    return Engine(src, plan, jobs, piece_size).run(out, progress);
}

}  // namespace zolk::test
