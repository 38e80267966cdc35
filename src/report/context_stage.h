// -C N: each selected record with the N records of formatted majors before and after it, as
// grep -C shows lines. Groups that overlap or touch are one; a line "--" stands between the
// others. Records of majors passed over are neither shown nor counted as context. The records
// before a match are kept until it comes, N at most; the record numbers and the count are
// applied here (the loop applies the rest of the selection), and the count counts the selected
// records only: the run ends after the context that follows the last of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "output/record_unit.h"
#include "reader/trace_record.h"
#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

class ContextStage final : public OutputStage {
public:
    // next takes every record shown, context records marked; separators, when given, takes the
    // "--" lines as blocks of their own (none: no such lines, as in JSON Lines).
    ContextStage(const Selection& selection, std::size_t records, OutputStage& next, OutputStage* separators);

    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override;
    bool left_out(const RecordView& r) override;
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    // A record kept before a match: its unit (output/record_unit.h) and its place.
    struct Kept {
        std::string unit;
        std::uint64_t at = 0;
    };

    bool not_selected(const RecordView& r);
    bool show(const RecordView& r, std::uint64_t at, bool context);
    void keep(const RecordView& r);

    const Selection& selection_;
    const std::size_t records_;
    OutputStage& next_;
    OutputStage* separators_;
    std::uint64_t seen_ = 0;        // records of formatted majors so far: the place of the last
    std::uint64_t last_shown_ = 0;  // the place of the last record shown (0: none yet)
    std::size_t after_ = 0;         // context records still to show after the last match
    std::uint64_t matched_ = 0;
    bool counted_out_ = false;      // the count is reached: only the context after it is left
    std::vector<Kept> before_;      // a ring of the records since the last shown, records_ at most
    std::size_t first_ = 0, held_ = 0;
    UnitWords words_;  // the data of a kept record shown
    std::string field_bytes_;
    FieldValues kept_fields_;                          // the values of a kept record shown
};

}  // namespace zolk
