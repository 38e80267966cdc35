// NETB events: the NetBIOS driver's own 802.2 requests, status indications and NCBs.
#include "netbios/netb.h"

#include <array>
#include <string_view>

#include "dlc/pops.h"
#include "netbios/frame.h"
#include "netbios/ncb.h"
#include "output/code_name.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/stamped_line.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

constexpr std::array<std::string_view, 4> ncb_event_names = {
    "NCB Received",                   // 0
    "NCB Returned - Immediate",       // 1
    "NCB Returned - Final",           // 2
    failure_text::unknown_ncb_event,  // 3 and above
};

// Data positions of a NETB record.
constexpr std::size_t event_code_at = 2;
constexpr std::size_t return_code_at = 3;  // of the request; the kind of an NCB event
constexpr std::size_t header_at = 16;      // the frame header of frame events

// Its event codes: the CCB command of the driver's 802.2 request, or one of its own.
constexpr std::uint8_t ccb_transmit_i_frame = 0x0B;
constexpr std::uint8_t ccb_transmit_ui_frame = 0x0D;
constexpr std::uint8_t ccb_receive = 0x28;
constexpr std::uint8_t status_indication = 0xEE;
constexpr std::uint8_t ncb_event = 0xFF;

constexpr std::uint8_t request_issued = 0xFF;  // the return code of a request not yet returned

constexpr std::size_t function_code_at = header_at + frame_header::function_code;
constexpr std::size_t data1_at = header_at + frame_header::data1;

struct EndTexts {
    FieldText dest;
    FieldText source;
};

// Session frames show both session numbers; datagrams the first four characters of the
// destination name, up to a zero byte, or four spaces.
EndTexts make_end_texts(const Context& c)
{
    EndTexts ends;
    if (is_above_datagram_codes(data_byte(c, function_code_at))) {
        ends.dest = make_hex_end_text(c, header_at + frame_header::dest_session);
        ends.source = make_hex_end_text(c, header_at + frame_header::source_session);
        return ends;
    }
    constexpr std::size_t dest_name = header_at + frame_header::dest_name;
    for (std::size_t i = 0; i < 4 && data_byte(c, dest_name + i) != 0; ++i)
        ends.dest.push(static_cast<char>(data_byte(c, dest_name + i)));  // "%c"
    if (std::string_view(ends.dest).empty()) ends.dest.append("    ");
    ends.source.append("    ");
    return ends;
}

void format_xmit_i_frame(Context& c, const EndTexts& ends)
{
    const std::uint8_t rc = data_byte(c, return_code_at);
    c.line_buffer.appendf("Xmit I Frame %s%.2X"_fmt, rc_label(rc, RcRule::accepts_00_ff), rc);
    mark_rc(c, rc, RcRule::accepts_00_ff);
    print_with_stamp(c);
    print_data1_line(c);
    print_arrow_line(c, Arrow::transmit, header_at, ends.source, make_netb_tail(c), ends.dest);
}

// Transmitted datagrams are never left out, Name Queries included.
void format_xmit_ui_frame(Context& c, const EndTexts& ends)
{
    const std::uint8_t rc = data_byte(c, return_code_at);
    c.line_buffer.appendf("Xmit UI Frame %s%.2X"_fmt, rc_label(rc, RcRule::accepts_00_ff), rc);
    mark_rc(c, rc, RcRule::accepts_00_ff);
    print_with_stamp_and_pid_line(c);
    print_arrow_line(c, Arrow::transmit, header_at, ends.source, make_netb_tail(c), ends.dest);
}

// A received Name Query left out under "/snq" only ends the header's line.
void format_receive(Context& c, const EndTexts& ends)
{
    c.line_buffer.append("Data Received/");
    c.line_buffer.append(data_byte(c, return_code_at) == 0 ? "Processed" : "Not Processed");
    note_name_query(c, data_byte(c, function_code_at));
    if (!c.run.print_detail) {
        c.out.put('\n');
        return;
    }
    print_with_stamp(c);
    print_data1_line(c);
    print_arrow_line(c, Arrow::receive, header_at, ends.dest, make_netb_tail(c), ends.source);
}

void format_status_indication(Context& c)
{
    c.line_buffer.append("Status Indicator");
    print_with_stamp_and_pid_line(c);
}

// The NCB starts at byte 16; byte 3 is the event kind.
void format_netb_ncb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.append(clamped_entry(ncb_event_names, data_byte(c, return_code_at)));
    mark_shown<failure_text::unknown_ncb_event>(c, clamped_entry(ncb_event_names, data_byte(c, return_code_at)));
    print_with_stamp(c);
    print_data1_line(c);
    format_ncb_command(c, minor);
}

// An 802.2 request: byte 3 is 0xFF while it is issued, its return code once it returned.
// A command code not in the table is named "*** UNKNOWN CCB COMMAND ***", as is the table's 0x37.
void format_ccb_request(Context& c)
{
    const std::uint8_t code = data_byte(c, event_code_at);
    const std::uint8_t rc = data_byte(c, return_code_at);
    const std::string_view command = lookup_code_name(ccb_command_names, code, failure_text::unknown_ccb_command);
    mark_shown<failure_text::unknown_ccb_command>(c, command);
    const FieldText tail = make_netb_tail(c);
    if (rc == request_issued) {
        c.line_buffer.append("IEEE 802.2 Command Issued");
        print_with_stamp_and_pid_line(c);
        c.out.printf("\tcmd: %s     %s\n"_fmt, command, tail);
        return;
    }
    c.line_buffer.append("IEEE 802.2 Command Returned");
    print_with_stamp_and_pid_line(c);
    c.out.printf("\tcmd: %s     %s %s%.2X\n"_fmt, command, tail, rc_label(rc, RcRule::accepts_00), rc);
    mark_rc(c, rc, RcRule::accepts_00);
}

}  // namespace

void format_netb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.setf("NetBIOS Adapter=%.2X "_fmt, data_byte(c, 0));
    c.line_buffer.appendf("ccb=%.2X%.2X:%.2X%.2X "_fmt, data_byte(c, 15), data_byte(c, 14), data_byte(c, 13),
                          data_byte(c, 12));
    const EndTexts ends = make_end_texts(c);

    switch (data_byte(c, event_code_at)) {
    case ccb_transmit_i_frame: format_xmit_i_frame(c, ends); return;
    case ccb_transmit_ui_frame: format_xmit_ui_frame(c, ends); return;
    case ccb_receive: format_receive(c, ends); return;
    case status_indication: format_status_indication(c); return;
    case ncb_event: format_netb_ncb_event(c, minor); return;
    default: format_ccb_request(c); return;
    }
}

void print_data1_line(Context& c)
{
    const std::uint8_t function_code = data_byte(c, function_code_at);
    if (function_code != data_first_middle_function && function_code != data_only_last_function) {
        if (c.run.print_detail) print_pid_line(c);
        return;
    }
    const std::uint8_t data1 = data_byte(c, data1_at);
    FieldText flags;
    if (data1 & 0x08) flags.append(" AI");
    if (data1 & 0x04) flags.append(" AWD");
    if (data1 & 0x02) flags.append(" NA");
    if (data1 & 0x01) flags.append(" RC");
    c.out.printf("%s Data1 =%s\n"_fmt, c.run.pid_text, flags);
}

}  // namespace zolk
