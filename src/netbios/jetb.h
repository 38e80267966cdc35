// JETB events of the NetBIOS driver over IEEE 802.2: frames, status and NCB events.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_jetb_event(Context& c, std::uint16_t minor);

}  // namespace zolk
