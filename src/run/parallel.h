// Formatting a listing with several threads: pieces cut at record starts, formatted apart and
// put right at their boundaries, so that the report is the one that one thread writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/run.h"

namespace zolk {

// Threads when no --jobs is given; 0 means one for each core available, at most max_auto_jobs.
inline constexpr int jobs_when_not_given = 0;
inline constexpr unsigned max_auto_jobs = 8;
// More threads than this are not started, whatever is asked.
inline constexpr unsigned max_jobs = 64;
// A listing smaller than this is formatted by one thread whatever --jobs says.
inline constexpr std::uint64_t parallel_min_size = std::uint64_t{4} << 20;
// Listing bytes per piece: a little under the reader's 1 MiB window, so that one read of the
// window takes in a piece and what its last record and look-aheads read past its end.
inline constexpr std::size_t default_piece_size = std::size_t{960} << 10;

// Listing bytes per piece of a stream: each piece's bytes are held in memory with it.
inline constexpr std::size_t stream_piece_size = std::size_t{512} << 10;

// Whether the options' run can take threads: all but --summary, which one thread runs.
bool takes_threads(const Options& options);

// The threads that the options ask for: --jobs, or the default; 0 becomes the cores available.
unsigned jobs_for(const Options& options);

// Whether fd, standing at the listing's start, is worth formatting with several threads: a
// regular file of at least parallel_min_size bytes from there.
bool parallel_worthwhile(int fd);

// Formats the listing of a regular file, fd standing at its start, with `jobs` worker threads
// (at most 64); a selection that each record decides alone (Options::selects_by_record) is made
// as the pieces are formatted, and the records go through the other output stages the options
// ask for in order. With `stage`, one thread formats it into that stage.
RunResult format_file_parallel(int fd, const Options& options, ReportWriter& out, Progress& progress,
                               unsigned jobs, OutputStage* stage = nullptr,
                               std::size_t piece_size = default_piece_size);

// Whether fd is read as a stream (a pipe, a terminal, a socket: anything but a regular file).
bool is_stream(int fd);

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

// Formats the listing of a stream with `jobs` worker threads (at most 64), reading it into
// pieces as it arrives. A piece whose records read past what is held (a record or a look-ahead
// longer than that) ends the threads: from that record on, one thread formats the rest over
// what is held and then the stream. first_bytes gets the stream's first bytes (up to 8).
RunResult format_stream_parallel(int fd, const Options& options, ReportWriter& out, Progress& progress,
                                 unsigned jobs, std::string& first_bytes, const StreamTuning& tuning = {});

// Formats a listing held in memory with `jobs` worker threads and pieces of about piece_size
// bytes (any size, a few bytes included); gives the report. tuning sets --oldest-first's spool
// small.
std::string format_listing_parallel(std::string_view listing, const Options& options, unsigned jobs,
                                    std::size_t piece_size = default_piece_size, const StageTuning& tuning = {});

}  // namespace zolk
