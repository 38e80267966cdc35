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

// The fields of the first line: the adapter and the address of the CCB (of the NCB on an NCB
// event), selector high. Set where the line is printed: a Name Query left out prints none.
void set_first_line_fields(Context& c)
{
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("netbios.adapter"), data_byte(c, 0));
        c.fields->set_number(field_id("ccb.address"), printed_bytes(c, 15, 14, 13, 12));
    }
}

// The arrow line with the fields of its end texts; those of its tail are the first line's.
void print_netb_arrow_line(Context& c, Arrow arrow, const EndTexts& ends)
{
    if (c.fields) [[unlikely]] {
        if (is_above_datagram_codes(data_byte(c, function_code_at))) {
            constexpr std::size_t dest = header_at + frame_header::dest_session;
            constexpr std::size_t source = header_at + frame_header::source_session;
            c.fields->set_number(field_id("netbios.dst_session"), data_byte(c, dest));
            c.fields->set_number(field_id("netbios.src_session"), data_byte(c, source));
        } else {
            c.fields->set_text(field_id("netbios.dst_prefix"), trim_padding(ends.dest));
        }
    }
    if (arrow == Arrow::receive) print_arrow_line(c, arrow, header_at, ends.dest, make_netb_tail(c), ends.source);
    else print_arrow_line(c, arrow, header_at, ends.source, make_netb_tail(c), ends.dest);
}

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
    name_event(c, "Xmit I Frame");
    const std::uint8_t rc = data_byte(c, return_code_at);
    c.line_buffer.appendf("Xmit I Frame %s%.2X"_fmt, rc_label(rc, RcRule::accepts_00_ff), rc);
    mark_rc(c, rc, RcRule::accepts_00_ff);
    set_field(c, field_id("netbios.rc"), rc);
    set_first_line_fields(c);
    print_with_stamp(c);
    print_data1_line(c);
    print_netb_arrow_line(c, Arrow::transmit, ends);
}

// Transmitted datagrams are never left out, Name Queries included.
void format_xmit_ui_frame(Context& c, const EndTexts& ends)
{
    name_event(c, "Xmit UI Frame");
    const std::uint8_t rc = data_byte(c, return_code_at);
    c.line_buffer.appendf("Xmit UI Frame %s%.2X"_fmt, rc_label(rc, RcRule::accepts_00_ff), rc);
    mark_rc(c, rc, RcRule::accepts_00_ff);
    set_field(c, field_id("netbios.rc"), rc);
    set_first_line_fields(c);
    print_with_stamp_and_pid_line(c);
    print_netb_arrow_line(c, Arrow::transmit, ends);
}

// A received Name Query left out under "/snq" only ends the header's line.
void format_receive(Context& c, const EndTexts& ends)
{
    const bool processed = data_byte(c, return_code_at) == 0;
    c.line_buffer.append("Data Received/");
    c.line_buffer.append(processed ? "Processed" : "Not Processed");
    note_name_query(c, data_byte(c, function_code_at));
    if (!c.run.print_detail) {
        c.out.put('\n');
        return;
    }
    name_event(c, processed ? "Data Received/Processed" : "Data Received/Not Processed");
    set_first_line_fields(c);
    print_with_stamp(c);
    print_data1_line(c);
    print_netb_arrow_line(c, Arrow::receive, ends);
}

void format_status_indication(Context& c)
{
    name_event(c, "Status Indicator");
    c.line_buffer.append("Status Indicator");
    set_first_line_fields(c);
    print_with_stamp_and_pid_line(c);
}

// The NCB starts at byte 16; byte 3 is the event kind, which names the event. The address after
// ccb= on the first line is the NCB's here: as ncb.address it pairs an NCB received with its return.
void format_netb_ncb_event(Context& c, std::uint16_t minor)
{
    const std::string_view kind = clamped_entry(ncb_event_names, data_byte(c, return_code_at));
    name_event(c, kind);
    c.line_buffer.append(kind);
    mark_shown<failure_text::unknown_ncb_event>(c, kind);
    set_first_line_fields(c);
    set_printed_bytes(c, field_id("ncb.address"), 15, 14, 13, 12);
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
    set_first_line_fields(c);
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("ccb.command"), code);
        c.fields->set_text(field_id("ccb.command_name"), command);
    }
    if (rc == request_issued) {
        name_event(c, "IEEE 802.2 Command Issued");
        c.line_buffer.append("IEEE 802.2 Command Issued");
        print_with_stamp_and_pid_line(c);
        c.out.printf("\tcmd: %s     %s\n"_fmt, command, tail);
        return;
    }
    name_event(c, "IEEE 802.2 Command Returned");
    c.line_buffer.append("IEEE 802.2 Command Returned");
    print_with_stamp_and_pid_line(c);
    c.out.printf("\tcmd: %s     %s %s%.2X\n"_fmt, command, tail, rc_label(rc, RcRule::accepts_00), rc);
    mark_rc(c, rc, RcRule::accepts_00);
    set_field(c, field_id("ccb.rc"), rc);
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
    std::string_view list = flags;  // the flags a space apart
    if (!list.empty()) list.remove_prefix(1);
    set_field_text(c, field_id("netbios.data1"), list);
}

}  // namespace zolk
