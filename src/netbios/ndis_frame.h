// NDIS frame headers seen by the NetBIOS driver: addresses, routing information, SAPs.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_ndis_frame(Context& c, std::uint16_t minor);

}  // namespace zolk
