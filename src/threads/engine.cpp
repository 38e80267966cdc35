#include "threads/engine.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <system_error>

#include "base/hex.h"

namespace zolk {
namespace {

// Records after which a worker notes its state, for the boundary check.
constexpr std::size_t noted_records = 32;
// Pieces that the workers may have formatted ahead of the one the placing thread waits for: a
// piece that takes longer (a slower stretch of the listing, a core that others slow down) then
// holds the others up less.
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

// The window of the thread that puts the pieces in order: it mostly formats a piece's first
// record again, and reads on from there only when the states do not agree.
constexpr std::size_t placing_window = std::size_t{64} << 10;

// An input of one thread's own over the listing, sought to each range it runs.
std::unique_ptr<ListingInput> open_input(const Source& s, std::size_t window = ListingInput::default_window)
{
    return s.fd >= 0 ? std::make_unique<ListingInput>(s.fd, ListingInput::default_memory_limit, window)
                     : std::make_unique<ListingInput>(s.text);
}

// Whether a unit carries its record's JSON line past the numbers (RecordView::json_rest), made by
// the thread that formats the record, instead of its block: with three threads or more. With
// two, the placing thread has the time to make the lines, and the run is faster that way. Not
// where a line holds what the pairing found, which only the records in order tell.
bool json_ahead(const RunPlan& plan, unsigned jobs)
{
    // Nor for the page, which reads the blocks.
    return plan.stages.json && plan.stages.order == StagePlan::Order::listing && !plan.stages.pairs && !plan.stages.html &&
           jobs >= 3;
}

// The state before the first record of a listing.
CarriedState start_state()
{
    CarriedState s;
    s.lookahead_text.fill('.');
    return s;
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
            char* digits = at + *mark;
            hex::put4(digits, static_cast<std::uint16_t>(hex::take4(digits) + base));
        }
    }
    out.write_through(text.bytes.data() + from, text.size - from);
}

// Shows the count of the records formatted so far: the one before the last of them.
void show_count(Progress& progress, std::uint64_t formatted)
{
    if (formatted > 0) progress.show_after(formatted - 1);
}

// Before the input is waited for, the count is brought up to date.
std::function<int()> show_before_waiting(Progress& progress)
{
    if (!progress.enabled()) return {};
    return [&progress] { return progress.waiting(); };
}

}  // namespace

Engine::Engine(const Source& src, const RunPlan& plan, unsigned jobs, std::size_t piece_size, StreamReader* stream,
               std::size_t margin)
    : src_(src), jobs_(std::clamp(jobs, 1u, max_jobs)), plan_(plan), piece_plan_(plan.for_pieces()),
      json_ahead_(zolk::json_ahead(plan, jobs_)), piece_size_(piece_size_for(piece_size, json_ahead_)),
      margin_(margin ? margin : piece_size_ / 4 + 1), ring_(jobs_ + spare_pieces), finder_(src_), cursor_(src.begin),
      stream_(stream)
{
    plan_.stages.replay_jobs = jobs_;  // the replay of --oldest-first formats with the run's threads
    if (!plan_.stages.spool_notice) plan_.stages.spool_notice = say_spool_in_memory;
    if (!plan_.stages.pair_options.spool_notice) plan_.stages.pair_options.spool_notice = say_spool_in_memory;
}

RangeRun Engine::range(ListingInput& in, std::uint64_t start, std::uint64_t end, const CarriedState& from,
                       std::uint16_t event_base, ReportWriter& out, Walks& walks)
{
    return RangeRun{in, piece_plan_, json_ahead_, start, end, from, event_base, out, walks};
}

// No worker could be started: one thread formats the listing.
RunResult Engine::run_alone(ReportWriter& out, Progress& progress)
{
    if (stream_) {
        std::uint64_t at = 0;
        Buffer held = stream_->take_all(at);
        const std::unique_ptr<ListingInput> in = rest_input(held, at);
        return run_one_thread(*in, plan_, out, progress);
    }
    const std::unique_ptr<ListingInput> in = open_input(src_);
    in->seek(src_.begin);
    return run_one_thread(*in, plan_, out, progress);
}

void Engine::begin_stages(ReportWriter& out)
{
    if (!plan_.staged) {
        out.write(report_banner(plan_.oldest_first));
        return;
    }
    stages_.emplace(plan_.stages, out);
    feed_.emplace(plan_, json_ahead_, stages_->head(), plan_.direct_numbers ? &out : nullptr);
    stages_->head().begin(report_banner(plan_.oldest_first));
}

void Engine::end_stages(RunResult& result)
{
    if (!plan_.staged) return;
    // The records the stages were handed, as the one-thread run counts them where a stage ends
    // the run.
    const Fed& fed = feed_->fed();
    result.records = fed.records;
    result.formatted = fed.formatted;
    InputTotals totals;
    totals.bytes = end_tell_;
    totals.lines = plan_.count_lines ? lines_before_ : 0;
    totals.tokens_passed_over = fed.passed;
    stages_->head().end(feed_->ended() ? *feed_->ended() : totals);
    result.stage_error = stages_->head().error();
}

RunResult Engine::run(ReportWriter& out, Progress& progress)
{
    std::vector<std::thread> workers;
    workers.reserve(jobs_);
    try {
        for (unsigned i = 0; i < jobs_; ++i) workers.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for do as well.
        if (workers.empty()) return run_alone(out, progress);
    }
    RunResult result;
    ReportWriter units_out(units_);
    begin_stages(out);
    ReportWriter& to = plan_.staged ? units_out : out;
    progress.start();
    // When the stream pauses, its reading thread is the one that waits for it (the workers and
    // this thread wait for pieces, behind a worker that waits for bytes): the count this thread
    // gave last is shown from there.
    if (stream_) stream_->when_waiting(show_before_waiting(progress));

    CarriedState state = start_state();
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
            stop_workers(workers);
            joined = true;
            go_on_alone(k, to, progress, result, state);
            break;
        }
        show_count(progress, plan_.staged ? feed_->fed().formatted : result.formatted);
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
    if (stream_) stream_->when_waiting({});
    end_stages(result);
    progress.finish();
    result.write_failed = !out.flush();
    return result;
}

// One thread from piece k on: over what is held, then the rest of the stream. The stages' units
// are handed on a piece's worth at a time, and counted then.
void Engine::go_on_alone(std::uint64_t k, ReportWriter& to, Progress& progress, RunResult& result,
                         const CarriedState& state)
{
    Buffer held = gather(k);
    const std::unique_ptr<ListingInput> rest = rest_input(held, resume_);
    Walks fresh{};
    const std::size_t limit = text_limit(piece_size_, json_ahead_);
    bool ended = false;
    RangeRun run = range(*rest, resume_, no_end, state, static_cast<std::uint16_t>(result.records), to, fresh);
    // With stages, what they were handed is counted: the loop runs ahead of them.
    if (!plan_.staged) run.progress = &progress;
    run.formatted_before = result.formatted;
    rest->when_waiting(show_before_waiting(progress));
    const RangeEnd r = run_range(run, [&](RecordLoop&, std::uint64_t) {
        if (!plan_.staged || to.buffered().size() < limit) return false;
        ended = !hand_on(to, lines_before_);
        show_count(progress, feed_->fed().formatted);
        return ended;
    });
    rest->when_waiting({});
    result.records += r.records;
    result.formatted += r.formatted;
    result.lookaheads += r.lookaheads;
    if (r.read_error != 0 && result.read_error == 0) result.read_error = r.read_error;
    if (plan_.staged && !ended && hand_on(to, lines_before_)) {
        feed_->fed().passed += r.passed_tail;
        lines_before_ += r.lines;
        end_tell_ = r.tell;
    }
}

void Engine::stop_workers(std::vector<std::thread>& workers)
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    for (std::thread& t : workers) t.join();
}

// An input over held, the stream's bytes from position at on, and then what the stream still gives.
std::unique_ptr<ListingInput> Engine::rest_input(Buffer& held, std::uint64_t at)
{
    if (stream_->done())
        return std::make_unique<ListingInput>(std::string_view(held.data(), held.size()), at, stream_->error());
    return std::make_unique<ListingInput>(src_.fd, std::move(held), at);
}

// The stream's bytes held from resume_ on: those of piece k and the pieces after it, then those
// pending. The pieces' memory is given back on the way. Only with the workers ended.
Buffer Engine::gather(std::uint64_t k)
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

// The stream's bytes from position from (within s's view) on, up to a few pieces past the view:
// from s, the pieces after it and the stream. final when they run to its end, which `error` ended.
std::string Engine::bytes_from(const Slot& s, std::uint64_t from, bool& final, int& error)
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

std::unique_ptr<ListingInput> Engine::input_for(const Slot& s) const
{
    return std::make_unique<ListingInput>(std::string_view(s.view), s.view_at, s.view_final ? s.view_error : 0);
}

// Cuts the next piece of a stream into s, waiting for its bytes as it needs; under mutex_.
void Engine::cut_from_stream(Slot& s)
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

// Cuts the next piece into s; under mutex_.
void Engine::cut_next(Slot& s)
{
    if (src_.stream) {
        cut_from_stream(s);
    } else {
        s.start = cursor_;
        const std::uint64_t from = cursor_ + piece_size_;
        s.end = from >= src_.end ? no_end : finder_.next_cut(from);
    }
    cursor_ = s.end;
    if (s.end == no_end) {
        cut_all_ = true;
        pieces_ = assigned_;
    }
}

// A worker: takes the next piece, when the ring has room, and formats it from the start state.
void Engine::work()
{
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
            cut_next(*slot);
        }
        if (!slot->by_one) {
            if (src_.stream)
                format_piece(*slot, *input_for(*slot), walks, true);
            else
                format_piece(*slot, *in, walks, false);
        }
        {
            std::lock_guard lock(mutex_);
            slot->ready = true;
        }
        ready_.notify_one();
    }
}

void Engine::format_piece(Slot& s, ListingInput& in, Walks& walks, bool stream)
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
    const CarriedState initial = start_state();
    RangeRun run = range(in, s.start, s.end, initial, 0, w, walks);
    run.marks = &s.marks;
    run.limit = limit;
    run.watch_dry = stream && !s.view_final;
    s.ran = run_range(run, [&](RecordLoop& loop, std::uint64_t j) {
        if (j <= noted_records) {
            s.record_ends.push_back(w.buffered().size());
            s.states.push_back(loop.context().run.carried());
        }
        return false;
    });
}

// Puts the piece into the report after the pieces before it, whose last state is `state`; leaves
// there the state after this piece. False when the run is to end here. From a stream, a record
// that read past the bytes held leaves the rest to one thread: by_one_ is set, resume_ is where
// that record starts, and `state` the state before it.
bool Engine::place(Slot& s, ListingInput* file_in, Walks& walks, CarriedState& state, ReportWriter& out,
                   RunResult& result)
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
    RangeEnd done;
    bool whole = false;  // the piece, early end included, is in the report
    if (s.index == 0) {
        write_out(out, s.text, 0, s.marks.at, 0);
        done = s.ran;
    } else {
        // Again from the true state, until the state after a record is the worker's.
        std::size_t agreed = 0;
        RangeRun again = range(in, s.start, s.end, state, base, out, walks);
        again.watch_dry = watch;
        const RangeEnd redo = run_range(again, [&](RecordLoop& loop, std::uint64_t j) {
            if (j <= s.states.size() && loop.context().run.carried() == s.states[j - 1]) {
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
    if (!hand(done, out, lines_at_start)) return false;
    result.lookaheads += s.ran.lookaheads;
    if (!whole && done.early && !done.dry) {
        // The rest of a piece cut short by its text's size, straight into the report.
        RangeRun rest_run = range(in, done.resume, s.end, done.state, static_cast<std::uint16_t>(base + done.records),
                                  out, walks);
        rest_run.watch_dry = watch;
        const RangeEnd rest = run_range(rest_run, never_stop);
        result.lookaheads += rest.lookaheads;
        if (!hand(rest, out, lines_at_start + done.lines)) return false;
        done.go_on_with(rest);
        done.input_ended = rest.input_ended;
    }
    if (done.dry && !go_on_over_more(s, done, base, out, walks, result, lines_at_start)) return false;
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

// Once more over the bytes that follow a piece of a stream whose record read past them, held by
// the pieces after it and the stream: a look-ahead of a few pieces stays with the threads.
bool Engine::go_on_over_more(const Slot& s, RangeEnd& done, std::uint16_t base, ReportWriter& out, Walks& walks,
                             RunResult& result, std::uint64_t lines_at_start)
{
    bool final = false;
    int error = 0;
    const std::string more_bytes = bytes_from(s, done.resume, final, error);
    ListingInput more_in(more_bytes, done.resume, final ? error : 0);
    RangeRun more_run =
        range(more_in, done.resume, s.end, done.state, static_cast<std::uint16_t>(base + done.records), out, walks);
    more_run.watch_dry = !final;
    const RangeEnd more = run_range(more_run, never_stop);
    result.lookaheads += more.lookaheads;
    if (!hand(more, out, lines_at_start + done.lines)) return false;
    done.go_on_with(more);
    return true;
}

// Hands a placed run's units (when there are stages) on; false when the stages end the run.
bool Engine::hand(const RangeEnd& r, ReportWriter& out, std::uint64_t lines_before_run)
{
    if (!plan_.staged) return true;
    if (!hand_on(out, lines_before_run)) return false;
    feed_->fed().passed += r.passed_tail;  // after its units: a stage may end the run at one of them
    return true;
}

// Hands the units that `to` (over units_) holds, those of one run, to the stages and lets go of
// them; lines_before_run: the listing's lines before the run's start. False when the stages end
// the run.
bool Engine::hand_on(ReportWriter& to, std::uint64_t lines_before_run)
{
    const bool go_on = feed_->feed(to.buffered(), lines_before_run);
    to.discard_buffered();
    return go_on;
}

}  // namespace zolk
