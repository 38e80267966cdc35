// Several threads over one listing. The listing is cut into pieces at lines whose first token
// always starts a record ("EVENT#...", "MAJ=...", "Process"): a record ends before such a token,
// so the one-thread run starts a record there too. Each worker formats a piece from the start
// state into a buffer of its own, noting where the event numbers' digits stand and the carried
// state after each of its first records. In listing order, the first records of each piece are
// formatted again from the true state that the piece before ended with, until the state after a
// record is the one the worker had; from there on the worker's text is the true one, with its
// event numbers raised by the records before the piece. A piece whose state never agrees is
// formatted again whole. Buffers come from a ring, so the pieces in flight are bounded.
#include "run/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "output/context.h"
#include "reader/record_reader.h"
#include "reader/time_stamp.h"

namespace zolk {
namespace {

constexpr std::uint64_t no_end = ~std::uint64_t{0};
// More threads than this are not started, whatever is asked.
constexpr unsigned max_jobs = 64;
// Records after which a worker notes its state, for the boundary check.
constexpr std::size_t noted_records = 32;
// A piece's text past 5/2 bytes per listing byte of the piece (reports run at 1.1 to 1.8) ends
// it early; the rest of it is then formatted in order, straight into the report. With the ring
// of threads + 2 buffers this keeps a run within 16 MiB and 4 MiB per thread.
constexpr std::size_t text_limit(std::size_t piece_size) { return piece_size / 2 * 5 + 5; }

// The listing: in memory, or a regular file read with pread.
struct Source {
    std::string_view text;
    int fd = -1;
    std::uint64_t begin = 0;  // where the listing starts
    std::uint64_t end = 0;    // its end when the run began
};

// An input of one thread's own over the listing, sought to each range it runs.
std::unique_ptr<ListingInput> open_input(const Source& s)
{
    return s.fd >= 0 ? std::make_unique<ListingInput>(s.fd) : std::make_unique<ListingInput>(s.text);
}

bool is_space(int ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

// Finds the cuts: line starts whose first token always starts a record.
class CutFinder {
public:
    explicit CutFinder(const Source& s) : s_(s)
    {
        if (s.fd >= 0) buffer_.resize(1 << 16);
    }

    // The first cut at or after from, or no_end.
    std::uint64_t next_cut(std::uint64_t from)
    {
        if (from <= s_.begin) return s_.begin;
        std::uint64_t p = from - 1;  // a line end here makes from a line start
        for (;;) {
            int ch;
            while ((ch = at(p)) >= 0 && ch != '\n') ++p;
            if (ch < 0) return no_end;
            ++p;
            while ((ch = at(p)) >= 0 && ch != '\n' && is_space(ch)) ++p;
            if (ch < 0) return no_end;
            if (ch == '\n') continue;
            if (starts_record(p)) return p;
        }
    }

private:
    bool starts_record(std::uint64_t p)
    {
        char t[8];
        for (std::size_t i = 0; i < sizeof t; ++i) {
            const int ch = at(p + i);
            t[i] = ch < 0 ? ' ' : static_cast<char>(ch);
        }
        const std::string_view v(t, sizeof t);
        return v.starts_with("EVENT#") || v.starts_with("MAJ=") || (v.starts_with("Process") && is_space(t[7]));
    }

    // The byte at position p, -1 past the end.
    int at(std::uint64_t p)
    {
        if (p >= s_.end) return -1;
        if (s_.fd < 0) return static_cast<unsigned char>(s_.text[p]);
        if (p < buffer_at_ || p >= buffer_at_ + buffer_len_) {
            buffer_at_ = p;
            buffer_len_ = 0;
            for (;;) {
                const ssize_t n = pread(s_.fd, buffer_.data(), buffer_.size(), static_cast<off_t>(p));
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) buffer_len_ = static_cast<std::size_t>(n);
                break;
            }
            if (buffer_len_ == 0) return -1;
        }
        return static_cast<unsigned char>(buffer_[p - buffer_at_]);
    }

    const Source& s_;
    std::vector<char> buffer_;
    std::uint64_t buffer_at_ = 0;
    std::size_t buffer_len_ = 0;
};

// What survives from one record to the next, the event number aside. print_detail is set
// before every record that reads it, but it is compared all the same.
struct Carried {
    decltype(TraceRecord::lookahead_text) lookahead;
    decltype(RunState::time_text) time;
    decltype(RunState::pid_text) pid;
    bool lookahead_active = false;
    bool print_detail = true;
    std::uint16_t major = 0, minor = 0;

    bool operator==(const Carried& o) const
    {
        return lookahead.chars == o.lookahead.chars && time.chars == o.time.chars && pid.chars == o.pid.chars &&
               lookahead_active == o.lookahead_active && print_detail == o.print_detail &&
               major == o.major && minor == o.minor;
    }
};

Carried take_state(const Context& c, const RecordCodes& codes)
{
    Carried s;
    s.lookahead = c.record.lookahead_text;
    s.time = c.run.time_text;
    s.pid = c.run.pid_text;
    s.lookahead_active = c.run.time_lookahead_active;
    s.print_detail = c.run.print_detail;
    s.major = codes.major;
    s.minor = codes.minor;
    return s;
}

void put_state(const Carried& s, Context& c, RecordCodes& codes)
{
    c.record.lookahead_text = s.lookahead;
    c.run.time_text = s.time;
    c.run.pid_text = s.pid;
    c.run.time_lookahead_active = s.lookahead_active;
    c.run.print_detail = s.print_detail;
    codes.major = s.major;
    codes.minor = s.minor;
}

// The state before the first record of a listing.
Carried start_state()
{
    std::string none;
    ReportWriter w(none);
    Context c(w);
    c.record.lookahead_text.fill('.');
    return take_state(c, RecordCodes{});
}

// How a run over a range of the listing ended.
struct RangeEnd {
    std::uint64_t records = 0;
    std::uint64_t formatted = 0;
    Carried state;             // after its last record
    bool early = false;        // stopped at the text limit ...
    std::uint64_t resume = 0;  // ... before the record that starts here
    bool input_ended = false;
    unsigned long lookaheads = 0;
    int read_error = 0;
};

// What a look-ahead remembers of earlier ones, whatever its form.
using Walks = std::remove_cvref_t<decltype(std::declval<const TimeResolver&>().remembered())>;

// Formats the records whose first token lies in [start, end), from state `from` with event
// numbers counted on from event_base, into w. With a sink (what w flushes into), the run stops
// early once `limit` bytes have been written. after(c, codes, j) is called after record j (from
// 1); true stops the run.
// The look-ahead starts from `walks`, left there for the next run of the same thread: a thread
// reads a long stretch without a time once, not once for each piece in it.
template <class After>
RangeEnd run_range(ListingInput& in, const Options& options, std::uint64_t start, std::uint64_t end,
                   const Carried& from, std::uint16_t event_base, ReportWriter& w, EventMarks* marks,
                   const std::string* sink, std::size_t limit, Walks& walks, After after)
{
    Context c(w);
    c.run.show_name_queries = options.show_name_queries;
    c.run.translate_ascii = options.translate_ascii;
    c.run.event_number = event_base;
    c.event_marks = marks;
    RecordCodes codes;
    put_state(from, c, codes);

    in.seek(start);
    RecordReader reader(in, c);
    reader.time_resolver().remember(walks);
    Progress quiet(-1, false);
    RunResult counts;
    RangeEnd r;
    Carried before = from;
    bool stopped_before = false;
    while (!c.record.end_of_input() && !w.failed()) {
        before = take_state(c, codes);
        codes.data_count = 0;
        if (!reader.read_next_record(codes)) break;
        if (in.error() != 0) break;  // the record was cut by the error: its bytes were not read
        const std::uint64_t at = reader.facts().start;
        if (at >= end) {
            stopped_before = true;
            break;
        }
        if (sink && sink->size() + w.buffered().size() >= limit) {
            stopped_before = true;
            r.early = true;
            r.resume = at;
            break;
        }
        ++c.run.event_number;
        ++r.records;
        const int data_count = std::min<int>(codes.data_count, static_cast<int>(record_words));
        format_record(c, codes, data_count, quiet, counts);
        if (after(c, codes, r.records)) break;
    }
    w.flush();
    r.state = stopped_before ? before : take_state(c, codes);
    r.formatted = counts.formatted;
    r.input_ended = c.record.end_of_input();
    r.lookaheads = reader.time_resolver().lookaheads();
    walks = reader.time_resolver().remembered();
    r.read_error = in.error();
    return r;
}

// One piece in the ring: the worker's text and what it noted.
struct Slot {
    std::uint64_t index = 0;
    std::uint64_t start = 0, end = 0;  // the piece: records whose first token lies in [start, end)
    std::string text;
    EventMarks marks;
    std::vector<std::size_t> record_ends;  // where each noted record's text ends
    std::vector<Carried> states;           // the state after each noted record
    RangeEnd ran;
    bool ready = false;
};

// Adds base to the four hexadecimal digits at p.
void raise_event_number(char* p, std::uint16_t base)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
        const char ch = p[i];
        v = v * 16 + static_cast<unsigned>(ch <= '9' ? ch - '0' : ch - 'A' + 10);
    }
    v = (v + base) & 0xFFFF;
    for (int i = 3; i >= 0; --i, v >>= 4) p[i] = digits[v & 0xF];
}

// Writes text from offset `from` on, its event numbers (at marks) raised by base: chunk by
// chunk into the writer's buffer, where each chunk's numbers are put right while it is at hand.
void write_out(ReportWriter& out, std::string_view text, std::size_t from, const std::vector<std::size_t>& marks,
               std::uint16_t base)
{
    constexpr std::size_t chunk = 1 << 15;
    auto mark = std::lower_bound(marks.begin(), marks.end(), from);
    for (std::size_t i = from; i < text.size() && !out.failed();) {
        std::size_t n = std::min(chunk, text.size() - i);
        auto last = mark;
        for (; last != marks.end() && *last < i + n; ++last) n = std::max(n, *last + 4 - i);  // digits stay whole
        char* dst = out.reserve(n);
        std::memcpy(dst, text.data() + i, n);
        if (base != 0)
            for (; mark != last; ++mark) raise_event_number(dst + (*mark - i), base);
        mark = last;
        out.commit(dst + n);
        i += n;
    }
}

class Engine {
public:
    Engine(const Source& src, const Options& options, unsigned jobs, std::size_t piece_size)
        : src_(src), options_(options), jobs_(std::clamp(jobs, 1u, max_jobs)),
          piece_size_(std::max<std::size_t>(1, piece_size)), ring_(jobs_ + 2), finder_(src_), cursor_(src.begin)
    {
    }

    RunResult run(ReportWriter& out, Progress& progress)
    {
        std::vector<std::thread> workers;
        workers.reserve(jobs_);
        try {
            for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { work(); });
        } catch (const std::system_error&) {
            // Fewer threads than asked for do as well; with none, one thread formats the listing.
            if (workers.empty()) {
                const std::unique_ptr<ListingInput> in = open_input(src_);
                in->seek(src_.begin);
                return format_listing(*in, options_, out, progress);
            }
        }
        RunResult result;
        out.write(report_banner());
        progress.start();

        Carried state = start_state();
        const std::unique_ptr<ListingInput> in = open_input(src_);
        Walks walks{};
        for (std::uint64_t k = 0;; ++k) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return ring_[k % ring_.size()].ready || k == pieces_; });
                if (k == pieces_) break;
                slot = &ring_[k % ring_.size()];
            }
            const bool go_on = place(*slot, *in, walks, state, out, result);
            if (result.formatted > 0) {
                // The count shown is the one before the last record formatted so far.
                progress.show((result.formatted - 1) & ~std::uint64_t{0xFF});
                progress.show(result.formatted - 1);
            }
            {
                std::lock_guard lock(mutex_);
                slot->ready = false;
                ++placed_;
                if (!go_on || out.failed()) stop_ = true;
            }
            room_.notify_one();
            if (!go_on || out.failed()) break;
        }
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread& t : workers) t.join();
        progress.finish();
        result.write_failed = !out.flush();
        return result;
    }

private:
    // A worker: takes the next piece, when the ring has room, and formats it from the start state.
    void work()
    {
        const Carried initial = start_state();
        const std::unique_ptr<ListingInput> in = open_input(src_);
        Walks walks{};
        for (;;) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                room_.wait(lock, [&] { return stop_ || cut_all_ || assigned_ - placed_ < ring_.size(); });
                if (stop_ || cut_all_) {
                    room_.notify_one();  // passes the news on to the next waiting worker
                    return;
                }
                const std::uint64_t k = assigned_++;
                slot = &ring_[k % ring_.size()];
                slot->index = k;
                slot->start = cursor_;
                const std::uint64_t from = cursor_ + piece_size_;
                slot->end = from >= src_.end ? no_end : finder_.next_cut(from);
                cursor_ = slot->end;
                if (slot->end == no_end) {
                    cut_all_ = true;
                    pieces_ = assigned_;
                }
            }
            format_piece(*slot, *in, walks, initial);
            {
                std::lock_guard lock(mutex_);
                slot->ready = true;
            }
            ready_.notify_one();
        }
    }

    void format_piece(Slot& s, ListingInput& in, Walks& walks, const Carried& initial)
    {
        s.text.clear();
        s.marks.at.clear();
        s.marks.lost = false;
        s.marks.sink = &s.text;
        s.record_ends.clear();
        s.states.clear();
        const std::size_t limit = text_limit(piece_size_);
        if (s.text.capacity() < limit) s.text.reserve(limit + (std::size_t{1} << 17));
        ReportWriter w(s.text);
        s.ran = run_range(in, options_, s.start, s.end, initial, 0, w, &s.marks, &s.text, limit, walks,
                          [&](Context& c, const RecordCodes& codes, std::uint64_t j) {
                              if (j <= noted_records) {
                                  s.record_ends.push_back(s.text.size() + c.out.buffered().size());
                                  s.states.push_back(take_state(c, codes));
                              }
                              return false;
                          });
    }

    // Puts the piece into the report after the pieces before it, whose last state is `state`;
    // leaves there the state after this piece. False when the run is to end here.
    bool place(Slot& s, ListingInput& in, Walks& walks, Carried& state, ReportWriter& out, RunResult& result)
    {
        const auto base = static_cast<std::uint16_t>(result.records);
        RangeEnd done;
        bool whole = false;  // the piece, early end included, is in the report
        if (s.index == 0 && !s.marks.lost) {
            write_out(out, s.text, 0, s.marks.at, 0);
            done = s.ran;
        } else {
            // Again from the true state, until the state after a record is the worker's.
            std::size_t agreed = 0;
            const bool usable = !s.marks.lost;
            RangeEnd redo = run_range(in, options_, s.start, s.end, state, base, out, nullptr, nullptr, 0, walks,
                                      [&](Context& c, const RecordCodes& codes, std::uint64_t j) {
                                          if (usable && j <= s.states.size() && take_state(c, codes) == s.states[j - 1]) {
                                              agreed = static_cast<std::size_t>(j);
                                              return true;
                                          }
                                          return false;
                                      });
            result.lookaheads += redo.lookaheads;
            if (agreed == 0) {
                done = redo;
                whole = true;
            } else {
                write_out(out, s.text, s.record_ends[agreed - 1], s.marks.at, base);
                done = s.ran;  // from the record where the states agree, the worker's run is the true one
            }
        }
        result.lookaheads += s.ran.lookaheads;
        if (!whole && done.early) {
            // The rest of a piece cut short by its text's size, straight into the report.
            const auto rest_base = static_cast<std::uint16_t>(base + done.records);
            const RangeEnd rest =
                run_range(in, options_, done.resume, s.end, done.state, rest_base, out, nullptr, nullptr, 0, walks,
                          [](Context&, const RecordCodes&, std::uint64_t) { return false; });
            result.lookaheads += rest.lookaheads;
            done.records += rest.records;
            done.formatted += rest.formatted;
            done.state = rest.state;
            done.input_ended = rest.input_ended;
            done.read_error = rest.read_error;
        }
        result.records += done.records;
        result.formatted += done.formatted;
        state = done.state;
        if (done.read_error != 0 && result.read_error == 0) result.read_error = done.read_error;
        return done.read_error == 0;
    }

    const Source src_;
    const Options options_;
    const unsigned jobs_;
    const std::size_t piece_size_;
    std::vector<Slot> ring_;

    std::mutex mutex_;
    std::condition_variable ready_;  // a piece is formatted, or the last one cut
    std::condition_variable room_;   // the ring has room, or the run ends
    CutFinder finder_;             // under mutex_
    std::uint64_t cursor_;         // where the next piece starts; under mutex_
    std::uint64_t assigned_ = 0;   // pieces given to workers; under mutex_
    std::uint64_t placed_ = 0;     // pieces in the report; under mutex_
    std::uint64_t pieces_ = no_end;  // all pieces, once the last was cut; under mutex_
    bool cut_all_ = false;           // the last piece is given out; under mutex_
    bool stop_ = false;              // the run ends early or is over; under mutex_
};

}  // namespace

unsigned jobs_for(const Options& options)
{
    const int asked = options.jobs >= 0 ? options.jobs : jobs_when_not_given;
    if (asked > 0) return static_cast<unsigned>(asked);
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, max_auto_jobs);
}

bool parallel_worthwhile(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const off_t here = lseek(fd, 0, SEEK_CUR);
    return here >= 0 && st.st_size > here && static_cast<std::uint64_t>(st.st_size - here) >= parallel_min_size;
}

RunResult format_file_parallel(int fd, const Options& options, ReportWriter& out, Progress& progress, unsigned jobs,
                               OutputStage* stage, std::size_t piece_size)
{
    if (stage) {
        // The stages take their records from the one-thread loop.
        ListingInput in(fd);
        return format_listing(in, options, out, progress, stage);
    }
    struct stat st {};
    Source src;
    src.fd = fd;
    const off_t here = lseek(fd, 0, SEEK_CUR);
    src.begin = here > 0 ? static_cast<std::uint64_t>(here) : 0;
    src.end = fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : src.begin;
    src.end = std::max(src.end, src.begin);
    Engine engine(src, options, jobs, piece_size);
    return engine.run(out, progress);
}

std::string format_listing_parallel(std::string_view listing, const Options& options, unsigned jobs,
                                    std::size_t piece_size)
{
    std::string report;
    {
        Source src;
        src.text = listing;
        src.end = listing.size();
        ReportWriter out(report);
        Progress progress(-1, false);
        Engine engine(src, options, jobs, piece_size);
        engine.run(out, progress);
    }
    return report;
}

}  // namespace zolk
