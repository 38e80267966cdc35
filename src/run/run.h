// The whole run: banner, the record loop, and the report of one listing.
#pragma once

#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "report/output_stage.h"
#include "report/stages.h"
#include "run/options.h"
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

// Without a stage the report goes straight to out. With one, each record's block is formatted
// apart and handed to the stage with what is known of the record; the stage writes what it
// writes to out.
RunResult format_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage = nullptr);

struct Context;
struct Selection;
struct RecordCodes;

// The report's first lines, before any record.
std::string_view report_banner();

// Formats the record just read, of any major (the one step of every record loop); returns its
// families (0 for a major passed over). With `only`, a selection that reads no record number
// (Options::selects_by_record), a record it leaves out is counted and not written: not formatted
// at all unless the selection reads its block or failures.
FamilySet format_record(Context& c, const RecordCodes& codes, int data_count, Progress& progress,
                        RunResult& result, const Selection* only = nullptr);

// Whether records of the major are handed to a formatter (and counted on the console).
bool is_formatted_major(std::uint16_t major);
// Counts the record on the console when it is one to format.
void count_record(const RecordCodes& codes, Progress& progress, RunResult& result);
// The families a record's dispatch rows give it, without formatting it: what format_record returns.
FamilySet families_of(const Context& c, const RecordCodes& codes);

// The family a record's view names first (the lowest of its families), none without one.
Family first_family(FamilySet families);

// A record's block, written into writer: still in its buffer, unless it outgrew it into overflow.
std::string_view take_block(ReportWriter& writer, std::string& overflow);
// Lets the block go, the writer and overflow empty for the next record.
void drop_block(ReportWriter& writer, std::string& overflow);

// The record store and run state as a run with these options starts them.
void start_context(Context& c, const Options& options);

// When the data dump of a record of majors 0xA4 and 0xA5 (the second table's last row) is written.
// A dump marks no failure, and without /t it is hexadecimal: it holds no text a name is read from.
enum class Dump {
    always,
    if_marked,  // only after a failure was marked: --errors shows no other record
    never,      // the summary, without /t and --match
};
// The dump that the stages the options ask for read: a record whose block goes to them is
// formatted with format_staged_record and this.
Dump stage_dump(const Options& options, const StageTuning& tuning = {});
FamilySet format_staged_record(Context& c, const RecordCodes& codes, int data_count, Dump dump);

// The run that the options ask for: without selection, numbering, order, summary or JSON the
// report goes straight to out; otherwise through the output stages they call for, and the
// listing's lines are counted when a stage needs them. Call count_lines on in only through this.
// tuning is for tests: small spools, and the plain twin of --oldest-first.
RunResult run_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                      const StageTuning& tuning = {});

// Formats a listing held in memory and gives what run_listing writes for the options: the
// report, the selected records, the summary or the JSON Lines.
std::string format_listing(std::string_view listing, const Options& options = {}, const StageTuning& tuning = {});

}  // namespace zolk
