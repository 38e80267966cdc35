// Family headers of NDIS and ODI records, and the line for records no formatter recognises.
#include "dlc/family_header.h"

#include "output/code_name.h"
#include "output/failure_texts.h"
#include "output/stamped_line.h"
#include "output/failure_marks.h"

namespace zolk {

constexpr std::array<std::string_view, 32> ndis_odi_event_names = {
    "General Request",            // 0xC0
    "Status Indication",          // 0xC1
    "System Request",             // 0xC2
    "ProtMan Primitives",         // 0xC3
    "Transmit Chain",             // 0xC4
    "Transmit Confirm",           // 0xC5
    "Receive Lookahead",          // 0xC6
    "Transfer Data",              // 0xC7
    "Indication Complete",        // 0xC8
    "Receive Chain",              // 0xC9
    "Receive Release",            // 0xCA
    "Indication Off",             // 0xCB
    "Indication On",              // 0xCC
    "Request Confirm",            // 0xCD
    failure_text::unused_minor,   // 0xCE
    "Post Trace",                 // 0xCF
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
    failure_text::unused_minor,   // 0xDB
    failure_text::unused_minor,   // 0xDC
    failure_text::unused_minor,   // 0xDD
    failure_text::unused_minor,   // 0xDE
    failure_text::unused_minor,   // 0xDF
};
static_assert(every_entry_named(ndis_odi_event_names));

namespace {

// The header text is 24 characters, so these blanks put the time in the stamp column.
constexpr std::size_t ndis_header_blanks = 44;

// Minor codes 0xC0 to 0xDF only.
void print_event_name_line(Context& c, std::uint16_t minor)
{
    const std::string_view name = ndis_odi_event_names[minor - ndis_odi_first_minor];
    c.out.printf("Minor Code = %.2X   [%s]\n"_fmt, minor, name);
    mark_shown<failure_text::unused_minor>(c, name);
    name_event(c, name);
}

void print_ndis_header(Context& c, std::uint16_t minor)
{
    c.out.write("NDIS Trace Event#");
    print_event_header(c, " [%.4X]"_fmt);
    c.out.fill(' ', ndis_header_blanks);
    print_stamp(c);
    print_event_name_line(c, minor);
}

void print_odi_header(Context& c, std::uint16_t minor)
{
    c.out.write("BRAVKEL  ODI Trace Event\n");
    print_event_name_line(c, minor);
}

void print_unknown_event(Context& c, std::uint16_t minor)
{
    c.line_buffer.setf("IEEE802   "_fmt);
    c.line_buffer.append(failure_text::unknown_ccb_event);
    mark_failure<failure_text::unknown_ccb_event>(c);
    name_event(c, failure_text::unknown_ccb_event);
    print_with_stamp(c);
    c.out.printf("Minor Code = %.2X\n"_fmt, minor);
}

}  // namespace

void format_family_header(Context& c, std::uint16_t minor)
{
    c.line_buffer.clear();
    if (in_range(minor, 0xC0, 0xCF)) {
        print_ndis_header(c, minor);
        return;
    }
    if (in_range(minor, 0xD0, 0xDF)) {
        print_odi_header(c, minor);
        return;
    }
    print_unknown_event(c, minor);
}

}  // namespace zolk
