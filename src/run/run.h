// The whole run of one thread: the banner, the record loop, the report of one listing.
#pragma once

#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "reader/listing_input.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/progress.h"

namespace zolk {

struct RunResult {
    unsigned long records = 0;    // records read, of every major code
    unsigned long formatted = 0;  // records handed to a formatter
    unsigned long lookaheads = 0; // time look-aheads made
    int read_error = 0;           // errno of a failed read of the listing, 0 if none
    bool write_failed = false;    // the report could not be written
    int stage_error = 0;          // errno of an output stage's own failure (its spool), 0 if none
};

// The report's first lines, before any record, as the report is ordered.
std::string_view report_banner(bool oldest_first = false);

// Runs the plan over the listing with one thread, into out. The listing's lines are counted here
// when the plan needs them: call count_lines on in only through this.
RunResult run_one_thread(ListingInput& in, const RunPlan& plan, ReportWriter& out, Progress& progress);

// Hands every record of the listing to `stage`, formatted (the data dumps included), with what
// is known of it: the run of the options without their selection and stages, for a look at each
// record's block; with fields, also the values its formatter set.
RunResult run_into_stage(ListingInput& in, const Options& options, OutputStage& stage, ReportWriter& out,
                         Progress& progress, bool fields = false);

// What a run of the program with these options writes for a listing held in memory (the report,
// the selected records, the summary or the JSON Lines), with one thread.
std::string format_listing(std::string_view listing, const Options& options = {}, const Testing& testing = {});

// Told once on standard error when a spool's temporary file cannot be made or written and the
// spool keeps the records in memory.
void say_spool_in_memory(int err);

}  // namespace zolk
