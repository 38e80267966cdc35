// The units of a piece's records: written by the worker that formats the piece, in its text, and
// handed by the placing thread, in order, to the stages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/context.h"
#include "output/record_unit.h"
#include "output/text_buffer.h"
#include "report/output_stage.h"
#include "run/plan.h"

namespace zolk {

class RecordLoop;

// The stage of a piece: each record's unit, into the piece's text; the records the selection
// left out without their block, so that the placing thread counts them, or with it under -C,
// which may show them as context.
class UnitStage final : public OutputStage {
public:
    // marks: where the piece's text notes the event numbers' digits (none: not noted).
    UnitStage(const RunPlan& plan, bool json_ahead, ReportWriter& text, EventMarks* marks);
    // The loop whose records the stage takes.
    void bind(RecordLoop& loop) { loop_ = &loop; }

    void begin(std::string_view) override {}
    bool record(const RecordView& r) override;
    bool left_out(const RecordView& r) override;
    void end(const InputTotals&) override {}

    // Tokens passed over since the last record.
    std::uint64_t passed_since() const;

private:
    bool put(const RecordView& r, bool shown);

    const bool lines_;
    const bool ends_early_;  // a summary that --count may end at any record
    const bool json_ahead_;  // the unit carries the record's JSON line past its numbers
    const bool whole_left_out_;  // a record left out is carried as a shown one is (-C)
    const bool facts_left_out_;  // a record left out carries the values its formatter set (--pairs)
    ReportWriter& text_;
    EventMarks* marks_;
    RecordLoop* loop_ = nullptr;
    std::uint64_t passed_ = 0;
    const bool fields_;  // the units carry the values the formatter set
    TextBuffer json_text_;
    std::vector<std::size_t> landed_;  // where the JSON line's event numbers stand
    std::string field_bytes_;
};

// What the placing thread has handed on.
struct Fed {
    std::uint64_t records = 0, formatted = 0, passed = 0;
};

// The placing thread's side: units, those of one run, to the stages.
class UnitFeed {
public:
    // With direct, --number's lines and blocks are written there instead of through the stages.
    UnitFeed(const RunPlan& plan, bool json_ahead, OutputStage& stages, ReportWriter* direct);

    // Hands units on, those of one run, whose listing lines are counted from lines_before_run;
    // false when the stages end the run.
    bool feed(std::string_view units, std::uint64_t lines_before_run);

    Fed& fed() { return fed_; }
    // The input as a stage that ended the run found it.
    const std::optional<InputTotals>& ended() const { return ended_; }

private:
    const RunPlan& plan_;
    const bool json_ahead_;
    OutputStage& stages_;
    ReportWriter* direct_;
    std::string number_line_;
    UnitWords words_;                                  // the data of the record handed on
    FieldValues fields_;                               // the values of the record handed on
    Fed fed_;
    std::optional<InputTotals> ended_;
};

}  // namespace zolk
