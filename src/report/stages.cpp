/*
 * Builds the chain of output stages that the options ask for, starting at the report's end. Each
 * new link takes a reference to the stage added before it, so the back of the vector is the head,
 * where records enter. The destructor removes them in the opposite order of building.
 */
#include "report/stages.h"

#include "report/json_stage.h"
#include "report/number_stage.h"
#include "report/plain_stage.h"
#include "report/reverse_stage.h"
#include "report/select_stage.h"
#include "report/summary_stage.h"

namespace zolk {

template <class Stage, class... Args>
Stage& OutputStages::add(Args&&... args)
{
    auto stage = std::make_unique<Stage>(std::forward<Args>(args)...);
    // The reference stays valid when stages_ grows, since the vector moves only the owning
    // pointers.
    Stage& s = *stage;
    stages_.push_back(std::move(stage));
    return s;
}

OutputStages::OutputStages(const Options& options, ReportWriter& out, const StageTuning& tuning, bool replayed)
{
    if (options.summary) {
        add<SummaryStage>(options.selection, out,
                          tuning.summary_facts ? tuning.summary_facts : SummaryStage::default_max_facts);
        return;
    }
    OutputStage* next = nullptr;
    if (options.oldest_first && !replayed)
        next = &add<ReverseStage>(out, tuning.spool_memory ? tuning.spool_memory : ReverseSpool::default_memory_limit,
                                  tuning.spool_window ? tuning.spool_window : ReverseSpool::default_window);
    else
        next = &add<PlainStage>(out);
    // When both options are set, json wins and no lines are numbered.
    if (options.json)
        next = &add<JsonStage>(*next);
    else if (options.number)
        next = &add<NumberStage>(*next);
    if (!replayed) add<SelectStage>(options.selection, *next);
}

OutputStages::~OutputStages()
{
    // The head first: a stage may still refer to the one it feeds.
    while (!stages_.empty()) stages_.pop_back();
}

}  // namespace zolk
