#include "run/plan.h"

#include <algorithm>
#include <sched.h>
#include <thread>

#include "run/summary_facts.h"

namespace zolk {
namespace {

unsigned jobs_for(int asked)
{
    if (asked > 0) return std::min(static_cast<unsigned>(asked), max_jobs);
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, max_auto_jobs);
}

}  // namespace

RunPlan plan_run(const Options& options, const Testing& testing)
{
    RunPlan p;
    p.switches.show_name_queries = options.show_name_queries;
    p.switches.translate_ascii = options.translate_ascii;
    p.oldest_first = options.oldest_first && !options.summary;
    p.jobs = jobs_for(options.jobs);
    // The summary counts most records from facts it met before, without formatting them: one
    // thread does that faster than threads that format every record for it.
    p.threads_can = !options.summary;

    const Selection& selection = options.selection;
    // Under --errors a record without a failure marked is left out: its data dump is not needed.
    const Dump unless_marked = selection.errors && !testing.dump_unmarked ? Dump::if_marked : Dump::always;
    // What --where reads, the view must hold: the formatters' fields, the families before the
    // record is formatted, the records' lines. One that reads the numbers is decided by the
    // select stage, in order.
    const Filter* where = selection.where.get();
    const bool where_reads_lines = where && where->reads(field_id("line"));
    p.fields = where && where->reads_formatter_fields();
    const bool needs_families = selection.families != 0 || (where && where->reads(field_id("family")));
    const bool staged = selection.count || !selection.records.empty() || options.number || options.oldest_first ||
                        options.summary || options.json || selection.where_in_order();
    if (!staged) {
        // Straight into the report, each record decided by the loop alone, as it is formatted.
        p.selection = selection;
        p.selects = selection.any();
        p.dump = unless_marked;
        p.format_first = testing.format_every_record;
        p.needs_families = needs_families;
        return p;
    }

    p.staged = true;
    p.count_lines = options.number || options.json || options.summary || where_reads_lines;
    p.record_lines = options.number || options.json || where_reads_lines;
    StagePlan& s = p.stages;
    s.switches = p.switches;
    s.format = [](Context& c) { return format_record(c); };
    s.replay_jobs = p.jobs;
    s.spool_memory = testing.spool_memory;
    s.spool_window = testing.spool_window;
    s.summary_facts = testing.summary_facts;
    if (options.summary) {
        // The summary counts every record read and applies the selection itself.
        s.summary = true;
        s.selection = selection;
        p.every_record = true;
        p.needs_families = true;
        // Without /t and --match, no data dump holds what a name or a match is read from.
        const bool dumps = options.translate_ascii || !selection.matches.empty() || testing.summary_dumps;
        p.dump = dumps ? Dump::always : Dump::never;
        p.ask_unformatted = !dumps && !testing.summary_formats_every_record && !selection.where_after_formatting();
        if (p.ask_unformatted) s.fact_key = summary_fact_key;
        return p;
    }

    p.selection = selection.without_count();
    if (selection.where_in_order()) p.selection.where.reset();  // the select stage's
    p.selects = p.selection.any();
    p.last_record = selection.last_record();
    p.dump = unless_marked;
    p.format_first = testing.format_every_record;
    p.needs_families = needs_families;
    s.number = options.number;
    s.json = options.json;
    s.select = !selection.records.empty() || selection.count != 0 || selection.where_in_order();
    s.selection = selection.numbers_and_count();
    if (options.oldest_first) {
        s.order = testing.keep_blocks ? StagePlan::Order::reversed : StagePlan::Order::replayed;
        // The select stage's --where reads the fields of the formatted record.
        p.format_shown = s.order == StagePlan::Order::reversed ||
                         (selection.where_in_order() && selection.where_after_formatting());
        // The count takes the records as they are shown, oldest first: the whole listing is read.
        s.count_in_order = selection.count;
        s.selection.count = 0;
        s.select = !selection.records.empty() || selection.where_in_order();
    }
    p.direct_numbers = options.number && !options.json && !options.oldest_first && !s.select &&
                       !testing.numbers_through_stages;
    return p;
}

RunPlan RunPlan::for_pieces() const
{
    RunPlan p = *this;
    p.selection = selection.without_numbers();
    p.selects = p.selection.any();
    p.last_record = 0;  // the placing thread, which counts the records, ends the run there
    p.ask_unformatted = false;  // the stages that could take a record unformatted run in order, elsewhere
    return p;
}

}  // namespace zolk
