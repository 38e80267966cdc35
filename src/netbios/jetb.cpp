// JETB events of the NetBIOS driver over IEEE 802.2: frames, status and NCB events.
#include "netbios/jetb.h"

namespace zolk {

void format_jetb_event(Context&, std::uint16_t) {}

}  // namespace zolk
