// CCB trace events of the IEEE 802.2 driver: command lines, received-frame details and event names.
#include "dlc/pops.h"

#include <string_view>

#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/stamped_line.h"
#include "output/failure_marks.h"

namespace zolk {

// The extern declaration in pops.h gives this constexpr array external linkage; without it the
// name would be local to this file. The size stands in both places and must be changed in both.
// Codes with no row, such as 0x05, make print_command_line drop its line, while 0x37 has a row and
// is printed with the failure text.
constexpr std::array<CodeName, 47> ccb_command_names = {{
    {0x00, "DIR.INTERRUPT"},
    {0x01, "DIR.MODIFY.OPEN.PARM"},
    {0x02, "DIR.RESTORE.OPEN.PARM"},
    {0x03, "DIR.OPEN.ADAPTER"},
    {0x04, "DIR.CLOSE.ADAPTER"},
    {0x06, "DIR.SET.GROUP.ADDRESS"},
    {0x07, "DIR.SET.FUNCTIONAL.ADDRESS"},
    {0x08, "DIR.READ.LOG"},
    {0x0A, "TRANSMIT.DIR.FRAME"},
    {0x0B, "TRANSMIT.I.FRAME"},
    {0x0C, "GATHER.TRANSMIT.I.FRAME"},
    {0x0D, "TRANSMIT.UI.FRAME"},
    {0x0E, "TRANSMIT.XID.COMMAND"},
    {0x0F, "TRANSMIT.XID.RESP.FINAL"},
    {0x10, "TRANSMIT.XID.RESP.NOT.FINAL"},
    {0x11, "TRANSMIT.TEST.COMMAND"},
    {0x14, "DLC.RESET"},
    {0x15, "DLC.OPEN.SAP"},
    {0x16, "DLC.CLOSE.SAP"},
    {0x17, "DLC.REALLOCATE.STATIONS"},
    {0x19, "DLC.OPEN.STATION"},
    {0x1A, "DLC.CLOSE.STATION"},
    {0x1B, "DLC.CONNECT.STATION"},
    {0x1C, "DLC.MODIFY"},
    {0x1D, "DLC.FLOW.CONTROL"},
    {0x1E, "DLC.STATISTICS"},
    {0x20, "DIR.INITIALIZE"},
    {0x21, "DIR.STATUS"},
    {0x22, "DIR.TIMER.SET"},
    {0x23, "DIR.TIMER.CANCEL"},
    {0x24, "PDT.TRACE.ON"},
    {0x25, "PDT.TRACE.OFF"},
    {0x26, "BUFFER.GET"},
    {0x27, "BUFFER.FREE"},
    {0x28, "RECEIVE"},
    {0x29, "RECEIVE.CANCEL"},
    {0x2A, "RECEIVE.MODIFY"},
    {0x2B, "SCATTER.RECEIVE.MODIFY"},
    {0x2C, "DIR.TIMER.CANCEL.GROUP"},
    {0x2D, "DIR.SET.EXCEPTION.FLAG"},
    {0x31, "READ"},
    {0x32, "READ.CANCEL"},
    {0x33, "DLC.SET.THRESHOLD"},
    {0x34, "DIR.CLOSE.DIRECT"},
    {0x35, "DIR.OPEN.DIRECT"},
    {0x36, "PURGE.RESOURCES"},
    {0x37, failure_text::unknown_ccb_command},
}};
// Too few rows for the declared size would still compile and leave blank entries at the end; this
// check is there to stop that.
static_assert(every_entry_named(ccb_command_names));

namespace {

// set_routine_fields cuts the " Entrance" and " Exit" endings off these names, so a changed
// spelling here changes the pops.routine and pops.point fields as well as the report.
constexpr std::array<CodeName, 48> pops_event_names = {{
    {0x12, "Receive Lookahead Entrance"},
    {0x13, "Receive Chain Entrance"},
    {0x14, "Status Indication Entrance"},
    {0x15, "General Request Confirm Entrance"},
    {0x16, "MAC General Request Entrance"},
    {0x17, "Transmit Chain Entrance"},
    {0x18, "MAC Indication On Entrance"},
    {0x19, "MAC_Indication Off Entrance"},  // the driver's own spelling: keep it
    {0x1A, "Indication Complete Entrance"},
    {0x1B, "Transmit Confirm Entrance"},
    {0x22, "Receive Lookahead Exit"},
    {0x23, "Receive Chain Exit"},
    {0x24, "Status Indication Exit"},
    {0x25, "General Request Confirm Exit"},
    {0x26, "MAC General Request Exit"},
    {0x27, "Transmit Chain Exit"},
    {0x28, "MAC_Indication On Exit"},
    {0x29, "MAC_Indication Off Exit"},
    {0x2A, "Indication Complete Exit"},
    {0x2B, "Transmit Confirm Exit"},
    {0x30, "Debug MSG"},
    {0x40, "CCB Received Entrance"},
    {0x41, "CCB Received Exit"},
    {0x42, "CCB Complete Append Without Info Table"},
    {0x43, "CCB Complete Append With Info Table"},
    {0x44, "CCB Parm Table"},
    {0x45, "DLC Status Call"},
    {0x46, "Exception Call"},
    {0x47, "CCB Complete Info Table"},
    {0x48, "NDIS Receive Data First Middle"},
    {0x49, "NDIS Receive Data Only Last"},
    {0x4A, "NDIS Transmit First Middle"},
    {0x4B, "NDIS Transmit Only Last"},
    {0x4C, "CCB Data Receive First Middle"},
    {0x4D, "CCB Data Receive Only Last"},
    {0x4E, "CCB Data Transmit First Middle"},
    {0x4F, "CCB Data Transmit Only Last"},
    {0x50, "CCB Received Frame"},
    {0x51, "DLR CCB Received"},
    {0xB0, "Immediate"},
    {0xB1, "Comp Append"},
    {0xB2, "Issued"},
    {0xB3, "Completed"},
    {0xB4, "Immediate Completion"},
    {0xB5, "Not Used 2"},
    {0xB6, "Issued Parm Table"},
    {0xB7, "Complete Parm Table"},
    {0xB8, "OA NBParms"},
}};
static_assert(every_entry_named(pops_event_names));

// Indexed by the received frame type; a value above 20 takes the last entry.
constexpr std::array<std::string_view, 21> frame_type_names = {
    "",                             // 0
    "",                             // 1
    "MAC Frame",                    // 2
    "",                             // 3
    "I Frame",                      // 4
    "",                             // 5
    "UI Frame",                     // 6
    "",                             // 7
    "XID Cmd-poll bit",             // 8
    "",                             // 9
    "XID Cmd-not poll bit",         // 10
    "",                             // 11
    "XID Cmd-final bit",            // 12
    "",                             // 13
    "XID Cmd-not final bit",        // 14
    "",                             // 15
    "TEST Response-final bit",      // 16
    "",                             // 17
    "TEST Response-not-final bit",  // 18
    "",                             // 19
    "OTHER-non-MAC frame only",     // 20
};

// Data positions of a CCB record.
constexpr std::size_t pos_adapter = 0;
constexpr std::size_t pos_command = 1;
// Judged by RcRule::accepts_00_ff_ee, for the label and the mark alike.
constexpr std::size_t pos_return_code = 2;
// Read only for the events that has_appl_id accepts.
constexpr std::size_t pos_appl_id = 20;

// Data positions of a received-frame record (0x4C, 0x4D).
constexpr std::size_t pos_rcv_len = 4;
// Two bytes, 6 and 7, high digits first; the received length and the station ID are laid out the
// same way.
constexpr std::size_t pos_buffer_len = 6;
constexpr std::size_t pos_station_id = 12;
// Only the top three bits are looked at, in options_text.
constexpr std::size_t pos_options = 14;
constexpr std::size_t pos_frame_type = 15;
// Not at byte 0 as in a CCB record, so the two kinds of record need their own adapter position.
constexpr std::size_t pos_rcv_adapter = 19;

// 0x3A to 0x3F count as command events but have no row in pops_event_names, so they can give a
// command line and no minor code line.
bool is_command_event(std::uint16_t m)
{
    return in_range(m, 0x3A, 0x43) || m == 0x50 || m == 0x51 || in_range(m, 0xB0, 0xB8);
}

// Shares no code with is_command_event, so a record gets a command line or receive lines, not
// both.
bool is_receive_event(std::uint16_t m) { return m == 0x4C || m == 0x4D; }

// Parm-table events: "IEEE802 " alone stands for the command line.
bool is_short_command(std::uint16_t m) { return m == 0xB6 || m == 0xB7; }

// A subset of the command events: 0x51 and 0xB0 to 0xB8 print a command line but no application
// ID.
bool has_appl_id(std::uint16_t m) { return in_range(m, 0x40, 0x43) || m == 0x50; }

// The stamped command line; dropped when the command code has no name.
void print_command_line(Context& c, std::uint16_t minor)
{
    // The short form prints no command, return code or fields, but its command code must still
    // have a name for the line to appear.
    const bool full = !is_short_command(minor);
    c.line_buffer.setf("IEEE802 "_fmt);
    if (full) c.line_buffer.appendf(" Adapter=%.2X"_fmt, data_byte(c, pos_adapter));
    const std::uint8_t code = data_byte(c, pos_command);
    const auto command = lookup_code_name(ccb_command_names, code);
    // Leaves before print_with_stamp, so the text already put in the line buffer is not printed
    // and no ccb fields are set for the command.
    if (!command) return;
    if (full) {
        c.line_buffer.appendf(" CCB Cmd=%s"_fmt, *command);
        const std::uint8_t rc = data_byte(c, pos_return_code);
        // "      rc=%.2X" or "   badrc=%.2X": the label right-aligned in 9 characters.
        c.line_buffer.appendf("%9s%.2X"_fmt, rc_label(rc, RcRule::accepts_00_ff_ee), rc);
        // Takes the same rule as rc_label above; with different rules the printed label and the
        // mark could disagree.
        mark_rc(c, rc, RcRule::accepts_00_ff_ee);
        mark_shown<failure_text::unknown_ccb_command>(c, *command);
        // Set inside this branch, so these fields go with a full line only: a 0xB6 or 0xB7 record
        // sets none of them.
        set_field(c, field_id("ccb.adapter"), data_byte(c, pos_adapter));
        set_field(c, field_id("ccb.command"), code);
        set_field_text(c, field_id("ccb.command_name"), *command);
        set_field(c, field_id("ccb.rc"), rc);
    }
    print_with_stamp(c);
}

// The highest set bit wins: 0xC0 gives Contiguous MAC, 0x60 Contiguous DATA, and 0x1F the empty
// text. A new text must keep the "Options=" start and the two blanks at the end, because
// option_name cuts by position.
std::string_view options_text(std::uint8_t options)
{
    if (options & 0x80) return "Options=Contiguous MAC  ";
    if (options & 0x40) return "Options=Contiguous DATA  ";
    if (options & 0x20) return "Options=BREAK  ";
    return "";
}

// An options text's name: without "Options=" and the two blanks after it.
constexpr std::string_view option_name(std::string_view text) { return text.substr(8, text.size() - 10); }
// The text has 15 characters, so substr(8, 5) keeps BREAK. The empty text must not be passed in:
// substr(8) on an empty view throws std::out_of_range.
static_assert(option_name("Options=BREAK  ") == "BREAK");

// Two bytes printed side by side, the first as the high digits.
std::uint16_t bytes_as_printed(const Context& c, std::size_t k)
{
    // Bytes 0x12 and 0x34 give 0x1234 whatever the byte order of the host, the same digits that
    // "%.2X%.2X" prints.
    return static_cast<std::uint16_t>(data_byte(c, k) << 8 | data_byte(c, k + 1));
}

// Prints two lines, a stamped one with adapter, station and frame type and a plain one with
// options and lengths, then sets the fields from the same bytes.
void print_receive_lines(Context& c)
{
    c.line_buffer.setf("IEEE802 Adapter=%.2X "_fmt, data_byte(c, pos_rcv_adapter));
    c.line_buffer.appendf("Station ID=%.2X%.2X  "_fmt, data_byte(c, pos_station_id), data_byte(c, pos_station_id + 1));
    // Type 4 adds "I Frame", type 5 an empty name, and 0x30 is clamped to the entry for 20.
    const std::string_view frame_type = clamped_entry(frame_type_names, data_byte(c, pos_frame_type));
    c.line_buffer.append(frame_type);
    print_with_stamp(c);

    // The text brings its own trailing blanks, so with no option bit set the line simply starts at
    // RCV_len.
    const std::string_view options = options_text(data_byte(c, pos_options));
    c.out.write(options);
    c.out.printf("RCV_len=%.2X%.2X   "_fmt, data_byte(c, pos_rcv_len), data_byte(c, pos_rcv_len + 1));
    c.out.printf("Length in buffer=%.2X%.2X  "_fmt, data_byte(c, pos_buffer_len), data_byte(c, pos_buffer_len + 1));
    c.out.write("   \n");

    // Both report lines are already out; what follows only feeds the fields.
    if (!c.fields) [[likely]]
        return;
    set_field(c, field_id("ccb.adapter"), data_byte(c, pos_rcv_adapter));
    set_field(c, field_id("pops.station_id"), bytes_as_printed(c, pos_station_id));
    // An empty name sets no field. For the options the same test on the next line also keeps the
    // empty text away from option_name.
    if (!frame_type.empty()) set_field_text(c, field_id("pops.frame_type"), frame_type);
    if (!options.empty()) set_field_text(c, field_id("pops.options"), option_name(options));
    set_field(c, field_id("pops.rcv_len"), bytes_as_printed(c, pos_rcv_len));
    set_field(c, field_id("pops.buffer_len"), bytes_as_printed(c, pos_buffer_len));
}

// The leading blank belongs to the suffix, so cutting it from "Receive Chain Entrance" leaves
// "Receive Chain" with no blank at the end.
constexpr std::string_view entrance_suffix = " Entrance";
constexpr std::string_view exit_suffix = " Exit";

// The routine of an Entrance or Exit event and the point in it. An exit's routine is the one its
// entrance names, so that the two read the same: one exit spells it otherwise ("MAC_Indication On").
void set_routine_fields(Context& c, std::uint16_t minor, std::string_view name)
{
    if (name.ends_with(entrance_suffix)) {
        set_field_text(c, field_id("pops.routine"), name.substr(0, name.size() - entrance_suffix.size()));
        set_field_text(c, field_id("pops.point"), "entrance");
        return;
    }
    // Events such as 0x30, "Debug MSG", are neither entrance nor exit and set no routine fields.
    if (!name.ends_with(exit_suffix)) return;
    // Entrances 0x12 to 0x1B exit as 0x22 to 0x2B; 0x40 as 0x41.
    const std::uint16_t entrance = minor == 0x41 ? 0x40 : static_cast<std::uint16_t>(minor - 0x10);
    // The exit's own spelling is the fallback, kept when the entrance code has no row ending in "
    // Entrance".
    std::string_view routine = name.substr(0, name.size() - exit_suffix.size());
    // For 0x28 the entrance is 0x18, "MAC Indication On Entrance", so the routine becomes "MAC
    // Indication On" in place of "MAC_Indication On".
    if (const auto e = lookup_code_name(pops_event_names, entrance); e && e->ends_with(entrance_suffix))
        routine = e->substr(0, e->size() - entrance_suffix.size());
    set_field_text(c, field_id("pops.routine"), routine);
    set_field_text(c, field_id("pops.point"), "exit");
}

// The line naming the event: plain after a command or receive line, stamped otherwise.
void print_minor_code_line(Context& c, std::uint16_t minor)
{
    // A code with no row prints nothing here and is not passed to name_event.
    const auto name = lookup_code_name(pops_event_names, minor);
    if (!name) return;
    name_event(c, *name);
    if (c.fields) [[unlikely]]
        set_routine_fields(c, minor, *name);
    const std::string_view pid = c.run.pid_text;
    // Decided by the minor code alone: a command event whose command line was dropped still gets
    // the plain form.
    if (is_command_event(minor) || is_receive_event(minor)) {
        c.out.printf("Minor Code=%.2X      %s             %s\n"_fmt, minor, pid, *name);
        return;
    }
    c.line_buffer.setf("Minor Code=%.2X   "_fmt, minor);
    c.line_buffer.appendf("%s  "_fmt, pid);
    c.line_buffer.appendf("%s "_fmt, *name);
    print_with_stamp(c);
}

}  // namespace

// The order of the calls is the order of the lines in the report. For 0x40 that is the command
// line, the minor code line and the application ID; for 0x44 only the stamped minor code line
// appears.
void format_pops_event(Context& c, std::uint16_t minor)
{
    // print_command_line can return with unprinted text in the buffer, so each event starts by
    // emptying it.
    c.line_buffer.clear();
    if (is_command_event(minor)) print_command_line(c, minor);
    if (is_receive_event(minor)) print_receive_lines(c);
    print_minor_code_line(c, minor);
    // Does not depend on the command line having been printed: the ID is shown even when the
    // command code has no name.
    if (has_appl_id(minor)) {
        c.out.printf("              ccb_appl_id=%.2X\n"_fmt, data_byte(c, pos_appl_id));
        set_field(c, field_id("ccb.appl_id"), data_byte(c, pos_appl_id));
    }
}

}  // namespace zolk
