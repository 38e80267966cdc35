// ODI calls of the BRAVKEL shim: MLID control and LSL requests, addresses and data; the body of
// each record. Its header lines come first: the BRAVKEL header from the family header
// (dlc/family_header.cpp), then "ODI  Trace Event#" from run control's dispatch (run/dispatch.cpp).
#include "ndis/odi_event.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "output/code_name.h"
#include "output/dump.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/format.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

constexpr std::array<std::string_view, 11> mlid_control_names = {
    "Get MLID Configuration",          // 0
    "Get MLID Statistics",             // 1
    "Add Multicast Address",           // 2
    "Delete Multicast Address",        // 3
    failure_text::unknown_odi_opcode,  // 4
    "MLID Shutdown",                   // 5
    "MLID Reset",                      // 6
    "Create Connection",               // 7
    "Remove Connection",               // 8
    "SetLookAheadSize",                // 9
    failure_text::unknown_odi_opcode,  // 10: every opcode above 10 too
};

constexpr std::array<std::string_view, 18> lsl_request_names = {
    "Get ECB",                         // 0
    "Return ECB",                      // 1
    "De-Fragment ECB",                 // 2
    "Schedule AES Event",              // 3
    "Cancel AES Event",                // 4
    "Get Interval Marker",             // 5
    "De-Register MLID",                // 6
    "Hold Rcv Event",                  // 7
    "Start Critical Section",          // 8
    "End Critical Section",            // 9
    "Get Critical Section Status",     // 10
    "Service Events",                  // 11
    "Enqueue Send",                    // 12
    "Get Next Send",                   // 13
    "Send Complete",                   // 14
    "Add Protocol ID",                 // 15
    "Post Alert",                      // 16
    failure_text::unknown_odi_opcode,  // 17: every opcode above 17 too
};

static_assert(every_entry_named(mlid_control_names) && every_entry_named(lsl_request_names));

constexpr std::size_t address_bytes = 6;

// A word printed in decimal or as 0x%04X, and its field.
template <class Line>
void print_word(Context& c, Line line, FieldId field, std::size_t k)
{
    const std::uint16_t word = data_word(c, k);
    c.out.printf(line, word);
    set_field(c, field, word);
}

void print_adapter(Context& c)
{
    c.out.printf("Adapter Number: %-u\n"_fmt, data_byte(c, 0));
    set_field(c, field_id("odi.adapter"), data_byte(c, 0));
}

// Adapter, ECB buffer offset and board number: the start of the send and receive-complete records.
void print_ecb_header(Context& c)
{
    print_adapter(c);
    print_word(c, "ECB Buffer Offset: 0x%04X\n"_fmt, field_id("odi.ecb_offset"), 1);
    print_word(c, "ODI Board Number: %-u\n"_fmt, field_id("odi.board"), 3);
}

// The bytes a dump of count bytes from first shows, as a field: the store's bytes, none for a
// count of 0 or less.
void set_bytes_field(Context& c, FieldId field, std::size_t first, int count)
{
    if (!c.fields) [[likely]]
        return;
    std::array<char, record_words> bytes;
    const std::size_t n = first >= record_words || count <= 0
                              ? 0
                              : std::min(static_cast<std::size_t>(count), record_words - first);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(data_byte(c, first + i));
    set_field_text(c, field, std::string_view(bytes.data(), n));
}

// The bytes from position first to the end of the record's data.
void dump_rest(Context& c, std::uint16_t minor, std::size_t first, int data_count)
{
    const int count = data_count - static_cast<int>(first);
    dump_data(c, minor, first, count, data_label);
    set_bytes_field(c, field_id("odi.data"), first, count);
}

// Send Request and Receive Complete: the ECB header, the address, fragment count, data length, frame.
template <class WordLine>
void print_ecb_frame(Context& c, std::uint16_t minor, int data_count, std::string_view address_label,
                     FieldId address, WordLine data_length)
{
    print_ecb_header(c);
    dump_data(c, minor, 5, address_bytes, address_label);
    set_bytes_field(c, address, 5, address_bytes);
    print_word(c, "Fragment Count: %-u\n"_fmt, field_id("odi.fragment_count"), 11);
    print_word(c, data_length, field_id("odi.data_length"), 13);
    dump_rest(c, minor, 15, data_count);
}

// The receive requests: adapter, total frame size, the size of word 3, then the frame.
template <class WordLine>
void print_receive_request(Context& c, std::uint16_t minor, int data_count, WordLine size_line, FieldId size)
{
    print_adapter(c);
    print_word(c, "Total Frame Size: %-u\n"_fmt, field_id("odi.frame_size"), 1);
    print_word(c, size_line, size, 3);
    dump_rest(c, minor, 5, data_count);
}

// The opcode byte at 0, clamped to the last name of its table, then the data after it.
template <class OpcodeLine, std::size_t N>
void print_opcode_request(Context& c, std::uint16_t minor, int data_count, OpcodeLine line,
                          const std::array<std::string_view, N>& names, FieldId opcode_field, FieldId name_field)
{
    const std::size_t opcode = std::min<std::size_t>(data_byte(c, 0), N - 1);
    const std::string_view name = clamped_entry(names, opcode);
    c.out.printf(line, opcode, name);
    mark_shown<failure_text::unknown_odi_opcode>(c, name);
    set_field(c, opcode_field, opcode);
    set_field_text(c, name_field, name);
    dump_rest(c, minor, 2, data_count);
}

void print_body(Context& c, std::uint16_t minor, int n)
{
    switch (minor) {
    case 0xD0:  // Send Request
        print_ecb_frame(c, minor, n, "Destination Address: ", field_id("odi.destination_address"),
                        "Data Length 0x%04X\n"_fmt);
        return;
    case 0xD1:  // Send Complete
        print_ecb_header(c);
        print_word(c, "Status Code: %-u\n"_fmt, field_id("odi.status"), 5);
        dump_rest(c, minor, 7, n);
        return;
    case 0xD2:  // Receive Chain Request
        print_receive_request(c, minor, n, "First Fragment Size: %-u\n"_fmt, field_id("odi.first_fragment_size"));
        return;
    case 0xD3:  // Receive Lookahead Request
        print_receive_request(c, minor, n, "Lookahead Bytes Available: %-u\n"_fmt, field_id("odi.bytes_available"));
        return;
    case 0xD4:  // Receive Complete
        print_ecb_frame(c, minor, n, "Source Address: ", field_id("odi.source_address"), "Data Length: 0x%04X\n"_fmt);
        return;
    case 0xD5:  // Ring Status
        print_adapter(c);
        print_word(c, "Ring Status Code: %-u\n"_fmt, field_id("odi.ring_status"), 1);
        return;
    case 0xD6:  // MLID Control Request
    case 0xD7:  // MLID Control Complete
        print_opcode_request(c, minor, n, "MLIDCtl Opcode:  0x%04X   [%s]\n"_fmt, mlid_control_names,
                             field_id("odi.mlid_opcode"), field_id("odi.mlid_opcode_name"));
        return;
    case 0xD8:  // LSL Request
    case 0xD9:  // LSL Complete
        print_opcode_request(c, minor, n, "LSL Opcode:  0x%04X   [%s]\n"_fmt, lsl_request_names,
                             field_id("odi.lsl_opcode"), field_id("odi.lsl_opcode_name"));
        return;
    case 0xDA:  // Exception
        print_adapter(c);
        print_word(c, "Location ID: %-u\n"_fmt, field_id("odi.location_id"), 1);
        dump_rest(c, minor, 3, n);
        return;
    default:  // 0xDB to 0xDF name no event
        c.out.printf("%s\n"_fmt, failure_text::invalid_minor);
        mark_failure<failure_text::invalid_minor>(c);
        return;
    }
}

}  // namespace

void format_odi_event(Context& c, std::uint16_t minor, int data_count)
{
    print_body(c, minor, data_count);
    c.out.put('\n');
}

}  // namespace zolk
