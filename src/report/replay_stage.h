// --oldest-first: each shown record kept as what it takes to format it again (its unit, without
// a block), and the records formatted at the end, last first, as the run formats them: with the
// number line before each under --number, or through the JSON stage under --json. Once the spool
// has gone past its memory, the plan's replay_jobs threads format them.
#pragma once

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/reverse_spool.h"
#include "report/stages.h"

namespace zolk {

class ReplayStage final : public OutputStage {
public:
    ReplayStage(const StagePlan& plan, ReportWriter& out);
    ~ReplayStage() override;

    void begin(std::string_view banner) override;
    // False once the spool cannot take the record.
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;
    int error() const override;

private:
    void replay_by_threads();

    const StagePlan plan_;
    ReportWriter& out_;
    ReverseSpool spool_;
};

}  // namespace zolk
