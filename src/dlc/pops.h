// CCB trace events of the IEEE 802.2 driver, and the CCB command names the NETB events share.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "output/code_name.h"
#include "output/context.h"

namespace zolk {

extern const std::array<CodeName, 47> ccb_command_names;

// lookup_code_name(ccb_command_names, code), from an index.
std::optional<std::string_view> lookup_ccb_command(std::uint16_t code);

void format_pops_event(Context& c, std::uint16_t minor);

}  // namespace zolk
