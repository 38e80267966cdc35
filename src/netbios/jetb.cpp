// JETB events of the NetBIOS driver over IEEE 802.2: frames, status and NCB events.
#include "netbios/jetb.h"

#include "output/code_name.h"
#include "output/fields.h"

namespace zolk {

constexpr std::array<std::string_view, 33> netbios_frame_names = {
    "Add Group Name Query",       // 0x00
    "Add Name Qyery",             // 0x01
    "Name In Conflict",           // 0x02
    "Status Query",               // 0x03
    "",                           // 0x04
    "",                           // 0x05
    "",                           // 0x06
    "Terminate Trace",            // 0x07
    "Datagram",                   // 0x08
    "Datagram Broadcast",         // 0x09
    "Name Query",                 // 0x0A
    "",                           // 0x0B
    "",                           // 0x0C
    "Add Name Response",          // 0x0D
    "Name Recognized",            // 0x0E
    "Status Response",            // 0x0F
    "",                           // 0x10
    "",                           // 0x11
    "",                           // 0x12
    "Terminate Trace",            // 0x13
    "Data Ack",                   // 0x14
    "Data First Middle",          // 0x15
    "Data Only Last",             // 0x16
    "Session Confirm",            // 0x17
    "Session End",                // 0x18
    "Session Initialize",         // 0x19
    "No Receive",                 // 0x1A
    "Receive Outstanding",        // 0x1B
    "Receive Continue",           // 0x1C
    "",                           // 0x1D
    "",                           // 0x1E
    "Session Alive",              // 0x1F
    "*** Unknown NCB Frame ***",  // 0x20 and above
};

std::string_view netbios_frame_name(std::uint8_t function_code)
{
    return clamped_entry(netbios_frame_names, function_code);
}

void note_name_query(Context& c, std::uint8_t function_code)
{
    c.run.is_name_query = function_code == name_query_function;
    if (!c.run.show_name_queries && c.run.is_name_query) c.run.print_detail = false;
}

void print_arrow_line(Context& c, Arrow arrow, std::size_t header, std::string_view left, std::string_view tail,
                      std::string_view right)
{
    const std::string_view name = netbios_frame_name(data_byte(c, header + 4));
    const std::uint8_t rsp_high = data_byte(c, header + 11);
    const std::uint8_t rsp_low = data_byte(c, header + 10);
    const std::uint8_t xmit_high = data_byte(c, header + 9);
    const std::uint8_t xmit_low = data_byte(c, header + 8);
    switch (arrow) {
    case Arrow::transmit:
        c.out.printf("%s=== %s rsp=%.2X%.2X xmit=%.2X%.2X%s==> %s\n", left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    case Arrow::complete:
        c.out.printf("%s--- %s rsp=%.2X%.2X xmit=%.2X%.2X%s--> %s\n", left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    case Arrow::receive:
        c.out.printf("%s<== %s rsp=%.2X%.2X xmit=%.2X%.2X%s=== %s\n", left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    }
}

ShortText make_hex_end_text(const Context& c, std::size_t k)
{
    ShortText text;
    text.appendf("%.2X  ", data_byte(c, k));
    return text;
}

namespace {

constexpr std::uint16_t xmit_i_frame = 0x60;
constexpr std::uint16_t xmit_ui_frame = 0x61;
constexpr std::uint16_t transmit_complete = 0x62;
constexpr std::uint16_t receive_i_frame = 0x63;
constexpr std::uint16_t receive_ui_frame = 0x64;
constexpr std::uint16_t network_status = 0x65;
constexpr std::uint16_t adapter_check = 0x66;
constexpr std::uint16_t dlc_status = 0x67;

// Frame events end their first line with the process id.
void print_with_pid_field(Context& c)
{
    c.line_buffer.append(c.run.pid_text);
    print_with_stamp(c);
}

// Session frames: the end texts are the session numbers, for session function codes only.
void format_i_frame(Context& c, std::uint16_t minor)
{
    ShortText dest;
    ShortText source;
    if (data_byte(c, 4) > last_ui_function) {
        dest = make_hex_end_text(c, 12);
        source = make_hex_end_text(c, 13);
    }
    switch (minor) {
    case xmit_i_frame:
        c.line_buffer.appendf("Xmit I Frame  rc=%.2X%.2X ", data_byte(c, 14), data_byte(c, 15));
        print_with_pid_field(c);
        print_arrow_line(c, Arrow::transmit, 0, source, make_adapter_field(c, 16), dest);
        return;
    case transmit_complete:
        c.line_buffer.append("Transmit Complete  ");
        print_with_pid_field(c);
        print_arrow_line(c, Arrow::complete, 0, source, make_adapter_field(c, 14), dest);
        return;
    default:
        c.line_buffer.append("Receive I Frame  ");
        print_with_pid_field(c);
        print_arrow_line(c, Arrow::receive, 0, dest, make_adapter_field(c, 14), source);
        return;
    }
}

// The two 16-byte names, each byte written as the character it holds.
void print_names(Context& c)
{
    char names[32];
    for (std::size_t k = 0; k < sizeof names; ++k) names[k] = static_cast<char>(data_byte(c, 12 + k));
    c.out.write("  DST Name=");
    c.out.write(names, 16);
    c.out.write("   SRC Name=");
    c.out.write(names + 16, 16);
    c.out.put('\n');
}

// Datagram frames: the end texts are the first bytes of the names, for datagram function codes only.
void format_ui_frame(Context& c, std::uint16_t minor)
{
    const std::uint8_t function_code = data_byte(c, 4);
    note_name_query(c, function_code);
    if (!c.run.print_detail) return;

    ShortText dest;
    ShortText source;
    if (function_code <= last_ui_function) {
        dest = make_hex_end_text(c, 12);
        source = make_hex_end_text(c, 28);
    }
    if (minor == xmit_ui_frame) {
        c.line_buffer.appendf("Xmit UI Frame  rc=%.2X%.2X ", data_byte(c, 44), data_byte(c, 45));
        print_with_pid_field(c);
        print_names(c);
        print_arrow_line(c, Arrow::transmit, 0, source, make_adapter_field(c, 46), dest);
        return;
    }
    c.line_buffer.append("Receive UI Frame  ");
    print_with_pid_field(c);
    print_names(c);
    print_arrow_line(c, Arrow::receive, 0, dest, make_adapter_field(c, 44), source);
}

// Network Status and Adapter Check begin with the adapter of bytes 2 and 3.
void append_status_adapter(Context& c)
{
    c.line_buffer.appendf("Adapter=%.2X%.2X ", data_byte(c, 2), data_byte(c, 3));
}

void format_network_status(Context& c)
{
    append_status_adapter(c);
    c.line_buffer.append("Network Status   Minor_code=0065 ");
    c.line_buffer.appendf("Status_Bit=%.2X%.2X ", data_byte(c, 0), data_byte(c, 1));
    print_with_stamp_and_pid(c);
}

void format_adapter_check(Context& c)
{
    append_status_adapter(c);
    c.line_buffer.append("Adapter Check  Minor_code=0066 ");
    c.line_buffer.appendf("Reason_Code=%.2X%.2X ", data_byte(c, 0), data_byte(c, 1));
    print_with_stamp_and_pid(c);
}

// A 77-character line: its stamp follows it directly.
void format_dlc_status(Context& c)
{
    c.line_buffer.appendf("Adapter=%.2X%.2X  ", data_byte(c, 0), data_byte(c, 1));
    c.line_buffer.appendf("DLC Status=%.2X%.2X ", data_byte(c, 4), data_byte(c, 5));
    c.line_buffer.appendf("StationID=%.2X%.2X  ", data_byte(c, 2), data_byte(c, 3));
    c.line_buffer.appendf("Remote_Node_Addr=%.2X%.2X%.2X%.2X%.2X%.2X  ", data_byte(c, 12), data_byte(c, 13),
                          data_byte(c, 14), data_byte(c, 15), data_byte(c, 16), data_byte(c, 17));
    print_with_stamp_and_pid(c);
}

// The NCB itself is at byte 0, its address at bytes 64-67.
void format_ncb_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.appendf("Adapter=%.2X  ", data_byte(c, 48));
    c.line_buffer.appendf("%s  ", c.run.pid_text);
    c.line_buffer.appendf("NCB_NUM=%.2X   ", data_byte(c, 3));
    c.line_buffer.appendf("NCB_CMD_CMPL=%.2X ", data_byte(c, 49));
    print_with_stamp(c);
    c.out.printf("NCB Address = %.2X%.2X:%.2X%.2X ", data_byte(c, 67), data_byte(c, 66), data_byte(c, 65),
                 data_byte(c, 64));
    c.out.printf("    Minor_code=%X \n", minor);
    format_ncb_command(c, minor);
}

}  // namespace

void format_jetb_event(Context& c, std::uint16_t minor)
{
    c.run.print_detail = true;
    c.run.is_name_query = false;
    c.line_buffer.clear();

    switch (minor) {
    case xmit_i_frame:
    case transmit_complete:
    case receive_i_frame: format_i_frame(c, minor); return;
    case xmit_ui_frame:
    case receive_ui_frame: format_ui_frame(c, minor); return;
    case network_status: format_network_status(c); return;
    case adapter_check: format_adapter_check(c); return;
    case dlc_status: format_dlc_status(c); return;
    default: break;
    }
    if (is_jetb_ncb_minor(minor)) {
        format_ncb_event(c, minor);
        return;
    }
    c.line_buffer.appendf("Minor_code= %.2X  ", minor);
    print_with_stamp(c);
}

}  // namespace zolk
