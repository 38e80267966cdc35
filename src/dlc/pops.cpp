// CCB trace events of the IEEE 802.2 driver.
#include "dlc/pops.h"

namespace zolk {

constexpr std::array<CodeName, 47> ccb_command_names = {{
    {0x00, "DIR.INTERRUPT"},
    {0x01, "DIR.MODIFY.OPEN.PARM"},
    {0x02, "DIR.RESTORE.OPEN.PARM"},
    {0x03, "DIR.OPEN.ADAPTER"},
    {0x04, "DIR.CLOSE.ADAPTER"},
    {0x06, "DIR.SET.GROUP.ADDRESS"},
    {0x07, "DIR.SET.FUNCTIONAL.ADDRESS"},
    {0x08, "DIR.READ.LOG"},
    {0x0A, "TRANSMIT.DIR.FRAME"},
    {0x0B, "TRANSMIT.I.FRAME"},
    {0x0C, "GATHER.TRANSMIT.I.FRAME"},
    {0x0D, "TRANSMIT.UI.FRAME"},
    {0x0E, "TRANSMIT.XID.COMMAND"},
    {0x0F, "TRANSMIT.XID.RESP.FINAL"},
    {0x10, "TRANSMIT.XID.RESP.NOT.FINAL"},
    {0x11, "TRANSMIT.TEST.COMMAND"},
    {0x14, "DLC.RESET"},
    {0x15, "DLC.OPEN.SAP"},
    {0x16, "DLC.CLOSE.SAP"},
    {0x17, "DLC.REALLOCATE.STATIONS"},
    {0x19, "DLC.OPEN.STATION"},
    {0x1A, "DLC.CLOSE.STATION"},
    {0x1B, "DLC.CONNECT.STATION"},
    {0x1C, "DLC.MODIFY"},
    {0x1D, "DLC.FLOW.CONTROL"},
    {0x1E, "DLC.STATISTICS"},
    {0x20, "DIR.INITIALIZE"},
    {0x21, "DIR.STATUS"},
    {0x22, "DIR.TIMER.SET"},
    {0x23, "DIR.TIMER.CANCEL"},
    {0x24, "PDT.TRACE.ON"},
    {0x25, "PDT.TRACE.OFF"},
    {0x26, "BUFFER.GET"},
    {0x27, "BUFFER.FREE"},
    {0x28, "RECEIVE"},
    {0x29, "RECEIVE.CANCEL"},
    {0x2A, "RECEIVE.MODIFY"},
    {0x2B, "SCATTER.RECEIVE.MODIFY"},
    {0x2C, "DIR.TIMER.CANCEL.GROUP"},
    {0x2D, "DIR.SET.EXCEPTION.FLAG"},
    {0x31, "READ"},
    {0x32, "READ.CANCEL"},
    {0x33, "DLC.SET.THRESHOLD"},
    {0x34, "DIR.CLOSE.DIRECT"},
    {0x35, "DIR.OPEN.DIRECT"},
    {0x36, "PURGE.RESOURCES"},
    {0x37, "*** UNKNOWN CCB COMMAND ***"},
}};

void format_pops_event(Context&, std::uint16_t) {}

}  // namespace zolk
