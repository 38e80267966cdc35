// Reads the records of a listing, in its EVENT#, MAJ= or Process layout, into the store.
#pragma once

#include <cstdint>

#include "reader/listing_input.h"
#include "reader/time_stamp.h"
#include "reader/trace_record.h"

namespace zolk {

// Codes of the record last read; a code that a record does not give keeps the value before.
struct RecordCodes {
    std::uint16_t minor = 0;
    std::uint16_t major = 0;
    std::uint16_t data_count = 0;  // set to 0 by the caller before each record
};

class RecordReader {
public:
    RecordReader(ListingInput& in, TraceStore& store, bool remember_walks = true)
        : in_(in), store_(store), time_(in, store, remember_walks)
    {
    }

    // Reads the next record; false when the listing ends before another record starts.
    // Sets end_of_input when it has reached the end of the listing.
    bool read_next_record(RecordCodes& codes);

    const TimeResolver& time_resolver() const { return time_; }

private:
    void read_event_layout(RecordCodes& codes);
    void read_maj_layout(RecordCodes& codes);
    void read_process_layout(RecordCodes& codes);

    bool advance(bool hold = false);
    bool scan(std::string_view prefix);
    std::size_t store_data_run(std::size_t from, std::uint16_t* count);

    ListingInput& in_;
    TraceStore& store_;
    TimeResolver time_;
    Token cur_;
    // A record start that ended the record before, already read: the next record begins with it.
    Token next_start_;
    bool has_next_start_ = false;
};

}  // namespace zolk
