// Pieces shared by the NDIS and ODI formatters.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/code_name.h"
#include "output/context.h"

namespace zolk {

// The line for a minor code of either range that names no event.
inline void print_invalid_minor(Context& c) { c.out.write("*** Invalid minor code ***\n"); }

}  // namespace zolk
