// Family headers of NDIS and ODI records, and the line for records no formatter recognises.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "output/context.h"

namespace zolk {

inline constexpr std::uint16_t ndis_odi_first_minor = 0xC0;

// Names of the minor codes 0xC0 to 0xDF, indexed by the minor code less 0xC0.
extern const std::array<std::string_view, 32> ndis_odi_event_names;

void format_family_header(Context& c, std::uint16_t minor);

}  // namespace zolk
