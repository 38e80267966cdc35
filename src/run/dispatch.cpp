// The two dispatch tables for records of majors 0xA4 and 0xA5.
#include "run/dispatch.h"

#include "dlc/family_header.h"
#include "dlc/pops.h"
#include "ndis/ndis_event.h"
#include "ndis/odi_event.h"
#include "netbios/jetb.h"
#include "netbios/ndis_frame.h"
#include "netbios/netb.h"
#include "output/code_name.h"
#include "output/dump.h"
#include "output/fields.h"

namespace zolk {
namespace {

bool is_jetb_minor(std::uint16_t m) { return in_range(m, 0x60, 0x77) || in_range(m, 0xA0, 0xA4); }

bool is_pops_minor(std::uint16_t m)
{
    return (in_range(m, 0x12, 0x51) && m != 0x20 && m != 0x21) || in_range(m, 0xB0, 0xB8);
}

void first_dispatch(Context& c, std::uint16_t m)
{
    static constexpr FormatString<std::uint16_t> jetb_header = "JETB Trace Event# [%.4X]\n";
    const std::uint16_t event = c.run.event_number;
    if (in_range(m, 0x78, 0x7B)) {
        c.out.printf(jetb_header, event);
        format_ndis_frame(c, m);
    } else if (is_jetb_minor(m)) {
        c.out.printf(jetb_header, event);
        format_jetb_event(c, m);
    } else if (is_pops_minor(m)) {
        c.out.printf("POPS Trace Event# [%.4X]\n", event);
        format_pops_event(c, m);
    } else if (is_adapter_marker(data_byte(c, 0))) {
        c.out.printf("NETB Trace Event# [%.4X]", event);  // the NETB formatter continues the line
        format_netb_event(c, m);
    } else {
        format_family_header(c, m);
    }
}

}  // namespace

void dispatch_lan_record(Context& c, std::uint16_t m, int data_count)
{
    first_dispatch(c, m);
    if (in_range(m, 0xC0, 0xCF)) {
        format_ndis_event(c, m);
    } else if (in_range(m, 0xD0, 0xDF)) {
        c.out.printf("ODI  Trace Event# [%.4X]\n", c.run.event_number);
        format_odi_event(c, m, data_count);
    } else if (c.run.print_detail) {
        dump_data(c, m, 0, data_count, data_label);
    }
}

}  // namespace zolk
