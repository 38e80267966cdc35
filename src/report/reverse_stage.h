// Keeps the blocks and writes them back newest last: the report oldest first, in bounded memory.
// The plain twin of the replay, which keeps less and formats the records again.
#pragma once

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/reverse_spool.h"

namespace zolk {

class ReverseStage final : public OutputStage {
public:
    // count: the blocks given back at most (0: all).
    ReverseStage(ReportWriter& out, std::size_t memory_limit, std::size_t window,
                 const std::function<void(int)>& notice, std::uint64_t count)
        : out_(out), spool_(memory_limit, window), count_(count)
    {
        if (notice) spool_.on_memory_fallback(notice);
    }

    void begin(std::string_view banner) override
    {
        if (!banner.empty()) out_.write(banner);
    }
    bool record(const RecordView& r) override { return spool_.push(r.block); }
    void end(const InputTotals&) override
    {
        std::uint64_t given = 0;
        spool_.take_reversed([&](std::string_view block) {
            if (!block.empty()) out_.write(block);
            return !out_.failed() && (count_ == 0 || ++given < count_);
        });
    }
    int error() const override { return spool_.error(); }

    std::uint64_t spooled() const { return spool_.spooled(); }

private:
    ReportWriter& out_;
    ReverseSpool spool_;
    const std::uint64_t count_;
};

}  // namespace zolk
