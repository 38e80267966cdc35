// NETB events: the NetBIOS driver's own 802.2 requests, status indications and NCBs.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_netb_event(Context& c, std::uint16_t minor);

}  // namespace zolk
