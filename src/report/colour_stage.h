// Colours each block it hands on (output/colour.h): for a report on a terminal, or --color=always.
#pragma once

#include <string>

#include "output/colour.h"
#include "report/output_stage.h"

namespace zolk {

class ColourStage final : public OutputStage {
public:
    // With mask, the blocks' control characters are shown as '.' here: the writer then must not
    // mask again what holds the colour's escapes.
    ColourStage(bool mask, OutputStage& next) : mask_(mask), next_(next) {}
    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override
    {
        coloured_.clear();
        append_coloured(coloured_, r.block, r.failures, r.families, mask_);
        RecordView v = r;
        v.block = coloured_;
        return next_.record(v);
    }
    bool left_out(const RecordView& r) override { return next_.left_out(r); }
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    const bool mask_;
    OutputStage& next_;
    std::string coloured_;
};

}  // namespace zolk
