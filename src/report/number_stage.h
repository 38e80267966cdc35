// Puts "# record N, listing line L" before each block it hands on.
#pragma once

#include <string>

#include "report/output_stage.h"

namespace zolk {

// "# record N, listing line L" and a line end, appended to text.
void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line);
// The same with what the pairing found of the record (with --pairs): ", answered by record M after
// T s" on an answered request, ", answers record N" on an answer whose request came.
void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line, const PairFacts* pair);

class NumberStage final : public OutputStage {
public:
    // With pairs, the line says what the pairing found.
    explicit NumberStage(OutputStage& next, bool pairs = false) : next_(next), pairs_(pairs) {}
    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    OutputStage& next_;
    const bool pairs_;
    std::string numbered_;
};

}  // namespace zolk
