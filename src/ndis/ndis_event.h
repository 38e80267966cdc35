// NDIS protocol-manager, MAC and protocol call records.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_ndis_event(Context& c, std::uint16_t minor);

}  // namespace zolk
