// --oldest-first: each shown record kept as what it takes to format it again, and the records
// formatted at the end, last first.
#pragma once

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/reverse_spool.h"
#include "report/stages.h"
#include "run/options.h"

namespace zolk {

// Takes the records the selection shows, with their pid and time texts and stored data (the
// block is not read), and at the end writes their blocks last first, as the plain run formats
// them: with the number line before each under --number, or through the JSON stage under --json.
// Once the spool has gone past its memory, tuning.replay_jobs threads format the blocks.
class ReplayStage final : public OutputStage {
public:
    ReplayStage(const Options& options, ReportWriter& out, const StageTuning& tuning);
    ~ReplayStage() override;

    void begin(std::string_view banner) override;
    // False once the spool cannot take the record.
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;
    int error() const override;

private:
    void replay_by_threads();

    const Options& options_;
    ReportWriter& out_;
    const StageTuning tuning_;
    OutputStages tail_;  // the stages after the reversal: the JSON lines, or the plain report
    ReverseSpool spool_;
};

}  // namespace zolk
