// --trace-events=FILE: each shown record also an event of a timeline in FILE, the Trace Event
// JSON object that timeline viewers read, written as the records come:
//
// {"traceEvents": [
// {"ph": "M", "name": "process_name", "pid": 1, "tid": 0, "ts": 0, "args": {"name": "jetb"}},
// {"ph": "M", "name": "thread_name", "pid": 1, "tid": 18, "ts": 0, "args": {"name": "PID=0012"}},
// {"ph": "i", "s": "t", "name": "...", "cat": "jetb", "pid": 1, "tid": 18, "ts": 20150000, "args": {...}},
// {"ph": "X", "name": "rule", "cat": "pair", "pid": 1, "tid": 18, "ts": 20140000, "dur": 10000, "args": {...}},
// ...
// ],
// "displayTimeUnit": "ms", "otherData": {"records_without_time": 0, "pairs_answered_before_request": 0}}
//
// A family is a process (pid: its place among the families), a trace process id a thread within
// it (tid: the id's value, 0 when it has none); each named once, before its first event. ts is
// the record's true time in microseconds: listing times carry no sign, so no event falls before
// zero, however the listing is ordered. A record without a true time is no event, only counted.
// A request answered stands also as a span from its time for its response time, on its track.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "output/report_writer.h"
#include "output/text_buffer.h"
#include "report/output_stage.h"

namespace zolk {

class TraceEventStage final : public OutputStage {
public:
    // Into file, when given. With pairs_hidden the pairing ran only for the spans: what it found
    // goes no further.
    TraceEventStage(ReportWriter* file, bool pairs_hidden, OutputStage& next)
        : file_(file), next_(next), pairs_hidden_(pairs_hidden)
    {
    }

    void begin(std::string_view banner) override;
    bool record(const RecordView& r) override;
    bool left_out(const RecordView& r) override;
    void end(const InputTotals& totals) override;
    int error() const override { return next_.error(); }

private:
    void write_events(const RecordView& r);
    void name_tracks(int process, std::uint32_t thread, const RecordView& r);
    void start_event();
    void put_track(int process, std::uint32_t thread);

    ReportWriter* const file_;
    OutputStage& next_;
    const bool pairs_hidden_;
    TextBuffer event_;
    bool first_event_ = true;
    std::uint32_t processes_named_ = 0;               // a bit for each process
    std::unordered_set<std::uint64_t> threads_named_;  // process << 32 | thread
    std::uint64_t untimed_ = 0, negative_pairs_ = 0;
};

}  // namespace zolk
