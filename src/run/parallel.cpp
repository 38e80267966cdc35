// Several threads over one listing. The listing is cut into pieces at lines whose first token
// always starts a record ("EVENT#...", "MAJ=...", "Process"): a record ends before such a token,
// so the one-thread run starts a record there too. Each worker formats a piece from the start
// state into a buffer of its own, noting where the event numbers' digits stand and the carried
// state after each of its first records. In listing order, the first records of each piece are
// formatted again from the true state that the piece before ended with, until the state after a
// record is the one the worker had; from there on the worker's text is the true one, with its
// event numbers raised by the records before the piece. A piece whose state never agrees is
// formatted again whole. Buffers come from a ring, so the pieces in flight are bounded.
// With output stages (numbers, --records, --count, JSON), a piece's text is a unit for each
// record, what the stages read of it and its block; the placing thread hands the units to the
// stages in order, counting the record numbers, the listing lines and the tokens passed over.
// From a stream, a thread of its own reads ahead, and each piece is cut from what has come,
// with a copy of its bytes and a margin past its end. A record that reads past what its piece
// holds is formatted again over the bytes that follow, a few pieces' worth; if those do not do,
// one thread formats the rest over what is held and then the stream, as it would have alone.
#include "run/parallel.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>
#include <vector>

#include "output/context.h"
#include "report/json_stage.h"
#include "report/number_stage.h"
#include "report/select_stage.h"
#include "report/selection.h"
#include "report/stages.h"
#include "reader/char_class.h"
#include "reader/record_reader.h"
#include "reader/time_stamp.h"
#include "run/replay.h"

namespace zolk {
namespace {

constexpr std::uint64_t no_end = ~std::uint64_t{0};
// Records after which a worker notes its state, for the boundary check.
constexpr std::size_t noted_records = 32;
// Pieces that the workers may have formatted ahead of the one the placing thread waits for: a
// piece that takes longer (a slower stretch of the listing, a core that others slow down) then
// holds the others up less. With 2 instead of 4, runs with 2 and 4 threads took 4-17 % longer.
constexpr unsigned spare_pieces = 4;
// A piece's text past 5/2 bytes per listing byte of the piece (reports run at 1.1 to 1.8), or 4
// for JSON lines (2.3 to 3.0), ends it early; the rest of it is then formatted in order,
// straight into the report. JSON lines take pieces of half the size. With a ring of a buffer per
// thread and spare_pieces more (2.6 MB each at most, with its last record) and a window of 1 MiB
// per thread, this keeps a run within 16 MiB and 4 MiB per thread.
constexpr std::size_t text_limit(std::size_t piece_size, bool json)
{
    return (json ? piece_size * 4 : piece_size / 2 * 5) + 5;
}
std::size_t piece_size_for(std::size_t piece_size, bool json)
{
    return std::max<std::size_t>(1, json ? piece_size / 2 : piece_size);
}

// The listing: in memory, a regular file read with pread, or a stream read into pieces.
struct Source {
    std::string_view text;
    int fd = -1;
    bool stream = false;
    std::uint64_t begin = 0;  // where the listing starts
    std::uint64_t end = 0;    // its end when the run began
};

// An input of one thread's own over the listing, sought to each range it runs.
std::unique_ptr<ListingInput> open_input(const Source& s, std::size_t window = ListingInput::default_window)
{
    return s.fd >= 0 ? std::make_unique<ListingInput>(s.fd, ListingInput::default_memory_limit, window)
                     : std::make_unique<ListingInput>(s.text);
}

// The window of the thread that puts the pieces in order: it mostly formats a piece's first
// record again, and reads on from there only when the states do not agree.
constexpr std::size_t placing_window = std::size_t{64} << 10;

// Whether the first token of a line, at t, always starts a record; bytes past the end read as space.
bool starts_record(std::string_view t)
{
    char b[8];
    for (std::size_t i = 0; i < sizeof b; ++i) b[i] = i < t.size() ? t[i] : ' ';
    const std::string_view v(b, sizeof b);
    return v.starts_with("EVENT#") || v.starts_with("MAJ=") || (v.starts_with("Process") && is_space(b[7]));
}

// The first cut at or after from (> at) among the bytes t, which stand from input position at
// on; no_end when there is none. Unless t runs to the listing's end (complete), a cut is given
// only where the bytes held decide it.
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
        if (!complete && t.size() - p < 8) return no_end;
        if (starts_record(t.substr(p))) return at + p;
    }
}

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
            while ((ch = at(p)) >= 0 && ch != '\n' && is_space(static_cast<char>(ch))) ++p;
            if (ch < 0) return no_end;
            if (ch == '\n') continue;
            if (starts_record(p)) return p;
        }
    }

private:
    bool starts_record(std::uint64_t p)
    {
        char t[8];
        std::size_t n = 0;
        for (int ch; n < sizeof t && (ch = at(p + n)) >= 0; ++n) t[n] = static_cast<char>(ch);
        return zolk::starts_record(std::string_view(t, n));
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
    bool dry = false;          // or at a record that read past the bytes held ...
    std::uint64_t resume = 0;  // ... before the record that starts here
    bool input_ended = false;
    unsigned long lookaheads = 0;
    int read_error = 0;
    // With the output stages: newlines from the run's start to where it stopped (the record it
    // stopped before, the piece's end or the input's end), tokens passed over after its last
    // record, and the input position it ended at.
    std::uint64_t lines = 0;
    std::uint64_t passed_tail = 0;
    std::uint64_t tell = 0;
};

// A run's end once a run that went on from where it ended has ended too.
void go_on_with(RangeEnd& done, const RangeEnd& next)
{
    done.dry = next.dry;
    done.resume = next.resume;
    done.records += next.records;
    done.formatted += next.formatted;
    done.state = next.state;
    done.read_error = next.read_error;
    done.lines += next.lines;  // next began where done stopped
    done.passed_tail = next.passed_tail;
    done.tell = next.tell;
}

// An event number as the headers print it, four uppercase hexadecimal digits, and back.
void put_event_digits(char* p, std::uint16_t v)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) p[i] = digits[v & 0xF];
}
std::uint16_t event_digits_value(const char* p)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v * 16 + static_cast<unsigned>(p[i] <= '9' ? p[i] - '0' : p[i] - 'A' + 10);
    return static_cast<std::uint16_t>(v);
}

// Whether the records go to the output stages as units, which the placing thread hands them in
// order: every stage but a selection that each record decides alone.
bool takes_units(const Options& options) { return options.uses_stages() && !options.selects_by_record(); }

// Whether a unit carries its record's JSON line past the numbers (RecordView::json_rest), made by
// the thread that formats the record, instead of its block: with three threads or more. With
// two, the placing thread has the time to make the lines, and the run is faster that way.
bool json_ahead(const Options& options, unsigned jobs)
{
    return options.json && !options.summary && !options.oldest_first && jobs >= 3;
}

// The options of a run over a range, and how its units are made.
struct RunOptions : Options {
    RunOptions(const Options& o, unsigned jobs) : Options(o), json_ahead(zolk::json_ahead(o, jobs)) {}
    bool json_ahead = false;
};

// The options whose stages the placing thread runs: where the JSON lines are made ahead, and
// for --oldest-first, the threads have applied the conditions on the block, which the units then
// no longer carry.
Options placing_options(const RunOptions& run)
{
    Options options = run;
    if (run.json_ahead || run.oldest_first) {
        options.selection.matches.clear();
        options.selection.errors = false;
    }
    return options;
}

// A record as the output stages take it, in a piece's text: this head, then its pid and time
// texts, its stored data bytes up to the last one not 0, and its block.
struct UnitHead {
    char event[4];                // hexadecimal, first, so that a mark raises it as a header's digits
    std::uint32_t size = 0;       // the whole unit
    std::uint64_t position = 0;
    std::uint64_t lines = 0;      // newlines from the run's start to the record's first token
    std::uint64_t passed = 0;     // tokens passed over since the record before, or the run's start
    // Where a summary that --count ends here finds the input: the input position after the
    // record was read, and the newlines from the run's start to it.
    std::uint64_t after = 0, after_lines = 0;
    std::uint32_t failures = 0;
    std::uint16_t families = 0, major = 0, minor = 0, data_count = 0;
    std::uint8_t family = 0, time_source = 0, layout = 0, cut_off = 0;
    std::uint8_t shown = 0;       // 0: the selection leaves it out, whatever its number
    std::uint8_t pid_size = 0, time_size = 0, data_size = 0;
    std::uint32_t block_size = 0;
};
static_assert(std::is_trivially_copyable_v<UnitHead>);

// Makes the units of a run's records: formats each record into a block writer of its own and
// writes the unit into the run's writer. Records that the selection leaves out whatever their
// number are written without their block (not formatted at all unless a condition reads it);
// the summary, which counts them, takes every record whole. For --oldest-first, which formats the
// records again at the end, no unit carries its block.
class UnitMaker {
public:
    // c writes into block, which flushes into overflow; marks are the run's, if it notes them.
    UnitMaker(const RunOptions& options, Context& c, ReportWriter& block, std::string& overflow, EventMarks* marks)
        : dump_(stage_dump(options)), filter_(!options.summary), keeps_block_(!options.oldest_first),
          lines_(options.needs_record_lines()),
          ends_early_(options.summary && options.selection.count != 0), json_(options.json_ahead),
          selection_(options.selection), c_(c),
          block_(block), overflow_(overflow), marks_(marks)
    {
        selection_.records.clear();
        selection_.count = 0;
        block_marks_.sink = &overflow_;
    }
    // Where the block's event numbers are noted, when the run notes them.
    EventMarks* block_marks() { return marks_ ? &block_marks_ : nullptr; }

    // The record just read, which starts at `at`, into w.
    void put(ReportWriter& w, ListingInput& in, const RecordReader& reader, std::uint64_t at, const RecordCodes& codes,
             int data_count, Progress& progress, RunResult& counts)
    {
        count_record(codes, progress, counts);
        const RecordFacts& facts = reader.facts();
        RecordView v;
        bool shown = true, formatted = false;
        FamilySet families = 0;
        if (filter_) {
            v.families = families_of(c_, codes);
            v.family = first_family(v.families & ~family_bit(Family::odi));
            v.major = codes.major;
            v.minor = codes.minor;
            v.pid = c_.run.pid_text.view();
            v.time = c_.run.time_text.view();
            v.data = std::span<const std::uint16_t>(c_.record.record_data.data(), stored_bytes);
            shown = selection_.passes_facts(v);
            families = v.families;
        }
        c_.failures = 0;
        std::string_view block;
        if (shown && (keeps_block_ || selection_.needs_block())) {
            families = format_staged_record(c_, codes, data_count, dump_);
            formatted = true;
            if (overflow_.empty()) {
                block = block_.buffered();
            } else {
                block_.flush();
                block = overflow_;
            }
            if (filter_ && selection_.needs_block()) shown = selection_.passes_block(block, c_.failures);
            if (!shown || !keeps_block_) block = {};
        }
        UnitHead h;
        put_event_digits(h.event, c_.run.event_number);
        h.position = at;
        h.lines = lines_ ? in.line_at(at) - 1 : 0;
        if (ends_early_) {
            // The next record's first token, read already, holds no line end: no count goes back.
            h.after = in.tell();
            h.after_lines = in.line_at(h.after) - 1;
        }
        h.passed = reader.tokens_passed_over() - passed_;
        passed_ = reader.tokens_passed_over();
        h.failures = formatted ? c_.failures : 0;
        h.families = static_cast<std::uint16_t>(families);
        h.major = codes.major;
        h.minor = codes.minor;
        h.data_count = codes.data_count;
        h.family = static_cast<std::uint8_t>(first_family(families & ~family_bit(Family::odi)));
        h.time_source = static_cast<std::uint8_t>(facts.time_source);
        h.layout = static_cast<std::uint8_t>(facts.layout);
        h.cut_off = facts.cut_off ? 1 : 0;
        h.shown = shown ? 1 : 0;
        const std::string_view pid = c_.run.pid_text.view(), time = c_.run.time_text.view();
        const std::uint16_t* data = c_.record.record_data.data();
        const std::vector<std::size_t>* inner_marks = &block_marks_.at;
        if (json_ && shown) {
            // The view the selection read (JSON lines are made only where it reads one), completed.
            v.event = c_.run.event_number;
            v.family = static_cast<Family>(h.family);
            v.time_source = facts.time_source;
            v.data_count = codes.data_count;
            v.block = block;
            json_text_.clear();
            landed_.clear();
            using Marks = std::span<const std::size_t>;
            append_json_record_rest(json_text_, v, marks_ ? Marks(block_marks_.at) : Marks(), landed_);
            block = json_text_.view();
            inner_marks = &landed_;
        }
        std::size_t n = std::min(reader.stored_words(), stored_bytes);
        while (n > 0 && data[n - 1] == 0) --n;
        h.pid_size = static_cast<std::uint8_t>(pid.size());
        h.time_size = static_cast<std::uint8_t>(time.size());
        h.data_size = static_cast<std::uint8_t>(n);
        h.block_size = static_cast<std::uint32_t>(block.size());
        const std::size_t before_block = sizeof h + pid.size() + time.size() + n;
        h.size = static_cast<std::uint32_t>(before_block + block.size());
        if (marks_) {
            const std::size_t unit_at = marks_->offset(w);
            if (shown) {
                marks_->at.push_back(unit_at);
                if (!block.empty())
                    for (std::size_t m : *inner_marks) marks_->at.push_back(unit_at + before_block + m);
            }
            block_marks_.at.clear();
        }
        char fixed[sizeof h + 2 * sizeof c_.run.pid_text.chars + stored_bytes];
        static_assert(sizeof c_.run.pid_text.chars == sizeof c_.run.time_text.chars);
        char* p = fixed;
        std::memcpy(p, &h, sizeof h);
        p += sizeof h;
        std::memcpy(p, pid.data(), pid.size());
        p += pid.size();
        std::memcpy(p, time.data(), time.size());
        p += time.size();
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(data[i]);
        w.write(std::string_view(fixed, before_block));
        if (!block.empty()) w.write(block);
        if (formatted) {
            block_.discard_buffered();
            overflow_.clear();
        }
    }

    // Tokens passed over since the last record.
    std::uint64_t passed_since(const RecordReader& reader) const { return reader.tokens_passed_over() - passed_; }

private:
    const Dump dump_;
    const bool filter_;
    const bool keeps_block_;
    const bool lines_;
    const bool ends_early_;
    const bool json_;
    Selection selection_;  // without the conditions on record numbers and the count
    Context& c_;
    ReportWriter& block_;
    std::string& overflow_;
    EventMarks* marks_;
    EventMarks block_marks_;
    TextBuffer json_text_;
    std::vector<std::size_t> landed_;  // where the JSON line's event numbers stand
    std::uint64_t passed_ = 0;
};

// What a look-ahead remembers of earlier ones, whatever its form.
using Walks = std::remove_cvref_t<decltype(std::declval<const TimeResolver&>().remembered())>;

// Formats the records whose first token lies in [start, end), from state `from` with event
// numbers counted on from event_base, into w. With a limit, the run stops early once w holds
// `limit` bytes (w writes into memory). after(c, codes, j) is called after record j (from
// 1); true stops the run. With watch_dry, the run stops before a record whose reading went past
// the bytes that the input holds. The records are counted on progress, from formatted_before.
// The look-ahead starts from `walks`, left there for the next run of the same thread: a thread
// reads a long stretch without a time once, not once for each piece in it.
template <class After>
RangeEnd run_range(ListingInput& in, const RunOptions& options, std::uint64_t start, std::uint64_t end,
                   const Carried& from, std::uint16_t event_base, ReportWriter& w, EventMarks* marks,
                   std::size_t limit, Walks& walks, After after, bool watch_dry = false,
                   Progress* progress = nullptr, std::uint64_t formatted_before = 0)
{
    // With the output stages, each record's block is formatted apart and written as a unit.
    const bool units = takes_units(options);
    std::string overflow;
    std::optional<ReportWriter> block_writer;
    if (units) block_writer.emplace(overflow);
    Context c(units ? *block_writer : w);
    std::optional<UnitMaker> maker;
    if (units) maker.emplace(options, c, *block_writer, overflow, marks);
    start_context(c, options);
    c.run.event_number = event_base;
    // A record's own codes, data and block and the carried pid and time decide it: a piece's
    // records are selected as the state they are formatted from is put right.
    const Selection* only = options.selects_by_record() ? &options.selection : nullptr;
    c.event_marks = units ? maker->block_marks() : marks;
    RecordCodes codes;
    put_state(from, c, codes);

    in.seek(start);
    const bool count_lines = units && options.needs_lines();
    if (count_lines) in.count_lines_from(start);
    RecordReader reader(in, c);
    reader.time_resolver().remember(walks);
    Progress quiet(-1, false);
    RunResult counts;
    counts.formatted = formatted_before;
    RangeEnd r;
    Carried before = from;
    bool stopped_before = false;
    // Where the run's lines are counted to: the record it stops before, whose line the input
    // keeps, or (no_end) where the input ended.
    std::uint64_t lines_to = no_end;
    while (!c.record.end_of_input() && !w.failed()) {
        before = take_state(c, codes);
        codes.data_count = 0;
        if (!reader.read_next_record(codes)) {
            // A record ends only at the next one's start or at the end of the input: only before
            // the first record can the search for one run past the bytes held.
            if (watch_dry && in.ran_dry() && r.records == 0) {
                r.dry = true;
                r.resume = start;
                lines_to = start;
            }
            break;
        }
        if (in.error() != 0) break;  // the record was cut by the error: its bytes were not read
        const std::uint64_t at = reader.facts().start;
        if (at >= end) {
            stopped_before = true;
            lines_to = end;
            break;
        }
        if (watch_dry && in.ran_dry()) {
            stopped_before = true;
            lines_to = at;
            r.dry = true;
            r.resume = at;
            break;
        }
        if (limit != 0 && w.buffered().size() >= limit) {
            stopped_before = true;
            lines_to = at;
            r.early = true;
            r.resume = at;
            break;
        }
        ++c.run.event_number;
        ++r.records;
        const int data_count = std::min<int>(codes.data_count, static_cast<int>(record_words));
        if (units)
            maker->put(w, in, reader, at, codes, data_count, progress ? *progress : quiet, counts);
        else
            format_record(c, codes, data_count, progress ? *progress : quiet, counts, only);
        if (after(c, codes, r.records)) break;
    }
    w.flush();
    if (units) {
        if (count_lines) {
            const std::uint64_t to = lines_to != no_end ? lines_to : in.tell();
            r.lines = to == start ? 0 : in.line_at(to) - 1;
        }
        r.passed_tail = maker->passed_since(reader);
        r.tell = in.tell();
    }
    r.state = stopped_before ? before : take_state(c, codes);
    r.formatted = counts.formatted - formatted_before;
    r.input_ended = c.record.end_of_input();
    r.lookaheads = reader.time_resolver().lookaheads();
    // What a look-ahead that met the end of the bytes held found is not kept.
    walks = watch_dry && in.ran_dry() ? Walks{} : reader.time_resolver().remembered();
    r.read_error = in.error();
    return r;
}

// One piece in the ring: the worker's text and what it noted.
struct Slot {
    std::uint64_t index = 0;
    std::uint64_t start = 0, end = 0;  // the piece: records whose first token lies in [start, end)
    MemoryText text;
    EventMarks marks;
    std::vector<std::size_t> record_ends;  // where each noted record's text ends
    std::vector<Carried> states;           // the state after each noted record
    RangeEnd ran;
    bool ready = false;
    // From a stream: the bytes held for the piece, from view_at on; final when they run to the
    // stream's end, which view_error (0 or an errno) ended. A piece that could not be cut is left
    // to one thread (by_one).
    std::string view;
    std::uint64_t view_at = 0;
    bool view_final = false;
    int view_error = 0;
    bool by_one = false;
};

using Buffer = std::vector<char, UninitializedAllocator<char>>;

// A stream read ahead by a thread of its own, into bytes held until a piece takes them.
class StreamReader {
public:
    // What is held: text, from input position at on; done once the stream has ended, by the
    // read error `error` or at its end (0).
    struct Held {
        std::string_view text;
        std::uint64_t at = 0;
        bool done = false;
        int error = 0;
        std::uint64_t end() const { return at + text.size(); }
    };

    // Holds `first`, the stream's bytes read so far (with done and error as they ended, if they
    // did), and reads ahead up to `ahead` bytes beyond what the pieces took, more while more is
    // waited for.
    StreamReader(int fd, std::size_t ahead, Buffer&& first, bool done, int error) : state_(std::make_shared<State>())
    {
        state_->fd = fd;
        state_->ahead = ahead;
        state_->bytes = std::move(first);
        state_->filled = state_->bytes.size();
        state_->done = done;
        state_->error = error;
        if (!done) reader_ = std::thread([s = state_] { read_on(*s); });
    }
    // A reader waiting for bytes sees the end within wait_slice_ms; none is left behind to read
    // a descriptor that its owner closes once the run is over (as a stage that ends the run
    // early leaves the stream unread).
    ~StreamReader()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->room.notify_all();
        if (reader_.joinable()) reader_.join();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Waits until `want` bytes are held or the stream has ended, then calls f(held) while
    // holding them still; f gives how many of them to let go (from the front).
    template <class F>
    void look(std::size_t want, F f)
    {
        State& s = *state_;
        std::unique_lock lock(s.mutex);
        s.want = want;
        s.room.notify_all();
        s.data.wait(lock, [&] { return s.done || s.filled - s.head >= want; });
        s.want = 0;
        Held h;
        h.text = std::string_view(s.bytes.data() + s.head, s.filled - s.head);
        h.at = s.at;
        h.done = s.done;
        h.error = s.error;
        const std::size_t drop = std::min(f(h), h.text.size());
        s.head += drop;
        s.at += drop;
        lock.unlock();
        s.room.notify_all();
    }

    // Ends the reading (after the read under way) and gives what is held, then nothing more.
    Buffer take_all(std::uint64_t& at)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->room.notify_all();
        if (reader_.joinable()) reader_.join();
        State& s = *state_;
        if (s.head > 0) std::memmove(s.bytes.data(), s.bytes.data() + s.head, s.filled - s.head);
        s.bytes.resize(s.filled - s.head);
        at = s.at;
        s.at += s.bytes.size();
        s.head = s.filled = 0;
        return std::move(s.bytes);
    }
    // After take_all: whether the stream had ended, and by which error.
    bool done() const { return state_->done; }
    int error() const { return state_->error; }

private:
    struct State {
        int fd = -1;
        std::size_t ahead = 0;
        std::mutex mutex;
        std::condition_variable data;  // bytes came, or the stream ended
        std::condition_variable room;  // bytes were taken or are waited for, or the reading ends
        // Held: bytes[head, filled); only the reader moves or grows them, and reads into the
        // bytes past filled outside the lock.
        Buffer bytes;
        std::size_t filled = 0;
        std::size_t head = 0;
        std::uint64_t at = 0;          // input position of bytes[head]
        std::size_t want = 0;
        bool done = false;
        int error = 0;
        bool stop = false;
    };

    static void read_on(State& s)
    {
        constexpr std::size_t chunk = std::size_t{1} << 18;
        for (;;) {
            char* dst = nullptr;
            {
                std::unique_lock lock(s.mutex);
                const auto most = [&] { return std::max(s.ahead, s.want); };
                s.room.wait(lock, [&] { return s.stop || s.filled - s.head < most(); });
                if (s.stop) return;
                if (s.head > 0 && s.head >= s.filled - s.head) {
                    std::memmove(s.bytes.data(), s.bytes.data() + s.head, s.filled - s.head);
                    s.filled -= s.head;
                    s.head = 0;
                    // The first read can be larger than the reading ahead: its memory is given back.
                    if (s.bytes.size() > 2 * (most() + chunk)) {
                        s.bytes.resize(s.filled + chunk);
                        s.bytes.shrink_to_fit();
                    }
                }
                if (s.bytes.size() < s.filled + chunk) s.bytes.resize(s.filled + chunk);
                dst = s.bytes.data() + s.filled;
            }
            // Bytes are waited for in slices, between which the reading may be ended.
            for (;;) {
                pollfd p{s.fd, POLLIN, 0};
                const int ready = ::poll(&p, 1, wait_slice_ms);
                if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // a failed poll leaves it to read
                std::lock_guard lock(s.mutex);
                if (s.stop) return;
            }
            const ssize_t got = ::read(s.fd, dst, chunk);
            if (got < 0 && errno == EINTR) continue;
            {
                std::lock_guard lock(s.mutex);
                if (got > 0) {
                    s.filled += static_cast<std::size_t>(got);
                } else {
                    s.done = true;
                    s.error = got < 0 ? errno : 0;
                }
            }
            s.data.notify_all();
            if (got <= 0) return;
        }
    }

    static constexpr int wait_slice_ms = 50;
    std::shared_ptr<State> state_;
    std::thread reader_;
};

// Adds base to the four hexadecimal digits at p.
void raise_event_number(char* p, std::uint16_t base)
{
    put_event_digits(p, static_cast<std::uint16_t>(event_digits_value(p) + base));
}

// Writes text from offset `from` on, its event numbers (at marks) raised by base: put right in
// the text, which goes out from where it stands.
void write_out(ReportWriter& out, MemoryText& text, std::size_t from, const std::vector<std::size_t>& marks,
               std::uint16_t base)
{
    if (from >= text.size) return;
    if (base != 0) {
        // The digits stand in lines that another core wrote: asked for a few marks ahead, their
        // reads overlap instead of waiting one after another.
        constexpr std::ptrdiff_t ahead = 16;
        char* const at = text.bytes.data();
        for (auto mark = std::lower_bound(marks.begin(), marks.end(), from); mark != marks.end(); ++mark) {
            if (marks.end() - mark > ahead) __builtin_prefetch(at + mark[ahead], 1);
            raise_event_number(at + *mark, base);
        }
    }
    out.write_through(text.bytes.data() + from, text.size - from);
}

// Shows the count of the records formatted so far: the one before the last of them.
void show_count(Progress& progress, std::uint64_t formatted)
{
    if (formatted == 0) return;
    progress.show((formatted - 1) & ~std::uint64_t{0xFF});
    progress.show(formatted - 1);
}

// The replay of --oldest-first formats with the run's threads.
StageTuning replay_tuning(StageTuning tuning, unsigned jobs)
{
    tuning.replay_jobs = jobs;
    return tuning;
}

class Engine {
public:
    Engine(const Source& src, const Options& options, unsigned jobs, std::size_t piece_size,
           StreamReader* stream = nullptr, std::size_t margin = 0, const StageTuning& tuning = {})
        : src_(src), options_(options, std::clamp(jobs, 1u, max_jobs)), jobs_(std::clamp(jobs, 1u, max_jobs)),
          tuning_(replay_tuning(tuning, jobs_)),
          piece_size_(piece_size_for(piece_size, options_.json_ahead)), margin_(margin ? margin : piece_size_ / 4 + 1),
          ring_(jobs_ + spare_pieces), finder_(src_), cursor_(src.begin), stream_(stream),
          staged_(takes_units(options)), json_ahead_(options_.json_ahead), placing_options_(placing_options(options_))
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
                if (stream_) {
                    std::uint64_t at = 0;
                    Buffer held = stream_->take_all(at);
                    const std::unique_ptr<ListingInput> in = rest_input(held, at);
                    return run_listing(*in, options_, out, progress);
                }
                const std::unique_ptr<ListingInput> in = open_input(src_);
                in->seek(src_.begin);
                return run_listing(*in, options_, out, progress);
            }
        }
        RunResult result;
        // With the output stages, the placed pieces' units go through units_out to the stages,
        // which write the report.
        std::optional<OutputStages> stages;
        // --oldest-first: the records the selection shows are kept and formatted again at the end,
        // by the threads.
        std::optional<ReplayStage> replay;
        std::optional<SelectStage> select;
        ReportWriter units_out(units_);
        if (staged_) {
            if (options_.oldest_first) {
                replay.emplace(placing_options_, out, tuning_);
                select.emplace(placing_options_.selection, *replay);
                stages_ = &*select;
            } else {
                stages.emplace(placing_options_, out);
                stages_ = &stages->head();
                // The selection here would only pass what the threads showed.
                const Selection& selection = placing_options_.selection;
                if (tuning_.direct_numbers && options_.number && !options_.json && selection.records.empty() &&
                    selection.count == 0)
                    direct_out_ = &out;
            }
            stages_->begin(report_banner());
        } else {
            out.write(report_banner());
        }
        ReportWriter& to = staged_ ? units_out : out;
        progress.start();

        Carried state = start_state();
        const std::unique_ptr<ListingInput> in = src_.stream ? nullptr : open_input(src_, placing_window);
        Walks walks{};
        bool joined = false;
        for (std::uint64_t k = 0;; ++k) {
            Slot* slot = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return ring_[k % ring_.size()].ready || k == pieces_; });
                if (k == pieces_) break;
                slot = &ring_[k % ring_.size()];
            }
            const bool go_on = place(*slot, in.get(), walks, state, to, result);
            if (by_one_) {
                // One thread from here: over what is held, then the rest of the stream.
                stop_workers(workers);
                joined = true;
                Buffer held = gather(k);
                const std::unique_ptr<ListingInput> rest = rest_input(held, resume_);
                Walks fresh{};
                // The stages' units are handed on a piece's worth at a time, and counted then.
                const std::size_t limit = text_limit(piece_size_, json_ahead_);
                bool ended = false;
                const RangeEnd r = run_range(
                    *rest, options_, resume_, no_end, state, static_cast<std::uint16_t>(result.records), to, nullptr, 0,
                    fresh,
                    [&](Context&, const RecordCodes&, std::uint64_t) {
                        if (!staged_ || to.buffered().size() < limit) return false;
                        ended = !hand_on(to, lines_before_);
                        show_count(progress, fed_.formatted);
                        return ended;
                    },
                    false, staged_ ? nullptr : &progress, result.formatted);
                result.records += r.records;
                result.formatted += r.formatted;
                result.lookaheads += r.lookaheads;
                if (r.read_error != 0 && result.read_error == 0) result.read_error = r.read_error;
                if (staged_ && !ended && hand_on(to, lines_before_)) {
                    fed_.passed += r.passed_tail;
                    lines_before_ += r.lines;
                    end_tell_ = r.tell;
                }
                break;
            }
            show_count(progress, staged_ ? fed_.formatted : result.formatted);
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
        if (!joined)
            for (std::thread& t : workers) t.join();
        if (staged_) {
            // The records the stages were handed, as the one-thread run counts them where a stage
            // ends the run.
            result.records = fed_.records;
            result.formatted = fed_.formatted;
            InputTotals totals;
            totals.bytes = end_tell_;
            totals.lines = options_.needs_lines() ? lines_before_ : 0;
            totals.tokens_passed_over = fed_.passed;
            stages_->end(ended_ ? *ended_ : totals);
            result.stage_error = stages_->error();
        }
        progress.finish();
        result.write_failed = !out.flush();
        return result;
    }

private:
    void stop_workers(std::vector<std::thread>& workers)
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        room_.notify_all();
        for (std::thread& t : workers) t.join();
    }

    // An input over held, the stream's bytes from position at on, and then what the stream still gives.
    std::unique_ptr<ListingInput> rest_input(Buffer& held, std::uint64_t at)
    {
        if (stream_->done())
            return std::make_unique<ListingInput>(std::string_view(held.data(), held.size()), at, stream_->error());
        return std::make_unique<ListingInput>(src_.fd, std::move(held), at);
    }

    // The stream's bytes held from resume_ on: those of piece k and the pieces after it, then
    // those pending. The pieces' memory is given back on the way. Only with the workers ended.
    Buffer gather(std::uint64_t k)
    {
        std::uint64_t pending_at = 0;
        Buffer pending = stream_->take_all(pending_at);
        std::uint64_t have = resume_;
        const std::uint64_t to = std::max(pending_at + pending.size(), have);
        Buffer held;
        held.reserve(2 * static_cast<std::size_t>(to - have));  // the input doubles it in place
        const auto take = [&](const char* p, std::uint64_t at, std::size_t n) {
            if (at <= have && have < at + n) {
                const std::size_t from = static_cast<std::size_t>(have - at), size = held.size();
                held.resize(size + (n - from));
                std::memcpy(held.data() + size, p + from, n - from);
                have = at + n;
            }
        };
        for (Slot& slot : ring_) {
            slot.text = {};
            slot.marks.at = {};
        }
        for (std::uint64_t i = k; i < assigned_; ++i) {
            Slot& slot = ring_[i % ring_.size()];
            take(slot.view.data(), slot.view_at, slot.view.size());
            std::string().swap(slot.view);
        }
        take(pending.data(), pending_at, pending.size());
        return held;
    }

    // The stream's bytes from position from (within s's view) on, up to a few pieces past the
    // view: from s, the pieces after it and the stream. final when they run to its end, which
    // `error` ended.
    std::string bytes_from(const Slot& s, std::uint64_t from, bool& final, int& error)
    {
        const std::uint64_t target = s.view_at + s.view.size() + 8 * std::uint64_t{piece_size_};
        std::string b;
        std::uint64_t have = from;
        const auto take = [&](std::string_view t, std::uint64_t at) {
            if (at <= have && have < at + t.size()) {
                const std::uint64_t upto = std::min<std::uint64_t>(at + t.size(), target);
                b.append(t.substr(static_cast<std::size_t>(have - at), static_cast<std::size_t>(upto - have)));
                have = upto;
            }
        };
        final = false;
        error = 0;
        std::lock_guard lock(mutex_);
        for (std::uint64_t i = s.index; i < assigned_; ++i) {
            const Slot& t = ring_[i % ring_.size()];
            take(t.view, t.view_at);
            if (t.view_final && have == t.view_at + t.view.size()) {
                final = true;
                error = t.view_error;
            }
        }
        const std::size_t want = !cut_all_ && target > cursor_ ? static_cast<std::size_t>(target - cursor_) : 0;
        stream_->look(want, [&](const StreamReader::Held& h) -> std::size_t {
            take(h.text, h.at);
            if (h.done && have == h.end()) {
                final = true;
                error = h.error;
            }
            return 0;
        });
        return b;
    }

    std::unique_ptr<ListingInput> input_for(const Slot& s) const
    {
        return std::make_unique<ListingInput>(std::string_view(s.view), s.view_at, s.view_final ? s.view_error : 0);
    }

    // Cuts the next piece of a stream into s, waiting for its bytes as it needs; under mutex_.
    void cut_from_stream(Slot& s)
    {
        s.start = cursor_;
        s.by_one = false;
        s.view.clear();
        // A piece that finds no cut within this many bytes is left to one thread.
        const std::uint64_t most = std::uint64_t{4} * piece_size_ + margin_;
        const std::uint64_t from = s.start + piece_size_;
        std::size_t want = piece_size_ + margin_;
        for (bool more = true; more;) {
            more = false;
            stream_->look(want, [&](const StreamReader::Held& h) -> std::size_t {
                // h.at is s.start: each piece lets go of the bytes before its end.
                std::uint64_t end = no_end;
                if (from < h.end()) end = cut_in(h.text, h.at, from, h.done);
                if (end == no_end && !h.done) {
                    if (h.end() - s.start >= most) {
                        s.by_one = true;
                        s.end = no_end;
                        return 0;
                    }
                    more = true;
                    want = static_cast<std::size_t>(h.end() - h.at) + piece_size_ / 4 + 1;
                    return 0;
                }
                if (end != no_end && end + margin_ > h.end() && !h.done) {
                    more = true;  // the margin past the cut is still to come
                    want = static_cast<std::size_t>(end + margin_ - h.at);
                    return 0;
                }
                const std::size_t held =
                    end == no_end ? h.text.size() : static_cast<std::size_t>(std::min(end + margin_, h.end()) - h.at);
                s.view.assign(h.text.data(), held);
                s.view_at = h.at;
                s.view_final = h.done && held == h.text.size();
                s.view_error = s.view_final ? h.error : 0;
                s.end = end;
                return end == no_end ? h.text.size() : static_cast<std::size_t>(end - h.at);
            });
        }
    }

    // A worker: takes the next piece, when the ring has room, and formats it from the start state.
    void work()
    {
        const Carried initial = start_state();
        const std::unique_ptr<ListingInput> in = src_.stream ? nullptr : open_input(src_);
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
                if (src_.stream) {
                    cut_from_stream(*slot);
                } else {
                    slot->start = cursor_;
                    const std::uint64_t from = cursor_ + piece_size_;
                    slot->end = from >= src_.end ? no_end : finder_.next_cut(from);
                }
                cursor_ = slot->end;
                if (slot->end == no_end) {
                    cut_all_ = true;
                    pieces_ = assigned_;
                }
            }
            if (!slot->by_one) {
                if (src_.stream) {
                    format_piece(*slot, *input_for(*slot), walks, initial, true);
                } else {
                    format_piece(*slot, *in, walks, initial, false);
                }
            }
            {
                std::lock_guard lock(mutex_);
                slot->ready = true;
            }
            ready_.notify_one();
        }
    }

    void format_piece(Slot& s, ListingInput& in, Walks& walks, const Carried& initial, bool stream)
    {
        // The text is written in place: sized once for the limit and a record past it.
        s.text.size = 0;
        s.marks.at.clear();
        s.marks.sink = nullptr;
        s.record_ends.clear();
        s.states.clear();
        const std::size_t limit = text_limit(piece_size_, json_ahead_);
        const std::size_t room = limit + (std::size_t{1} << 17);
        if (s.text.bytes.size() < room) s.text.bytes.resize(room);
        ReportWriter w(s.text);
        s.ran = run_range(in, options_, s.start, s.end, initial, 0, w, &s.marks, limit, walks,
                          [&](Context& c, const RecordCodes& codes, std::uint64_t j) {
                              if (j <= noted_records) {
                                  s.record_ends.push_back(w.buffered().size());
                                  s.states.push_back(take_state(c, codes));
                              }
                              return false;
                          },
                          stream && !s.view_final);
    }

    // Puts the piece into the report after the pieces before it, whose last state is `state`;
    // leaves there the state after this piece. False when the run is to end here.
    // From a stream, a record that read past the bytes held leaves the rest to one thread: by_one_
    // is set, resume_ is where that record starts, and `state` the state before it.
    bool place(Slot& s, ListingInput* file_in, Walks& walks, Carried& state, ReportWriter& out, RunResult& result)
    {
        if (s.by_one) {
            by_one_ = true;
            resume_ = s.start;
            return false;
        }
        const std::unique_ptr<ListingInput> own = src_.stream ? input_for(s) : nullptr;
        ListingInput& in = own ? *own : *file_in;
        const bool watch = src_.stream && !s.view_final;
        const auto base = static_cast<std::uint16_t>(result.records);
        // With the output stages, the units of each run go on to them as the run is placed.
        const std::uint64_t lines_at_start = lines_before_;
        // The units that out holds go to the stages once a run is placed. (Copied there first:
        // handing them on from the worker's text, read unit by unit from another core's cache,
        // made the placing thread slower than the copy does.)
        const auto hand = [&](const RangeEnd& r, std::uint64_t lines_before_run) {
            if (!staged_) return true;
            if (!hand_on(out, lines_before_run)) return false;
            fed_.passed += r.passed_tail;  // after its units: a stage may end the run at one of them
            return true;
        };
        RangeEnd done;
        bool whole = false;  // the piece, early end included, is in the report
        if (s.index == 0) {
            write_out(out, s.text, 0, s.marks.at, 0);
            done = s.ran;
            if (!hand(done, lines_at_start)) return false;
        } else {
            // Again from the true state, until the state after a record is the worker's.
            std::size_t agreed = 0;
            RangeEnd redo = run_range(in, options_, s.start, s.end, state, base, out, nullptr, 0, walks,
                                      [&](Context& c, const RecordCodes& codes, std::uint64_t j) {
                                          if (j <= s.states.size() && take_state(c, codes) == s.states[j - 1]) {
                                              agreed = static_cast<std::size_t>(j);
                                              return true;
                                          }
                                          return false;
                                      },
                                      watch);
            result.lookaheads += redo.lookaheads;
            if (agreed == 0) {
                done = redo;
                whole = true;
            } else {
                write_out(out, s.text, s.record_ends[agreed - 1], s.marks.at, base);
                done = s.ran;  // from the record where the states agree, the worker's run is the true one
            }
            if (!hand(done, lines_at_start)) return false;
        }
        result.lookaheads += s.ran.lookaheads;
        if (!whole && done.early && !done.dry) {
            // The rest of a piece cut short by its text's size, straight into the report.
            const auto rest_base = static_cast<std::uint16_t>(base + done.records);
            const RangeEnd rest =
                run_range(in, options_, done.resume, s.end, done.state, rest_base, out, nullptr, 0, walks,
                          [](Context&, const RecordCodes&, std::uint64_t) { return false; }, watch);
            result.lookaheads += rest.lookaheads;
            if (!hand(rest, lines_at_start + done.lines)) return false;
            go_on_with(done, rest);
            done.input_ended = rest.input_ended;
        }
        if (done.dry) {
            // Once more over the bytes that follow, held by the pieces after this one and the
            // stream: a look-ahead of a few pieces stays with the threads.
            bool final = false;
            int error = 0;
            const std::string more_bytes = bytes_from(s, done.resume, final, error);
            ListingInput more_in(more_bytes, done.resume, final ? error : 0);
            const RangeEnd more =
                run_range(more_in, options_, done.resume, s.end, done.state, static_cast<std::uint16_t>(base + done.records),
                          out, nullptr, 0, walks, [](Context&, const RecordCodes&, std::uint64_t) { return false; },
                          !final);
            result.lookaheads += more.lookaheads;
            if (!hand(more, lines_at_start + done.lines)) return false;
            go_on_with(done, more);
        }
        lines_before_ = lines_at_start + done.lines;
        end_tell_ = done.tell;
        result.records += done.records;
        result.formatted += done.formatted;
        state = done.state;
        if (done.read_error != 0 && result.read_error == 0) result.read_error = done.read_error;
        if (done.dry) {
            by_one_ = true;
            resume_ = done.resume;
            return false;
        }
        return done.read_error == 0;
    }

    // Hands the units that `to` (over units_) holds, those of one run, to the stages and lets go
    // of them; lines_before_run: the listing's lines before the run's start. False when the
    // stages end the run.
    bool hand_on(ReportWriter& to, std::uint64_t lines_before_run)
    {
        const bool go_on = feed(to.buffered(), lines_before_run);
        to.discard_buffered();
        return go_on;
    }

    // Hands units, those of one run, to the stages; false when the stages end the run.
    bool feed(std::string_view units, std::uint64_t lines_before_run)
    {
        bool go_on = true;
        for (std::size_t p = 0; go_on && p < units.size();) {
            UnitHead h;
            std::memcpy(&h, units.data() + p, sizeof h);
            const char* q = units.data() + p + sizeof h;
            p += h.size;
            ++fed_.records;
            if (is_formatted_major(h.major)) ++fed_.formatted;
            fed_.passed += h.passed;
            if (!h.shown) continue;
            RecordView v;
            v.record = fed_.records;
            v.line = options_.needs_record_lines() ? lines_before_run + h.lines + 1 : 0;
            v.position = h.position;
            v.event = event_digits_value(h.event);
            v.family = static_cast<Family>(h.family);
            v.families = h.families;
            v.major = h.major;
            v.minor = h.minor;
            v.pid = std::string_view(q, h.pid_size);
            q += h.pid_size;
            v.time = std::string_view(q, h.time_size);
            q += h.time_size;
            v.time_source = static_cast<TimeSource>(h.time_source);
            v.layout = static_cast<Layout>(h.layout);
            v.cut_off = h.cut_off != 0;
            // The JSON lines that the placing thread makes read the data as words; the replay keeps
            // the bytes as they are; no other stage here reads them.
            if (options_.oldest_first) {
                v.data_bytes = std::string_view(q, h.data_size);
            } else if (options_.json && !json_ahead_) {
                for (std::size_t i = 0; i < h.data_size; ++i) words_[i] = static_cast<unsigned char>(q[i]);
                if (filled_ > h.data_size) std::fill(words_.begin() + h.data_size, words_.begin() + filled_, 0);
                filled_ = h.data_size;
                v.data = std::span<const std::uint16_t>(words_.data(), words_.size());
            }
            q += h.data_size;
            v.data_count = h.data_count;
            (json_ahead_ ? v.json_rest : v.block) = std::string_view(q, h.block_size);
            v.failures = h.failures;
            if (direct_out_) {
                // As the number stage and the plain one write it.
                number_line_.clear();
                append_number_line(number_line_, v.record, v.line);
                direct_out_->write(number_line_);
                direct_out_->write(v.block);
                go_on = !direct_out_->failed();
            } else {
                go_on = stages_->record(v);
            }
            if (!go_on) {
                ended_.emplace();
                ended_->bytes = h.after;
                ended_->lines = options_.needs_lines() ? lines_before_run + h.after_lines : 0;
                ended_->tokens_passed_over = fed_.passed;
            }
        }
        return go_on;
    }

    const Source src_;
    const RunOptions options_;
    const unsigned jobs_;
    const StageTuning tuning_;  // --oldest-first's spool and replay, and the numbers written here
    const std::size_t piece_size_;
    const std::size_t margin_;  // from a stream: bytes held past a piece's end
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
    StreamReader* stream_ = nullptr;  // read from under mutex_ while workers run
    bool by_one_ = false;            // one thread goes on from resume_
    std::uint64_t resume_ = 0;

    // The output stages' side, all in the placing thread.
    const bool staged_;
    const bool json_ahead_;
    const Options placing_options_;  // the stages' own: the chain refers to its selection
    OutputStage* stages_ = nullptr;
    ReportWriter* direct_out_ = nullptr;  // --number's lines and blocks go straight here
    std::string number_line_;
    MemoryText units_;                // units of the run being placed, held by units_out
    std::array<std::uint16_t, stored_bytes> words_{};  // the data of the record handed on
    std::size_t filled_ = 0;          // words_ past this read 0
    struct {
        std::uint64_t records = 0, formatted = 0, passed = 0;
    } fed_;
    std::uint64_t lines_before_ = 0;  // the listing's lines before where the next run starts
    std::uint64_t end_tell_ = 0;      // where the last run placed ended
    std::optional<InputTotals> ended_;  // the input as a stage that ended the run found it
};

}  // namespace

bool takes_threads(const Options& options)
{
    // The summary counts most records from facts it met before, without formatting them: one
    // thread does that faster than threads that format every record for it.
    return !options.summary;
}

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

bool is_stream(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

RunResult format_stream_parallel(int fd, const Options& options, ReportWriter& out, Progress& progress,
                                 unsigned jobs, std::string& first_bytes, const StreamTuning& tuning)
{
    fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // lets the writer run ahead; it may refuse
    // The first bytes, read here: a stream that ends before first_read bytes is formatted by one
    // thread, and so is one that pauses first or comes slowly (a writer that waits for the report
    // or the count, or a person typing).
    Buffer first;
    bool done = false, paused = false;
    int error = 0;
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
        const std::size_t n = std::max<std::size_t>(tuning.first_read - have, std::size_t{1} << 16);
        first.resize(have + n);
        const ssize_t got = ::read(fd, first.data() + have, n);
        first.resize(have + (got > 0 ? static_cast<std::size_t>(got) : 0));
        if (got > 0 || (got < 0 && errno == EINTR)) continue;
        done = true;
        if (got < 0) error = errno;
        break;
    }
    first_bytes.assign(first.data(), std::min<std::size_t>(8, first.size()));
    if (done && first.size() < tuning.first_read) {
        ListingInput in(std::string_view(first.data(), first.size()), 0, error);
        return run_listing(in, options, out, progress);
    }
    if (paused) {
        ListingInput in(fd, std::move(first), 0);
        return run_listing(in, options, out, progress);
    }
    const std::size_t piece = std::max<std::size_t>(1, tuning.piece_size);
    StreamReader stream(fd, 2 * piece + 2 * (tuning.margin ? tuning.margin : piece / 4 + 1), std::move(first), done,
                        error);
    Source src;
    src.fd = fd;
    src.stream = true;
    Engine engine(src, options, jobs, piece, &stream, tuning.margin);
    return engine.run(out, progress);
}

std::string format_listing_parallel(std::string_view listing, const Options& options, unsigned jobs,
                                    std::size_t piece_size, const StageTuning& tuning)
{
    // Through a file, as a report goes out: the texts of the pieces are written from where they stand.
    std::FILE* file = std::tmpfile();
    if (!file) return "(no temporary file)";
    {
        Source src;
        src.text = listing;
        src.end = listing.size();
        ReportWriter out(fileno(file));
        Progress progress(-1, false);
        Engine engine(src, options, jobs, piece_size, nullptr, 0, tuning);
        engine.run(out, progress);
    }
    std::string report;
    char buffer[1 << 16];
    for (ssize_t n; (n = pread(fileno(file), buffer, sizeof buffer, static_cast<off_t>(report.size()))) > 0;)
        report.append(buffer, static_cast<std::size_t>(n));
    std::fclose(file);
    return report;
}

}  // namespace zolk
