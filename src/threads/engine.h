// Several threads over one listing. The listing is cut into pieces (threads/cut.h). Each worker
// formats a piece from the start state into a buffer of its own, noting where the event numbers'
// digits stand and the carried state after each of its first records. In listing order, the
// first records of each piece are formatted again from the true state that the piece before
// ended with, until the state after a record is the one the worker had; from there on the
// worker's text is the true one, with its event numbers raised by the records before the piece.
// A piece whose state never agrees is formatted again whole. Buffers come from a ring, so the
// pieces in flight are bounded.
//
// With output stages (numbers, --records, --count, JSON, oldest first), a piece's text is a unit
// for each record (threads/units.h); the placing thread hands the units to the stages in order,
// counting the record numbers, the listing lines and the tokens passed over.
//
// From a stream, a thread of its own reads ahead (threads/stream_reader.h), and each piece is cut
// from what has come, with a copy of its bytes and a margin past its end. A record that reads
// past what its piece holds is formatted again over the bytes that follow, a few pieces' worth;
// if those do not do, one thread formats the rest over what is held and then the stream, as it
// would have alone.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "output/report_writer.h"
#include "report/stages.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/run.h"
#include "threads/cut.h"
#include "threads/range.h"
#include "threads/stream_reader.h"
#include "threads/units.h"

namespace zolk {

class Engine {
public:
    // jobs workers (clamped to 1..max_jobs) over src in pieces of about piece_size bytes; from a
    // stream, with margin bytes held past each piece's end (0: a quarter of a piece).
    Engine(const Source& src, const RunPlan& plan, unsigned jobs, std::size_t piece_size,
           StreamReader* stream = nullptr, std::size_t margin = 0);

    RunResult run(ReportWriter& out, Progress& progress);

private:
    // One piece in the ring: the worker's text and what it noted.
    struct Slot {
        std::uint64_t index = 0;
        std::uint64_t start = 0, end = 0;  // the piece: records whose first token lies in [start, end)
        MemoryText text;
        EventMarks marks;
        std::vector<std::size_t> record_ends;  // where each noted record's text ends
        std::vector<CarriedState> states;      // the state after each noted record
        RangeEnd ran;
        bool ready = false;
        // From a stream: the bytes held for the piece, from view_at on; final when they run to
        // the stream's end, which view_error (0 or an errno) ended. A piece that could not be cut
        // is left to one thread (by_one).
        std::string view;
        std::uint64_t view_at = 0;
        bool view_final = false;
        int view_error = 0;
        bool by_one = false;
    };

    RunResult run_alone(ReportWriter& out, Progress& progress);
    void begin_stages(ReportWriter& out);
    void end_stages(RunResult& result);
    void go_on_alone(std::uint64_t k, ReportWriter& to, Progress& progress, RunResult& result,
                     const CarriedState& state);
    void stop_workers(std::vector<std::thread>& workers);
    std::unique_ptr<ListingInput> rest_input(Buffer& held, std::uint64_t at);
    Buffer gather(std::uint64_t k);
    std::string bytes_from(const Slot& s, std::uint64_t from, bool& final, int& error);
    std::unique_ptr<ListingInput> input_for(const Slot& s) const;
    void cut_from_stream(Slot& s);
    void cut_next(Slot& s);
    void work();
    void format_piece(Slot& s, ListingInput& in, Walks& walks, bool stream);
    bool place(Slot& s, ListingInput* file_in, Walks& walks, CarriedState& state, ReportWriter& out,
               RunResult& result);
    bool go_on_over_more(const Slot& s, RangeEnd& done, std::uint16_t base, ReportWriter& out, Walks& walks,
                         RunResult& result, std::uint64_t lines_at_start);
    bool hand(const RangeEnd& r, ReportWriter& out, std::uint64_t lines_before_run);
    bool hand_on(ReportWriter& to, std::uint64_t lines_before_run);
    RangeRun range(ListingInput& in, std::uint64_t start, std::uint64_t end, const CarriedState& from,
                   std::uint16_t event_base, ReportWriter& out, Walks& walks);

    const Source src_;
    const unsigned jobs_;
    RunPlan plan_;          // the run's
    RunPlan piece_plan_;    // the pieces'
    const bool json_ahead_;
    const std::size_t piece_size_;
    const std::size_t margin_;  // from a stream: bytes held past a piece's end
    std::vector<Slot> ring_;

    std::mutex mutex_;
    std::condition_variable ready_;  // a piece is formatted, or the last one cut
    std::condition_variable room_;   // the ring has room, or the run ends
    CutFinder finder_;               // under mutex_
    std::uint64_t cursor_;           // where the next piece starts; under mutex_
    std::uint64_t assigned_ = 0;     // pieces given to workers; under mutex_
    std::uint64_t placed_ = 0;       // pieces in the report; under mutex_
    std::uint64_t pieces_ = no_end;  // all pieces, once the last was cut; under mutex_
    bool cut_all_ = false;           // the last piece is given out; under mutex_
    bool stop_ = false;              // the run ends early or is over; under mutex_
    StreamReader* stream_ = nullptr; // read from under mutex_ while workers run
    bool by_one_ = false;            // one thread goes on from resume_
    std::uint64_t resume_ = 0;

    // The output stages' side, all in the placing thread.
    std::optional<OutputStages> stages_;
    std::optional<UnitFeed> feed_;
    MemoryText units_;                 // units of the run being placed, held by units_out
    std::uint64_t lines_before_ = 0;   // the listing's lines before where the next run starts
    std::uint64_t end_tell_ = 0;       // where the last run placed ended
};

}  // namespace zolk
