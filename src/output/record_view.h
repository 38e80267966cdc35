// What a stage sees of a record once the record loop has read it (and formatted it, when a stage
// needs its block): its facts, its texts, its data and its block.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "output/failure_texts.h"
#include "output/family.h"
#include "output/field_values.h"
#include "reader/time_stamp.h"

namespace zolk {

// What the pairing of requests and answers found of a record (--pairs).
struct PairFacts {
    std::string_view rule;   // the rule's name (a constant); empty: the record is no half of a pair
    bool request = false;    // else an answer
    bool pending = false;    // an answer whose request may still come
    bool unanswered = false;
    bool orphan = false;
    bool has_with = false, has_time = false;
    std::uint64_t with = 0;  // the partner's record number
    double time = 0;         // the response time
};

struct RecordView {
    std::uint64_t record = 0;        // every record read counts, from 1; never wraps
    std::uint64_t line = 0;          // listing line of the record's first token, from 1 (0: not counted)
    std::uint64_t position = 0;      // input position of the record's first token
    std::uint16_t event = 0;         // event_number, as the headers print it
    Family family = Family::none;    // the first dispatch row's family (none: a major passed over)
    FamilySet families = 0;          // every family whose header the block carries
    std::uint16_t major = 0, minor = 0;
    std::string_view pid;            // pid_text ("PID=0012")
    std::string_view time;           // time_text
    // The seconds of the listing token the time came from, all its digits; none (timed false) for
    // a record without a known time.
    double seconds = 0;
    bool timed = false;
    TimeSource time_source = TimeSource::kept;
    Layout layout = Layout::event;
    bool cut_off = false;            // the input ended inside the record's fields
    std::span<const std::uint16_t> data;  // the stored data bytes, one a word
    std::size_t data_filled = ~std::size_t{0};  // of data, the words the reader may have filled: those past read 0
    std::string_view data_bytes;     // or, with data empty, the stored data bytes up to the last not 0
    std::uint16_t data_count = 0;    // the count the record gave
    std::string_view name;           // the event's name as its formatter gave it, where it gives one
    std::string_view block;          // what the record added to the report (a stage may replace it)
    std::string_view json_rest;      // its JSON line past the numbers, when made ahead; else empty
    FailureSet failures = 0;         // the failure texts its formatter printed into the block
    bool formatted = false;          // of a major handed to a formatter (0xA4, 0xA5, 0x6E)
    const FieldValues* fields = nullptr;  // the values its formatter set, when a stage asked for them
    const PairFacts* pair = nullptr;      // what the pairing found, when records are paired
    bool context = false;            // shown only as context around a selected record (-C)
};

// What is known of the input once the run is over.
struct InputTotals {
    std::uint64_t bytes = 0;               // bytes read
    std::uint64_t lines = 0;               // lines (0 when lines were not counted)
    std::uint64_t tokens_passed_over = 0;  // tokens between records that started none
};

}  // namespace zolk
