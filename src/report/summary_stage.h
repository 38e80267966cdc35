// Counts instead of writing: the summary of a listing, written at the end.
#pragma once

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

class SummaryStage final : public OutputStage {
public:
    SummaryStage(const Selection& selection, ReportWriter& out) : selection_(selection), out_(out) {}
    void begin(std::string_view) override {}
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;

private:
    const Selection& selection_;
    ReportWriter& out_;
    std::uint64_t records_ = 0;
};

}  // namespace zolk
