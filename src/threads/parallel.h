// Formatting a listing with several threads: pieces cut at record starts, formatted apart and
// put right at their boundaries, so that the report is the one that one thread writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/run.h"

namespace zolk {

// A listing smaller than this is formatted by one thread whatever --jobs says.
inline constexpr std::uint64_t parallel_min_size = std::uint64_t{4} << 20;
// Listing bytes per piece: a little under the reader's 1 MiB window, so that one read of the
// window takes in a piece and what its last record and look-aheads read past its end.
inline constexpr std::size_t default_piece_size = std::size_t{960} << 10;
// Listing bytes per piece of a stream: each piece's bytes are held in memory with it.
inline constexpr std::size_t stream_piece_size = std::size_t{512} << 10;

// Whether fd, standing at the listing's start, is worth formatting with several threads: a
// regular file of at least parallel_min_size bytes from there.
bool parallel_worthwhile(int fd);
// Whether fd is read as a stream (a pipe, a terminal, a socket: anything but a regular file).
bool is_stream(int fd);

// Formats the listing of a regular file, fd standing at its start, with `jobs` worker threads.
RunResult format_file_parallel(int fd, const RunPlan& plan, ReportWriter& out, Progress& progress, unsigned jobs,
                               std::size_t piece_size = default_piece_size);

// Sizes for a listing read from a stream, small for tests: listing bytes per piece, the bytes
// past a piece's end held with it for its look-aheads (0: a quarter of a piece), and what is
// read before the threads start: a stream that ends first, gives nothing for pause_ms
// milliseconds or has not given it all after ten times that, is formatted by one thread.
struct StreamTuning {
    std::size_t piece_size = stream_piece_size;
    std::size_t margin = 0;
    std::size_t first_read = parallel_min_size;
    int pause_ms = 100;
};

// Formats the listing of a stream with `jobs` worker threads, reading it into pieces as it
// arrives. A piece whose records read past what is held (a record or a look-ahead longer than
// that) ends the threads: from that record on, one thread formats the rest over what is held
// and then the stream. first_bytes gets the stream's first bytes (up to 8).
RunResult format_stream_parallel(int fd, const RunPlan& plan, ReportWriter& out, Progress& progress, unsigned jobs,
                                 std::string& first_bytes, const StreamTuning& tuning = {});

// Formats a listing held in memory with `jobs` worker threads and pieces of about piece_size
// bytes (any size, a few bytes included), through a file as a report goes out; gives the report.
std::string format_listing_parallel(std::string_view listing, const Options& options, unsigned jobs,
                                    std::size_t piece_size = default_piece_size, const Testing& testing = {});

}  // namespace zolk
