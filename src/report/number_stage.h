// Puts "# record N, listing line L" before each block it hands on.
#pragma once

#include <string>

#include "report/output_stage.h"

namespace zolk {

class NumberStage final : public OutputStage {
public:
    explicit NumberStage(OutputStage& next) : next_(next) {}
    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    OutputStage& next_;
    std::string numbered_;
};

}  // namespace zolk
