// Run control of one thread: the banner, the stages the plan asks for, and the record loop.
#include "run/run.h"

#include <cstring>
#include <unistd.h>

#include "base/io.h"
#include "report/stages.h"
#include "run/record_loop.h"

namespace zolk {
namespace {

// Runs one listing on one thread: the banner goes out, the record loop reads to its end, and the
// counts and errors are gathered into a RunResult. The entry points share run_into and differ in
// the plan and in the head stage they give it. With a head, banner, records and totals pass
// through its begin, record and end; without one, banner and records are written straight into the
// report.
constexpr std::string_view banner =
    "\t*********************************************************\n"
    "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
    "\t*                                                       *\n"
    "\t*      Oldest records are at the bottom of trace.       *\n"
    "\t*********************************************************\n"
    "\n";
// The same frame, for the report oldest first.
constexpr std::string_view banner_oldest_first =
    "\t*********************************************************\n"
    "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
    "\t*                                                       *\n"
    "\t*        Oldest records are at the top of trace.        *\n"
    "\t*********************************************************\n"
    "\n";
static_assert(banner.size() == banner_oldest_first.size());

}  // namespace

std::string_view report_banner(bool oldest_first) { return oldest_first ? banner_oldest_first : banner; }

void say_spool_in_memory(int err)
{
    const std::string line = "zolk: cannot write a temporary file in " + io::temp_dir() + ": " + std::strerror(err) +
                             "; keeping the records in memory\n";
    io::write_all(STDERR_FILENO, line.data(), line.size());
}

namespace {

// The run with head as the stages' chain (none: straight into out).
RunResult run_into(ListingInput& in, const RunPlan& plan, ReportWriter& out, Progress& progress, OutputStage* head)
{
    // Must come before the loop reads, since the records' line numbers and the total below are
    // asked of in.
    if (plan.count_lines) in.count_lines();
    const std::string_view banner = report_banner(plan.oldest_first);
    if (head)
        head->begin(banner);
    else
        out.write(banner);
    progress.start();
    // Before the input is waited for, the count is brought up to date.
    if (progress.enabled()) in.when_waiting([&progress] { return progress.waiting(); });

    RecordLoop loop(in, plan, out, head, progress);
    WholeListing whole;
    for_each_record(loop, whole);
    // The callback refers to progress, which in can outlive: in format_listing progress is
    // destroyed first.
    in.when_waiting({});

    RunResult result;
    result.records = loop.records();
    result.formatted = loop.formatted();
    if (head) {
        InputTotals totals;
        totals.bytes = in.tell();
        if (plan.count_lines) totals.lines = in.line_at(totals.bytes) - 1;
        totals.tokens_passed_over = loop.reader().tokens_passed_over();
        // Called even when a stage stopped the loop early. A stage may write its records only
        // here, as ReplayStage does, so error() and the flush of out come after it.
        head->end(totals);
        result.stage_error = head->error();
    }
    progress.finish();
    result.write_failed = !out.flush();
    result.read_error = in.error();
    result.lookaheads = loop.reader().time_resolver().lookaheads();
    return result;
}

}  // namespace

RunResult run_one_thread(ListingInput& in, const RunPlan& plan, ReportWriter& out, Progress& progress)
{
    if (!plan.staged) return run_into(in, plan, out, progress, nullptr);
    // A copy, because plan is const; a notice the caller has set is kept.
    StagePlan sp = plan.stages;
    if (!sp.spool_notice) sp.spool_notice = say_spool_in_memory;
    if (!sp.pair_options.spool_notice) sp.pair_options.spool_notice = say_spool_in_memory;
    OutputStages stages(sp, out);
    return run_into(in, plan, out, progress, &stages.head());
}

RunResult run_into_stage(ListingInput& in, const Options& options, OutputStage& stage, ReportWriter& out,
                         Progress& progress, bool fields)
{
    RunPlan plan = plan_run(options);
    // With every_record set and ask_unformatted off, step() formats each record and hands it on as
    // shown, before any selection is looked at.
    plan.staged = plan.every_record = plan.needs_families = plan.true_time = true;
    plan.fields = plan.fields || fields;
    plan.ask_unformatted = plan.selects = false;
    // Without one of these options the view's line stays 0.
    plan.count_lines = plan.record_lines = options.number || options.json || options.summary;
    plan.dump = Dump::always;
    return run_into(in, plan, out, progress, &stage);
}

std::string format_listing(std::string_view listing, const Options& options, const Testing& testing)
{
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        // The temporary plan lives until this call returns, as long as the loop refers to it.
        run_one_thread(in, plan_run(options, testing), out, progress);
    }
    return report;
}

}  // namespace zolk
