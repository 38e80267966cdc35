#include "run/plan.h"

#include <algorithm>
#include <sched.h>
#include <thread>

#include "output/field_access.h"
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

// The pairing sees every record with the values its formatter set, left out or not: it stands
// first in the chain, and with oldest first the blocks are kept, as they are numbered with what
// the pairing found, instead of formatted again.
void plan_pairs(RunPlan& p, const Options& options, const Testing& testing, bool late_facts)
{
    StagePlan& s = p.stages;
    s.pairs = true;
    p.fields = true;
    p.format_first = true;
    p.ask_unformatted = false;
    s.pair_options.hold = late_facts;
    s.pair_options.table = options.pairs && !options.field_output;
    s.pair_options.json = options.json;
    s.pair_options.spool_memory = testing.spool_memory;
    if (testing.pair_waiting) s.pair_options.max_waiting = testing.pair_waiting;
    if (testing.pair_samples) s.pair_options.max_samples = testing.pair_samples;
    if (options.oldest_first && s.order == StagePlan::Order::replayed) {
        s.order = StagePlan::Order::reversed;
        p.format_shown = true;
    }
    p.direct_numbers = false;
    // An answer is known an orphan only when the listing ends: the whole listing is read.
    p.last_record = 0;
}

}  // namespace

bool colour_wanted(Options::Colour mode, const ReportTarget& target)
{
    if (mode == Options::Colour::automatic) return target.terminal && !target.no_color;
    return mode == Options::Colour::always;
}

RunPlan plan_run(const Options& options, const Testing& testing, const ReportTarget& target)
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
    // Programs read the JSON lines, the summary and field output: they get no colour.
    const bool colour = colour_wanted(options.colour, target) && !options.summary && !options.json && !options.field_output;
    const bool masks = target.terminal && !options.raw;
    p.writer_masks = masks && !colour;
    // Context only around a selection: without one every record is shown already.
    const bool context = options.context && selection.any() && !options.summary;
    // Requests and answers are paired for --pairs and for a pair field shown; a later stage may
    // read what is known of an answer only once its request comes.
    bool pairs = options.pairs, late_pair_facts = options.json || options.number;
    if (options.field_output)
        for (const FieldId id : options.fields) {
            pairs = pairs || is_pair_field(id);
            late_pair_facts = late_pair_facts || is_late_pair_field(id);
        }
    // What --where reads, the view must hold: the formatters' fields, the families before the
    // record is formatted, the records' lines. One that reads the numbers or what the pairing
    // found is decided by the select stage, in order.
    const Filter* where = selection.where.get();
    const bool where_reads_lines = where && where->reads(field_id("line"));
    p.fields = where && where->reads_formatter_fields();
    const bool needs_families = selection.families != 0 || (where && where->reads(field_id("family")));
    bool where_late = false;  // --where reads what is known of an answer only once its request comes
    if (where)
        for (FieldId id = field_id("pair.rule"); id <= field_id("pair.orphan"); ++id)
            if (where->reads(id)) {
                pairs = true;
                where_late = where_late || is_late_pair_field(id);
            }
    late_pair_facts = late_pair_facts || where_late;
    // The timeline's spans are the requests answered: paired for it, what the pairing found kept
    // out of the report unless it is asked for there.
    const bool trace = !options.trace_events.empty() && !options.summary;
    const bool pairs_hidden = trace && !pairs;
    pairs = pairs || trace;
    // The page's blocks are the report's, its graph by the true times.
    const bool html = !options.html.empty() && !options.summary;
    const auto reads_time = [](FieldId id) { return id == field_id("time") || id == field_id("pair.time"); };
    p.true_time = !selection.times.empty() || options.json || options.summary || pairs || html ||
                  (where && (where->reads(field_id("time")) || where->reads(field_id("pair.time"))));
    if (options.field_output)
        for (const FieldId id : options.fields) p.true_time = p.true_time || reads_time(id);
    const bool staged = selection.count || !selection.records.empty() || options.number || options.oldest_first ||
                        options.summary || options.json || options.field_output || colour || context || pairs ||
                        html || selection.where_in_order();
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
    p.record_lines = options.number || (options.json && !options.summary) || where_reads_lines;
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
        if (options.top) s.summary_form.top = *options.top;
        if (options.interval) s.summary_form.interval = *options.interval;
        s.summary_form.json = options.json;
        p.every_record = true;
        p.needs_families = true;
        // Without /t and --match, no data dump holds what a name or a match is read from.
        const bool dumps = options.translate_ascii || !selection.matches.empty() || testing.summary_dumps;
        p.dump = dumps ? Dump::always : Dump::never;
        p.ask_unformatted = !dumps && !testing.summary_formats_every_record && !selection.where_after_formatting();
        if (p.ask_unformatted) s.fact_key = summary_fact_key;
        if (pairs) plan_pairs(p, options, testing, where_late);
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
    p.fields = p.fields || options.json;  // a JSON line holds the values its formatter set
    if (options.field_output) {
        s.field_lines = true;
        s.field_output = {options.fields, options.separator, options.csv, options.header};
        // Only what the fields read: a record is formatted for its name, failures or the values
        // its formatter sets, and its lines and families counted where a field shows them.
        p.format_shown = false;
        for (const FieldId id : options.fields) {
            p.format_shown = p.format_shown || needs_formatting(id);
            p.fields = p.fields || !is_record_field(id);
            p.record_lines = p.record_lines || id == field_id("line");
        }
        // The family of a record formatted is known from its formatting.
        for (const FieldId id : options.fields)
            p.needs_families = p.needs_families || (id == field_id("family") && !p.format_shown);
        p.count_lines = p.record_lines;
        // No field reads the data dumps; --match reads the block with them.
        if (selection.matches.empty()) p.dump = Dump::never;
    }
    s.colour = colour;
    s.colour_masks = colour && masks;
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
    p.direct_numbers = options.number && !options.json && !options.oldest_first && !s.select && !colour &&
                       !testing.numbers_through_stages;
    if (context) {
        // A record left out may still be shown as context: every record is formatted, with its
        // data dump, before it is decided, and the context stage takes the record numbers and
        // the count in the select stage's place. Oldest first keeps the blocks so formatted
        // instead of formatting the shown records again, and the "--" lines with them.
        s.context = true;
        s.context_records = *options.context;
        s.select = false;
        // The count of selected records, in listing order; the context after the last one read.
        s.selection.count = selection.count;
        s.count_in_order = 0;
        if (p.last_record) p.last_record = std::max(p.last_record, p.last_record + s.context_records);
        p.format_first = true;
        p.dump = Dump::always;
        if (options.oldest_first) s.order = StagePlan::Order::reversed;
        p.format_shown = true;
        p.direct_numbers = false;
    }
    if (trace) {
        s.trace = true;
        s.pairs_hidden = pairs_hidden;
        p.count_lines = p.record_lines = true;  // each event's listing line
    }
    if (html) {
        s.html = true;
        p.format_shown = true;
        if (p.dump == Dump::never) p.dump = unless_marked;
        p.direct_numbers = false;
    }
    if (pairs) plan_pairs(p, options, testing, late_pair_facts);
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
