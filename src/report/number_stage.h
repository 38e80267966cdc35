// Puts "# record N, listing line L" before each block it hands on.
#pragma once

#include <string>

#include "report/output_stage.h"

namespace zolk {

// "# record N, listing line L" and a line end, appended to text.
void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line);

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
