// NETB events: the NetBIOS driver's own 802.2 requests, status indications and NCBs.
#include "netbios/netb.h"

#include "dlc/pops.h"
#include "netbios/jetb.h"
#include "netbios/ncb.h"
#include "output/code_name.h"
#include "output/fields.h"

namespace zolk {

constexpr std::array<std::string_view, 4> ncb_event_names = {
    "NCB Received",               // 0
    "NCB Returned - Immediate",   // 1
    "NCB Returned - Final",       // 2
    "*** Unknown NCB Event ***",  // 3 and above
};

namespace {

constexpr std::uint8_t xmit_i_frame = 0x0B;
constexpr std::uint8_t xmit_ui_frame = 0x0D;
constexpr std::uint8_t receive = 0x28;
constexpr std::uint8_t status_indication = 0xEE;
constexpr std::uint8_t ncb_event = 0xFF;

constexpr std::size_t frame_header = 16;
constexpr std::size_t function_code_at = frame_header + 4;
constexpr std::size_t data1_at = frame_header + 5;
constexpr std::size_t dest_at = frame_header + 12;  // session number or destination name
constexpr std::size_t source_at = frame_header + 13;

constexpr std::uint8_t data_first_middle = 0x15;
constexpr std::uint8_t data_only_last = 0x16;

struct EndTexts {
    ShortText dest;
    ShortText source;
};

// Session frames show both session numbers; datagrams the first four characters of the
// destination name, up to a zero byte, or four spaces.
EndTexts make_end_texts(const Context& c)
{
    EndTexts ends;
    if (data_byte(c, function_code_at) > last_ui_function) {
        ends.dest = make_hex_end_text(c, dest_at);
        ends.source = make_hex_end_text(c, source_at);
        return ends;
    }
    for (std::size_t i = 0; i < 4 && data_byte(c, dest_at + i) != 0; ++i)
        ends.dest.appendf("%c", data_byte(c, dest_at + i));
    if (std::string_view(ends.dest).empty()) ends.dest.append("    ");
    ends.source.append("    ");
    return ends;
}

void format_xmit_i_frame(Context& c, const EndTexts& ends)
{
    const std::uint8_t rc = data_byte(c, 3);
    if (is_good_netb_return_code(rc)) c.line_buffer.appendf("Xmit I Frame rc=%.2X", rc);
    else c.line_buffer.appendf("Xmit I Frame badrc=%.2X", rc);
    print_with_stamp(c);
    print_data1_line(c);
    print_arrow_line(c, Arrow::transmit, frame_header, ends.source, make_netb_tail(c), ends.dest);
}

// Transmitted datagrams are never left out, Name Queries included.
void format_xmit_ui_frame(Context& c, const EndTexts& ends)
{
    const std::uint8_t rc = data_byte(c, 3);
    if (is_good_netb_return_code(rc)) c.line_buffer.appendf("Xmit UI Frame rc=%.2X", rc);
    else c.line_buffer.appendf("Xmit UI Frame badrc=%.2X", rc);
    print_with_stamp_and_pid(c);
    print_arrow_line(c, Arrow::transmit, frame_header, ends.source, make_netb_tail(c), ends.dest);
}

// A received Name Query left out under "/snq" only ends the header's line.
void format_receive(Context& c, const EndTexts& ends)
{
    c.line_buffer.append("Data Received/");
    c.line_buffer.append(data_byte(c, 3) == 0 ? "Processed" : "Not Processed");
    note_name_query(c, data_byte(c, function_code_at));
    if (!c.run.print_detail) {
        c.out.put('\n');
        return;
    }
    print_with_stamp(c);
    print_data1_line(c);
    print_arrow_line(c, Arrow::receive, frame_header, ends.dest, make_netb_tail(c), ends.source);
}

void format_status_indication(Context& c)
{
    c.line_buffer.append("Status Indicator");
    print_with_stamp_and_pid(c);
}

// The NCB starts at byte 16; byte 3 is the event kind.
void format_ncb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.append(clamped_entry(ncb_event_names, data_byte(c, 3)));
    print_with_stamp(c);
    print_data1_line(c);
    format_ncb_command(c, minor);
}

// An 802.2 request: byte 3 is 0xFF while it is issued, its return code once it returned.
// A command code not in the table is named by the table's last text, "*** UNKNOWN CCB COMMAND ***".
void format_ccb_request(Context& c)
{
    const std::uint8_t code = data_byte(c, 2);
    const std::uint8_t rc = data_byte(c, 3);
    const std::string_view command = lookup_code_name(ccb_command_names, code, ccb_command_names.back().text);
    const ShortText tail = make_netb_tail(c);
    if (rc == 0xFF) {
        c.line_buffer.append("IEEE 802.2 Command Issued");
        print_with_stamp_and_pid(c);
        c.out.printf("\tcmd: %s     %s\n", command, tail);
        return;
    }
    c.line_buffer.append("IEEE 802.2 Command Returned");
    print_with_stamp_and_pid(c);
    if (rc == 0x00) c.out.printf("\tcmd: %s     %s rc=%.2X\n", command, tail, rc);
    else c.out.printf("\tcmd: %s     %s badrc=%.2X\n", command, tail, rc);
}

}  // namespace

void format_netb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.setf("NetBIOS Adapter=%.2X ", data_byte(c, 0));
    c.line_buffer.appendf("ccb=%.2X%.2X:%.2X%.2X ", data_byte(c, 15), data_byte(c, 14), data_byte(c, 13),
                          data_byte(c, 12));
    const EndTexts ends = make_end_texts(c);
    c.run.print_detail = true;
    c.run.is_name_query = false;

    switch (data_byte(c, 2)) {
    case xmit_i_frame: format_xmit_i_frame(c, ends); return;
    case xmit_ui_frame: format_xmit_ui_frame(c, ends); return;
    case receive: format_receive(c, ends); return;
    case status_indication: format_status_indication(c); return;
    case ncb_event: format_ncb_event(c, minor); return;
    default: format_ccb_request(c); return;
    }
}

void print_data1_line(Context& c)
{
    const std::uint8_t function_code = data_byte(c, function_code_at);
    if (function_code != data_first_middle && function_code != data_only_last) {
        if (c.run.print_detail) print_pid_line(c);
        return;
    }
    const std::uint8_t data1 = data_byte(c, data1_at);
    ShortText flags;
    if (data1 & 0x08) flags.append(" AI");
    if (data1 & 0x04) flags.append(" AWD");
    if (data1 & 0x02) flags.append(" NA");
    if (data1 & 0x01) flags.append(" RC");
    c.out.printf("%s Data1 =%s\n", c.run.pid_text, flags);
}

}  // namespace zolk
