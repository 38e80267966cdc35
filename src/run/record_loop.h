// The one record loop: every run goes through it, the one-thread run over the whole listing and
// each piece of a threaded run over its range. For each record: read, count, decide what the
// facts decide, format only if a stage needs the block, decide what the block decides, hand on.
#pragma once

#include <cstdint>
#include <string>

#include "output/context.h"
#include "output/record_view.h"
#include "reader/listing_input.h"
#include "reader/record_reader.h"
#include "report/output_stage.h"
#include "run/dispatch.h"
#include "run/plan.h"
#include "run/progress.h"

namespace zolk {

class RecordLoop {
public:
    // Records are formatted into `report`; with the plan's stages, into a block writer of the
    // loop's own instead, each block handed to `head`.
    RecordLoop(ListingInput& in, const RunPlan& plan, ReportWriter& report, OutputStage* head, Progress& progress);
    RecordLoop(const RecordLoop&) = delete;
    RecordLoop& operator=(const RecordLoop&) = delete;

    Context& context() { return c_; }
    const Context& context() const { return c_; }
    RecordReader& reader() { return reader_; }
    ListingInput& input() { return in_; }

    // Where the event numbers' digits of what the loop writes are noted (threads): in the report
    // for a run without stages, else in each block, which the head then reads.
    void note_event_numbers(EventMarks* marks);
    const EventMarks& block_marks() const { return block_marks_; }

    // Whether the loop is over: the listing has ended, or the report cannot be written.
    bool over() const { return c_.record.end_of_input() || report_.failed(); }
    // Reads the next record into the store; false when no record was read, or a read error cut it.
    bool read();
    // Counts the record just read: its event number, its record number, the console.
    void count();
    // Decides, formats and hands on the record just read and counted; false when a stage ends the run.
    bool step();

    std::uint64_t records() const { return records_; }
    std::uint64_t formatted() const { return formatted_; }
    // Counting starts from these (a piece placed after others).
    void count_from(std::uint64_t records, std::uint64_t formatted)
    {
        records_ = records;
        formatted_ = formatted;
    }

private:
    bool direct_step();
    bool hand(const RecordView& v, bool shown);
    RecordView& facts_view();
    FamilySet format(Dump dump);
    void complete(RecordView& v, FamilySet families);
    void drop_block();

    ListingInput& in_;
    const RunPlan& plan_;
    ReportWriter& report_;
    OutputStage* head_;
    Progress& progress_;
    std::string overflow_;       // a block longer than the block writer's buffer
    ReportWriter block_writer_;  // flushes into overflow_
    Context c_;
    RecordReader reader_;
    EventMarks block_marks_;
    EventMarks* marks_ = nullptr;
    FieldValues field_values_;
    RecordView view_;
    std::uint64_t records_ = 0, formatted_ = 0;
};

// A loop over the whole listing.
struct WholeListing {
    void before_record(RecordLoop&) {}
    void no_record(RecordLoop&) {}
    bool admit(RecordLoop&) { return true; }
    bool after_record(RecordLoop&) { return false; }
};

// The loop: control may stop it before a record is counted (admit) or after it (after_record).
template <class Control>
void for_each_record(RecordLoop& loop, Control& control)
{
    while (!loop.over()) {
        control.before_record(loop);
        if (!loop.read()) {
            control.no_record(loop);
            return;
        }
        if (!control.admit(loop)) return;
        loop.count();
        if (!loop.step()) return;
        if (control.after_record(loop)) return;
    }
}

inline bool RecordLoop::read()
{
    return reader_.read_next_record(c_.run.codes) && in_.error() == 0;
}

inline void RecordLoop::count()
{
    ++c_.run.event_number;
    ++records_;
    if (is_formatted_major(c_.run.codes.major)) progress_.show(formatted_++);
}

inline bool RecordLoop::step()
{
    if (!head_) {
        if (plan_.selects) return direct_step();
        format_record(c_);
        return true;
    }
    RecordView& v = facts_view();
    if (plan_.every_record) {
        if (plan_.ask_unformatted)
            if (const std::optional<bool> taken = head_->record_unformatted(v)) return *taken;
        complete(v, format(plan_.dump));
        return hand(v, true);
    }
    if (plan_.format_first) complete(v, format(plan_.dump));
    if (!v.formatted || (plan_.selects && !plan_.selection.passes_facts(v))) return hand(v, false);
    const bool block_decides = plan_.selects && plan_.selection.needs_block();
    if (plan_.format_shown || block_decides) {
        if (!plan_.format_first) complete(v, format(plan_.dump));
        if (block_decides && !(plan_.selection.passes_block(v.block, v.failures) && plan_.selection.passes_formatted(v)))
            return hand(v, false);
        if (!plan_.format_shown) v.block = {};
    }
    return hand(v, true);
}

// Hands the record on, shown or left out, with its block when it was formatted; then lets the
// block go.
inline bool RecordLoop::hand(const RecordView& v, bool shown)
{
    const bool go_on = shown ? head_->record(v) : head_->left_out(v);
    drop_block();
    return go_on && records_ != plan_.last_record;
}

}  // namespace zolk
