// A record as a run of bytes: what the stages read of it, handed from the thread that read it to
// the thread that places it, or kept to be formatted again at the end of the run.
//
// A unit is a fixed head, then the pid, time and name texts, the stored data bytes up to the last
// one not 0, the block, and the values its formatter set (FieldValues::append_to) when a stage
// asks for them. The head opens with the event number's four hexadecimal digits, so
// that a unit's number is put right as an event header's digits are.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/record_view.h"
#include "reader/trace_record.h"

namespace zolk {

// What a unit carries beyond the view.
struct UnitExtras {
    bool shown = true;            // false: the selection left it out, whatever its number
    std::uint64_t passed = 0;     // tokens passed over since the record before
    // Where a summary that --count ends at this record finds the input: the input position after
    // the record was read, and the newlines before it.
    std::uint64_t after = 0, after_lines = 0;
    std::string_view fields;      // the field values' bytes, after the block
};

// Room for a unit without its block.
inline constexpr std::size_t unit_head_room = 128 + 3 * 255 + stored_bytes;

// The low byte of each of n words at p, as the unit keeps the stored data; 16 at a time where
// SSE2 is, the plain twin one by one.
void put_low_bytes(char* p, const std::uint16_t* words, std::size_t n);
void put_low_bytes_plainly(char* p, const std::uint16_t* words, std::size_t n);

// Writes the unit of v (its block: v.block, or v.json_rest when set) at p, which has room for
// unit_head_room bytes; returns the end of its head (the block and the field values' bytes are
// not copied: they follow, in that order).
char* put_unit_head(char* p, const RecordView& v, const UnitExtras& extras);
// The size of the unit's block as put_unit_head noted it.
std::string_view unit_block_of(const RecordView& v);
// The record's whole unit, its head, block and the values its formatter set (extras.fields is
// set from them), written into out from offset `at` on, out resized to end with it; fields is
// scratch for the values' bytes.
void put_whole_unit(std::string& out, std::size_t at, const RecordView& v, UnitExtras extras, std::string& fields);

// A unit's data bytes handed on as the loop hands a record's data: as words, those past the bytes
// kept 0 (the JSON lines read them so). The view's data points here until the next record.
class UnitWords {
public:
    void into(RecordView& v)
    {
        const std::size_t n = v.data_bytes.size();
        for (std::size_t b = 0; b < n; ++b) words_[b] = static_cast<unsigned char>(v.data_bytes[b]);
        if (filled_ > n) std::fill(words_.data() + n, words_.data() + filled_, std::uint16_t{0});
        filled_ = n;
        v.data = std::span<const std::uint16_t>(words_.data(), words_.size());
        v.data_bytes = {};
    }

private:
    std::array<std::uint16_t, stored_bytes> words_{};
    std::size_t filled_ = 0;  // words_ past this read 0
};

// Reads the unit at p into v (its texts, data bytes and block pointing into the unit) and
// extras (its field values' bytes too); returns the unit's size.
std::size_t take_unit(const char* p, RecordView& v, UnitExtras& extras);

// Puts the record of a unit's view back into the store, as the reader left it, for it to be
// formatted again. `filled`: the words of record_data that may not read 0, kept from one call to
// the next (start with stored_bytes).
void restore_record(const RecordView& v, TraceStore& store, std::size_t& filled);

}  // namespace zolk
