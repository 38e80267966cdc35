/*
 * Builds the chain of output stages that a run's records go through, from the writing end back to
 * the head. Each later stage is given a reference to one added before it, so the last stage added
 * is head() and gets a record first. With select, number and pairs in listing order, stages_ holds
 * plain, number, select, pair, and a record travels that list from right to left.
 */
#include "report/stages.h"

#include "report/colour_stage.h"
#include "report/context_stage.h"
#include "report/field_stage.h"
#include "report/html_stage.h"
#include "report/json_stage.h"
#include "report/number_stage.h"
#include "report/pair_stage.h"
#include "report/plain_stage.h"
#include "report/replay_stage.h"
#include "report/reverse_stage.h"
#include "report/select_stage.h"
#include "report/summary_stage.h"
#include "report/trace_event_stage.h"

namespace zolk {

template <class Stage, class... Args>
Stage& OutputStages::add(Args&&... args)
{
    // A stage lives on the heap, so references to it stay good when stages_ grows and moves its
    // pointers.
    auto stage = std::make_unique<Stage>(std::forward<Args>(args)...);
    Stage& s = *stage;
    stages_.push_back(std::move(stage));
    return s;
}

OutputStages::OutputStages(const StagePlan& given, ReportWriter& out) : plan_(given)
{
    // The member copy, not the caller's plan, is used from here on, because stages keep references
    // into it after the constructor returns.
    const StagePlan& plan = plan_;
    if (plan.summary) {
        add<SummaryStage>(plan.selection, out, plan.fact_key,
                          plan.summary_facts ? plan.summary_facts : SummaryStage::default_max_facts, plan.summary_form);
        if (plan.pairs) add<PairStage>(plan.pair_options, out, *stages_.back());
        return;
    }
    OutputStage* next = nullptr;
    switch (plan.order) {
    case StagePlan::Order::replayed: next = &add<ReplayStage>(plan, out); break;
    case StagePlan::Order::reversed:
        next = &add<ReverseStage>(out, plan.spool_memory ? plan.spool_memory : ReverseSpool::default_memory_limit,
                                  plan.spool_window ? plan.spool_window : ReverseSpool::default_window,
                                  plan.spool_notice, plan.count_in_order);
        break;
    case StagePlan::Order::listing: next = &add<PlainStage>(out); break;
    }
    // Taken before anything wraps it, so that the context stage can send its separator lines past
    // the numbering; with JSON that stage is given none.
    OutputStage* const writer = next;
    // The replay numbers and wraps the records it formats again itself.
    if (plan.order != StagePlan::Order::replayed) {
        if (plan.json)
            next = &add<JsonStage>(*next);
        else if (plan.field_lines)
            next = &add<FieldStage>(plan.field_output, *next);
        else if (plan.number)
            next = &add<NumberStage>(*next, plan.pairs);
        // Before the number line, which is no header.
        if (plan.colour) next = &add<ColourStage>(plan.colour_masks, *next);
    }
    // After the selection, before the stages that number or wrap: the shown records, in listing order.
    if (plan.trace) next = &add<TraceEventStage>(plan.trace_events, plan.pairs_hidden, *next);
    if (plan.html) next = &add<HtmlStage>(plan.html_page, *next);
    if (plan.context)
        next = &add<ContextStage>(plan.selection, plan.context_records, *next, plan.json ? nullptr : writer);
    else if (plan.select)
        next = &add<SelectStage>(plan.selection, *next);
    if (plan.pairs) add<PairStage>(plan.pair_options, out, *next);
}

// std::vector does not promise to destroy its elements from the back, hence the loop.
OutputStages::~OutputStages()
{
    // The head first: a stage may still refer to the one it feeds.
    while (!stages_.empty()) stages_.pop_back();
}

}  // namespace zolk
