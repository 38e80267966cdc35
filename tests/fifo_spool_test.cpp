// The spool gives its strings back first in, first out, as a plain queue does, with the changes
// made in place, wherever a string is held: in memory, in the file, on its way there or being
// read back; and it keeps them all, in order, when its file cannot be made, written or read.
#include "report/fifo_spool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <unistd.h>

namespace zolk {
namespace {

constexpr std::size_t KiB = std::size_t{1} << 10, MiB = std::size_t{1} << 20;

// String n: its number, then small little-endian numbers that read as a length where a string is
// cut, so that a cut or a string given for another shows.
std::string text(std::uint64_t n, std::size_t size)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t word = i < 8 ? n : (n * 13 + i / 4) % 61;
        s[i] = static_cast<char>(word >> (8 * (i % (i < 8 ? 8 : 4))));
    }
    return s;
}

testing::AssertionResult same(std::string_view got, std::string_view want)
{
    if (got == want) return testing::AssertionSuccess();
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return testing::AssertionFailure() << got.size() << " bytes against " << want.size()
                                       << ", the first difference at " << (diff.first - got.begin());
}

// A spool and a plain queue, changed alike; each string given back is checked.
class Checked {
public:
    explicit Checked(std::size_t memory_limit, std::size_t buffer = FifoSpool::default_buffer)
        : spool(memory_limit, buffer)
    {
    }

    void push(std::size_t size)
    {
        const std::string s = text(pushed_++, size);
        FifoSpool::Place place;
        ASSERT_TRUE(spool.push(s, &place)) << "error " << spool.error();
        model_.push_back(s);
        places_.push_back(place);
    }
    // Writes over string n (by the order it was pushed in), still held.
    void overwrite(std::uint64_t n, std::size_t offset, std::size_t length)
    {
        ASSERT_GE(n, taken_);
        ASSERT_LT(n - taken_, model_.size());
        std::string& s = model_[static_cast<std::size_t>(n - taken_)];
        ASSERT_LE(offset + length, s.size());
        const std::string bytes = text(n + 1000003 + changes_++, length);
        ASSERT_TRUE(spool.overwrite(places_[static_cast<std::size_t>(n - taken_)], offset, bytes))
            << "string " << n << " error " << spool.error();
        s.replace(offset, length, bytes);
    }
    void look()
    {
        ASSERT_FALSE(spool.empty());
        ASSERT_TRUE(same(spool.front(), model_.front())) << "string " << taken_;
    }
    void take(std::size_t count)
    {
        for (; count > 0 && !model_.empty(); --count) {
            look();
            if (testing::Test::HasFatalFailure()) return;
            spool.pop();
            model_.pop_front();
            places_.pop_front();
            ++taken_;
        }
        ASSERT_EQ(spool.size(), model_.size());
        ASSERT_EQ(spool.empty(), model_.empty());
    }
    std::size_t held() const { return model_.size(); }
    std::uint64_t pushed() const { return pushed_; }
    std::uint64_t taken() const { return taken_; }
    std::size_t size_of(std::uint64_t n) const { return model_[static_cast<std::size_t>(n - taken_)].size(); }

    FifoSpool spool;

private:
    std::deque<std::string> model_;
    std::deque<FifoSpool::Place> places_;
    std::uint64_t pushed_ = 0, taken_ = 0, changes_ = 0;
};

struct Op {
    enum Kind { push, overwrite, look, take } kind;
    std::size_t a = 0, b = 0, c = 0;
};
Op push(std::size_t count, std::size_t size) { return {Op::push, count, size}; }
Op overwrite(std::size_t n, std::size_t offset, std::size_t length) { return {Op::overwrite, n, offset, length}; }
Op look() { return {Op::look}; }
constexpr std::size_t all = SIZE_MAX;
Op take(std::size_t count) { return {Op::take, count}; }

void play(Checked& c, const std::vector<Op>& ops)
{
    for (std::size_t i = 0; i < ops.size() && !testing::Test::HasFatalFailure(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Op& op = ops[i];
        switch (op.kind) {
        case Op::push:
            for (std::size_t k = 0; k < op.a && !testing::Test::HasFatalFailure(); ++k) c.push(op.b);
            break;
        case Op::overwrite: c.overwrite(op.a, op.b, op.c); break;
        case Op::look: c.look(); break;
        case Op::take: c.take(op.a); break;
        }
    }
}

// The strings are sized around the file's buffers of a megabyte: 100000 bytes, ten to a buffer,
// and strings longer than several of them. Memory limits: none, a few bytes, two strings, the
// default and all in memory. Buffers of the default size, of a string and a half, and of a byte
// (every string written and read alone).
constexpr std::size_t memory_limits[] = {0, 7, 250000, FifoSpool::default_memory_limit, std::size_t{1} << 30};
constexpr std::size_t buffers[] = {FifoSpool::default_buffer, 150000, 1};

struct Script {
    const char* what;
    std::vector<Op> ops;
};

const Script scripts[] = {
    {"changes to strings in memory, on their way to the file, in the file and being read back",
     {push(40, 100000),
      overwrite(39, 99990, 10),  // the newest, not yet written out
      overwrite(35, 0, 100000),
      overwrite(15, 0, 100000),  // written out, not yet read back
      look(),
      overwrite(0, 0, 8),  // the one given back, and those read with it
      overwrite(5, 500, 3000),
      overwrite(10, 10, 20),
      overwrite(10, 60000, 20),
      take(1),
      look(),
      overwrite(1, 0, 4),
      overwrite(20, 1, 1),
      take(12),
      overwrite(15, 99999, 1),
      overwrite(39, 0, 100000),
      take(all)}},
    {"strings pushed while the older ones are read back, and a file that empties and fills again",
     {push(25, 100000),
      take(5),
      push(20, 100000),
      overwrite(7, 3, 50),
      overwrite(44, 99000, 1000),
      overwrite(24, 0, 100000),
      take(10),
      push(5, 0),
      overwrite(30, 5, 5),
      overwrite(47, 0, 0),
      take(all),
      push(3, 100),
      overwrite(51, 0, 100),
      push(1, 2 * MiB),
      overwrite(53, 2 * MiB - 1, 1),
      look(),
      overwrite(50, 99, 1),
      take(all),
      push(12, 100000),
      take(12),
      push(12, 100000),
      overwrite(77, 0, 10),
      take(11),
      push(1, 10),
      overwrite(78, 0, 10),
      take(all),
      push(1, 10),
      take(1),
      push(30, 70000),
      take(29),
      push(1, 5),
      overwrite(109, 0, 70000),
      overwrite(110, 1, 4),
      take(all)}},
    {"strings longer than a megabyte, and strings of about one",
     {push(1, 3 * MiB),
      push(1, 0),
      push(1, 1),
      push(1, 5 * MiB),
      push(1, MiB - 4),
      push(1, MiB - 3),
      push(1, MiB),
      push(1, 2 * MiB + 1),
      push(3, 0),
      push(1, MiB - 4),
      overwrite(3, 4 * MiB, 100),
      overwrite(0, 0, 1),
      look(),
      overwrite(0, 2 * MiB, MiB),
      look(),
      take(1),
      overwrite(3, 5 * MiB - 1, 1),
      take(2),
      look(),
      overwrite(3, 0, 5 * MiB),
      overwrite(4, MiB - 5, 1),
      take(1),
      overwrite(4, 0, MiB - 4),
      overwrite(11, 17, 1000),
      push(2, 600 * KiB),
      overwrite(13, 0, 600 * KiB),
      take(all)}},
    {"empty strings",
     {push(3000, 0),
      take(1000),
      overwrite(1500, 0, 0),
      push(1, MiB),
      push(2000, 0),
      overwrite(3000, MiB - 1, 1),
      take(2500),
      push(1, 1),
      overwrite(5001, 0, 1),
      take(all)}},
};

TEST(FifoSpool, GivesTheStringsBackInOrderWithTheirChanges)
{
    for (const Script& s : scripts)
        for (const std::size_t memory : memory_limits)
            for (const std::size_t buffer : buffers) {
                SCOPED_TRACE(std::string(s.what) + ", memory " + std::to_string(memory) + ", buffer " +
                             std::to_string(buffer));
                Checked c(memory, buffer);
                play(c, s.ops);
                if (HasFatalFailure()) return;
                EXPECT_EQ(c.spool.error(), 0);
            }
}

// Pushes, changes and takes at random, mostly short strings with a few long ones, so that the
// file's buffers end at every place in a string, and strings come and go one at a time.
TEST(FifoSpool, PushesChangesAndTakesAtRandom)
{
    constexpr std::size_t by_default = FifoSpool::default_buffer;
    const std::pair<std::size_t, std::size_t> memory_and_buffer[] = {
        {0, by_default}, {10, by_default}, {3000, by_default}, {std::size_t{1} << 30, by_default},
        {0, 1},          {0, 37},          {0, 4096},         {3000, 256},
        {10, 100000}};
    for (const auto& [memory, buffer] : memory_and_buffer)
        for (const unsigned seed : {1u, 2u}) {
            SCOPED_TRACE("memory " + std::to_string(memory) + ", buffer " + std::to_string(buffer) + ", seed " +
                         std::to_string(seed));
            std::mt19937 random(seed);
            Checked c(memory, buffer);
            for (int step = 0; step < 20000 && !HasFatalFailure(); ++step) {
                const unsigned what = random() % 100;
                if (what < 55) {
                    c.push(random() % 100 == 0 ? 20000 + random() % 300000 : random() % 300);
                } else if (what < 90 || c.held() == 0) {
                    // Spells in which the strings held grow, and spells in which they run out.
                    c.take((step / 4000) % 2 == 0 ? 1 : 1 + random() % 4);
                } else {
                    const std::uint64_t n = c.taken() + random() % c.held();
                    const std::size_t size = c.size_of(n), offset = random() % (size + 1);
                    c.overwrite(n, offset, random() % (size - offset + 1));
                }
            }
            c.take(all);
            if (HasFatalFailure()) return;
        }
}

// Changes the environment for a scope.
class TemporaryDirectory {
public:
    explicit TemporaryDirectory(const char* dir)
    {
        const char* was = std::getenv("TMPDIR");
        had_ = was != nullptr;
        if (had_) was_ = was;
        setenv("TMPDIR", dir, 1);
    }
    ~TemporaryDirectory()
    {
        if (had_) setenv("TMPDIR", was_.c_str(), 1);
        else unsetenv("TMPDIR");
    }

private:
    bool had_;
    std::string was_;
};

// Files may not grow past `bytes` in this scope: a write past it fails with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &was_);
        rlimit limit = was_;
        limit.rlim_cur = std::min(bytes, was_.rlim_max);
        setrlimit(RLIMIT_FSIZE, &limit);
        signal_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &was_);
        std::signal(SIGXFSZ, signal_);
    }

private:
    rlimit was_{};
    void (*signal_)(int) = SIG_DFL;
};

// No file can be made: the strings stay in memory, the places given stay good, the notice is told once.
TEST(FifoSpool, KeepsTheStringsInMemoryWhereNoFileCanBeMade)
{
    const TemporaryDirectory nowhere("/nonexistent/zolk");
    for (const std::size_t memory : {std::size_t{0}, std::size_t{150000}}) {
        SCOPED_TRACE("memory " + std::to_string(memory));
        Checked c(memory);
        std::vector<int> told;
        c.spool.on_memory_fallback([&](int err) { told.push_back(err); });
        play(c, {push(10, 100000), push(1, 3 * MiB), overwrite(0, 0, 100000), overwrite(10, 3 * MiB - 5, 5),
                 take(3), push(20, 1000), overwrite(12, 0, 1000), take(all), push(5, 10), take(all)});
        if (HasFatalFailure()) return;
        EXPECT_EQ(told, std::vector<int>{ENOENT});
        EXPECT_EQ(c.spool.error(), 0);
    }
}

// The file stops growing part-way: what it holds, what was on its way there and what comes after
// are given back in order, with changes made through places given before and after.
TEST(FifoSpool, KeepsTheStringsInMemoryWhenTheFileCannotBeWritten)
{
    const std::pair<std::size_t, std::size_t> memory_and_buffer[] = {
        {0, FifoSpool::default_buffer}, {150000, FifoSpool::default_buffer}, {0, 150000}, {0, 1}};
    for (const auto& [memory, buffer] : memory_and_buffer) {
        SCOPED_TRACE("memory " + std::to_string(memory) + ", buffer " + std::to_string(buffer));
        Checked c(memory, buffer);
        std::vector<int> told;
        c.spool.on_memory_fallback([&](int err) { told.push_back(err); });
        {
            const FileSizeLimit limit(5 * MiB / 2);
            play(c, {push(20, 100000), take(3), overwrite(5, 0, 100), overwrite(15, 100, 100), overwrite(19, 0, 100000),
                     push(20, 100000)});
            EXPECT_EQ(told, std::vector<int>{EFBIG});
            play(c, {overwrite(4, 0, 100000), overwrite(12, 50, 50), overwrite(19, 99999, 1), overwrite(25, 0, 10),
                     overwrite(39, 7, 7), push(5, 100000), push(1, 3 * MiB), overwrite(45, MiB, MiB), take(10),
                     overwrite(13, 1, 1), push(2, 0), take(all), push(40, 100000), take(all)});
        }
        if (HasFatalFailure()) return;
        EXPECT_EQ(told, std::vector<int>{EFBIG});
        EXPECT_EQ(c.spool.error(), 0);
    }
}

// The open files of this process that are spools' files.
std::vector<int> spool_files()
{
    std::vector<int> fds;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ignored;
        const std::string target = std::filesystem::read_symlink(entry.path(), ignored).string();
        if (target.find("/zolk-held-") != std::string::npos) fds.push_back(std::stoi(entry.path().filename()));
    }
    return fds;
}

// A file that cannot be read back: the error is kept and the string given is empty.
TEST(FifoSpool, TellsOfAFileThatCannotBeReadBack)
{
    FifoSpool spool(0);
    for (std::uint64_t n = 0; n < 30; ++n) ASSERT_TRUE(spool.push(text(n, 100000)));
    const std::vector<int> fds = spool_files();
    ASSERT_EQ(fds.size(), 1u);
    ASSERT_EQ(ftruncate(fds[0], 0), 0);  // cut short under the spool
    EXPECT_TRUE(spool.front().empty());
    EXPECT_NE(spool.error(), 0);
    EXPECT_FALSE(spool.push("more"));
}

}  // namespace
}  // namespace zolk
