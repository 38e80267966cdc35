// Reads the records of a listing, in its EVENT#, MAJ= or Process layout, into the store.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "reader/listing_input.h"
#include "reader/time_stamp.h"
#include "reader/trace_record.h"

namespace zolk {

// Whether a token, met inside a record, ends it and starts a record of its own: "EVENT#...",
// "MAJ=..." and "Process". A line whose first token is one always starts a record, wherever a
// reader comes from: the threads cut the listing there.
constexpr bool starts_record(std::string_view token)
{
    switch (token.empty() ? '\0' : token[0]) {
    case 'E': return token.starts_with("EVENT#");
    case 'M': return token.starts_with("MAJ=");
    case 'P': return token == "Process";
    default: return false;
    }
}

// What the reader learnt about the record last read, beyond its codes and the store.
struct RecordFacts {
    Layout layout = Layout::event;
    std::uint64_t start = 0;  // input position of the record's first token
    TimeSource time_source = TimeSource::kept;
    // The end of the input came while the record's fields, its time token or its first data
    // token were still sought; a data run that ends with the input does not count.
    bool cut_off = false;
    // The seconds of the listing token the record's time came from (its own, or the own token of
    // the record a look-ahead took it from), with all its digits; none (timed false) when the
    // record has no known time. Held and kept times keep the record before's (TimeSource).
    double seconds = 0;
    bool timed = false;
};

// Where the next n tokens stand among 128 characters with the whitespace `space`.
template <std::size_t n>
struct TokenPlaces {
    __extension__ using Bits = unsigned __int128;
    Bits space = 0;
    Bits seen = ~Bits{0};  // the characters of space that the places depend on
    std::array<std::uint8_t, n> start{}, end{};
    bool found = false;  // none yet: 128 characters of whitespace give no tokens
};

class RecordReader {
public:
    // true_time: the records' seconds are read (RecordFacts::seconds); else they read none.
    RecordReader(ListingInput& in, TraceStore& store, bool remember_walks = true, bool true_time = true)
        : in_(in), store_(store), time_(in, store, remember_walks, true_time), counts_lines_(in.counts_lines())
    {
    }

    // Reads the next record; false when the listing ends before another record starts.
    // Sets end_of_input when it has reached the end of the listing.
    bool read_next_record(RecordCodes& codes);

    const TimeResolver& time_resolver() const { return time_; }
    TimeResolver& time_resolver() { return time_; }

    // Valid after read_next_record returned true.
    const RecordFacts& facts() const { return facts_; }
    // Words of record_data that the record last read may have filled; those past them read 0.
    std::size_t stored_words() const { return stored_end_; }
    // Tokens read by read_next_record so far that started no record.
    std::uint64_t tokens_passed_over() const { return passed_over_; }

private:
    void read_event_layout(RecordCodes& codes);
    bool event_fields_at_once(RecordCodes& codes);
    bool maj_fields_at_once(RecordCodes& codes, std::uint64_t& after_first);
    bool process_id_at_once();
    bool process_codes_at_once(RecordCodes& codes);
    void read_maj_layout(RecordCodes& codes);
    void read_process_layout(RecordCodes& codes);
    [[gnu::noinline]] void take_true_time();

    bool next_token(Token& t, bool hold = false);
    bool advance() { return next_token(cur_); }
    bool scan(std::string_view prefix);
    std::size_t store_data_run(std::size_t from, std::uint16_t* count);
    std::size_t store_data_after(std::size_t from, std::uint16_t* count);

    ListingInput& in_;
    TraceStore& store_;
    TimeResolver time_;
    Token cur_;         // the current token of the layout's steps
    Token time_token_;  // the time step's token
    // A record start that ended the record before, already read: the next record begins with it.
    Token next_start_;
    bool has_next_start_ = false;
    // Words of record_data that may hold a byte: all of them until the first record clears them.
    std::size_t stored_end_ = stored_bytes;
    bool stored_data_ = false;  // the record being read has stored a data byte
    bool ended_ = false;        // the record being read met the end of the input or a record start
    const bool counts_lines_;   // the input counts lines (set before the reader is made)
    RecordFacts facts_;
    std::uint64_t passed_over_ = 0;
    TokenPlaces<11> event_places_;
    TokenPlaces<4> maj_places_;
    TokenPlaces<3> process_id_places_;
    TokenPlaces<6> process_code_places_;
};

}  // namespace zolk
