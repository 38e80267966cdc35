// NDIS protocol-manager, MAC and protocol call records.
#include "ndis/ndis_event.h"

namespace zolk {

void format_ndis_event(Context&, std::uint16_t) {}

}  // namespace zolk
