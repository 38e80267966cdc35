// Compressed listings: each format that the build reads gives the report of the listing inside,
// from a file and from a pipe, stream after stream; damaged data ends the report where the damage
// is, with the library's reason; a format not built in is said as before. The listings are
// compressed here with the command-line tools.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "reader/decompress.h"
#include "test_support.h"

namespace zolk::test {
namespace {

struct Format {
    const char* tool;
    const char* suffix;
    std::string junk;  // begins with the magic number; the rest cannot be decoded, for this reason
    const char* reason;
};

const Format formats[] = {
    // the compression method byte is not 8 (deflate)
    {"gzip", ".gz", std::string("\x1F\x8B\x07\x00\x00\x00\x00\x00\x00\x03", 10), "unknown compression method"},
    // neither a block's nor the end's magic number after the header
    {"bzip2", ".bz2", std::string("BZh9\0\0\0\0\0\0", 10), "data integrity error"},
    // the stream flags' CRC32 is wrong
    {"xz", ".xz", std::string("\xFD" "7zXZ\0\0\x01\0\0\0\0", 12), "compressed data is corrupt"},
    // a reserved bit of the frame header descriptor is set
    {"zstd", ".zst", std::string("\x28\xB5\x2F\xFD\x08\x00\x00\x00", 8), "Unsupported frame parameter"},
};

void PrintTo(const Format& f, std::ostream* os) { *os << f.tool; }

std::string example(const std::string& name) { return read_file(ZOLK_SOURCE_DIR "/examples/" + name); }

class Compressed : public ScratchDirTest, public ::testing::WithParamInterface<Format> {
protected:
    void SetUp() override
    {
        ScratchDirTest::SetUp();
        const std::string probe = std::string("command -v ") + GetParam().tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0)
            GTEST_SKIP() << GetParam().tool << " is not installed: no listing can be compressed with it here";
    }

    bool built_in() const { return decompresses(GetParam().tool); }

    // The text compressed by the format's tool, as one stream.
    std::string compress(std::string_view text)
    {
        const std::string in = file("plain", text), out = dir_ + "/packed";
        const std::string command = std::string(GetParam().tool) + " -c -1 < " + in + " > " + out;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return read_file(out);
    }

    Outcome from_file(const std::string& path, std::vector<std::string> args = {})
    {
        args.insert(args.begin(), path);
        return run_zolk(std::move(args), dir_);
    }
    Outcome from_pipe(const std::string& bytes, std::vector<std::string> args = {})
    {
        int p[2];
        if (pipe(p) != 0) return {};
        args.insert(args.begin(), "-");
        return run_zolk(std::move(args), dir_, p[0], "", [&] { feed_pipe(p, bytes); });
    }
};

TEST_P(Compressed, ExamplesGiveTheirReportsFromAFileAndAPipe)
{
    const Format& f = GetParam();
    for (const char* name : {"event", "maj", "process"}) {
        SCOPED_TRACE(name);
        const std::string packed = compress(example(std::string(name) + ".fmt"));
        const std::string path = file(std::string(name) + ".fmt" + f.suffix, packed);
        const Outcome named = from_file(path), piped = from_pipe(packed);
        if (built_in()) {
            const std::string report = example(std::string(name) + ".report");
            for (const Outcome* o : {&named, &piped}) {
                EXPECT_EQ(o->status, 0);
                EXPECT_TRUE(o->out == report) << o->out;
                EXPECT_EQ(o->err, "");
            }
            continue;
        }
        // Not built in: the banner alone, and how to feed it.
        const std::string hint = std::string(": it is ") + f.tool + "-compressed; feed it as " + f.tool + " -dc ";
        EXPECT_EQ(named.status, 0);
        EXPECT_EQ(named.out, banner);
        EXPECT_EQ(named.err, "zolk: no trace record was found in " + path + hint + path + " | zolk -\n");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(piped.out, banner);
        EXPECT_EQ(piped.err, "zolk: no trace record was found in standard input" + hint + "trace.fmt" + f.suffix +
                                 " | zolk -\n");
    }
}

// Streams one after another (gzip members, bzip2, xz and zstd streams or frames) are one listing,
// as the tools read them; so is a listing whose streams were made through small buffers.
TEST_P(Compressed, StreamsOneAfterAnotherAreOneListing)
{
    if (!built_in()) GTEST_SKIP() << GetParam().tool << " is not built in";
    const std::string text = example("event.fmt");
    const std::size_t half = text.size() / 2;
    const std::string packed = compress(text.substr(0, half)) + compress(text.substr(half));
    const std::string path = file("two.fmt", packed);
    for (const Outcome& o : {from_file(path), from_pipe(packed), from_pipe(packed, {"-j1"})}) {
        EXPECT_EQ(o.status, 0);
        EXPECT_TRUE(o.out == example("event.report")) << o.out;
        EXPECT_EQ(o.err, "");
    }
    for (std::size_t buffer : {1, 5, 4096}) {
        Decompression d(open(path.c_str(), O_RDONLY | O_CLOEXEC), buffer);
        ASSERT_STREQ(d.format(), GetParam().tool);
        std::string got;
        char chunk[1000];
        for (ssize_t n; (n = read(d.fd(), chunk, sizeof chunk)) > 0;) got.append(chunk, static_cast<std::size_t>(n));
        close(d.fd());
        EXPECT_EQ(d.finish(), "") << buffer;
        EXPECT_TRUE(got == text) << buffer;
    }
}

// A whole stream and then a damaged or a cut one: the report of the whole one, the reason, status 1.
TEST_P(Compressed, DamageEndsTheListingWithTheReason)
{
    if (!built_in()) GTEST_SKIP() << GetParam().tool << " is not built in";
    const Format& f = GetParam();
    const std::string whole = compress(example("event.fmt"));
    const struct {
        std::string after;
        std::string reason;
    } damages[] = {
        {f.junk, f.reason},
        {whole.substr(0, 5), "unexpected end of file"},
    };
    for (const auto& [after, reason] : damages) {
        SCOPED_TRACE(reason);
        const std::string path = file(std::string("damaged.fmt") + f.suffix, whole + after);
        const std::string why = std::string(": ") + f.tool + " data is damaged (" + reason + ")\n";
        const Outcome named = from_file(path), piped = from_pipe(whole + after);
        EXPECT_EQ(named.status, 1);
        EXPECT_TRUE(named.out == example("event.report")) << named.out;
        EXPECT_EQ(named.err, "zolk: error reading " + path + why);
        EXPECT_EQ(piped.status, 1);
        EXPECT_TRUE(piped.out == example("event.report")) << piped.out;
        EXPECT_EQ(piped.err, "zolk: error reading standard input" + why);
    }
}

// The reader going away ends the thread, whether it waits to write (a listing larger than the
// pipe) or for a stream's next bytes (its writer still there).
TEST_P(Compressed, ClosingTheReadEndEndsTheThread)
{
    if (!built_in()) GTEST_SKIP() << GetParam().tool << " is not built in";
    std::string large;
    for (unsigned i = 0; large.size() < (std::size_t{3} << 20); ++i) large += event_record(0xA4, 0x61, {1, 2, 3, 4, 5});
    const std::string path = file("large", compress(large));
    {
        Decompression d(open(path.c_str(), O_RDONLY | O_CLOEXEC));
        char c;
        ASSERT_EQ(read(d.fd(), &c, 1), 1);
        close(d.fd());
        EXPECT_EQ(d.finish(), "");
    }
    const std::string text = example("maj.fmt"), packed = compress(text);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], packed.data(), packed.size()), static_cast<ssize_t>(packed.size()));
    Decompression d(p[0]);
    std::string got(text.size(), '\0');
    for (std::size_t at = 0; at < got.size();) {
        const ssize_t n = read(d.fd(), got.data() + at, got.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
    EXPECT_TRUE(got == text);
    close(d.fd());
    EXPECT_EQ(d.finish(), "");
    close(p[1]);
}

// The program reads the formats whose libraries the build found, and its version says so.
TEST(CompressedFormats, AreThoseWhoseLibrariesWereFound)
{
    EXPECT_EQ(decompressed_formats(), ZOLK_FOUND_COMPRESSIONS);
    const std::string found = " " ZOLK_FOUND_COMPRESSIONS " ";
    for (const Format& f : formats)
        EXPECT_EQ(decompresses(f.tool), found.find(std::string(" ") + f.tool + " ") != std::string::npos) << f.tool;
    char dir[] = "/tmp/zolk-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const Outcome o = run_zolk({"--version"}, dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(o.out, "zolk " ZOLK_VERSION "\ncompressed listings: " ZOLK_FOUND_COMPRESSIONS "\n");
}

INSTANTIATE_TEST_SUITE_P(Formats, Compressed, ::testing::ValuesIn(formats),
                         [](const ::testing::TestParamInfo<Format>& info) { return std::string(info.param.tool); });

class CompressedRun : public ScratchDirTest {};

// A report that cannot be written stops the reading, and the program ends with its message
// while the thread has more to give.
TEST_F(CompressedRun, AReportThatCannotBeWrittenEndsTheProgram)
{
    if (!decompresses("gzip")) GTEST_SKIP() << "gzip is not built in";
    if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "gzip is not installed";
    std::string large;
    for (unsigned i = 0; large.size() < (std::size_t{12} << 20); ++i) large += event_record(0xA4, 0x61, {1, 2, 3, 4, 5});
    const std::string plain = file("large.fmt", large);
    ASSERT_EQ(std::system(("gzip -1 " + plain).c_str()), 0);
    const std::string packed = read_file(plain + ".gz");
    for (const char* jobs : {"-j1", "-j4"}) {
        const Outcome named = run_zolk({plain + ".gz", jobs}, dir_, -1, "/dev/full");
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        const Outcome piped = run_zolk({"-", jobs}, dir_, p[0], "/dev/full", [&] { feed_pipe(p, packed); });
        for (const Outcome* o : {&named, &piped}) {
            EXPECT_EQ(o->status, 1) << jobs;
            EXPECT_EQ(o->err, "zolk: error writing the report: No space left on device\n") << jobs;
        }
    }
}

// The listing inside a compressed stream large enough for the threaded reader gives the report
// that one thread gives of its text.
TEST_F(CompressedRun, ALargeStreamGivesTheReportOfItsText)
{
    if (!decompresses("gzip")) GTEST_SKIP() << "gzip is not built in";
    if (std::system("command -v gzip >/dev/null 2>&1") != 0) GTEST_SKIP() << "gzip is not installed";
    std::string large;
    for (unsigned i = 0; large.size() < (std::size_t{6} << 20); ++i)
        large += i % 3 ? event_record(0xA4, 0x60 + i % 8, {0x0E, 0, 0xFF, 0xEF, static_cast<std::uint8_t>(i)}, "......")
                       : event_record(0xA4, 0x61, {0x2C, static_cast<std::uint8_t>(i)}, std::to_string(i) + ".5");
    const std::string plain = file("large.fmt", large);
    ASSERT_EQ(std::system(("gzip -1 " + plain).c_str()), 0);
    const std::string expected = format_listing(large, Options{});
    const Outcome o = run_zolk({plain + ".gz", "-j4"}, dir_);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out == expected);
}

}  // namespace
}  // namespace zolk::test
