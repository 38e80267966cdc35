/*
 * Chooses between one thread and several for a listing, and sets up the input that the engine runs
 * over. A regular file becomes a byte range and a text in memory a view, and both go straight to
 * an Engine. A stream is first read here into a buffer, which then goes either to the one-thread
 * loop or to a StreamReader that feeds the engine, so that no byte is read twice.
 */
#include "threads/parallel.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.h"
#include "threads/engine.h"

namespace zolk {

// Counts from the descriptor's position, not the file's start: a 5 MiB file standing at 2 MiB has
// 3 MiB left and gives false. The position is checked before the subtraction, since a failed lseek
// gives -1.
bool parallel_worthwhile(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && st.st_size > here && static_cast<std::uint64_t>(st.st_size - here) >= parallel_min_size;
}

// A directory gives false too, and so does a descriptor that fstat refuses.
bool is_stream(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

RunResult format_file_parallel(int fd, const RunPlan& plan, ReportWriter& out, Progress& progress, unsigned jobs,
                               std::size_t piece_size)
{
    struct stat st {};
    Source src;
    src.fd = fd;
    const off_t here = lseek(fd, 0, SEEK_CUR);
    src.begin = here > 0 ? static_cast<std::uint64_t>(here) : 0;
    src.end = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : src.begin;
    // A position past the file's end, or a failed fstat, gives an empty range rather than an end
    // before its begin.
    src.end = std::max(src.end, src.begin);
    Engine engine(src, plan, jobs, piece_size);
    return engine.run(out, progress);
}

RunResult format_stream_parallel(int fd, const RunPlan& plan, ReportWriter& out, Progress& progress, unsigned jobs,
                                 std::string& first_bytes, const StreamTuning& tuning)
{
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // lets the writer run ahead; it may refuse
    // The first bytes, read here: a stream that ends before first_read bytes is formatted by one
    // thread, and so is one that pauses first or comes slowly (a writer that waits for the report
    // or the count, or a person typing).
    Buffer first;
    bool done = false, paused = false;
    int error = 0;
    // Each poll waits pause_ms at most, which a slow trickle of bytes would never exceed; this
    // deadline for the whole loop catches it.
    const auto until = std::chrono::steady_clock::now() + 10 * std::chrono::milliseconds(tuning.pause_ms);
    while (first.size() < tuning.first_read) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, tuning.pause_ms);
        if (ready == 0 || std::chrono::steady_clock::now() > until) {
            paused = true;
            break;
        }
        if (ready < 0 && errno == EINTR) continue;
        const std::size_t have = first.size();
        // Room for at least 64 KiB, so first can end up larger than first_read; the resize after
        // the read cuts off what was not filled.
        const std::size_t n = std::max<std::size_t>(tuning.first_read - have, std::size_t{1} << 16);
        first.resize(have + n);
        const ssize_t got = io::read_some(fd, first.data() + have, n);
        first.resize(have + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got > 0) continue;
        done = true;
        if (got < 0) error = errno;
        break;
    }
    // Copied before first is moved from below.
    first_bytes.assign(first.data(), std::min<std::size_t>(8, first.size()));
    if (done && first.size() < tuning.first_read) {
        ListingInput in(std::string_view(first.data(), first.size()), 0, error);
        return run_one_thread(in, plan, out, progress);
    }
    if (paused) {
        ListingInput in(fd, std::move(first), 0);
        return run_one_thread(in, plan, out, progress);
    }
    const std::size_t piece = std::max<std::size_t>(1, tuning.piece_size);
    // With 512 KiB pieces and margin 0, this reads ahead 2 * 524288 + 2 * 131073 = 1310722 bytes.
    StreamReader stream(fd, 2 * piece + 2 * (tuning.margin ? tuning.margin : piece / 4 + 1), std::move(first), done,
                        error);
    Source src;
    src.fd = fd;
    src.stream = true;
    Engine engine(src, plan, jobs, piece, &stream, tuning.margin);
    return engine.run(out, progress);
}

std::string format_listing_parallel(std::string_view listing, const Options& options, unsigned jobs,
                                    std::size_t piece_size, const Testing& testing)
{
    std::string report;
    const int fd = io::make_temp_file("report");
    if (fd < 0) return "(no temporary file)";
    {
        Source src;
        src.text = listing;
        src.end = listing.size();
        ReportWriter out(fd);
        Progress progress(-1, false);
        Engine engine(src, plan_run(options, testing), jobs, piece_size);
        engine.run(out, progress);
    }
    char buffer[1 << 16];
    // The report's size so far is also the offset of the next read, so the descriptor's own
    // position does not matter.
    for (ssize_t n; (n = io::pread_some(fd, buffer, sizeof buffer, report.size())) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return report;
}

}  // namespace zolk
