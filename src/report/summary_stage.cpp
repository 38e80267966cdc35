#include "report/summary_stage.h"

namespace zolk {

bool SummaryStage::record(const RecordView& r)
{
    ++records_;
    return selection_.passes(r) || true;
}

void SummaryStage::end(const InputTotals&) {}

}  // namespace zolk
