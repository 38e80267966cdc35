// Writes the banner and each block as it comes: the report itself.
#pragma once

#include "output/report_writer.h"
#include "report/output_stage.h"

namespace zolk {

class PlainStage final : public OutputStage {
public:
    explicit PlainStage(ReportWriter& out) : out_(out) {}
    void begin(std::string_view banner) override
    {
        if (!banner.empty()) out_.write(banner);
    }
    bool record(const RecordView& r) override
    {
        if (!r.block.empty()) out_.write(r.block);
        return !out_.failed();
    }
    void end(const InputTotals&) override {}
    ReportWriter* plain_writer() override { return &out_; }

private:
    ReportWriter& out_;
};

}  // namespace zolk
