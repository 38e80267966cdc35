#include "threads/cut.h"

#include <cstring>

#include "base/io.h"
#include "reader/char_class.h"
#include "reader/record_reader.h"

namespace zolk {
namespace {

// What decides whether a line's first token starts a record: its first eight characters (the
// longest record start, "Process", and the whitespace after it).
constexpr std::size_t token_room = 8;

// Whether the token that begins t (at most token_room bytes; fewer at the listing's end) starts a
// record: a longer token is cut at eight characters, which no record start is.
bool token_starts_record(std::string_view t)
{
    std::size_t n = 0;
    while (n < t.size() && !is_space(t[n])) ++n;
    return starts_record(t.substr(0, n));
}

}  // namespace

std::uint64_t cut_in(std::string_view t, std::uint64_t at, std::uint64_t from, bool complete)
{
    std::size_t p = static_cast<std::size_t>(from - 1 - at);  // a line end here makes from a line start
    for (;;) {
        const void* nl = p < t.size() ? std::memchr(t.data() + p, '\n', t.size() - p) : nullptr;
        if (!nl) return no_end;
        p = static_cast<std::size_t>(static_cast<const char*>(nl) - t.data()) + 1;
        while (p < t.size() && t[p] != '\n' && is_space(t[p])) ++p;
        if (p == t.size()) return no_end;
        if (t[p] == '\n') continue;
        if (!complete && t.size() - p < token_room) return no_end;
        if (token_starts_record(t.substr(p, token_room))) return at + p;
    }
}

CutFinder::CutFinder(const Source& s) : s_(s)
{
    if (s.fd >= 0) buffer_.resize(1 << 16);
}

std::uint64_t CutFinder::next_cut(std::uint64_t from)
{
    if (from <= s_.begin) return s_.begin;
    std::uint64_t p = from - 1;  // a line end here makes from a line start
    for (;;) {
        int ch;
        while ((ch = at(p)) >= 0 && ch != '\n') ++p;
        if (ch < 0) return no_end;
        ++p;
        while ((ch = at(p)) >= 0 && ch != '\n' && is_space(static_cast<char>(ch))) ++p;
        if (ch < 0) return no_end;
        if (ch == '\n') continue;
        if (line_starts_record(p)) return p;
    }
}

bool CutFinder::line_starts_record(std::uint64_t p)
{
    char t[token_room];
    std::size_t n = 0;
    for (int ch; n < sizeof t && (ch = at(p + n)) >= 0; ++n) t[n] = static_cast<char>(ch);
    return token_starts_record(std::string_view(t, n));
}

int CutFinder::at(std::uint64_t p)
{
    if (p >= s_.end) return -1;
    if (s_.fd < 0) return static_cast<unsigned char>(s_.text[p]);
    if (p < buffer_at_ || p >= buffer_at_ + buffer_len_) {
        buffer_at_ = p;
        buffer_len_ = 0;
        const ssize_t n = io::pread_some(s_.fd, buffer_.data(), buffer_.size(), p);
        if (n > 0) buffer_len_ = static_cast<std::size_t>(n);
        if (buffer_len_ == 0) return -1;
    }
    return static_cast<unsigned char>(buffer_[p - buffer_at_]);
}

}  // namespace zolk
