// The output stages that the options ask for, joined into one chain:
//   select -> number -> reverse -> plain        (the report: --number, --oldest-first)
//   select -> json -> reverse|plain              (--json)
//   summary                                      (--summary; it applies the selection itself)
#pragma once

#include <memory>
#include <vector>

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "run/options.h"

namespace zolk {

// Sizes a test sets small, and the choice of the plain twin of a fast path.
struct StageTuning {
    std::size_t spool_memory = 0;  // where --oldest-first's spool starts its file (0: the default)
    std::size_t spool_window = 0;  // how much of the file it reads back at once (0: the default)
    // --oldest-first keeps what is needed to format each shown record and formats the records at
    // the end, last first; false keeps their blocks instead (the plain twin).
    bool replay_reversed = true;
    // Threads that format the replayed records once the spool has gone past its memory (1: the
    // run's own thread formats them).
    unsigned replay_jobs = 1;
    // With threads, the thread that places the pieces writes --number's lines and blocks itself
    // where nothing but the numbering stands between it and the report; false hands them to the
    // stages (the plain twin).
    bool direct_numbers = true;
    // Records that the selection leaves out without looking at their block are not formatted;
    // false formats every record (the plain twin).
    bool skip_unshown = true;
    // Under --errors, run control formats no data dump of majors 0xA4 and 0xA5 for a record without
    // a failure marked, and drops the record before the stages see it; false hands every record to
    // the select stage whole (the plain twin).
    bool drop_unmarked = true;
    // The summary without /t and --match formats no data dumps of majors 0xA4 and 0xA5; false
    // formats them (the plain twin).
    bool summary_without_dumps = true;
    // The summary, where it formats no data dumps, counts a record whose facts it met before
    // without formatting it; false formats every record (the plain twin).
    bool summary_from_facts = true;
    std::size_t summary_facts = 0;  // the facts the summary remembers at most (0: the default)
};

class OutputStages {
public:
    // With replayed, only the stages after the selection and the reversal: run control selects
    // and reverses itself and hands on the records it formats again.
    OutputStages(const Options& options, ReportWriter& out, const StageTuning& tuning = {}, bool replayed = false);
    ~OutputStages();
    OutputStages(const OutputStages&) = delete;
    OutputStages& operator=(const OutputStages&) = delete;

    OutputStage& head() { return *stages_.back(); }
    const OutputStage& head() const { return *stages_.back(); }

private:
    template <class Stage, class... Args>
    Stage& add(Args&&... args);

    std::vector<std::unique_ptr<OutputStage>> stages_;  // each feeds the one before it
};

}  // namespace zolk
