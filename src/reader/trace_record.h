// The one store of the current record and the run state shared by every formatter.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "reader/fixed_text.h"

namespace zolk {

inline constexpr std::size_t record_words = 384;  // words of record_data
inline constexpr std::size_t stored_bytes = 128;  // data bytes the reader stores per record

struct TraceRecord {
    static constexpr std::uint16_t end_of_input_flag = 0x0002;

    std::uint16_t status_flags = 0;
    std::array<std::uint16_t, record_words> record_data{};  // one data byte per word
    FixedText<80> lookahead_text;
    std::uint64_t saved_position = 0;

    bool end_of_input() const { return (status_flags & end_of_input_flag) != 0; }
    void set_end_of_input() { status_flags |= end_of_input_flag; }

    // Data byte k; every position the record did not fill, and every position past the store, reads 0.
    std::uint8_t byte(std::size_t k) const
    {
        return k < record_words ? static_cast<std::uint8_t>(record_data[k]) : 0;
    }
};

struct RunState {
    std::uint16_t event_number = 0;
    FixedText<10> time_text{"....."};
    FixedText<10> pid_text{"PID=0000"};
    bool time_lookahead_active = false;
    bool show_name_queries = true;
    bool print_detail = true;
    bool translate_ascii = false;
};

// What the reader fills and the formatters read.
struct TraceStore {
    TraceRecord record;
    RunState run;
};

}  // namespace zolk
