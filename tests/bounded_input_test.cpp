// The listing input at small sizes: windows and spool thresholds of a few hundred bytes, so that
// every boundary is crossed by small inputs; line numbers; what is kept in memory and on disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "reader/listing_input.h"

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
                    starts.push_back(t.start);
                    for (unsigned k = rng() % 6; k > 0; --k) {
                        if (!in.read_token(t)) {
                            more = false;
                            break;
                        }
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

}  // namespace
}  // namespace zolk::test
