// ODI calls of the BRAVKEL shim: MLID control and LSL requests, addresses and data.
#include "ndis/odi_event.h"

namespace zolk {

void format_odi_event(Context&, std::uint16_t, int) {}

}  // namespace zolk
