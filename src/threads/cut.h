// Where the threads cut a listing into pieces: at line starts whose first token always starts a
// record (starts_record), so that a one-thread run starts a record there too.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zolk {

inline constexpr std::uint64_t no_end = ~std::uint64_t{0};

// The listing: in memory, a regular file read with pread, or a stream read into pieces.
struct Source {
    std::string_view text;
    int fd = -1;
    bool stream = false;
    std::uint64_t begin = 0;  // where the listing starts
    std::uint64_t end = 0;    // its end when the run began
};

// The first cut at or after from (> at) among the bytes t, which stand from input position at
// on; no_end when there is none. Unless t runs to the listing's end (complete), a cut is given
// only where the bytes held decide it.
std::uint64_t cut_in(std::string_view t, std::uint64_t at, std::uint64_t from, bool complete);

// Finds the cuts of a listing in memory or in a regular file.
class CutFinder {
public:
    explicit CutFinder(const Source& s);

    // The first cut at or after from, or no_end.
    std::uint64_t next_cut(std::uint64_t from);

private:
    bool line_starts_record(std::uint64_t p);
    // The byte at position p, -1 past the end.
    int at(std::uint64_t p);

    const Source& s_;
    std::vector<char> buffer_;
    std::uint64_t buffer_at_ = 0;
    std::size_t buffer_len_ = 0;
};

}  // namespace zolk
