// The output stages a run's records go through, joined into one chain:
//   select -> [colour ->] number -> plain        (the report: --number, --records, --count, --color)
//   select -> json -> plain                      (--json)
//   select -> fields -> plain                    (--fields)
//   select -> replay -> (json|fields -> plain | plain)  (--oldest-first, which colours itself; the
//                                                 plain twin: reverse, after colour and number)
//   context -> (number | json) -> (plain | reverse)  (-C, in the place of select; its "--"
//                                                 lines straight to plain or reverse)
//   summary                                      (--summary; it applies the selection itself)
//   pairs -> any of those                        (--pairs, or a pair field asked for)
//   select|context -> trace events -> the rest   (--trace-events: each shown record also an event)
//   select|context -> html -> the rest           (--html: each shown record also in the page)
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "output/context.h"
#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/field_stage.h"
#include "report/html_stage.h"
#include "report/pair_stage.h"
#include "report/selection.h"
#include "report/summary_stage.h"

namespace zolk {

// What run control decides for the stages: their chain, and what they are given to do their work.
struct StagePlan {
    // With select, the select stage's conditions: the record numbers and the count (run control's
    // loop applies the rest). The summary applies the whole selection itself.
    bool select = false;
    Selection selection;
    // -C: the context stage in the place of select, with the records of context before and
    // after each selected one; the order is listing or reversed.
    bool context = false;
    std::size_t context_records = 0;
    // Requests and their answers paired (report/pair_stage.h), ahead of every other stage.
    bool pairs = false;
    PairOptions pair_options;
    bool number = false;
    bool json = false;
    bool summary = false;
    bool field_lines = false;  // field output instead of the blocks
    FieldOutput field_output;
    // Each shown block coloured (output/colour.h), its control characters shown as '.' first
    // with colour_masks; never with json or summary.
    bool colour = false;
    bool colour_masks = false;
    enum class Order {
        listing,
        replayed,  // oldest first: the shown records kept and formatted again at the end
        reversed,  // oldest first: their blocks kept (the replay's plain twin)
    };
    Order order = Order::listing;
    // Oldest first, --count takes the records as they are shown: the oldest (0: all).
    std::uint64_t count_in_order = 0;

    // How a record put back into the store is formatted again, with the run's switches, and by
    // how many threads once the replay's spool has gone past its memory.
    FamilySet (*format)(Context&) = nullptr;
    RunSwitches switches;
    unsigned replay_jobs = 1;
    // The summary's key of a record's facts, and its tables' rows and form (summary_stage.h).
    FactKeyOf fact_key = nullptr;
    SummaryForm summary_form;

    // --trace-events: the shown records also as events, into trace_events when it is given; with
    // pairs_hidden the pairing is only the timeline's, and what it found goes no further.
    bool trace = false;
    ReportWriter* trace_events = nullptr;
    bool pairs_hidden = false;
    // --html: the shown records also into the page, when it is given.
    bool html = false;
    HtmlPage* html_page = nullptr;

    // Sizes, set small by tests (0: the defaults).
    std::size_t spool_memory = 0, spool_window = 0, summary_facts = 0;
    // Told once, with the errno, when a spool's file cannot be made or written and it keeps the
    // rest in memory.
    std::function<void(int err)> spool_notice;
};

class OutputStages {
public:
    OutputStages(const StagePlan& plan, ReportWriter& out);
    ~OutputStages();
    OutputStages(const OutputStages&) = delete;
    OutputStages& operator=(const OutputStages&) = delete;

    OutputStage& head() { return *stages_.back(); }
    const OutputStage& head() const { return *stages_.back(); }

private:
    template <class Stage, class... Args>
    Stage& add(Args&&... args);

    const StagePlan plan_;  // the stages refer to it
    std::vector<std::unique_ptr<OutputStage>> stages_;  // each feeds the one before it
};

}  // namespace zolk
