// Run control: the banner and the loop that hands each record to its formatter.
#include "run/run.h"

#include <algorithm>

#include "output/context.h"
#include "reader/record_reader.h"
#include "report/stages.h"
#include "run/dispatch.h"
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
FamilySet format_record(Context& c, const RecordCodes& codes, int data_count, Progress& progress,
                        RunResult& result)
{
    if (codes.major == major_lan_a4 || codes.major == major_lan_a5) {
        progress.show(result.formatted++);
        c.run.print_detail = true;
        return dispatch_lan_record(c, codes.minor, data_count);
    }
    if (codes.major == major_velm) {
        progress.show(result.formatted++);
        format_velm_event(c, codes.minor, data_count);
        return family_bit(Family::velm);
    }
    return 0;
}

Family first_family(FamilySet families)
{
    for (std::size_t f = 1; f < family_count; ++f)
        if (families & family_bit(static_cast<Family>(f))) return static_cast<Family>(f);
    return Family::none;
}

}  // namespace

RunResult format_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage)
{
    RunResult result;
    std::string block;
    ReportWriter block_writer(block);
    Context c(stage ? block_writer : out);
    c.run.show_name_queries = options.show_name_queries;
    c.run.translate_ascii = options.translate_ascii;
    if (stage)
        stage->begin(banner);
    else
        c.out.write(banner);
    c.record.lookahead_text.fill('.');
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    while (!c.record.end_of_input() && !out.failed()) {
        codes.data_count = 0;
        if (!reader.read_next_record(codes)) break;
        ++c.run.event_number;
        ++result.records;
        // A LENGTH beyond the store is cut to it.
        const int data_count = std::min<int>(codes.data_count, static_cast<int>(record_words));
        const FamilySet families = format_record(c, codes, data_count, progress, result);
        if (!stage) continue;

        // The block is still in the writer's buffer, unless it outgrew it into the string.
        const bool in_buffer = block.empty();
        if (!in_buffer) block_writer.flush();
        const RecordFacts& facts = reader.facts();
        RecordView view;
        view.record = result.records;
        view.position = facts.start;
        if (options.needs_lines()) view.line = in.line_at(facts.start);
        view.time_source = facts.time_source;
        view.layout = facts.layout;
        view.cut_off = facts.cut_off;
        view.event = c.run.event_number;
        view.families = families;
        view.family = first_family(families & ~family_bit(Family::odi));
        view.major = codes.major;
        view.minor = codes.minor;
        view.pid = c.run.pid_text.view();
        view.time = c.run.time_text.view();
        view.data = std::span<const std::uint16_t>(c.record.record_data.data(), stored_bytes);
        view.data_count = codes.data_count;
        view.block = in_buffer ? block_writer.buffered() : std::string_view(block);
        const bool go_on = stage->record(view);
        if (in_buffer) block_writer.discard_buffered();
        else block.clear();
        if (!go_on) break;
    }
    if (stage) {
        InputTotals totals;
        totals.bytes = in.tell();
        if (options.needs_lines()) totals.lines = in.line_at(totals.bytes) - 1;
        totals.tokens_passed_over = reader.tokens_passed_over();
        stage->end(totals);
        result.stage_error = stage->error();
    }
    progress.finish();
    result.write_failed = !out.flush();
    result.read_error = in.error();
    result.lookaheads = reader.time_resolver().lookaheads();
    return result;
}

RunResult run_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                      std::size_t reverse_memory_limit)
{
    if (!options.uses_stages()) return format_listing(in, options, out, progress);
    if (options.needs_lines()) in.count_lines();
    OutputStages stages(options, out, reverse_memory_limit);
    return format_listing(in, options, out, progress, &stages.head());
}

std::string format_listing(std::string_view listing, const Options& options, std::size_t reverse_memory_limit)
{
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        run_listing(in, options, out, progress, reverse_memory_limit);
    }
    return report;
}

}  // namespace zolk
