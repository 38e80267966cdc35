// NETB events: the NetBIOS driver's own 802.2 requests, status indications and NCBs.
#include "netbios/netb.h"

namespace zolk {

void format_netb_event(Context&, std::uint16_t) {}

}  // namespace zolk
