// The NetBIOS frame header, its function-code names, and the lines the NetBIOS formatters print
// of a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/bounded_text.h"
#include "output/context.h"
#include "output/fields.h"

namespace zolk {

// Offsets in the NetBIOS frame header. JETB frame events carry it at data byte 0, NETB frame
// events at data byte 16.
namespace frame_header {
inline constexpr std::size_t delimiter = 2;  // 0xFF, 0xEF
inline constexpr std::size_t function_code = 4;
inline constexpr std::size_t data1 = 5;
inline constexpr std::size_t xmit_correlator = 8;  // two bytes, low byte first
inline constexpr std::size_t resp_correlator = 10;  // two bytes, low byte first
inline constexpr std::size_t dest_session = 12;     // session frames
inline constexpr std::size_t source_session = 13;   // session frames
inline constexpr std::size_t dest_name = 12;        // datagram frames: 16 bytes
inline constexpr std::size_t source_name = 28;      // datagram frames: 16 bytes
inline constexpr std::size_t name_length = 16;
inline constexpr std::size_t session_end = 14;   // what a session frame event adds follows here
inline constexpr std::size_t datagram_end = 44;  // and what a datagram frame event adds, here
}  // namespace frame_header

inline constexpr std::uint8_t delimiter_first = 0xFF;
inline constexpr std::uint8_t delimiter_second = 0xEF;

inline constexpr std::uint8_t name_query_function = 0x0A;
inline constexpr std::uint8_t data_first_middle_function = 0x15;
inline constexpr std::uint8_t data_only_last_function = 0x16;

// Function codes 0x00 to 0x13 are datagram frames, 0x14 to 0x1F session frames; the table names
// nothing from 0x20 up. Two rules tell them apart, and they differ on purpose:
// the end texts of the arrow line take every code above the datagram codes for a session frame,
constexpr bool is_above_datagram_codes(std::uint8_t function_code) { return function_code > 0x13; }
// while the NDIS frame header calls only the named session codes an I frame.
constexpr bool is_session_frame_code(std::uint8_t function_code)
{
    return function_code >= 0x14 && function_code <= 0x1F;
}

// The name of a function code; codes from 32 up take the last name, "*** Unknown NCB Frame ***".
std::string_view netbios_frame_name(std::uint8_t function_code);

// Under "/snq" a Name Query frame clears print_detail: the record is left out of the report.
void note_name_query(Context& c, std::uint8_t function_code);

// The three arrow lines of a NetBIOS frame; the local station stands on the left.
enum class Arrow {
    transmit,  // "=== ... ==>"
    complete,  // "--- ... -->"
    receive,   // "<== ... ==="
};

// Prints an arrow line for the frame header at data position header: the function-code name,
// the response and the transmit correlator, each high byte first.
void print_arrow_line(Context& c, Arrow arrow, std::size_t header, std::string_view left, std::string_view tail,
                      std::string_view right);

// "%.2X  " of data byte k: an end text of the arrow line.
FieldText make_hex_end_text(const Context& c, std::size_t k);

// The fields of what the NetBIOS formatters print. Their values are computed only when a stage
// asked for fields (Context::fields): the default report pays a test of a pointer where a line's
// fields are set.

// The number whose digits the report prints from the data bytes at the positions given, side by
// side, the first one high: "rc=%.2X%.2X" of bytes 14 and 15 is printed_bytes(c, 14, 15).
template <class... K>
inline std::uint64_t printed_bytes(const Context& c, K... k)
{
    std::uint64_t v = 0;
    ((v = v << 8 | data_byte(c, static_cast<std::size_t>(k))), ...);
    return v;
}
template <class... K>
inline void set_printed_bytes(Context& c, FieldId id, K... k)
{
    if (c.fields) [[unlikely]]
        c.fields->set_number(id, printed_bytes(c, k...));
}

// The adapter of make_adapter_field for position k: the byte it shows.
inline void set_adapter_field(Context& c, std::size_t k)
{
    if (!c.fields) [[likely]]
        return;
    const std::uint8_t b = data_byte(c, k);
    c.fields->set_number(field_id("netbios.adapter"), is_adapter_marker(b) ? b : data_byte(c, k + 1));
}

// A text without the spaces and zero bytes that pad it on the right: a name as a user writes it.
constexpr std::string_view trim_padding(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

// The 16-byte name at data position k, as its text without its padding.
void set_name_field(Context& c, FieldId id, std::size_t k);

}  // namespace zolk
