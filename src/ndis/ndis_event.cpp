// NDIS protocol-manager, MAC and protocol call records: the body of each record. Its header lines
// come first, from the family header (dlc/family_header.cpp), called by run control's dispatch
// (run/dispatch.cpp).
#include "ndis/ndis_event.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "dlc/family_header.h"
#include "output/code_name.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/format.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

// The brackets are part of the names: print_opcode writes them as they stand and unbracketed cuts
// off the first and last character for the field. A row without brackets would lose two letters
// there.
constexpr std::array<CodeName, 14> general_request_opcodes = {{
    {1, "[Init Diag]"},
    {2, "[Read Error Log]"},
    {3, "[Set Status Address]"},
    {4, "[Open Adapter]"},
    {5, "[Close Adapter]"},
    {6, "[Reset MAC]"},
    {7, "[Set Packet Filter]"},
    {8, "[Add Multicast Address]"},
    {9, "[Delete Multicast Address]"},
    {10, "[Update Status]"},
    {11, "[Clear Status]"},
    {12, "[Interrupt Request]"},
    {13, "[Set Function Address]"},
    {14, "[Set Lookahead]"},
}};

// The lists can't be merged, since the same number means different things: opcode 1 is [Ring
// Status] here and [Init Diag] in a General Request.
constexpr std::array<CodeName, 5> status_indication_opcodes = {{
    {1, "[Ring Status]"},
    {2, "[Adapter Check]"},
    {3, "[Start Reset]"},
    {4, "[Interrupt]"},
    {5, "[End Reset]"},
}};

constexpr std::array<CodeName, 5> system_request_opcodes = {{
    {1, "[Init Bind]"},
    {2, "[Bind]"},
    {3, "[Init Prebind]"},
    {4, "[Init Unbind]"},
    {5, "[Unbind]"},
}};

constexpr std::array<CodeName, 10> protman_primitive_opcodes = {{
    {1, "[Get ProtMan Info]"},
    {2, "[Register Module]"},
    {3, "[Bind and Start]"},
    {4, "[Get ProtMan Link]"},
    {5, "[Get ProtMan Path]"},
    {6, "[Register ProtMan Info]"},
    {7, "[Init and Register]"},
    {8, "[Unbind and Stop]"},
    {9, "[Bind Status]"},
    {10, "[Register Status]"},
}};

// Held without brackets, unlike the opcode lists: print_post_trace adds them in its format and
// gives the bare name to the field. The codes have gaps, for example 0x000E to 0x001F.
constexpr std::array<CodeName, 31> ndis_return_codes = {{
    {0x0000, "Success"},
    {0x0001, "Wait For Release"},
    {0x0002, "Request Queued"},
    {0x0003, "Frame Not Recognized"},
    {0x0004, "Frame Rejected"},
    {0x0005, "Forward Frame"},
    {0x0006, "Out Of Resource"},
    {0x0007, "Invalid Parameter"},
    {0x0008, "Invalid Function"},
    {0x0009, "Not Supported"},
    {0x000A, "Hardware Error"},
    {0x000B, "Transmit Error"},
    {0x000C, "No Such Destination"},
    {0x000D, "Buffer Too Small"},
    {0x0020, "Already Started"},
    {0x0021, "Incomplete Binding"},
    {0x0022, "Driver Not Initialized"},
    {0x0023, "Hardware Not Found"},
    {0x0024, "Hardware Failure"},
    {0x0025, "Configuration Failure"},
    {0x0026, "Interrupt Conflict"},
    {0x0027, "Incompatible MAC"},
    {0x0028, "Initialization Failed"},
    {0x0029, "No Binding"},
    {0x002A, "Network May Not Be Connected"},
    {0x002B, "Incompatible OS Version"},
    {0x002C, "Already Registered"},
    {0x002D, "Path Not Found"},
    {0x002E, "Insufficient Memory"},
    {0x002F, "Info Not Found"},
    {0x00FF, "General Failure"},
}};

// As the array sizes are written by hand, this guards against a size raised without its row, which
// would leave a blank entry.
static_assert(every_entry_named(general_request_opcodes) && every_entry_named(status_indication_opcodes) &&
              every_entry_named(system_request_opcodes) && every_entry_named(protman_primitive_opcodes) &&
              every_entry_named(ndis_return_codes));

// The traced calls that Post Trace can name: 0xC0 (General Request) to 0xCD (Request Confirm).
constexpr std::uint16_t last_traced_minor = 0xCD;

// The field lines: one word each, in four hexadecimal digits, and the field each sets.
template <class Line>
struct WordField {
    // Its type is a template parameter, so whatever type the _fmt literal has reaches printf
    // unchanged.
    Line line;
    FieldId id;
};
template <class Line>
WordField(Line, FieldId) -> WordField<Line>;  // for compilers without deduction for aggregates
// These constants hold no position, because a field moves between records: the request handle is
// at byte 2 in Transmit Chain, 4 in Receive Chain and 6 in Request Confirm. The words are padded
// to four digits, so 0x1F prints as 0x001F.
constexpr WordField protocol_id{"Protocol ID: 0x%04X\n"_fmt, field_id("ndis.protocol_id")};
constexpr WordField mac_ds{"MAC DS: 0x%04X\n"_fmt, field_id("ndis.mac_ds")};
constexpr WordField mac_id{"MAC ID: 0x%04X\n"_fmt, field_id("ndis.mac_id")};
constexpr WordField protocol_ds{"Protocol DS: 0x%04X\n"_fmt, field_id("ndis.protocol_ds")};
constexpr WordField target_ds{"Target DS: 0x%04X\n"_fmt, field_id("ndis.target_ds")};
constexpr WordField request_handle{"Request Handle: 0x%04X\n"_fmt, field_id("ndis.request_handle")};
constexpr WordField status{"Status: 0x%04X\n"_fmt, field_id("ndis.status")};
constexpr WordField frame_size{"Frame Size: 0x%04X\n"_fmt, field_id("ndis.frame_size")};
constexpr WordField bytes_available{"Bytes Available: 0x%04X\n"_fmt, field_id("ndis.bytes_available")};

// k counts bytes, not words, so neighbouring words are at 0, 2 and 4. The word is read once, which
// keeps the printed line and the field equal.
template <class Line>
void print_field(Context& c, const WordField<Line>& field, std::size_t k)
{
    const std::uint16_t word = data_word(c, k);
    c.out.printf(field.line, word);
    set_field(c, field.id, word);
}

// A name as a field holds it: without the brackets the report shows it in.
constexpr std::string_view unbracketed(std::string_view shown) { return shown.substr(1, shown.size() - 2); }

// The opcode in word 0 in decimal, then its bracketed name from the minor code's list.
void print_opcode(Context& c, std::span<const CodeName> opcodes)
{
    // In a General Request, a word of 4 prints "Opcode: 4   [Open Adapter]" and sets the name
    // field to "Open Adapter".
    const std::uint16_t opcode = data_word(c, 0);
    c.out.printf("Opcode: %-u   "_fmt, opcode);
    const std::optional<std::string_view> found = lookup_code_name(opcodes, opcode);
    // The failure text takes the same path as a listed name, so unbracketed below cuts its first
    // and last character too; it needs brackets of its own.
    const std::string_view name = found.value_or(failure_text::unknown_opcode);
    c.out.write(name);
    // The condition limits the mark to opcodes that the list lacks.
    mark_failure<failure_text::unknown_opcode>(c, !found);
    c.out.put('\n');
    set_field(c, field_id("ndis.opcode"), opcode);
    set_field_text(c, field_id("ndis.opcode_name"), unbracketed(name));
}

// The minor code of the traced call and the return code it gave.
void print_post_trace(Context& c)
{
    const std::uint16_t traced = data_word(c, 0);
    c.out.printf("Minor Code: 0x%04X   "_fmt, traced);
    // This range test is the reverse of the one that picks the text below; change both together,
    // or the mark and the text will disagree.
    mark_failure<failure_text::invalid_traced_minor>(c, traced < ndis_odi_first_minor || traced > last_traced_minor);
    // Stays in place for the field when the code is out of range.
    std::string_view traced_name = unbracketed(failure_text::invalid_traced_minor);
    if (traced >= ndis_odi_first_minor && traced <= last_traced_minor) {
        // 0xC9 less 0xC0 is 9, "Receive Chain". The range test must come first, as a code below
        // 0xC0 or above 0xDF would index outside the table; it also shuts out 0xCE, which names no
        // event, and Post Trace itself.
        traced_name = ndis_odi_event_names[traced - ndis_odi_first_minor];
        c.out.printf("[%s]"_fmt, traced_name);
    } else {
        c.out.write(failure_text::invalid_traced_minor);
    }
    c.out.put('\n');
    set_field(c, field_id("ndis.traced_minor"), traced);
    set_field_text(c, field_id("ndis.traced_minor_name"), traced_name);

    // 0x0006 prints as "[Out Of Resource]"; 0x0010 has no row, so it is marked and the failure
    // text takes the name's place.
    const std::uint16_t rc = data_word(c, 2);
    c.out.printf("Return Code: 0x%04X   "_fmt, rc);
    const std::optional<std::string_view> rc_name = lookup_code_name(ndis_return_codes, rc);
    mark_failure<failure_text::unused_return_code>(c, !rc_name);
    if (rc_name)
        c.out.printf("[%s]\n"_fmt, *rc_name);
    else
        c.out.printf("%s\n"_fmt, failure_text::unused_return_code);
    set_field(c, field_id("ndis.return_code"), rc);
    // Listed names go in as they are, and only the failure text has to lose its brackets.
    set_field_text(c, field_id("ndis.return_code_name"), rc_name.value_or(unbracketed(failure_text::unused_return_code)));
}

// The opcode is at byte 2 here, after the MAC DS, so print_opcode, which reads word 0, does not
// fit. Only the number is shown, and ndis.opcode_name is not set.
void print_request_confirm(Context& c)
{
    print_field(c, mac_ds, 0);
    const std::uint16_t opcode = data_word(c, 2);
    c.out.printf("Opcode: %-u\n"_fmt, opcode);
    set_field(c, field_id("ndis.opcode"), opcode);
    print_field(c, status, 4);
    print_field(c, request_handle, 6);
    print_field(c, mac_id, 8);
    print_field(c, protocol_id, 10);
}

// The minor code picks the layout of the data. Where print_opcode runs first it takes the word at
// 0, so the fields start at 2; the other layouts start their fields at 0.
void print_body(Context& c, std::uint16_t minor)
{
    switch (minor) {
    case 0xC0:  // General Request
        print_opcode(c, general_request_opcodes);
        print_field(c, protocol_id, 2);
        print_field(c, mac_ds, 4);
        return;
    case 0xC1:  // Status Indication
        print_opcode(c, status_indication_opcodes);
        print_field(c, mac_id, 2);
        print_field(c, protocol_ds, 4);
        return;
    case 0xC2:  // System Request
        print_opcode(c, system_request_opcodes);
        print_field(c, target_ds, 2);
        return;
    case 0xC3:  // ProtMan Primitives
        print_opcode(c, protman_primitive_opcodes);
        return;
    case 0xC4:  // Transmit Chain
        print_field(c, protocol_id, 0);
        print_field(c, request_handle, 2);
        print_field(c, mac_ds, 4);
        return;
    // Transmit Chain's layout with a status word added at 6.
    case 0xC5:  // Transmit Confirm
        print_field(c, protocol_id, 0);
        print_field(c, request_handle, 2);
        print_field(c, mac_ds, 4);
        print_field(c, status, 6);
        return;
    case 0xC6:  // Receive Lookahead
        print_field(c, mac_id, 0);
        print_field(c, frame_size, 2);
        print_field(c, bytes_available, 4);
        return;
    // Needs its own case although it prints nothing; otherwise it would fall to the default and be
    // reported as an invalid minor code.
    case 0xC7:  // Transfer Data: no fields
        return;
    case 0xC8:  // Indication Complete
        print_field(c, mac_id, 0);
        print_field(c, protocol_ds, 2);
        return;
    case 0xC9:  // Receive Chain
        print_field(c, mac_id, 0);
        print_field(c, frame_size, 2);
        print_field(c, request_handle, 4);
        print_field(c, protocol_ds, 6);
        return;
    case 0xCA:  // Receive Release
        print_field(c, mac_ds, 0);
        print_field(c, request_handle, 2);
        return;
    // Both codes share one layout, so the first falls through on purpose.
    case 0xCB:  // Indication Off
    case 0xCC:  // Indication On
        print_field(c, mac_ds, 0);
        return;
    case 0xCD:
        print_request_confirm(c);
        return;
    case 0xCF:
        print_post_trace(c);
        return;
    // Codes outside 0xC0 to 0xCF would end here as well, and are printed and marked the same way.
    default:  // 0xCE names no event
        c.out.printf("%s\n"_fmt, failure_text::invalid_minor);
        mark_failure<failure_text::invalid_minor>(c);
        return;
    }
}

}  // namespace

// The returns in print_body leave only the switch's function, so the newline below follows every
// kind of record. Body lines end their own line, which makes this one a blank line after the
// record, even for Transfer Data with its empty body.
void format_ndis_event(Context& c, std::uint16_t minor)
{
    print_body(c, minor);
    c.out.put('\n');
}

}  // namespace zolk
