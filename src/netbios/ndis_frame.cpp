// NDIS frame headers seen by the NetBIOS driver: addresses, routing information, SAPs.
#include "netbios/ndis_frame.h"

#include <algorithm>
#include <array>

#include "netbios/frame.h"
#include "output/code_name.h"
#include "output/fields.h"
#include "output/stamped_line.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

constexpr std::array<CodeName, 4> ndis_frame_headers = {{
    {0x78, "NDIS_RCV_FM    Minor_Code=0078 "},
    {0x79, "NDIS_RCV_OL    Minor_Code=0079 "},
    {0x7A, "NDIS_XMT_FM    Minor_Code=007A "},
    {0x7B, "NDIS_XMT_OL    Minor_Code=007B "},
}};

// Each header begins with the event's name, which names the record.
constexpr std::size_t name_width = 11;  // "NDIS_RCV_FM"
constexpr bool names_lead(const std::array<CodeName, 4>& headers)
{
    for (const CodeName& h : headers) {
        if (h.text.size() <= name_width || h.text[name_width] != ' ') return false;
        if (h.text.substr(0, name_width).find(' ') != std::string_view::npos) return false;
    }
    return true;
}
static_assert(names_lead(ndis_frame_headers));

constexpr std::size_t source_address = 8;
constexpr std::uint8_t routing_indicator = 0x80;  // top bit of the first source-address byte
constexpr std::size_t first_delimiter = 16;
constexpr std::size_t last_delimiter = 30;

// The line buffer as a line of its own, without a stamp.
void print_line(Context& c)
{
    c.out.write(c.line_buffer.view());
    c.out.put('\n');
}

void print_addresses(Context& c)
{
    c.line_buffer.setf(" SRC Addr=%.2X%.2X%.2X%.2X%.2X%.2X"_fmt, data_byte(c, 8), data_byte(c, 9), data_byte(c, 10),
                       data_byte(c, 11), data_byte(c, 12), data_byte(c, 13));
    c.line_buffer.appendf(" DST Addr=%.2X%.2X%.2X%.2X%.2X%.2X"_fmt, data_byte(c, 2), data_byte(c, 3), data_byte(c, 4),
                          data_byte(c, 5), data_byte(c, 6), data_byte(c, 7));
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("ndis_frame.src_addr"), printed_bytes(c, 8, 9, 10, 11, 12, 13));
        c.fields->set_number(field_id("ndis_frame.dst_addr"), printed_bytes(c, 2, 3, 4, 5, 6, 7));
    }
    print_line(c);
}

// The routing information field is always taken as two bytes; the SAPs follow it.
void print_saps(Context& c)
{
    c.line_buffer.clear();
    const bool routed = data_byte(c, source_address) >= routing_indicator;
    const std::size_t dsap = routed ? 16 : 14;
    if (routed) {
        c.line_buffer.appendf(" Routing Info=%.2X%.2X"_fmt, data_byte(c, 15), data_byte(c, 14));
        set_printed_bytes(c, field_id("ndis_frame.routing_info"), 15, 14);
        c.line_buffer.appendf(" DSAP=%.2X "_fmt, data_byte(c, dsap));
    } else {
        c.line_buffer.fill(' ', 21);
        c.line_buffer.appendf("DSAP=%.2X "_fmt, data_byte(c, dsap));
    }
    c.line_buffer.appendf(" SSAP=%.2X "_fmt, data_byte(c, dsap + 1));
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("ndis_frame.dsap"), data_byte(c, dsap));
        c.fields->set_number(field_id("ndis_frame.ssap"), data_byte(c, dsap + 1));
    }
    print_line(c);
}

// The NetBIOS header is found by its delimiter 0xFF 0xEF; its function code follows it.
void print_netbios_frame(Context& c)
{
    c.line_buffer.clear();
    for (std::size_t p = first_delimiter; p <= last_delimiter; ++p) {
        if (data_byte(c, p) != delimiter_first || data_byte(c, p + 1) != delimiter_second) continue;
        const std::uint8_t function_code = data_byte(c, p + frame_header::function_code - frame_header::delimiter);
        const bool session = is_session_frame_code(function_code);
        if (session) c.line_buffer.append(" Netbios I Frame            ");
        else c.line_buffer.append(" Netbios UI Frame            ");
        c.line_buffer.appendf(" FunctionCode= %s "_fmt, netbios_frame_name(function_code));
        mark_shown<failure_text::unknown_ncb_frame>(c, netbios_frame_name(function_code));
        if (c.fields) [[unlikely]] {
            c.fields->set_text(field_id("ndis_frame.frame_kind"), session ? "I" : "UI");
            c.fields->set_number(field_id("netbios.function"), function_code);
            c.fields->set_text(field_id("netbios.frame"), netbios_frame_name(function_code));
        }
        print_line(c);
        return;
    }
}

}  // namespace

void format_ndis_frame(Context& c, std::uint16_t minor)
{
    c.line_buffer.clear();

    const std::string_view header = lookup_code_name(ndis_frame_headers, minor, "");
    name_event(c, header.substr(0, std::min(header.size(), name_width)));
    c.line_buffer.append(header);
    c.line_buffer.append(c.run.pid_text);
    print_with_stamp(c);
    print_addresses(c);
    print_saps(c);
    print_netbios_frame(c);
}

}  // namespace zolk
