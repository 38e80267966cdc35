#include "threads/range.h"

namespace zolk {

void RangeEnd::go_on_with(const RangeEnd& next)
{
    dry = next.dry;
    resume = next.resume;
    records += next.records;
    formatted += next.formatted;
    state = next.state;
    read_error = next.read_error;
    lines += next.lines;  // next began where this one stopped
    passed_tail = next.passed_tail;
    tell = next.tell;
}

namespace range_detail {

void finish(const RangeRun& run, RecordLoop& loop, const UnitStage* units, RangeEnd& r, std::uint64_t lines_to)
{
    run.out.flush();
    ListingInput& in = run.in;
    if (units) {
        if (run.plan.count_lines) {
            const std::uint64_t to = lines_to != no_end ? lines_to : in.tell();
            r.lines = to == run.start ? 0 : in.line_at(to) - 1;
        }
        r.passed_tail = units->passed_since();
        r.tell = in.tell();
    }
    r.formatted = loop.formatted() - run.formatted_before;
    r.input_ended = loop.context().record.end_of_input();
    r.lookaheads = loop.reader().time_resolver().lookaheads();
    // What a look-ahead that met the end of the bytes held found is not kept.
    run.walks = run.watch_dry && in.ran_dry() ? Walks{} : loop.reader().time_resolver().remembered();
    r.read_error = in.error();
}

}  // namespace range_detail
}  // namespace zolk
