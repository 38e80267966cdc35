// NETB events: the NetBIOS driver's own 802.2 requests, status indications and NCBs.
#pragma once

#include <cstdint>

#include "output/context.h"

namespace zolk {

// The record's first line continues run control's "NETB Trace Event# [%.4X]" header.
void format_netb_event(Context& c, std::uint16_t minor);

// The process-id line, with the Data1 flags for NetBIOS data frames; nothing when the
// record is not a data frame and print_detail is clear.
void print_data1_line(Context& c);

}  // namespace zolk
