// VELM socket and transport stack trace points.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

void format_velm_event(Context& c, std::uint16_t minor, int data_count);

}  // namespace zolk
