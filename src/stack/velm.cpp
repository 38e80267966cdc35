// VELM socket and transport stack trace points.
#include "stack/velm.h"

namespace zolk {

void format_velm_event(Context&, std::uint16_t, int) {}

}  // namespace zolk
