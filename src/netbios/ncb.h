// NCB commands and return codes: the command line that ends every NCB event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "output/bounded_text.h"
#include "output/context.h"

namespace zolk {

inline constexpr std::size_t ncb_command_width = 30;  // every command text is padded to this

// Offsets in an NCB. JETB NCB events carry it at data byte 0, NETB NCB events at data byte 16.
namespace ncb_field {
inline constexpr std::size_t command = 0;
inline constexpr std::size_t return_code = 1;
inline constexpr std::size_t name_number = 3;
inline constexpr std::size_t lana_number = 48;  // the adapter
inline constexpr std::size_t command_complete = 49;
inline constexpr std::size_t size = 64;  // a JETB NCB event's NCB address follows it
}  // namespace ncb_field

// The NETB tail: the adapter field of position 0 and the CCB field, " ad=AA ccb=1234 ".
FieldText make_netb_tail(const Context& c);

// The JETB NCB events, whose NCB is at data byte 0: minor codes 0x68-0x6E and 0xA0-0xA5.
constexpr bool is_jetb_ncb_minor(std::uint16_t minor)
{
    return (minor >= 0x68 && minor <= 0x6E) || (minor >= 0xA0 && minor <= 0xA5);
}

// The command text from the no-wait table when nowait is set, else from the wait table.
std::optional<std::string_view> lookup_ncb_command(bool nowait, std::uint16_t code);

// Prints the NCB command line. The JETB NCB events read the NCB at byte 0, every other minor
// code reads it at byte 16 and adds the NETB tail. Gives the command's name without its padding
// ("Unknown NCB command" for a code in neither table), a constant that can name the event.
std::string_view format_ncb_command(Context& c, std::uint16_t minor);

}  // namespace zolk
