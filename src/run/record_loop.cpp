#include "run/record_loop.h"

namespace zolk {

RecordLoop::RecordLoop(ListingInput& in, const RunPlan& plan, ReportWriter& report, OutputStage* head,
                       Progress& progress)
    : in_(in), plan_(plan), report_(report), head_(head), progress_(progress), block_writer_(overflow_),
      c_(head ? block_writer_ : report), reader_(in, c_, true, plan.true_time)
{
    static_cast<RunSwitches&>(c_.run) = plan.switches;
    c_.run.lookahead_text.fill('.');
    block_marks_.sink = &overflow_;
    if (plan.fields) c_.fields = &field_values_;
}

void RecordLoop::note_event_numbers(EventMarks* marks)
{
    marks_ = marks;
    c_.event_marks = !marks ? nullptr : head_ ? &block_marks_ : marks;
}

// The one place a record's view is filled from what the reader found.
RecordView& RecordLoop::facts_view()
{
    const RecordFacts& facts = reader_.facts();
    const RunState& run = c_.run;
    RecordView& v = view_;
    v.record = records_;
    v.position = facts.start;
    v.line = plan_.record_lines ? in_.line_at(facts.start) : 0;
    v.event = run.event_number;
    v.families = plan_.needs_families ? families_of(c_) : 0;
    v.family = principal_family(v.families);
    v.formatted = is_formatted_major(run.codes.major);
    v.major = run.codes.major;
    v.minor = run.codes.minor;
    v.data_count = run.codes.data_count;
    v.pid = run.pid_text.view();
    v.time = run.time_text.view();
    v.seconds = facts.seconds;
    v.timed = facts.timed;
    v.time_source = facts.time_source;
    v.layout = facts.layout;
    v.cut_off = facts.cut_off;
    v.data = std::span<const std::uint16_t>(c_.record.record_data.data(), stored_bytes);
    v.data_filled = reader_.stored_words();
    v.data_bytes = {};
    v.name = {};
    v.block = {};
    v.json_rest = {};
    v.failures = 0;
    v.fields = nullptr;
    return v;
}

FamilySet RecordLoop::format(Dump dump) { return format_record(c_, dump); }

// What formatting the record gave: its families, failures, name and block.
void RecordLoop::complete(RecordView& v, FamilySet families)
{
    v.families = families;
    v.family = principal_family(families);
    v.failures = c_.failures;
    v.name = c_.event_name;
    v.fields = c_.fields;
    if (overflow_.empty()) {
        v.block = block_writer_.buffered();
    } else {
        block_writer_.flush();
        v.block = overflow_;
    }
}

void RecordLoop::drop_block()
{
    block_writer_.discard_buffered();
    overflow_.clear();
    block_marks_.at.clear();
}

// Without stages: the record is formatted into the report, and a record the selection leaves out
// is not formatted at all unless its block decides, and then taken back.
bool RecordLoop::direct_step()
{
    const Selection& selection = plan_.selection;
    if (!plan_.format_first) {
        if (!is_formatted_major(c_.run.codes.major)) return true;
        if (selection.needs_facts() && !selection.passes_facts(facts_view())) return true;
        if (!selection.needs_block()) {
            format_record(c_);
            return true;
        }
    }
    // The record's text is held until its block and failures are known.
    const std::size_t marked = marks_ ? marks_->at.size() : 0;
    c_.out.hold();
    const FamilySet families = format_record(c_, plan_.dump);
    bool shown = selection.passes_block(c_.out.held(), c_.failures);
    if (shown && selection.where_after_formatting()) {
        // --where reads what formatting gave: the view of the formatted record.
        RecordView& v = facts_view();
        v.families = families;
        v.family = principal_family(families);
        v.failures = c_.failures;
        v.name = c_.event_name;
        v.fields = c_.fields;
        v.block = c_.out.held();
        shown = selection.passes_formatted(v);
    }
    if (plan_.format_first && shown) shown = selection.passes_facts(facts_view());
    if (!shown) {
        c_.out.drop_held();
        if (marks_) marks_->at.resize(marked);
    }
    c_.out.release();
    return true;
}

}  // namespace zolk
