// The NetBIOS frame header: function-code names and the arrow line.
#include "netbios/frame.h"

#include <array>
#include <cstring>

#include "output/code_name.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

// Turns the NetBIOS frame header held in a record's data bytes into report text and, when a stage
// asked for them, into fields. The function-code byte picks a name from this table by position,
// and print_arrow_line sets that name between two end texts the caller has already built, for
// instance with make_hex_end_text. The data is read through the Context. The one lasting change
// made to the run settings is in note_name_query, which may clear print_detail, so its caller has
// to test that flag before it prints.
constexpr std::array<std::string_view, 33> netbios_frame_names = {
    "Add Group Name Query",          // 0x00
    "Add Name Qyery",                // 0x01: the driver's own spelling, keep it
    "Name In Conflict",              // 0x02
    "Status Query",                  // 0x03
    "",                              // 0x04
    "",                              // 0x05
    "",                              // 0x06
    "Terminate Trace",               // 0x07
    "Datagram",                      // 0x08
    "Datagram Broadcast",            // 0x09
    "Name Query",                    // 0x0A
    "",                              // 0x0B
    "",                              // 0x0C
    "Add Name Response",             // 0x0D
    "Name Recognized",               // 0x0E
    "Status Response",               // 0x0F
    "",                              // 0x10
    "",                              // 0x11
    "",                              // 0x12
    "Terminate Trace",               // 0x13
    "Data Ack",                      // 0x14
    "Data First Middle",             // 0x15
    "Data Only Last",                // 0x16
    "Session Confirm",               // 0x17
    "Session End",                   // 0x18
    "Session Initialize",            // 0x19
    "No Receive",                    // 0x1A
    "Receive Outstanding",           // 0x1B
    "Receive Continue",              // 0x1C
    "",                              // 0x1D
    "",                              // 0x1E
    "Session Alive",                 // 0x1F
    failure_text::unknown_ncb_frame,  // 0x20 and above
};

}  // namespace

std::string_view netbios_frame_name(std::uint8_t function_code)
{
    // The code itself is the index, so the table must stay dense with the unknown text last: 0x0A
    // picks entry 10, Name Query, while 0x45 is cut to entry 32.
    return clamped_entry(netbios_frame_names, function_code);
}

void note_name_query(Context& c, std::uint8_t function_code)
{
    // The flag is only ever cleared here, so detail that is already off stays off. format_ui_frame
    // calls this before it prints or sets anything and returns when the flag is clear.
    if (!c.run.show_name_queries && function_code == name_query_function) c.run.print_detail = false;
}

void print_arrow_line(Context& c, Arrow arrow, std::size_t header, std::string_view left, std::string_view tail,
                      std::string_view right)
{
    using namespace frame_header;
    const std::string_view name = netbios_frame_name(data_byte(c, header + function_code));
    mark_shown<failure_text::unknown_ncb_frame>(c, name);
    // The high byte is the second of each pair: 0x34 at header + 10 and 0x12 at header + 11 print
    // as rsp=1234.
    const std::uint8_t rsp_high = data_byte(c, header + resp_correlator + 1);
    const std::uint8_t rsp_low = data_byte(c, header + resp_correlator);
    const std::uint8_t xmit_high = data_byte(c, header + xmit_correlator + 1);
    const std::uint8_t xmit_low = data_byte(c, header + xmit_correlator);
    if (c.fields) [[unlikely]] {
        c.fields->set_number(field_id("netbios.function"), data_byte(c, header + function_code));
        c.fields->set_text(field_id("netbios.frame"), name);
        c.fields->set_number(field_id("netbios.rsp"), data_word(c, header + resp_correlator));
        c.fields->set_number(field_id("netbios.xmit"), data_word(c, header + xmit_correlator));
    }
    // The end texts are printed where they are passed, whatever the arrow. Callers swap them for a
    // receive: format_i_frame passes source then dest to transmit and complete, but dest then
    // source to receive, which keeps the local station on the left.
    switch (arrow) {
    case Arrow::transmit:
        c.out.printf("%s=== %s rsp=%.2X%.2X xmit=%.2X%.2X%s==> %s\n"_fmt, left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    case Arrow::complete:
        c.out.printf("%s--- %s rsp=%.2X%.2X xmit=%.2X%.2X%s--> %s\n"_fmt, left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    case Arrow::receive:
        c.out.printf("%s<== %s rsp=%.2X%.2X xmit=%.2X%.2X%s=== %s\n"_fmt, left, name, rsp_high, rsp_low, xmit_high,
                     xmit_low, tail, right);
        return;
    }
}

void set_name_field(Context& c, FieldId id, std::size_t k)
{
    if (!c.fields) [[likely]]
        return;
    char name[frame_header::name_length];
    for (std::size_t i = 0; i < sizeof name; ++i) name[i] = static_cast<char>(data_byte(c, k + i));
    // Only the right end is trimmed: a six-letter name and ten spaces give six characters, a space
    // inside a name stays, and sixteen padding bytes give an empty text.
    c.fields->set_text(id, trim_padding({name, sizeof name}));
}

FieldText make_hex_end_text(const Context& c, std::size_t k)
{
    FieldText text;  // "%.2X  "
    // The characters are written behind the current end first and counted in by grow afterwards:
    // 0x05 gives "05" and two spaces, four in all. A change to the text has to change both lengths
    // with it.
    char* o = format_detail::hex2(text.end(), data_byte(c, k));
    std::memcpy(o, "  ", 2);
    text.grow(4);
    return text;
}

}  // namespace zolk
