// libFuzzer target, the differential one: the same listing read from memory, from a regular file
// and from a pipe, at window and spool sizes of a few dozen to a few thousand bytes that the
// input's first byte chooses, must give the same report and the same line numbers as counted
// plainly, and the report read one token at a time; the plain look-ahead and the remembered
// one must give every record the same time text, seconds, codes and data; the report of several
// threads on tiny pieces, from memory and from a pipe, must be the one-thread report; a selection
// must give the full report's blocks that it selects, with several threads too; and the summary
// by facts met before must be the one of every record formatted.
#include <algorithm>
#include <array>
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
#include <vector>

#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "reader/record_reader.h"
#include "report/output_stage.h"
#include "report/selection.h"
#include "report/stages.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/run.h"
#include "threads/parallel.h"

namespace {

constexpr std::size_t page = 4096;
constexpr std::array<std::size_t, 4> windows = {16, 61, 256, 1031};
constexpr std::array<std::size_t, 4> spool_thresholds = {32, 300, 4096, std::size_t{1} << 20};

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

    void wait()
    {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return fd_ < 0; });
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

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    int fd_ = -1;
    std::string_view text_;
    std::thread thread_;
};

PipeWriter* writer = nullptr;
int file_fd = -1;  // a scratch regular file, rewritten for every input

// What a run writes for the options, the stages' output included.
std::string run_of(zolk::ListingInput& in, const zolk::Options& options)
{
    std::string text;
    {
        zolk::ReportWriter out(text);
        zolk::Progress progress(-1, false);
        zolk::run_one_thread(in, zolk::plan_run(options), out, progress);
    }
    return text;
}

std::string report_of(zolk::ListingInput& in, const zolk::Options& options)
{
    std::string report;
    {
        zolk::ReportWriter out(report);
        zolk::Progress progress(-1, false);
        zolk::run_one_thread(in, zolk::plan_run(options), out, progress);
    }
    if (in.error() != 0) {
        std::fprintf(stderr, "zolk_fuzz_diff: read error %d\n", in.error());
        std::abort();
    }
    return report;
}

template <typename Use>
void through_file(std::string_view listing, std::size_t limit, std::size_t window, Use use)
{
    if (ftruncate(file_fd, 0) != 0 || pwrite(file_fd, listing.data(), listing.size(), 0) != static_cast<ssize_t>(listing.size()))
        std::abort();
    lseek(file_fd, 0, SEEK_SET);
    zolk::ListingInput in(file_fd, limit, window);
    use(in);
}

// With room for one page in the pipe, reads end at page edges as well as at the window's end.
template <typename Use>
void through_pipe(std::string_view listing, std::size_t limit, std::size_t window, Use use)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    fcntl(p[1], F_SETPIPE_SZ, static_cast<int>(page));
    writer->start(p[1], listing);
    {
        zolk::ListingInput in(p[0], limit, window);
        use(in);
    }
    close(p[0]);
    writer->wait();
}

// Reads tokens the way the record reader does: a first one letting go of what lies behind, a
// few more held, now and then a look-ahead by lines and a return; then asks the line numbers
// of the tokens read, which must be those counted plainly. The listing's own bytes decide.
void check_line_numbers(zolk::ListingInput& in, std::string_view listing, const char* what)
{
    std::vector<std::uint32_t> line_of(listing.size() + 1);
    for (std::size_t i = 0, n = 1; i <= listing.size(); ++i) {
        line_of[i] = static_cast<std::uint32_t>(n);
        if (i < listing.size() && listing[i] == '\n') ++n;
    }
    in.count_lines();
    zolk::Token t;
    char line[100];
    std::vector<std::uint64_t> starts;
    for (bool more = true; more;) {
        starts.clear();
        in.release(in.tell());
        if (!in.read_token(t, true)) break;
        starts.push_back(t.start);
        for (unsigned k = static_cast<unsigned char>(t.at(0)) % 4; k > 0; --k) {
            if (!in.read_token(t)) {
                more = false;
                break;
            }
            starts.push_back(t.start);
        }
        if (more && (t.at(1) & 1)) {
            const std::uint64_t back = in.tell();
            for (unsigned k = static_cast<unsigned char>(t.at(0)) % 16; k > 0 && in.read_line(line, 80) > 0;) --k;
            if (!in.seek(back)) std::abort();
        }
        for (std::uint64_t at : starts) {
            if (at > listing.size() || in.line_at(at) != line_of[at]) {
                std::fprintf(stderr, "zolk_fuzz_diff: line of position %llu %s: %llu, counted %u\n",
                             static_cast<unsigned long long>(at), what,
                             static_cast<unsigned long long>(in.line_at(at)), at <= listing.size() ? line_of[at] : 0);
                std::abort();
            }
        }
    }
}

void expect_same(const char* what, const std::string& got, const std::string& expected)
{
    if (got == expected) return;
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) ++at;
    std::fprintf(stderr, "zolk_fuzz_diff: the report %s differs at byte %zu of %zu (from memory: %zu)\n", what, at,
                 got.size(), expected.size());
    std::abort();
}

// What the reader gives for each record: codes, process id, time and the stored bytes.
std::vector<std::string> records_read(std::string_view listing, bool remember_walks)
{
    zolk::ListingInput in(listing);
    zolk::TraceStore store;
    store.run.lookahead_text.fill('.');
    zolk::RecordReader reader(in, store, remember_walks);
    zolk::RecordCodes& codes = store.run.codes;
    std::vector<std::string> out;
    while (!store.record.end_of_input()) {
        if (!reader.read_next_record(codes)) break;
        std::string r = std::to_string(codes.major) + " " + std::to_string(codes.minor) + " " +
                        std::to_string(codes.data_count) + " " + std::string(store.run.pid_text.view()) + " " +
                        std::string(store.run.time_text.view()) + " ";
        char seconds[40] = "none ";
        if (reader.facts().timed) std::snprintf(seconds, sizeof seconds, "%a ", reader.facts().seconds);
        r += seconds;
        for (std::size_t k = 0; k < zolk::stored_bytes; ++k) r += static_cast<char>(store.record.byte(k));
        out.push_back(std::move(r));
    }
    return out;
}

// Keeps each record's view and block.
struct Recorder : zolk::OutputStage {
    std::string banner;
    std::vector<zolk::RecordView> views;
    std::vector<std::string> blocks;
    void begin(std::string_view b) override { banner = b; }
    bool record(const zolk::RecordView& r) override
    {
        views.push_back(r);
        blocks.emplace_back(r.block);
        return true;
    }
    void end(const zolk::InputTotals&) override {}
};

// Selected output = the full report filtered: a selection by family, by major and a record
// range, or by the failures marked (--errors), chosen by a byte of the input, gives the banner
// and the blocks of the records it selects, each as the full report has it.
void check_selection(std::string_view listing, zolk::Options options, std::uint8_t choice)
{
    constexpr std::array<std::string_view, 8> families = {"jetb", "netb", "pops", "ieee802",
                                                          "ndis", "odi",  "bravkel", "velm"};
    Recorder full;
    {
        zolk::ListingInput in(listing);
        std::string none;
        zolk::ReportWriter out(none);
        zolk::Progress quiet(-1, false);
        zolk::run_into_stage(in, options, full, out, quiet);
    }
    zolk::Options selective = options;
    const std::string family(families[choice & 7]);
    enum class By { family, records, errors };
    const By by = (choice & 16) ? By::errors : (choice & 8) ? By::records : By::family;
    if (by == By::family && zolk::add_families(selective.selection, family)) std::abort();
    if (by == By::records && zolk::add_records(selective.selection, "2-5")) std::abort();
    if (by == By::errors) selective.selection.errors = true;
    std::string expected = full.banner;
    for (std::size_t i = 0; i < full.views.size(); ++i) {
        const zolk::RecordView& v = full.views[i];
        if (!v.formatted) continue;
        const bool shown = by == By::family    ? (v.families & zolk::family_bit(zolk::family_from_name(family))) != 0
                           : by == By::records ? v.record >= 2 && v.record <= 5
                                               : v.failures != 0;
        if (shown) expected += full.blocks[i];
    }
    const char* what = by == By::family ? "of a family selection" : by == By::records ? "of a record range" : "of --errors";
    expect_same(what, zolk::format_listing(listing, selective), expected);
    static constexpr const char* with_threads[] = {"of a family selection with several threads",
                                                   "of a record range with several threads",
                                                   "of --errors with several threads"};
    expect_same(with_threads[static_cast<int>(by)],
                zolk::format_listing_parallel(listing, selective, 2, 1 + choice % 200), expected);
}

// Record numbers and JSON lines with several threads, whose units the placing thread numbers, are
// the one thread's; so are the JSON lines of a --count that ends the run part-way, either of them
// oldest first, through a spool of a few bytes formatted again by the threads, and what the
// pairing of requests and answers found, with a waiting table of a few answers, and a filter on
// it that holds records back in a spool of a few bytes.
void check_stages_with_threads(std::string_view listing, zolk::Options options, std::uint8_t choice)
{
    if (choice & 1)
        options.json = true;
    else
        options.number = true;
    if ((choice & 6) == 0 && zolk::set_count(options.selection, std::to_string(1 + choice % 7))) std::abort();
    zolk::Testing tuning;
    if (choice & 8) {
        options.oldest_first = true;
        tuning.spool_memory = 1 + choice % 97;
        tuning.spool_window = 1 + choice % 89;
    }
    if (choice & 0x10) {
        options.pairs = true;
        tuning.pair_waiting = 1 + choice % 5;
        if ((choice & 0x20) && zolk::add_where(options.selection, "pair.orphan or pair.unanswered or pair.time < 0.01"))
            std::abort();
        if (!(choice & 8)) tuning.spool_memory = 1 + choice % 61;
    }
    const char* what = options.pairs         ? "of the pairs with several threads"
                       : options.oldest_first ? (options.json ? "of the JSON lines oldest first with several threads"
                                                            : "of numbered records oldest first with several threads")
                       : options.json       ? "of the JSON lines with several threads"
                                            : "of numbered records with several threads";
    expect_same(what, zolk::format_listing_parallel(listing, options, 2 + choice % 3, 1 + choice % 250, tuning),
                zolk::format_listing(listing, options, tuning));
}

// The summary that counts records by facts met before (in a table as small as choice says) is
// the one that formats every record.
void check_summary(std::string_view listing, zolk::Options options, std::uint8_t choice)
{
    options.summary = true;
    const auto summary = [&](const zolk::Testing& tuning) {
        zolk::ListingInput in(listing);
        std::string text;
        {
            zolk::ReportWriter out(text);
            zolk::Progress quiet(-1, false);
            zolk::run_one_thread(in, zolk::plan_run(options, tuning), out, quiet);
        }
        return text;
    };
    zolk::Testing quick, plain;
    quick.summary_facts = choice % 4 == 0 ? 0 : 1 + choice % 13;
    plain.summary_formats_every_record = true;
    plain.summary_dumps = true;
    expect_same("of the summary by facts", summary(quick), summary(plain));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::signal(SIGPIPE, SIG_IGN);
    writer = new PipeWriter;  // lives until the process ends
    std::FILE* f = std::tmpfile();
    if (!f) std::abort();
    file_fd = fileno(f);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t choice = data[0];
    const std::size_t window = windows[choice & 3];
    const std::size_t limit = spool_thresholds[(choice >> 2) & 3];
    zolk::Options options;
    options.show_name_queries = (choice & 0x10) == 0;
    options.translate_ascii = (choice & 0x20) != 0;
    const std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string plain = zolk::format_listing(listing, options);
    through_file(listing, limit, window, [&](zolk::ListingInput& in) { expect_same("read from a file", report_of(in, options), plain); });
    through_pipe(listing, limit, window, [&](zolk::ListingInput& in) { expect_same("read from a pipe", report_of(in, options), plain); });
    {
        zolk::ListingInput in(listing);
        in.read_plainly();
        expect_same("read one token at a time", report_of(in, options), plain);
    }
    {
        zolk::ListingInput in(listing);
        check_line_numbers(in, listing, "from memory");
    }
    through_file(listing, limit, window, [&](zolk::ListingInput& in) { check_line_numbers(in, listing, "from a file"); });
    through_pipe(listing, limit, window, [&](zolk::ListingInput& in) { check_line_numbers(in, listing, "from a pipe"); });
    {
        // The records' listing lines, which a record's reading may let go of, from a pipe.
        zolk::Options numbered = options;
        numbered.number = true;
        const std::string expected = zolk::format_listing(listing, numbered);
        through_pipe(listing, limit, window, [&](zolk::ListingInput& in) {
            expect_same("numbered, read from a pipe", run_of(in, numbered), expected);
        });
    }
    for (unsigned jobs : {2u, 5u})
        expect_same("with several threads", zolk::format_listing_parallel(listing, options, jobs, 1 + choice % 300),
                    plain);
    if ((choice & 0x80) != 0) {
        // Several threads over the pipe's pieces, some records reading past what a piece holds
        // (for half the inputs: the threads cost more than the rest of the checks).
        int p[2];
        if (pipe2(p, O_CLOEXEC) != 0) std::abort();
        writer->start(p[1], listing);
        std::string report;
        {
            zolk::ReportWriter out(report);
            zolk::Progress progress(-1, false);
            std::string first;
            const zolk::StreamTuning tuning{1 + choice % 300u, (choice & 0x40) != 0 ? 0 : 2000u, 1};
            zolk::format_stream_parallel(p[0], zolk::plan_run(options), out, progress, 2, first, tuning);
        }
        close(p[0]);
        writer->wait();
        expect_same("with several threads from a pipe", report, plain);
    }
    check_selection(listing, options, static_cast<std::uint8_t>(size > 1 ? data[size - 1] : 0));
    check_summary(listing, options, static_cast<std::uint8_t>(size > 2 ? data[size - 2] : 0));
    check_stages_with_threads(listing, options, static_cast<std::uint8_t>(size > 3 ? data[size - 3] : 0));
    if (records_read(listing, true) != records_read(listing, false)) {
        std::fprintf(stderr, "zolk_fuzz_diff: the remembered look-ahead differs from the plain one\n");
        std::abort();
    }
    return 0;
}
