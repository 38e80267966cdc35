#include "threads/units.h"

#include <algorithm>
#include <span>

#include "report/json_stage.h"
#include "report/number_stage.h"
#include "run/record_loop.h"

namespace zolk {

UnitStage::UnitStage(const RunPlan& plan, bool json_ahead, ReportWriter& text, EventMarks* marks)
    : lines_(plan.record_lines), ends_early_(plan.stages.summary && plan.stages.selection.count != 0),
      json_ahead_(json_ahead), whole_left_out_(plan.stages.context), facts_left_out_(plan.stages.pairs), text_(text),
      marks_(marks), fields_(plan.fields && !json_ahead)
{
}

bool UnitStage::record(const RecordView& r) { return put(r, true); }

bool UnitStage::left_out(const RecordView& r)
{
    if (whole_left_out_) return put(r, false);
    RecordView v = r;
    v.block = {};
    return put(v, false);
}

std::uint64_t UnitStage::passed_since() const { return loop_->reader().tokens_passed_over() - passed_; }

bool UnitStage::put(const RecordView& r, bool shown)
{
    ListingInput& in = loop_->input();
    UnitExtras extras;
    extras.shown = shown;
    extras.passed = passed_since();
    passed_ = loop_->reader().tokens_passed_over();
    if (ends_early_) {
        // The next record's first token, read already, holds no line end: no count goes back.
        extras.after = in.tell();
        extras.after_lines = in.line_at(extras.after) - 1;
    }
    RecordView v = r;
    if (!lines_) v.line = 0;
    const std::vector<std::size_t>* inner_marks = &loop_->block_marks().at;
    const bool whole = shown || (whole_left_out_ && r.formatted);
    if (json_ahead_ && whole) {
        json_text_.clear();
        landed_.clear();
        using Marks = std::span<const std::size_t>;
        append_json_record_rest(json_text_, v, marks_ ? Marks(loop_->block_marks().at) : Marks(), landed_);
        v.json_rest = json_text_.view();
        inner_marks = &landed_;
    }
    if (fields_ && (whole || facts_left_out_) && v.fields) {
        field_bytes_.clear();
        v.fields->append_to(field_bytes_);
        extras.fields = field_bytes_;
    }
    char head[unit_head_room];
    const char* head_end = put_unit_head(head, v, extras);
    const std::size_t head_size = static_cast<std::size_t>(head_end - head);
    const std::string_view block = unit_block_of(v);
    if (marks_) {
        const std::size_t unit_at = marks_->offset(text_);
        if (whole) {
            marks_->at.push_back(unit_at);
            if (!block.empty())
                for (std::size_t m : *inner_marks) marks_->at.push_back(unit_at + head_size + m);
        }
    }
    text_.write(head, head_size);
    if (!block.empty()) text_.write(block);
    if (!extras.fields.empty()) text_.write(extras.fields);
    return !text_.failed();
}

UnitFeed::UnitFeed(const RunPlan& plan, bool json_ahead, OutputStage& stages, ReportWriter* direct)
    : plan_(plan), json_ahead_(json_ahead), stages_(stages), direct_(direct)
{
}

bool UnitFeed::feed(std::string_view units, std::uint64_t lines_before_run)
{
    bool go_on = true;
    for (std::size_t p = 0; go_on && p < units.size();) {
        RecordView v;
        UnitExtras extras;
        p += take_unit(units.data() + p, v, extras);
        ++fed_.records;
        if (v.formatted) ++fed_.formatted;
        fed_.passed += extras.passed;
        // No later record can be shown: the run ends with this one.
        if (fed_.records == plan_.last_record) go_on = false;
        // Under -C a record left out goes on, as context it may be, and to the pairing, which sees
        // every record; else it is only counted.
        if (!extras.shown && !plan_.stages.context && !plan_.stages.pairs) continue;
        v.record = fed_.records;
        v.line = plan_.record_lines ? lines_before_run + v.line : 0;
        if (!extras.fields.empty()) {
            fields_.take_from(extras.fields.data());
            v.fields = &fields_;
        }
        // The JSON lines that this thread makes read the data as words; the replay keeps the
        // bytes as they are; no other stage here reads them.
        if (plan_.stages.json && !json_ahead_ && plan_.stages.order != StagePlan::Order::replayed) {
            words_.into(v);
        }
        if (!extras.shown) {
            go_on = stages_.left_out(v) && go_on;
        } else if (direct_) {
            // As the number stage and the plain one write it.
            number_line_.clear();
            append_number_line(number_line_, v.record, v.line);
            direct_->write(number_line_);
            direct_->write(v.block);
            go_on = go_on && !direct_->failed();
        } else {
            go_on = stages_.record(v) && go_on;
        }
        if (!go_on) {
            ended_.emplace();
            ended_->bytes = extras.after;
            ended_->lines = plan_.count_lines ? lines_before_run + extras.after_lines : 0;
            ended_->tokens_passed_over = fed_.passed;
        }
    }
    return go_on;
}

}  // namespace zolk
