// Run control: the banner and the loop that hands each record to its formatter.
#include "run/run.h"

#include <algorithm>

#include "output/context.h"
#include "reader/record_reader.h"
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

}  // namespace

RunResult format_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress)
{
    RunResult result;
    Context c(out);
    c.run.show_name_queries = options.show_name_queries;
    c.run.translate_ascii = options.translate_ascii;
    c.out.write(banner);
    c.record.lookahead_text.fill('.');
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    while (!c.record.end_of_input() && !out.failed()) {
        codes.data_count = 0;
        if (!reader.read_next_record(codes)) break;
        if (in.error() != 0) break;  // the record was cut by the error: its bytes were not read
        ++c.run.event_number;
        ++result.records;
        // A LENGTH beyond the store is cut to it.
        const int data_count = std::min<int>(codes.data_count, static_cast<int>(record_words));
        if (codes.major == major_lan_a4 || codes.major == major_lan_a5) {
            progress.show(result.formatted++);
            c.run.print_detail = true;
            dispatch_lan_record(c, codes.minor, data_count);
        } else if (codes.major == major_velm) {
            progress.show(result.formatted++);
            format_velm_event(c, codes.minor, data_count);
        }
    }
    progress.finish();
    result.write_failed = !out.flush();
    result.read_error = in.error();
    result.lookaheads = reader.time_resolver().lookaheads();
    return result;
}

std::string format_listing(std::string_view listing, const Options& options)
{
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        format_listing(in, options, out, progress);
    }
    return report;
}

}  // namespace zolk
