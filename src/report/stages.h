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

class OutputStages {
public:
    // The spool's memory limit is for tests, which set it small.
    OutputStages(const Options& options, ReportWriter& out, std::size_t reverse_memory_limit = 0);
    ~OutputStages();
    OutputStages(const OutputStages&) = delete;
    OutputStages& operator=(const OutputStages&) = delete;

    OutputStage& head() { return *stages_.back(); }

private:
    template <class Stage, class... Args>
    Stage& add(Args&&... args);

    std::vector<std::unique_ptr<OutputStage>> stages_;  // each feeds the one before it
};

}  // namespace zolk
