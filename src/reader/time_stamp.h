// Time stamps of records: the record's own time, or the time found by reading ahead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "reader/listing_input.h"
#include "reader/trace_record.h"

namespace zolk {

enum class Layout { event, maj, process };

// Where a record's time_text came from, and its true time (CarriedState::seconds): the seconds
// of the listing token behind that text, with all its digits.
//   own:       the record's time token carried a time of its own, copied into time_text; the
//              seconds are the token's, from the layout's value position on.
//   lookahead: the time token had none and no value was held: lines below were read, and
//              time_text took the value found, or "99.99" when the input ended first. The seconds
//              are those of the token that stands in the line found where a record's own time
//              token does (the record below: "TS=12.3104", whose text is "2.310."); none after
//              "99.99".
//   held:      the time token had none and a look-ahead value was held (time_lookahead_active):
//              time_text took it from lookahead_text, or stayed as it was when the held value is
//              not usable; nothing was read. Either way it is the text of the look-ahead before,
//              and the seconds stay the ones that look-ahead found.
//   kept:      the time step took no token (the record ended or was cut off before it, a MAJ=
//              record whose token there is a data token, a Process record without "Time"):
//              time_text stays the previous record's, and so do its seconds; none while no
//              record had a time.
enum class TimeSource { own, lookahead, held, kept };

// As JSON and the field time.source name it.
constexpr std::string_view time_source_name(TimeSource t)
{
    switch (t) {
    case TimeSource::own: return "own";
    case TimeSource::lookahead: return "lookahead";
    case TimeSource::held: return "held";
    case TimeSource::kept: return "kept";
    }
    return "kept";
}

// The seconds a time token spells from its value on: a decimal number, digits with at most one
// point ("12.3456", "12.34", "5", "12."), read exactly (the double nearest to it). Anything else
// (dots alone, a sign, other characters, NULs) is no time.
std::optional<double> seconds_of(std::string_view value);
// The same of a token's characters from position from on; a short value is read all at once.
std::optional<double> seconds_of_token(const Token& token, std::size_t from);

class TimeResolver {
public:
    // With remember_walks, a look-ahead that reaches a line an earlier look-ahead of the same
    // layout tested, read the same way, takes that one's outcome instead of reading on: the
    // results are the same, and the look-aheads of a whole listing read each line about once,
    // and a long line a bounded number of times. Without true_time the run state's seconds are
    // left alone (timed false): nothing reads them, and no token is parsed for them.
    TimeResolver(ListingInput& in, TraceStore& store, bool remember_walks = true, bool true_time = true)
        : in_(in), store_(store), remember_walks_(remember_walks), true_time_(true_time)
    {
    }

    // Each takes the record's time token, already read; the input stands right after it.
    // The input is back there on return, whatever lines were read ahead. With true_time, a
    // look-ahead sets the run state's seconds; those of an own time are the caller's to take
    // (take_own_seconds), out of the way of the run that does not read them.
    TimeSource resolve_event_layout_time(const Token& time_token) { return resolve(Layout::event, time_token); }
    TimeSource resolve_maj_layout_time(const Token& time_token) { return resolve(Layout::maj, time_token); }
    TimeSource resolve_process_layout_time(const Token& time_token) { return resolve(Layout::process, time_token); }
    // The run state's seconds from the time token of a record that has its own time.
    void take_own_seconds(Layout layout, const Token& time_token);
    bool true_time() const { return true_time_; }

    // The limit of every look-ahead read but the first of a search or of a search pass.
    static constexpr std::size_t piece_size = 80;

    // Number of look-aheads made so far, and the lines they read.
    unsigned long lookaheads() const { return lookaheads_; }
    unsigned long lines_read() const { return lines_read_; }

    // What the look-aheads of one layout leave for the next ones (Remembered, below).
    // How a look-ahead ended, as seen from a line it tested: the same for every later look-ahead
    // that tests that line as read the same way.
    struct Outcome {
        std::uint64_t last = 0;  // where the line that decided begins; the end of input: all ones
        bool found = false;
        bool found_timed = false;           // the token in the line found spells found_seconds (true_time)
        std::array<char, 11> found_text{};  // what the deciding copy wrote into lookahead_text
        bool copied = false;                // a copy before the end of input changed lookahead_text
        double found_seconds = 0;
        std::uint64_t copy_at = 0;          // it stands for look-aheads that join before this position
        std::array<char, 11> copy_text{};   // what it left in lookahead_text
    };
    // The line starts a look-ahead tested: every one from first up to outcome.last.
    struct Walk {
        bool valid = false;
        std::uint64_t first = 0;
        Outcome outcome;
    };
    // Pieces of one long line, each as a read of piece_size gives it, that a look-ahead tested:
    // from, from + piece_size, ... below to. Kept by the place of from in a stretch of piece_size.
    struct Run {
        std::uint64_t from = 0, to = 0;
        Outcome outcome;
    };
    struct Remembered {
        Walk walk;
        std::array<Run, piece_size> runs{};
        bool true_time = false;  // the outcomes hold the seconds found
    };

    // What each layout's look-aheads remember. It holds for any resolver over the same listing,
    // so one may start from another's; one that reads the true time forgets what one that does
    // not remembered.
    const std::array<Remembered, 3>& remembered() const { return remembered_; }
    void remember(const std::array<Remembered, 3>& remembered)
    {
        remembered_ = remembered;
        for (Remembered& r : remembered_)
            if (true_time_ && !r.true_time) r = {};
    }

private:
    TimeSource resolve(Layout layout, const Token& time_token);

    ListingInput& in_;
    TraceStore& store_;
    bool remember_walks_;
    bool true_time_;
    std::array<Remembered, 3> remembered_{};
    unsigned long lookaheads_ = 0;
    unsigned long lines_read_ = 0;
};

}  // namespace zolk
