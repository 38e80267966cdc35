// VELM socket and transport stack trace points.
#include "stack/velm.h"

#include <cstddef>
#include <string_view>

#include "output/code_name.h"
#include "output/dump.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/stamped_line.h"
#include "stack/velm_names.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

constexpr std::size_t header_gap = 45;  // puts the time text in column 69

// What the minor code's high byte says the data bytes hold.
enum class VelmRow {
    dump_if_data,   // data dumped, or an empty line when there is none
    message,        // a message code
    message_value,  // a message code and a 16-bit value
    silent,         // nothing beyond the header
    dump,           // data dumped, even when there is none
};

VelmRow velm_row(std::uint8_t high)
{
    if (high == 0x01) return VelmRow::message;
    if (high == 0x02) return VelmRow::message_value;
    if (high >= 0x07 && high <= 0x1A) return VelmRow::silent;
    if (high <= 0x06 || high == 0x1F) return VelmRow::dump_if_data;
    return VelmRow::dump;
}

void print_velm_header(Context& c)
{
    print_event_header(c, "VELM Trace Event# [%.4X]"_fmt);
    c.out.fill(' ', header_gap);
    print_stamp(c);
}

void print_invalid_low_byte(Context& c, std::uint8_t low)
{
    c.out.printf("%s%X\n"_fmt, failure_text::invalid_velm_low_byte, low);  // "Invalid VELM low byte value = %X"
    mark_failure<failure_text::invalid_velm_low_byte>(c);
}

void print_invalid_high_byte(Context& c, std::uint8_t high)
{
    c.out.printf("%s%X\n"_fmt, failure_text::invalid_velm_high_byte, high);  // "Invalid VELM high byte value = %X\n"
    mark_failure<failure_text::invalid_velm_high_byte>(c);
}

// The message code at position 0 with its text, and with value the word at position 2; a code
// without a text prints nothing.
void print_message(Context& c, bool with_value)
{
    const std::uint16_t code = data_word(c, 0);
    const auto text = lookup_velm_message(code);
    if (!text) return;
    set_field(c, field_id("velm.message"), code);
    set_field_text(c, field_id("velm.message_text"), *text);
    if (with_value) {
        c.out.printf("Message %.4X =  %s  %.4X \n\n"_fmt, code, *text, data_word(c, 2));
        set_field(c, field_id("velm.value"), data_word(c, 2));
    } else {
        c.out.printf("Message %.4X =  %s \n\n"_fmt, code, *text);
    }
}

// The trace point's name and its component, the name's prefix ("CMM" of "CMM_FUNC_ENTRY").
void set_point_fields(Context& c, std::string_view point)
{
    set_field_text(c, field_id("velm.point"), point);
    set_field_text(c, field_id("velm.component"), point.substr(0, point.find('_')));
}

}  // namespace

void format_velm_event(Context& c, std::uint16_t minor, int data_count)
{
    print_velm_header(c);
    const auto high = static_cast<std::uint8_t>(minor >> 8);
    const auto low = static_cast<std::uint8_t>(minor & 0xFF);
    const VelmRow row = velm_row(high);
    // The trace point is named by the low byte whatever the high byte prints.
    const auto name = lookup_code_name(velm_event_names, low);
    if (name) name_event(c, *name);
    if (row == VelmRow::silent) return;

    if (!name) {
        if (row == VelmRow::dump)
            print_invalid_high_byte(c, high);
        else
            print_invalid_low_byte(c, low);
        return;
    }
    c.out.printf("Minor  %.4X  =  %s\n"_fmt, minor, *name);
    if (c.fields) [[unlikely]]
        set_point_fields(c, *name);

    switch (row) {
    case VelmRow::message: print_message(c, false); return;
    case VelmRow::message_value: print_message(c, true); return;
    case VelmRow::dump_if_data:
        if (data_count == 0) {
            c.out.put('\n');
            return;
        }
        dump_data(c, minor, 0, data_count, data_label);
        return;
    case VelmRow::dump: dump_data(c, minor, 0, data_count, data_label); return;
    case VelmRow::silent: return;
    }
}

}  // namespace zolk
