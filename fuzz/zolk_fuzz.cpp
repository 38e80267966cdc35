// libFuzzer target: the whole in-process run over the input with every combination of options,
// and the same listing read from a pipe in page-sized pieces, which must give the same report.
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/run.h"

namespace {

constexpr std::size_t page = 4096;

// Writes listings into pipes, one page at a time; one thread for the whole fuzzing run.
class PipeWriter {
public:
    PipeWriter() : thread_([this] { work(); }) {}

    void start(int fd, std::string_view text)
    {
        std::lock_guard lock(mutex_);
        fd_ = fd;
        text_ = text;
        wake_.notify_one();
    }

private:
    void work()
    {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return fd_ >= 0; });
            const int fd = fd_;
            const std::string_view text = text_;
            lock.unlock();
            for (std::size_t at = 0; at < text.size();) {
                const ssize_t n = write(fd, text.data() + at, std::min(page, text.size() - at));
                if (n <= 0) break;
                at += static_cast<std::size_t>(n);
            }
            lock.lock();
            fd_ = -1;
            close(fd);
            done_.notify_one();
        }
    }

public:
    void wait()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return fd_ < 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int fd_ = -1;
    std::string_view text_;
    std::thread thread_;
};

PipeWriter* writer = nullptr;

// With room for one page in the pipe, every read of the reader ends at a page edge (or sooner,
// when its buffer has less room), so the reader refills inside lines and tokens.
std::string report_through_pipe(std::string_view listing, const zolk::Options& options)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(page));
    writer->start(p[1], listing);
    std::string report;
    {
        zolk::ListingInput in(p[0]);
        zolk::ReportWriter out(report);
        zolk::Progress progress(-1, false);
        zolk::format_listing(in, options, out, progress);
    }
    close(p[0]);
    writer->wait();
    return report;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGPIPE, SIG_IGN);
    writer = new PipeWriter;  // lives until the process ends
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    std::string plain;
    for (int k = 0; k < 4; ++k) {
        zolk::Options options;
        options.show_name_queries = (k & 1) == 0;
        options.translate_ascii = (k & 2) != 0;
        std::string report = zolk::format_listing(listing, options);
        // Every report starts with the banner, whatever the input.
        if (!report.starts_with("\t****")) std::abort();
        if (k == 0) plain = std::move(report);
    }
    // A listing that fits one page arrives in one read; only longer ones refill the reader.
    if (size <= page) return 0;
    const std::string piped = report_through_pipe(listing, {});
    if (piped != plain) {
        std::size_t at = 0;
        while (at < piped.size() && at < plain.size() && piped[at] == plain[at]) ++at;
        std::fprintf(stderr, "zolk_fuzz: the report read from a pipe differs at byte %zu of %zu (from memory: %zu)\n",
                     at, piped.size(), plain.size());
        std::abort();
    }
    return 0;
}
