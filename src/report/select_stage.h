// Hands on only the records whose number the selection takes (and that pass a --where that reads
// the numbers), and ends the run after --count of them. The other conditions are the record
// loop's: it hands on only the records that pass them.
#pragma once

#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

class SelectStage final : public OutputStage {
public:
    SelectStage(const Selection& selection, OutputStage& next) : selection_(selection), next_(next) {}
    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override
    {
        if (!selection_.passes_in_order(r)) return true;
        if (!next_.record(r)) return false;
        return selection_.count == 0 || ++shown_ < selection_.count;
    }
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    const Selection& selection_;
    OutputStage& next_;
    std::uint64_t shown_ = 0;
};

}  // namespace zolk
