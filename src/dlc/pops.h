// CCB trace events of the IEEE 802.2 driver, and the CCB command names the NETB events share.
#pragma once

#include <array>
#include <cstdint>

#include "output/code_name.h"
#include "output/context.h"

namespace zolk {

extern const std::array<CodeName, 47> ccb_command_names;

void format_pops_event(Context& c, std::uint16_t minor);

}  // namespace zolk
