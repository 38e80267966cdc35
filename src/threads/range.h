// A run of the record loop over a range of the listing, from a carried state: what each worker
// does for its piece, and what the placing thread does again where the state a piece started from
// was not the true one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "output/context.h"
#include "reader/listing_input.h"
#include "reader/time_stamp.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/record_loop.h"
#include "threads/cut.h"
#include "threads/units.h"

namespace zolk {

// What a look-ahead remembers of earlier ones, whatever its form.
using Walks = std::remove_cvref_t<decltype(std::declval<const TimeResolver&>().remembered())>;

// The records whose first token lies in [start, end), formatted from state `from` with event
// numbers counted on from event_base, into out.
struct RangeRun {
    ListingInput& in;
    const RunPlan& plan;   // a plan for pieces (RunPlan::for_pieces)
    bool json_ahead;       // the units carry their JSON lines
    std::uint64_t start;
    std::uint64_t end;
    const CarriedState& from;
    std::uint16_t event_base;
    ReportWriter& out;
    // The look-ahead starts from walks, left there for the next run of the same thread: a thread
    // reads a long stretch without a time once, not once for each piece in it.
    Walks& walks;
    EventMarks* marks = nullptr;  // where the event numbers' digits are noted
    // With a limit, the run stops early once out holds `limit` bytes (out writes into memory).
    std::size_t limit = 0;
    // The run stops before a record whose reading went past the bytes that the input holds.
    bool watch_dry = false;
    // Where the records are counted, from formatted_before on; none: not shown.
    Progress* progress = nullptr;
    std::uint64_t formatted_before = 0;
};

// How a run over a range ended.
struct RangeEnd {
    std::uint64_t records = 0;
    std::uint64_t formatted = 0;
    CarriedState state;        // after its last record
    bool early = false;        // stopped at the text limit ...
    bool dry = false;          // or at a record that read past the bytes held ...
    std::uint64_t resume = 0;  // ... before the record that starts here
    bool input_ended = false;
    unsigned long lookaheads = 0;
    int read_error = 0;
    // With units: newlines from the run's start to where it stopped (the record it stopped
    // before, the piece's end or the input's end), tokens passed over after its last record, and
    // the input position it ended at.
    std::uint64_t lines = 0;
    std::uint64_t passed_tail = 0;
    std::uint64_t tell = 0;

    // This run's end once a run that went on from where it stopped has ended too.
    void go_on_with(const RangeEnd& next);
};

namespace range_detail {

// Stops the loop where the range does, and calls after(loop, j) after record j (from 1): true
// stops the run there.
template <class After>
struct RangeControl {
    const RangeRun& run;
    After& after;
    RangeEnd& r;
    CarriedState before{};         // the state before the record being read
    bool stopped_before = false;   // the run stopped before a record it read
    std::uint64_t lines_to = no_end;  // where its lines are counted to (no_end: the input's end)

    void before_record(RecordLoop& loop) { before = loop.context().run.carried(); }
    void no_record(RecordLoop& loop)
    {
        // A record ends only at the next one's start or at the end of the input: only before the
        // first record can the search for one run past the bytes held.
        if (run.watch_dry && loop.input().ran_dry() && r.records == 0) {
            r.dry = true;
            r.resume = run.start;
            lines_to = run.start;
        }
    }
    bool admit(RecordLoop& loop)
    {
        const std::uint64_t at = loop.reader().facts().start;
        const bool end = at >= run.end;
        const bool dry = !end && run.watch_dry && loop.input().ran_dry();
        const bool early = !end && !dry && run.limit != 0 && run.out.buffered().size() >= run.limit;
        if (!end && !dry && !early) {
            ++r.records;
            return true;
        }
        stopped_before = true;
        lines_to = end ? run.end : at;
        r.dry = dry;
        r.early = early;
        if (dry || early) r.resume = at;
        return false;
    }
    bool after_record(RecordLoop& loop) { return after(loop, r.records); }
};

// What the run came to, once the loop is over.
void finish(const RangeRun& run, RecordLoop& loop, const UnitStage* units, RangeEnd& r, std::uint64_t lines_to);

}  // namespace range_detail

template <class After>
RangeEnd run_range(const RangeRun& run, After after)
{
    run.in.seek(run.start);
    if (run.plan.staged && run.plan.count_lines) run.in.count_lines_from(run.start);
    std::optional<UnitStage> units;
    if (run.plan.staged) units.emplace(run.plan, run.json_ahead, run.out, run.marks);
    Progress quiet(-1, false);
    RecordLoop loop(run.in, run.plan, run.out, units ? &*units : nullptr, run.progress ? *run.progress : quiet);
    if (units) units->bind(loop);
    loop.note_event_numbers(run.marks);
    Context& c = loop.context();
    c.run.carried() = run.from;
    c.run.event_number = run.event_base;
    loop.count_from(0, run.formatted_before);
    loop.reader().time_resolver().remember(run.walks);

    RangeEnd r;
    range_detail::RangeControl<After> control{run, after, r};
    for_each_record(loop, control);
    r.state = control.stopped_before ? control.before : c.run.carried();
    range_detail::finish(run, loop, units ? &*units : nullptr, r, control.lines_to);
    return r;
}

// A run that stops only where the range does.
inline bool never_stop(RecordLoop&, std::uint64_t) { return false; }

}  // namespace zolk
