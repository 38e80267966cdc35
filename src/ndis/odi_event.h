// ODI calls of the BRAVKEL shim: MLID control and LSL requests, addresses and data.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_odi_event(Context& c, std::uint16_t minor, int data_count);

}  // namespace zolk
