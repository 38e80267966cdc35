// Run control: the banner and the loop that hands each record to its formatter.
#include "run/run.h"

#include <algorithm>

#include "output/context.h"
#include "reader/record_reader.h"
#include "report/stages.h"
#include "run/dispatch.h"
#include "run/replay.h"
#include "stack/velm.h"

namespace zolk {
namespace {

constexpr std::string_view banner =
    "\t*********************************************************\n"
    "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
    "\t*                                                       *\n"
    "\t*      Oldest records are at the bottom of trace.       *\n"
    "\t*********************************************************\n"
    "\n";

// Formats the record just read; returns its families (0 for a major passed over).
FamilySet dispatch_record(Context& c, const RecordCodes& codes, int data_count)
{
    c.failures = 0;
    if (codes.major == major_lan_a4 || codes.major == major_lan_a5) {
        c.run.print_detail = true;
        return dispatch_lan_record(c, codes.minor, data_count);
    }
    if (codes.major == major_velm) {
        format_velm_event(c, codes.minor, data_count);
        return family_bit(Family::velm);
    }
    return 0;
}

// The same, with dispatch_lan_record's two rows run here: the dump is left out as dump says.
// Apart from dispatch_record, which the report runs, so that the report's loop stays as it was.
[[gnu::noinline]] FamilySet dispatch_leaving_dump(Context& c, const RecordCodes& codes, int data_count, Dump dump)
{
    if (codes.major != major_lan_a4 && codes.major != major_lan_a5) return dispatch_record(c, codes, data_count);
    c.failures = 0;
    c.run.print_detail = true;
    FamilySet families = run_row(c, matching_row(first_dispatch_rows(), c, codes.minor), codes.minor, data_count);
    const std::span<const DispatchRow> second = second_dispatch_rows();
    const DispatchRow& row = matching_row(second, c, codes.minor);
    if (&row != &second.back() || (dump == Dump::if_marked && c.failures))
        families |= run_row(c, row, codes.minor, data_count);
    return families;
}

// A family the record has, where it has one (the first dispatch table gives every record of
// majors 0xA4 and 0xA5 one): as the families_of it tells only whether there is one.
FamilySet has_family(const RecordCodes& codes)
{
    if (codes.major == major_lan_a4 || codes.major == major_lan_a5) return family_bit(Family::ieee802);
    return codes.major == major_velm ? family_bit(Family::velm) : 0;
}

}  // namespace

bool is_formatted_major(std::uint16_t major)
{
    return major == major_lan_a4 || major == major_lan_a5 || major == major_velm;
}

void count_record(const RecordCodes& codes, Progress& progress, RunResult& result)
{
    if (is_formatted_major(codes.major)) progress.show(result.formatted++);
}

FamilySet families_of(const Context& c, const RecordCodes& codes)
{
    if (codes.major != major_lan_a4 && codes.major != major_lan_a5) return has_family(codes);
    FamilySet families = 0;
    for (const auto table : {first_dispatch_rows(), second_dispatch_rows()}) {
        const Family f = matching_row(table, c, codes.minor).family;
        if (f != Family::none) families |= family_bit(f);
    }
    return families;
}

Family first_family(FamilySet families)
{
    for (std::size_t f = 1; f < family_count; ++f)
        if (families & family_bit(static_cast<Family>(f))) return static_cast<Family>(f);
    return Family::none;
}

std::string_view take_block(ReportWriter& writer, std::string& overflow)
{
    if (overflow.empty()) return writer.buffered();
    writer.flush();
    return overflow;
}

void drop_block(ReportWriter& writer, std::string& overflow)
{
    writer.discard_buffered();
    overflow.clear();
}

void start_context(Context& c, const Options& options)
{
    c.run.show_name_queries = options.show_name_queries;
    c.run.translate_ascii = options.translate_ascii;
    c.record.lookahead_text.fill('.');
}

Dump stage_dump(const Options& options, const StageTuning& tuning)
{
    // Under --errors the select stage leaves out every record without a failure marked.
    if (tuning.drop_unmarked && !options.summary && options.selection.errors) return Dump::if_marked;
    if (tuning.summary_without_dumps && options.summary && !options.translate_ascii &&
        options.selection.matches.empty())
        return Dump::never;
    return Dump::always;
}

FamilySet format_staged_record(Context& c, const RecordCodes& codes, int data_count, Dump dump)
{
    return dump == Dump::always ? dispatch_record(c, codes, data_count)
                                : dispatch_leaving_dump(c, codes, data_count, dump);
}

namespace {

// Reads the next record, numbers and counts it; gives its data count, cut to the store (a LENGTH
// beyond it), or -1 when no record was read or a read error cut it (its bytes were not read).
int next_record(RecordReader& reader, ListingInput& in, Context& c, RecordCodes& codes, Progress& progress,
                RunResult& result)
{
    if (!reader.read_next_record(codes) || in.error() != 0) return -1;
    ++c.run.event_number;
    ++result.records;
    count_record(codes, progress, result);
    return std::min<int>(codes.data_count, static_cast<int>(record_words));
}

void fill_view(RecordView& view, const Context& c, const RecordReader& reader, ListingInput& in,
               const Options& options, std::uint64_t record, const RecordCodes& codes, FamilySet families)
{
    const RecordFacts& facts = reader.facts();
    view.record = record;
    view.position = facts.start;
    if (options.needs_record_lines()) view.line = in.line_at(facts.start);
    view.time_source = facts.time_source;
    view.layout = facts.layout;
    view.cut_off = facts.cut_off;
    view.event = c.run.event_number;
    view.families = families;
    view.family = first_family(families & ~family_bit(Family::odi));
    view.major = codes.major;
    view.minor = codes.minor;
    view.data_count = codes.data_count;
}

void finish_view(RecordView& view, const Context& c)
{
    view.pid = c.run.pid_text.view();
    view.time = c.run.time_text.view();
    view.data = std::span<const std::uint16_t>(c.record.record_data.data(), stored_bytes);
}

InputTotals input_totals(ListingInput& in, const Options& options, const RecordReader& reader)
{
    InputTotals totals;
    totals.bytes = in.tell();
    if (options.needs_lines()) totals.lines = in.line_at(totals.bytes) - 1;
    totals.tokens_passed_over = reader.tokens_passed_over();
    return totals;
}

// The end of a run: the count ended, the report written out, what the input and the look-aheads
// came to.
void finish_run(RunResult& result, ReportWriter& out, Progress& progress, const ListingInput& in,
                const RecordReader& reader)
{
    progress.finish();
    result.write_failed = !out.flush();
    result.read_error = in.error();
    result.lookaheads = reader.time_resolver().lookaheads();
}

// --oldest-first, fast: the shown records are selected as they are read (formatted then only when
// a condition reads the block), kept as snapshots in a spool, and formatted at the end, last
// first, for the stages after the selection.
RunResult replay_reversed(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                          const StageTuning& tuning)
{
    RunResult result;
    std::string overflow;
    ReportWriter block_writer(overflow);
    Context c(block_writer);
    start_context(c, options);
    ReplayStage replay(options, out, tuning);
    replay.begin(banner);
    progress.start();

    RecordReader reader(in, c);
    const Selection& selection = options.selection;
    const bool format_now = selection.needs_block();
    // A record's families reach the report only through a selection by family and the JSON
    // lines; otherwise what the selection reads of them, whether the record has a family at
    // all, follows from its major.
    const bool needs_families = options.json || selection.families != 0;
    std::uint64_t shown = 0;
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input()) {
        codes.data_count = 0;
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        const FamilySet families = format_now       ? dispatch_record(c, codes, data_count)
                                   : needs_families ? families_of(c, codes)
                                                    : has_family(codes);
        fill_view(view, c, reader, in, options, result.records, codes, families);
        finish_view(view, c);
        if (format_now) {
            view.block = take_block(block_writer, overflow);
            view.failures = c.failures;
        }
        const bool show = selection.passes(view);
        drop_block(block_writer, overflow);
        if (!show) continue;
        view.data = view.data.first(std::min(reader.stored_words(), view.data.size()));  // those past it read 0
        if (!replay.record(view)) break;
        if (selection.count && ++shown >= selection.count) break;
    }
    replay.end(input_totals(in, options, reader));
    result.stage_error = replay.error();
    finish_run(result, out, progress, in, reader);
    return result;
}

RunResult format_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage, const Selection* preselect, bool drop_unmarked = false,
                         Dump dump = Dump::always);

// The summary without data dumps: each record is offered to the stage before it is formatted,
// and formatted only when the stage asks for its block. A loop of its own, so that the report's
// loop stays as it was.
RunResult summarize_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                            OutputStage& stage)
{
    RunResult result;
    std::string block;
    ReportWriter block_writer(block);
    Context c(block_writer);
    start_context(c, options);
    stage.begin(banner);
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input() && !out.failed()) {
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        fill_view(view, c, reader, in, options, result.records, codes, families_of(c, codes));
        finish_view(view, c);
        view.block = {};
        view.failures = 0;
        std::optional<bool> go_on = stage.record_unformatted(view);
        if (!go_on) {
            dispatch_leaving_dump(c, codes, data_count, Dump::never);
            view.failures = c.failures;
            view.block = take_block(block_writer, block);
            go_on = stage.record(view);
            drop_block(block_writer, block);
        }
        if (!*go_on) break;
    }
    stage.end(input_totals(in, options, reader));
    result.stage_error = stage.error();
    finish_run(result, out, progress, in, reader);
    return result;
}

}  // namespace

std::string_view report_banner() { return banner; }

FamilySet format_record(Context& c, const RecordCodes& codes, int data_count, Progress& progress,
                        RunResult& result, const Selection* only)
{
    count_record(codes, progress, result);
    if (only) {
        // What the selection reads of a record before it is formatted (never its number).
        RecordView view;
        view.families = families_of(c, codes);
        view.family = first_family(view.families & ~family_bit(Family::odi));
        view.major = codes.major;
        view.minor = codes.minor;
        finish_view(view, c);
        if (!only->passes_facts(view)) return view.families;
        if (only->needs_block()) {
            // The record's text is held until its block and failures are known.
            EventMarks* marks = c.event_marks;
            const std::size_t marked = marks ? marks->at.size() : 0;
            c.out.hold();
            // Under --errors a record without a failure marked is left out: its dump is not needed.
            const FamilySet families = only->errors ? dispatch_leaving_dump(c, codes, data_count, Dump::if_marked)
                                                    : dispatch_record(c, codes, data_count);
            if (!only->passes_block(c.out.held(), c.failures)) {
                c.out.drop_held();
                if (marks) marks->at.resize(marked);
            }
            c.out.release();
            return families;
        }
    }
    return dispatch_record(c, codes, data_count);
}

RunResult format_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage)
{
    return format_records(in, options, out, progress, stage, nullptr);
}

RunResult run_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                      const StageTuning& tuning)
{
    if (!options.uses_stages()) return format_listing(in, options, out, progress);
    if (options.needs_lines()) in.count_lines();
    if (options.oldest_first && !options.summary && tuning.replay_reversed)
        return replay_reversed(in, options, out, progress, tuning);
    OutputStages stages(options, out, tuning);
    // Without a condition on the block, the records left out need no formatting: a block depends
    // only on its own record. The summary reads every record's block and marks. Without any
    // condition, only the records of majors passed over are left out, and they print nothing.
    const bool preselect = tuning.skip_unshown && !options.summary && !options.selection.needs_block() &&
                           options.selection.any();
    // Under --errors the select stage leaves out every record without a failure marked: run control
    // drops those itself, without making their view.
    const Dump dump = stage_dump(options, tuning);
    const bool drop_unmarked = dump == Dump::if_marked;
    // The summary counts what it can from the record's facts, before it is formatted.
    if (tuning.summary_from_facts && dump == Dump::never)
        return summarize_records(in, options, out, progress, stages.head());
    return format_records(in, options, out, progress, &stages.head(), preselect ? &options.selection : nullptr,
                          drop_unmarked, dump);
}

namespace {

RunResult format_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage, const Selection* preselect, bool drop_unmarked, Dump dump)
{
    RunResult result;
    std::string block;
    ReportWriter block_writer(block);
    Context c(stage ? block_writer : out);
    start_context(c, options);
    if (stage)
        stage->begin(banner);
    else
        c.out.write(banner);
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input() && !out.failed()) {
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        if (preselect) {
            // A record the selection leaves out is not formatted at all; families_of gives the
            // families that formatting it gives.
            fill_view(view, c, reader, in, options, result.records, codes, families_of(c, codes));
            finish_view(view, c);
            if (!preselect->passes(view)) continue;
        }
        // Written out here, not through format_staged_record: the report's loop keeps dispatch_record inline.
        const FamilySet families =
            dump == Dump::always ? dispatch_record(c, codes, data_count) : dispatch_leaving_dump(c, codes, data_count, dump);
        if (!stage) continue;
        if (drop_unmarked && c.failures == 0) {
            drop_block(block_writer, block);
            continue;
        }
        view.failures = c.failures;

        if (!preselect) {
            fill_view(view, c, reader, in, options, result.records, codes, families);
            finish_view(view, c);
        }
        view.block = take_block(block_writer, block);
        const bool go_on = stage->record(view);
        drop_block(block_writer, block);
        if (!go_on) break;
    }
    if (stage) {
        stage->end(input_totals(in, options, reader));
        result.stage_error = stage->error();
    }
    finish_run(result, out, progress, in, reader);
    return result;
}

}  // namespace

std::string format_listing(std::string_view listing, const Options& options, const StageTuning& tuning)
{
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        run_listing(in, options, out, progress, tuning);
    }
    return report;
}

}  // namespace zolk
