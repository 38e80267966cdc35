// NDIS frame headers seen by the NetBIOS driver: addresses, routing information, SAPs.
#include "netbios/ndis_frame.h"

namespace zolk {

void format_ndis_frame(Context&, std::uint16_t) {}

}  // namespace zolk
