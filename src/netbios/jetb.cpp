// JETB events of the NetBIOS driver over IEEE 802.2: frames, status and NCB events.
#include "netbios/jetb.h"

#include "netbios/frame.h"
#include "netbios/ncb.h"
#include "output/fields.h"
#include "output/stamped_line.h"

namespace zolk {
namespace {

// The minor codes of the events with a layout of their own.
constexpr std::uint16_t xmit_i_frame_minor = 0x60;
constexpr std::uint16_t xmit_ui_frame_minor = 0x61;
constexpr std::uint16_t transmit_complete_minor = 0x62;
constexpr std::uint16_t receive_i_frame_minor = 0x63;
constexpr std::uint16_t receive_ui_frame_minor = 0x64;
constexpr std::uint16_t network_status_minor = 0x65;
constexpr std::uint16_t adapter_check_minor = 0x66;
constexpr std::uint16_t dlc_status_minor = 0x67;

// What a frame event adds after the frame header: the transmit return code (two bytes, transmit
// events only), then the adapter word.
constexpr std::size_t session_rc = frame_header::session_end;
constexpr std::size_t session_adapter_after_rc = frame_header::session_end + 2;
constexpr std::size_t session_adapter = frame_header::session_end;
constexpr std::size_t datagram_rc = frame_header::datagram_end;
constexpr std::size_t datagram_adapter_after_rc = frame_header::datagram_end + 2;
constexpr std::size_t datagram_adapter = frame_header::datagram_end;

// Frame events end their first line with the process id as its last field, then the stamp.
void print_with_pid_field_and_stamp(Context& c)
{
    c.line_buffer.append(c.run.pid_text);
    print_with_stamp(c);
}

// The adapter field of the arrow line, for the adapter word at k.
FieldText adapter_field(Context& c, std::size_t k)
{
    set_adapter_field(c, k);
    return make_adapter_field(c, k);
}

// Session frames: the end texts are the session numbers, for session function codes only.
void format_i_frame(Context& c, std::uint16_t minor)
{
    FieldText dest;
    FieldText source;
    if (is_above_datagram_codes(data_byte(c, frame_header::function_code))) {
        dest = make_hex_end_text(c, frame_header::dest_session);
        source = make_hex_end_text(c, frame_header::source_session);
        if (c.fields) [[unlikely]] {
            c.fields->set_number(field_id("netbios.dst_session"), data_byte(c, frame_header::dest_session));
            c.fields->set_number(field_id("netbios.src_session"), data_byte(c, frame_header::source_session));
        }
    }
    switch (minor) {
    case xmit_i_frame_minor:
        name_event(c, "Xmit I Frame");
        c.line_buffer.appendf("Xmit I Frame  rc=%.2X%.2X "_fmt, data_byte(c, session_rc), data_byte(c, session_rc + 1));
        set_printed_bytes(c, field_id("netbios.rc"), session_rc, session_rc + 1);
        print_with_pid_field_and_stamp(c);
        print_arrow_line(c, Arrow::transmit, 0, source, adapter_field(c, session_adapter_after_rc), dest);
        return;
    case transmit_complete_minor:
        name_event(c, "Transmit Complete");
        c.line_buffer.append("Transmit Complete  ");
        print_with_pid_field_and_stamp(c);
        print_arrow_line(c, Arrow::complete, 0, source, adapter_field(c, session_adapter), dest);
        return;
    default:
        name_event(c, "Receive I Frame");
        c.line_buffer.append("Receive I Frame  ");
        print_with_pid_field_and_stamp(c);
        print_arrow_line(c, Arrow::receive, 0, dest, adapter_field(c, session_adapter), source);
        return;
    }
}

// The two 16-byte names, each byte written as the character it holds.
void print_names(Context& c)
{
    using namespace frame_header;
    static_assert(source_name == dest_name + name_length);
    char names[2 * name_length];
    for (std::size_t k = 0; k < sizeof names; ++k) names[k] = static_cast<char>(data_byte(c, dest_name + k));
    c.out.write("  DST Name=");
    c.out.write(names, name_length);
    c.out.write("   SRC Name=");
    c.out.write(names + name_length, name_length);
    c.out.put('\n');
    if (c.fields) [[unlikely]] {
        set_name_field(c, field_id("netbios.dst_name"), dest_name);
        set_name_field(c, field_id("netbios.src_name"), source_name);
    }
}

// Datagram frames: the end texts are the first bytes of the names, for datagram function codes
// only (their fields are the names'). A Name Query left out sets nothing: it prints nothing.
void format_ui_frame(Context& c, std::uint16_t minor)
{
    const std::uint8_t function_code = data_byte(c, frame_header::function_code);
    note_name_query(c, function_code);
    if (!c.run.print_detail) return;

    FieldText dest;
    FieldText source;
    if (!is_above_datagram_codes(function_code)) {
        dest = make_hex_end_text(c, frame_header::dest_name);
        source = make_hex_end_text(c, frame_header::source_name);
    }
    if (minor == xmit_ui_frame_minor) {
        name_event(c, "Xmit UI Frame");
        c.line_buffer.appendf("Xmit UI Frame  rc=%.2X%.2X "_fmt, data_byte(c, datagram_rc), data_byte(c, datagram_rc + 1));
        set_printed_bytes(c, field_id("netbios.rc"), datagram_rc, datagram_rc + 1);
        print_with_pid_field_and_stamp(c);
        print_names(c);
        print_arrow_line(c, Arrow::transmit, 0, source, adapter_field(c, datagram_adapter_after_rc), dest);
        return;
    }
    name_event(c, "Receive UI Frame");
    c.line_buffer.append("Receive UI Frame  ");
    print_with_pid_field_and_stamp(c);
    print_names(c);
    print_arrow_line(c, Arrow::receive, 0, dest, adapter_field(c, datagram_adapter), source);
}

// Network Status and Adapter Check begin with the adapter of bytes 2 and 3.
void append_status_adapter(Context& c)
{
    c.line_buffer.appendf("Adapter=%.2X%.2X "_fmt, data_byte(c, 2), data_byte(c, 3));
    set_printed_bytes(c, field_id("netbios.adapter"), 2, 3);
}

void format_network_status(Context& c)
{
    name_event(c, "Network Status");
    append_status_adapter(c);
    c.line_buffer.append("Network Status   Minor_code=0065 ");
    c.line_buffer.appendf("Status_Bit=%.2X%.2X "_fmt, data_byte(c, 0), data_byte(c, 1));
    set_printed_bytes(c, field_id("netbios.status_bit"), 0, 1);
    print_with_stamp_and_pid_line(c);
}

void format_adapter_check(Context& c)
{
    name_event(c, "Adapter Check");
    append_status_adapter(c);
    c.line_buffer.append("Adapter Check  Minor_code=0066 ");
    c.line_buffer.appendf("Reason_Code=%.2X%.2X "_fmt, data_byte(c, 0), data_byte(c, 1));
    set_printed_bytes(c, field_id("netbios.reason_code"), 0, 1);
    print_with_stamp_and_pid_line(c);
}

// A 77-character line: its stamp follows it directly.
void format_dlc_status(Context& c)
{
    name_event(c, "DLC Status");
    c.line_buffer.appendf("Adapter=%.2X%.2X  "_fmt, data_byte(c, 0), data_byte(c, 1));
    c.line_buffer.appendf("DLC Status=%.2X%.2X "_fmt, data_byte(c, 4), data_byte(c, 5));
    c.line_buffer.appendf("StationID=%.2X%.2X  "_fmt, data_byte(c, 2), data_byte(c, 3));
    c.line_buffer.appendf("Remote_Node_Addr=%.2X%.2X%.2X%.2X%.2X%.2X  "_fmt, data_byte(c, 12), data_byte(c, 13),
                          data_byte(c, 14), data_byte(c, 15), data_byte(c, 16), data_byte(c, 17));
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("netbios.adapter"), printed_bytes(c, 0, 1));
        c.fields->set_number(field_id("netbios.dlc_status"), printed_bytes(c, 4, 5));
        c.fields->set_number(field_id("netbios.station_id"), printed_bytes(c, 2, 3));
        c.fields->set_number(field_id("netbios.remote_node"), printed_bytes(c, 12, 13, 14, 15, 16, 17));
    }
    print_with_stamp_and_pid_line(c);
}

// The NCB itself is at byte 0, its address (offset, then selector, each low byte first) after
// it. The event is named by its command.
void format_jetb_ncb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.appendf("Adapter=%.2X  "_fmt, data_byte(c, ncb_field::lana_number));
    c.line_buffer.appendf("%s  "_fmt, c.run.pid_text);
    c.line_buffer.appendf("NCB_NUM=%.2X   "_fmt, data_byte(c, ncb_field::name_number));
    c.line_buffer.appendf("NCB_CMD_CMPL=%.2X "_fmt, data_byte(c, ncb_field::command_complete));
    print_with_stamp(c);
    constexpr std::size_t address = ncb_field::size;
    c.out.printf("NCB Address = %.2X%.2X:%.2X%.2X "_fmt, data_byte(c, address + 3), data_byte(c, address + 2),
                 data_byte(c, address + 1), data_byte(c, address));
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("ncb.lana"), data_byte(c, ncb_field::lana_number));
        c.fields->set_number(field_id("ncb.name_number"), data_byte(c, ncb_field::name_number));
        c.fields->set_number(field_id("ncb.command_complete"), data_byte(c, ncb_field::command_complete));
        c.fields->set_number(field_id("ncb.address"), printed_bytes(c, address + 3, address + 2, address + 1, address));
    }
    c.out.printf("    Minor_code=%X \n"_fmt, minor);
    name_event(c, format_ncb_command(c, minor));
}

}  // namespace

void format_jetb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.clear();

    switch (minor) {
    case xmit_i_frame_minor:
    case transmit_complete_minor:
    case receive_i_frame_minor: format_i_frame(c, minor); return;
    case xmit_ui_frame_minor:
    case receive_ui_frame_minor: format_ui_frame(c, minor); return;
    case network_status_minor: format_network_status(c); return;
    case adapter_check_minor: format_adapter_check(c); return;
    case dlc_status_minor: format_dlc_status(c); return;
    default: break;
    }
    if (is_jetb_ncb_minor(minor)) {
        format_jetb_ncb_event(c, minor);
        return;
    }
    c.line_buffer.appendf("Minor_code= %.2X  "_fmt, minor);
    print_with_stamp(c);
}

}  // namespace zolk
