// The terminal browser: its index against what the record loop reads, and the program on a
// terminal of a fixed size, driven through tmux as a person would use it.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "browse/index.h"
#include "browse/text.h"
#include "report/output_stage.h"
#include "run/run.h"
#include "test_support.h"

namespace zolk {
namespace {

using namespace zolk::test;

struct Seen {
    std::uint64_t position = 0;
    Family family = Family::none;
    bool failed = false, formatted = false;
    std::string block;
};

class Collect final : public OutputStage {
public:
    std::vector<Seen> seen;
    void begin(std::string_view) override {}
    bool record(const RecordView& r) override
    {
        seen.push_back({r.position, r.family, r.failures != 0, r.formatted, std::string(r.block)});
        return true;
    }
    bool left_out(const RecordView& r) override { return record(r); }
    void end(const InputTotals&) override {}
};

std::vector<Seen> read_by_the_loop(std::string_view listing)
{
    ListingInput in(listing);
    Collect c;
    std::string sink;
    ReportWriter out(sink);
    Progress quiet(-1, false);
    run_into_stage(in, Options{}, c, out, quiet);
    return c.seen;
}

// The line of a position, counted by hand: one more than the newlines before it.
std::uint64_t line_of(std::string_view text, std::uint64_t position)
{
    return 1 + static_cast<std::uint64_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(position), '\n'));
}

TEST(BrowseIndex, EntriesAndBlocksAreWhatTheRecordLoopReads)
{
    for (const Shape shape : {Shape{Layout::event}, Shape{Layout::maj}, Shape{Layout::process}, mixed_layouts}) {
        const std::string listing = generated_listing(shape, 300, 11);
        const std::vector<Seen> want = read_by_the_loop(listing);
        ASSERT_GT(want.size(), 200u);
        // Checkpoints every 7 records: most records are formatted from a state several records back.
        browse::Index ix([&] { return std::make_unique<ListingInput>(listing); }, Options{}, 7);
        ix.start();
        while (!ix.complete()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(ix.size(), want.size());
        for (std::uint64_t i = 0; i < want.size(); ++i) {
            const browse::IndexEntry& e = ix.at(i);
            EXPECT_EQ(e.offset, want[i].position) << i;
            EXPECT_EQ(e.line, line_of(listing, want[i].position)) << i;
            EXPECT_EQ(static_cast<Family>(e.family), want[i].family) << i;
            EXPECT_EQ((e.facts & browse::entry_failed) != 0, want[i].failed) << i;
            EXPECT_EQ((e.facts & browse::entry_formatted) != 0, want[i].formatted) << i;
        }
        // Each record alone, formatted again from its checkpoint, and a stretch across checkpoints.
        for (std::uint64_t i = 0; i < want.size(); ++i) {
            std::string block;
            ix.format(i, i, false, [&](const RecordView& v, std::uint64_t at) {
                EXPECT_EQ(at, i);
                block = v.block;
                return true;
            });
            EXPECT_EQ(block, want[i].block) << "record " << i + 1;
        }
        std::vector<std::uint64_t> got;
        ix.format(5, 40, false, [&](const RecordView& v, std::uint64_t at) {
            EXPECT_EQ(std::string(v.block), want[at].block);
            got.push_back(at);
            return true;
        });
        ASSERT_EQ(got.size(), 36u);
        EXPECT_EQ(got.front(), 5u);
        EXPECT_EQ(got.back(), 40u);
    }
}

TEST(BrowseIndex, FilterMarksTheRecordsItPasses)
{
    // Three records, of pids 1F, 12 and 1F.
    const std::string listing = std::string(banner) + event_record(0xA4, 0x61, bytes_with(48)) +
                                event_record(0xA4, 0x61, bytes_with(48)) + event_record(0xA4, 0x61, bytes_with(48));
    std::string pids = listing;
    for (std::size_t at = 0, k = 0; (at = pids.find("PID =", at)) != std::string::npos; at += 5, ++k)
        pids.replace(at + 5, 4, k == 1 ? "0012" : "001F");
    browse::Index ix([&] { return std::make_unique<ListingInput>(pids); }, Options{});
    ix.start();
    std::string error;
    ix.set_filter(Filter::compile("pid == 0x1F", error));
    while (!ix.filter_complete()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(ix.size(), 3u);
    EXPECT_TRUE(ix.shown(0));
    EXPECT_FALSE(ix.shown(1));
    EXPECT_TRUE(ix.shown(2));
    EXPECT_EQ(ix.shown_count(), 2u);
    ix.set_filter(nullptr);
    EXPECT_TRUE(ix.shown(1));
    EXPECT_EQ(ix.shown_count(), 3u);
}

TEST(BrowseText, ControlBytesAndInvalidUtf8ShowAsDots)
{
    const struct {
        std::string in;
        std::wstring want;
    } cases[] = {
        {"plain", L"plain"},
        {"a\x1b[2Jb", L"a.[2Jb"},          // an escape sequence is not one
        {"\x07\x7f", L".."},                 // bell, delete
        {"\xc2\x9b" "x", L".x"},             // C1 CSI in UTF-8
        {"\xff\xfe", L".."},                 // no UTF-8 at all
        {"\xc3\xa9", L"\u00e9"},             // e acute stays
        {"\xe2\x82", L".."},                 // a sequence cut short
        {"\xc0\xaf", L".."},                 // an overlong '/'
        {"\xed\xa0\x80", L"..."},            // a surrogate
        {"a\tb", L"a       b"},
    };
    std::setlocale(LC_ALL, "C.UTF-8");
    for (const auto& c : cases) EXPECT_EQ(browse::screen_text(c.in, true), c.want) << c.in;
    EXPECT_EQ(browse::screen_text("\xc3\xa9", false), L".");  // one character, not ASCII
    std::setlocale(LC_ALL, "C");
}

// The program in a detached tmux session of its own server, 120 columns by 40 lines.
class Terminal {
public:
    explicit Terminal(const std::string& command)
        : socket_("zolk-browse-" + std::to_string(::getpid()) + "-" + std::to_string(++sessions)),
          status_file_(::testing::TempDir() + socket_ + ".status")
    {
        std::remove(status_file_.c_str());
        // The shell ignores SIGINT, so that it goes on to say how the program ended; the pane stays
        // a while after, to show what the program left on the screen.
        tmux("new-session -d -x 120 -y 40 -s t \"echo before-browse; trap '' INT; LANG=C.UTF-8 " + command +
             "; echo \\$? > " + status_file_ + "; sleep 10\"");
    }
    ~Terminal() { tmux("kill-server"); }

    void keys(const std::string& keys) { tmux("send-keys -t t " + keys); }
    std::string screen() const { return output("tmux -L " + socket_ + " capture-pane -p -t t 2>/dev/null"); }
    // Waits up to 5 s for the screen to hold the text; the screen seen last.
    std::string wait_for(const std::string& text, const std::string& and_text = "") const
    {
        std::string s;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
            if ((s = screen()).find(text) != std::string::npos && s.find(and_text) != std::string::npos) return s;
        ADD_FAILURE() << "not on the screen: " << text << " " << and_text << "\n" << s;
        return s;
    }
    // The exit status, once the program has ended; -1 when it did not within 5 s.
    int status() const
    {
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
            std::ifstream f(status_file_);
            int s;
            if (f >> s) return s;
        }
        return -1;
    }

private:
    static inline int sessions = 0;
    void tmux(const std::string& args) const { output("tmux -L " + socket_ + " " + args + " 2>&1"); }
    static std::string output(const std::string& command)
    {
        std::string out;
        if (FILE* p = ::popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            ::pclose(p);
        }
        return out;
    }
    std::string socket_;
    std::string status_file_;
};

bool skip_without_terminal()
{
    if (!ZOLK_FOUND_CURSES) return true;
    return ::access("/usr/bin/tmux", X_OK) != 0 && std::system("command -v tmux >/dev/null 2>&1") != 0;
}

#define SKIP_WITHOUT_TERMINAL()                                                                           \
    do {                                                                                                  \
        if (!ZOLK_FOUND_CURSES) GTEST_SKIP() << "this zolk was built without ncursesw: no --browse";      \
        if (skip_without_terminal()) GTEST_SKIP() << "tmux is not installed: the browser is not driven"; \
    } while (0)

// The line of the screen that holds the text, or "".
std::string line_with(const std::string& screen, const std::string& text)
{
    std::size_t at = screen.find(text);
    if (at == std::string::npos) return "";
    const std::size_t from = screen.rfind('\n', at);
    const std::size_t to = screen.find('\n', at);
    return screen.substr(from == std::string::npos ? 0 : from + 1, to == std::string::npos ? to : to - from - 1);
}

const std::string zolk_binary = ZOLK_BINARY;
const std::string example = std::string(ZOLK_SOURCE_DIR) + "/examples/event.fmt";

TEST(Browse, ListFailuresFilterOrderAndQuit)
{
    SKIP_WITHOUT_TERMINAL();
    Terminal t(zolk_binary + " --browse " + example);
    // 42 records; record 41 is of major 10, which the report passes over.
    std::string s = t.wait_for("41/42 shown/read");
    // The first records in the listing's order, from its EVENT# lines and the report's blocks.
    EXPECT_NE(line_with(s, "Xmit UI Frame").find("         1  12.3456       jetb"), std::string::npos) << s;
    EXPECT_NE(line_with(s, "Receive UI Frame").find("         2  12.332        jetb"), std::string::npos) << s;
    EXPECT_NE(s.find("-- record 1, listing line 4 "), std::string::npos) << s;
    EXPECT_NE(s.find("JETB Trace Event# [0001]"), std::string::npos) << s;
    EXPECT_LT(s.find("         1  "), s.find("         2  "));
    EXPECT_LT(s.find("         2  "), s.find("         3  "));

    // Record 7's block says badrc=14: the first failure after record 1.
    t.keys("e");
    s = t.wait_for("| record 7 |");
    EXPECT_NE(s.find("badrc=14-No Answer To Name Query"), std::string::npos) << s;

    // pid 001F: records 12 to 18 of the listing.
    t.keys("f 'pid == 0x1F' Enter");
    s = t.wait_for("7/42 shown/read");
    for (int r = 12; r <= 18; ++r) EXPECT_NE(s.find(" " + std::to_string(r) + "  12."), std::string::npos) << r << s;
    EXPECT_EQ(s.find("         1  12.3456"), std::string::npos) << s;
    EXPECT_NE(s.find("filter: pid == 0x1F"), std::string::npos) << s;

    // A wrong filter is said, and the one before stays.
    t.keys("f C-u");
    for (int k = 0; k < 12; ++k) t.keys("BSpace");
    t.keys("'pid = 1' Enter");
    s = t.wait_for("'=' is not an operator: '==' compares at column 5");
    t.keys("Down");
    s = t.wait_for("7/42 shown/read");

    // No filter, oldest first: record 42 on top, 40 after it (41 is passed over).
    t.keys("f");
    for (int k = 0; k < 12; ++k) t.keys("BSpace");
    t.keys("Enter");
    t.wait_for("41/42 shown/read");
    t.keys("o Home");
    s = t.wait_for("| record 42 |");
    EXPECT_NE(s.find("oldest first"), std::string::npos) << s;
    EXPECT_LT(s.find("        42  "), s.find("        40  ")) << s;
    EXPECT_EQ(s.find("        41  "), std::string::npos) << s;

    // g 12 goes to record 12; / finds the next block with the text.
    t.keys("g 12 Enter");
    t.wait_for("| record 12 |");
    t.keys("o Home / 'Name Query' Enter");
    s = t.wait_for("| record 2 |");

    t.keys("q");
    EXPECT_EQ(t.status(), 0);
    // The alternate screen is gone: the shell's screen is as it was.
    s = t.wait_for("before-browse");
    EXPECT_EQ(s.find("shown/read"), std::string::npos) << s;
}

// A directory of its own: tests run side by side, each with its own standard output and error.
class BrowseRefusal : public ScratchDirTest {};

TEST_F(BrowseRefusal, WithOutputOptionsAndSaidWithoutTheScreen)
{
    const std::string& dir = dir_;
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--summary"}, "zolk: --browse and --summary cannot be combined\n"},
        {{"--json"}, "zolk: --browse and --json cannot be combined\n"},
        {{"--fields=pid"}, "zolk: --browse and --fields cannot be combined\n"},
        {{"--number"}, "zolk: --browse and --number cannot be combined\n"},
        {{"--oldest-first"}, "zolk: --browse and --oldest-first cannot be combined\n"},
        {{"--pairs"}, "zolk: --browse and --pairs cannot be combined\n"},
        {{"--trace-events=t.json"}, "zolk: --browse and --trace-events cannot be combined\n"},
        {{"-C", "2"}, "zolk: --browse and --context cannot be combined\n"},
        {{"--pid=1F"}, "zolk: --browse and a selection option cannot be combined\n"},
        {{"--count=3"}, "zolk: --browse and a selection option cannot be combined\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--browse", example};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome o = run_zolk(args, dir);
        EXPECT_EQ(o.status, 2) << c.args[0];
        EXPECT_EQ(o.err, c.err) << c.args[0];
    }
    if (!ZOLK_FOUND_CURSES) {
        const Outcome o = run_zolk({"--browse", example}, dir);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "zolk: --browse: this zolk was built without ncursesw\n");
    }
}

TEST(Browse, LargeListingShowsBeforeItIsIndexed)
{
    SKIP_WITHOUT_TERMINAL();
    const std::string path = ::testing::TempDir() + "browse-large-" + std::to_string(::getpid()) + ".fmt";
    // 100000 records of about 270 bytes, every one shown: 27 MB.
    const std::size_t records = 100000;
    {
        std::ofstream f(path, std::ios::binary);
        f << banner;
        const std::string record = event_record(0xA4, 0x61, bytes_with(48));
        for (std::size_t i = 0; i < records; ++i) f << record;
    }
    Terminal t(zolk_binary + " --browse " + path);
    // The first screen, while the index is still read.
    std::string s = t.wait_for("indexing", "         1  12.3456       jetb     Xmit UI Frame");
    // Once it is complete, End is the last record.
    s = t.wait_for(std::to_string(records) + "/" + std::to_string(records) + " shown/read |");
    t.keys("End");
    s = t.wait_for("| record " + std::to_string(records) + " |");
    t.keys("q");
    EXPECT_EQ(t.status(), 0);
    std::remove(path.c_str());
}

TEST(Browse, StandardInputAndSignals)
{
    SKIP_WITHOUT_TERMINAL();
    {
        Terminal t(zolk_binary + " --browse - < " + example);
        t.wait_for("41/42 shown/read");
        t.keys("C-c");
        // Ended by the signal, with the shell's screen as it was.
        EXPECT_EQ(t.status(), 128 + SIGINT);
        const std::string s = t.wait_for("before-browse");
        EXPECT_EQ(s.find("shown/read"), std::string::npos) << s;
    }
}

}  // namespace
}  // namespace zolk
