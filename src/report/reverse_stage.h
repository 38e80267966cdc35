// Keeps the blocks and writes them back newest last: the report oldest first. Past a memory
// limit the blocks go to an unlinked temporary file, each followed by its length, so that they
// can be read back from the end without keeping an offset per block.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "output/report_writer.h"
#include "report/output_stage.h"

namespace zolk {

class ReverseStage final : public OutputStage {
public:
    static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;
    static constexpr std::size_t default_window = std::size_t{1} << 20;

    explicit ReverseStage(ReportWriter& out, std::size_t memory_limit = default_memory_limit,
                          std::size_t window = default_window)
        : out_(out), memory_limit_(memory_limit), window_(window)
    {
    }
    ~ReverseStage() override;
    ReverseStage(const ReverseStage&) = delete;
    ReverseStage& operator=(const ReverseStage&) = delete;

    void begin(std::string_view banner) override
    {
        if (!banner.empty()) out_.write(banner);
    }
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;
    int error() const override { return error_; }

    // Bytes that went to the temporary file so far.
    std::uint64_t spooled() const { return spooled_; }

private:
    bool spill();
    void write_back(const char* data, std::size_t size);
    void write_back_spool();

    ReportWriter& out_;
    std::size_t memory_limit_;
    std::size_t window_;
    std::string held_;  // blocks not yet spooled, each followed by its length
    int fd_ = -1;
    std::uint64_t spooled_ = 0;
    int error_ = 0;
};

}  // namespace zolk
