// What every formatter receives: the record store, the run state, the line buffer and the report.
#pragma once

#include "output/report_writer.h"
#include "output/stamped_line.h"
#include "reader/trace_record.h"

namespace zolk {

struct Context : TraceStore {
    explicit Context(ReportWriter& writer) : out(writer) {}

    ReportWriter& out;
    LineBuffer line_buffer;
};

}  // namespace zolk
