// JETB events of the NetBIOS driver over IEEE 802.2: frames, status and NCB events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netbios/ncb.h"
#include "output/context.h"

namespace zolk {

// Names of the NetBIOS frame function codes; codes from 32 up take the last entry.
extern const std::array<std::string_view, 33> netbios_frame_names;

std::string_view netbios_frame_name(std::uint8_t function_code);

inline constexpr std::uint8_t name_query_function = 0x0A;
inline constexpr std::uint8_t last_ui_function = 0x13;  // function codes above it are session (I) frames

// Notes whether the frame is a Name Query; under "/snq" a Name Query clears print_detail.
void note_name_query(Context& c, std::uint8_t function_code);

// The three arrow lines of a NetBIOS frame; the local station stands on the left.
enum class Arrow {
    transmit,  // "=== ... ==>"
    complete,  // "--- ... -->"
    receive,   // "<== ... ==="
};

// Prints an arrow line for the NetBIOS frame header at data position header: the function-code
// name of header + 4, the response correlator of header + 10 and the transmit correlator of
// header + 8, each high byte first.
void print_arrow_line(Context& c, Arrow arrow, std::size_t header, std::string_view left, std::string_view tail,
                      std::string_view right);

// "%.2X  " of data byte k: an end text of the arrow line.
ShortText make_hex_end_text(const Context& c, std::size_t k);

void format_jetb_event(Context& c, std::uint16_t minor);

}  // namespace zolk
