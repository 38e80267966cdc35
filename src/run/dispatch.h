// Run control's choice of formatter by major and minor code.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

inline constexpr std::uint16_t major_lan_a4 = 0xA4;
inline constexpr std::uint16_t major_lan_a5 = 0xA5;
inline constexpr std::uint16_t major_velm = 0x6E;

// Formats one record of major 0xA4 or 0xA5: header and formatter, then the NDIS or ODI body
// or the data dump. data_count is already cut to the store.
void dispatch_lan_record(Context& c, std::uint16_t minor, int data_count);

}  // namespace zolk
