// Family headers of NDIS and ODI records, and the line for records no formatter recognises.
#include "dlc/family_header.h"

namespace zolk {

constexpr std::array<std::string_view, 32> ndis_odi_event_names = {
    "General Request",     // 0xC0
    "Status Indication",   // 0xC1
    "System Request",      // 0xC2
    "ProtMan Primitives",  // 0xC3
    "Transmit Chain",      // 0xC4
    "Transmit Confirm",    // 0xC5
    "Receive Lookahead",   // 0xC6
    "Transfer Data",       // 0xC7
    "Indication Complete", // 0xC8
    "Receive Chain",       // 0xC9
    "Receive Release",     // 0xCA
    "Indication Off",      // 0xCB
    "Indication On",       // 0xCC
    "Request Confirm",     // 0xCD
    "<unused>",            // 0xCE
    "Post Trace",          // 0xCF
    "Send Request",               // 0xD0
    "Send Complete",              // 0xD1
    "Receive Chain Request",      // 0xD2
    "Receive Lookahead Request",  // 0xD3
    "Receive Complete",           // 0xD4
    "Ring Status",                // 0xD5
    "MLID Control Request",       // 0xD6
    "MLID Control Complete",      // 0xD7
    "LSL Request",                // 0xD8
    "LSL Complete",               // 0xD9
    "Exception",                  // 0xDA
    "<unused>",                   // 0xDB
    "<unused>",                   // 0xDC
    "<unused>",                   // 0xDD
    "<unused>",                   // 0xDE
    "<unused>",                   // 0xDF
};

void format_family_header(Context&, std::uint16_t) {}

}  // namespace zolk
