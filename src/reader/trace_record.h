// The one store of the current record and the run state shared by every formatter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/fixed_text.h"

namespace zolk {

inline constexpr std::size_t record_words = 384;  // words of record_data
// Data bytes the reader stores per record: the whole store; a record's tokens past it are passed over.
inline constexpr std::size_t stored_bytes = record_words;

struct TraceRecord {
    static constexpr std::uint16_t end_of_input_flag = 0x0002;

    std::uint16_t status_flags = 0;
    std::array<std::uint16_t, record_words> record_data{};  // one data byte per word
    std::uint64_t saved_position = 0;

    bool end_of_input() const { return (status_flags & end_of_input_flag) != 0; }
    void set_end_of_input() { status_flags |= end_of_input_flag; }

    // Data byte k; every position the record did not fill, and every position past the store, reads 0.
    std::uint8_t byte(std::size_t k) const
    {
        return k < record_words ? static_cast<std::uint8_t>(record_data[k]) : 0;
    }
};

// Codes of the record last read; a code that a record does not give keeps the value before.
struct RecordCodes {
    std::uint16_t minor = 0;
    std::uint16_t major = 0;
    std::uint16_t data_count = 0;  // set to 0 at the start of each record

    bool operator==(const RecordCodes&) const = default;
};

// What one record leaves for the next, the event number aside: a piece of the listing formatted
// from another state gives the same text once its state after a record is this one. print_detail
// is set before every record that reads it, but it is compared all the same.
struct CarriedState {
    FixedText<80> lookahead_text;
    FixedText<10> time_text{"....."};
    FixedText<10> pid_text{"PID=0000"};
    RecordCodes codes;
    bool time_lookahead_active = false;
    bool print_detail = true;
    // The true time behind time_text (TimeSource says whose token it is): a record that takes
    // no time of its own (held, kept) keeps it. timed false: no time known, and seconds 0.
    bool timed = false;
    double seconds = 0;

    bool operator==(const CarriedState&) const = default;
};

// The switches the options set, which no record changes.
struct RunSwitches {
    bool show_name_queries = true;
    bool translate_ascii = false;
};

struct RunState : CarriedState, RunSwitches {
    std::uint16_t event_number = 0;

    CarriedState& carried() { return *this; }
    const CarriedState& carried() const { return *this; }
};
// A field added to RunState goes into CarriedState, or into RunSwitches when no record changes
// it: anything else would escape the threads' boundary check. (CarriedState ends on a double
// without padding; RunState is rounded up to the double's alignment.)
static_assert(sizeof(RunState) == (sizeof(CarriedState) + sizeof(RunSwitches) + sizeof(std::uint16_t) +
                                   alignof(RunState) - 1) / alignof(RunState) * alignof(RunState));

// What the reader fills and the formatters read.
struct TraceStore {
    TraceRecord record;
    RunState run;
};

}  // namespace zolk
