// The run that the options ask for, decided once: what is read, which records are formatted and
// whether a record is decided before or after its block, the dump, the stages, the threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/selection.h"
#include "report/stages.h"
#include "run/dispatch.h"
#include "run/options.h"

namespace zolk {

// Sizes that tests set small, so that small inputs cross the boundaries, and the plain twins of
// the fast paths that tests compare them with. A run of the program leaves them as they are.
struct Testing {
    std::size_t spool_memory = 0;  // where --oldest-first's spool starts its file (0: the default)
    std::size_t spool_window = 0;  // how much of the file it reads back at once (0: the default)
    std::size_t summary_facts = 0;  // the facts the summary remembers at most (0: the default)
    // --oldest-first keeps the shown blocks, instead of what it takes to format them again.
    bool keep_blocks = false;
    // Every record is formatted before it is decided, also where its facts decide it.
    bool format_every_record = false;
    // --errors formats the data dumps of records without a failure, which it leaves out.
    bool dump_unmarked = false;
    // The summary formats the data dumps, and formats every record instead of counting one whose
    // facts it met before from those.
    bool summary_dumps = false;
    bool summary_formats_every_record = false;
    // With threads, the placing thread hands --number's records to the stages instead of writing
    // their lines and blocks itself.
    bool numbers_through_stages = false;
    // The pairing's bounds: the answers that wait at most, the response times a rule keeps (0: the
    // defaults).
    std::size_t pair_waiting = 0, pair_samples = 0;
};

// Where the report goes, as the process finds it: what --color=auto and the terminal's masking
// read. A run in memory goes to neither.
struct ReportTarget {
    bool terminal = false;  // standard output is a terminal
    bool no_color = false;  // NO_COLOR is set and not empty
};

// Threads when --jobs gives none or 0: one for each core available, at most this many.
inline constexpr unsigned max_auto_jobs = 8;

struct RunPlan {
    RunSwitches switches;  // /snq, /t
    bool oldest_first = false;  // the report oldest first: its banner says so

    // What is read.
    bool count_lines = false;   // the listing's lines: the numbers, the JSON lines, the summary's totals
    bool record_lines = false;  // the line of each record

    // The record loop: each record is read, decided from its facts, formatted when its block is
    // needed, decided from its block, and handed on.
    bool staged = false;       // handed to the stages; else formatted straight into the report
    Selection selection;       // what the loop decides (all but the count)
    bool selects = false;      // the loop's selection has a condition
    bool every_record = false;     // every record is handed on whole; the stage selects (the summary)
    bool ask_unformatted = false;  // the stage is asked to take a record before it is formatted
    bool format_shown = true;      // the shown records are formatted (the replay formats them again at the end)
    bool format_first = false;     // every record is formatted before its facts decide it
    bool needs_families = false;   // a record's families are known before it is formatted
    bool fields = false;           // the formatters set the values they print (RecordView::fields)
    // The records' true time (RecordView::seconds) is read: where --time, --where, a field, the
    // JSON lines or the pairing's response times read it. The report prints only the time text.
    bool true_time = false;
    Dump dump = Dump::always;
    // The run ends after this record: no later one can be shown (0: it reads the whole listing).
    std::uint64_t last_record = 0;

    // The report's writer shows its control characters as '.' (a terminal, without --raw). With
    // colour the colour stage does it instead, before it adds its escape sequences.
    bool writer_masks = false;

    StagePlan stages;  // with staged

    // Threads.
    unsigned jobs = 1;         // asked for, clamped to max_jobs; 1 for one thread
    bool threads_can = false;  // the run may take them
    bool direct_numbers = false;  // the placing thread writes --number's lines and blocks itself

    // The plan of a piece of the listing that a worker formats before the pieces before it are
    // counted: no record numbers, no count, and the units of its records for the placing thread.
    RunPlan for_pieces() const;
};

RunPlan plan_run(const Options& options, const Testing& testing = {}, const ReportTarget& target = {});

// Whether --color (mode) colours a report to the target.
bool colour_wanted(Options::Colour mode, const ReportTarget& target);

}  // namespace zolk
