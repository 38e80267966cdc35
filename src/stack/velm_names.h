// Names of the VELM trace points (by minor low byte) and of the message codes they carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "output/code_name.h"

namespace zolk {

// Component c (0 to 6) owns codes 10c + 1 to 10c + 5 and 10c + 10.
extern const std::array<CodeName, 42> velm_event_names;

// The text of a message code, searched in the one table its range selects: four tables, of
// the codes 0 to 60, 61 to 115, 1000 to 1200 and 2001 to 5004.
std::optional<std::string_view> lookup_velm_message(std::uint16_t code);

}  // namespace zolk
