// NCB commands and return codes: the command line that ends every NCB event.
#include "netbios/ncb.h"

#include <array>

#include "netbios/frame.h"
#include "output/code_name.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "output/failure_marks.h"

namespace zolk {
namespace {

// Decodes the command and return code of an NCB into the closing lines of its record, and into
// fields when a stage asked for them. format_ncb_command drives this: the minor code tells it
// which of two layouts the record has, a search through the wait table and then the no-wait table
// identifies the command, and one of three printers writes the text and marks failures. It hands
// back the command's name, by which the JETB formatter names the event. The constant command
// tables also serve lookup_ncb_command, which searches just one of them.
constexpr std::array<CodeName, 37> ncb_wait_commands = {{
    {0x30, "NCB.ADD.NAME - WAIT           "},
    {0x10, "NCB.CALL - WAIT               "},
    {0x35, "NCB.CANCEL - WAIT             "},
    {0x31, "NCB.DELETE.NAME - WAIT        "},
    {0x78, "NCB.FIND.NAME - WAIT          "},
    {0x12, "NCB.HANG.UP - WAIT            "},
    {0x11, "NCB.LISTEN - WAIT             "},
    {0x15, "NCB.RECEIVE - WAIT            "},
    {0x16, "NCB.RECEIVE.ANY - WAIT        "},
    {0x23, "NCB.RECEIVE.BROADCAST.DATAGRAM"},
    {0x21, "NCB.RECEIVE.DATAGRAM - WAIT   "},
    {0x14, "NCB.SEND - WAIT               "},
    {0x32, "NCB.RESET - WAIT              "},
    {0x17, "NCB.CHAIN.SEND - WAIT         "},
    {0x72, "NCB.CHAIN.SEND.NO.ACK - WAIT  "},
    {0x40, "NCB.GATHER.SEND - WAIT        "},
    {0x41, "NCB.SCATTER.RECEIVE - WAIT    "},
    {0x42, "NCB.SCATTER.RECEIVE.ANY - WAIT"},
    {0x43, "NCB.RCVLOOKAHEAD - WAIT       "},
    {0x44, "NCB.RCVLOOKAHEADANY - WAIT    "},
    {0x22, "NCB.SEND.BROADCAST.DATAGRAM   "},
    {0x20, "NCB.SEND.DATAGRAM - WAIT      "},
    {0x71, "NCB.SEND.NO.ACK - WAIT        "},
    {0x34, "NCB.SESSION.STATUS - WAIT     "},
    {0x33, "NCB.STATUS - WAIT             "},
    {0x36, "NCB.ADD.GROUP.NAME - WAIT     "},
    {0x79, "NCB.TRACE - WAIT              "},
    {0x70, "NCB.UNLINK - WAIT             "},
    {0xF3, "NCB.LAN.STATUS.ALERT - WAIT   "},
    {0x50, "NCB.SBSEND - WAIT             "},
    {0x51, "NCB.SBCHAINSEND - WAIT        "},
    {0x52, "NCB.SBSENDNOACK - WAIT        "},
    {0x53, "NCB.SBCHAINSENDNOACK - WAIT   "},
    {0x54, "NCB.SBXCV - WAIT              "},
    {0x55, "NCB.SBCONTROL - WAIT          "},
    {0x56, "NCB.SBCALL - WAIT             "},
    {0x57, "NCB.SBLISTEN - WAIT           "},
}};

// The table a code stands in decides its kind, not its high bit: 0x00 is a no-wait reset here,
// while 0xF3 is in the wait table. 0xB2, which is the wait reset 0x32 with the high bit set, is in
// neither and is reported as unknown. A code must not be put in both tables, since the wait table
// is searched first and would hide the entry here.
constexpr std::array<CodeName, 35> ncb_nowait_commands = {{
    {0xB6, "NCB.ADD.GROUP.NAME - NOWAIT   "},
    {0xB0, "NCB.ADD.NAME - NOWAIT         "},
    {0x90, "NCB.CALL - NOWAIT             "},
    {0x94, "NCB.SEND - NOWAIT             "},
    {0xB1, "NCB.DELETE.NAME - NOWAIT      "},
    {0xF8, "NCB.FIND.NAME - NOWAIT        "},
    {0x92, "NCB.HANG.UP - NOWAIT          "},
    {0x91, "NCB.LISTEN - NOWAIT           "},
    {0x95, "NCB.RECEIVE - NOWAIT          "},
    {0x96, "NCB.RECEIVE.ANY - NOWAIT      "},
    {0xA3, "NCB.RECEIVE.BROADCAST.DATAGRAM"},
    {0xA1, "NCB.RECEIVE.DATAGRAM - NOWAIT "},
    {0x00, "NCB.RESET - NOWAIT            "},
    {0xC0, "NCB.GATHER.SEND - NOWAIT      "},
    {0xC1, "NCB.SCATTER.RECEIVE - NOWAIT  "},
    {0xC2, "NCB.SCATTER.RECEIVE.ANY NOWAIT"},
    {0xC3, "NCB.RCVLOOKAHEAD - NOWAIT     "},
    {0xC4, "NCB.RCVLOOKAHEADANY - NOWAIT  "},
    {0xC8, "NCB.TRANSCEIVE - NOWAIT       "},
    {0xA2, "NCB.SEND.BROADCAST.DATAGRAM   "},
    {0xA0, "NCB.SEND.DATAGRAM - NOWAIT    "},
    {0xF1, "NCB.SEND.NO.ACK - NOWAIT      "},
    {0xB4, "NCB.SESSION.STATUS - NOWAIT   "},
    {0xB3, "NCB.STATUS - NOWAIT           "},
    {0x97, "NCB.CHAIN.SEND - NOWAIT       "},
    {0xF2, "NCB.CHAIN.SEND.NO.ACK - NOWAIT"},
    {0xF9, "NCB.TRACE - NOWAIT            "},
    {0xD0, "NCB.SBSEND - NOWAIT           "},
    {0xD1, "NCB.SBCHAINSEND - NOWAIT      "},
    {0xD2, "NCB.SBSENDNOACK - NOWAIT      "},
    {0xD3, "NCB.SBCHAINSENDNOACK - NOWAIT "},
    {0xD4, "NCB.SBXCV - NOWAIT            "},
    {0xD5, "NCB.SBCONTROL - NOWAIT        "},
    {0xD6, "NCB.SBCALL - NOWAIT           "},
    {0xD7, "NCB.SBLISTEN - NOWAIT         "},
}};

// Only the JETB form prints these texts; the NETB form shows the bare number. The codes have gaps,
// so they are searched for and not used as an index: 0x20, for one, is not listed and gets the
// unknown return code text.
constexpr std::array<CodeName, 55> ncb_return_codes = {{
    {0x00, "Successful Completion"},
    {0xFF, "Command Pending"},
    {0x01, "Illegal Buffer Size"},
    {0x02, "Invalid Descr Array Scatter"},
    {0x03, "Invalid Command"},
    {0x04, "Invalid Msg Correlator"},
    {0x05, "Command Timed Out"},
    {0x06, "Message Incomplete"},
    {0x07, "Send No Ack Not Complete"},
    {0x08, "Illegal Session Number"},
    {0x09, "No Resource Available"},
    {0x0A, "Session Closed Normal"},
    {0x0B, "NCB Cancelled"},
    {0x0C, "Illogical Msg Segment"},
    {0x0D, "Duplicate Name In Name Table"},
    {0x0E, "Name Table Full"},
    {0x0F, "Name Deregistered"},
    {0x10, "Command Rejected"},
    {0x11, "Session Table Full"},
    {0x12, "Session Open Rejected"},
    {0x13, "Bad Name Number"},
    {0x14, "No Answer To Name Query"},
    {0x15, "Name Not Found"},
    {0x16, "Name In Use Elsewhere"},
    {0x17, "Name Deleted"},
    {0x18, "Session Abend"},
    {0x19, "Name Conflict"},
    {0x1A, "Incompatible Remote Device"},
    {0x21, "Adapter Busy"},
    {0x22, "Too Many NCBs Pending"},
    {0x23, "Invalid_LANA Number"},  // the driver's own spelling: keep it
    {0x24, "Cancel On Nonexistent NCB"},
    {0x26, "Cannot Cancel Command"},
    {0x30, "Duplicate Name"},
    {0x34, "Environment Not Defined"},
    {0x35, "No OS Resources"},
    {0x36, "Max Application Exceeded"},
    {0x38, "Requested Resources Not Avail"},
    {0x39, "Invalid NCB Address"},
    {0x3B, "Invalid NCB DD ID Value"},
    {0x3C, "Lock Of User Buffer Failed"},
    {0x40, "OS/2 Error Detected"},
    {0x4E, "Beacon Status For > 60 Sec"},
    {0x4F, "Ring Status Error"},
    {0x80, "Cannot Access User NCB"},
    {0xEE, "NCB Issued To Net"},
    {0xF6, "Unexpected CCB Error"},
    {0xF7, "Error On Adapter Initialize"},
    {0xF8, "Error On Adapter Open"},
    {0xF9, "Adapter Internal Error"},
    {0xFA, "Had Adapter Check"},
    {0xFB, "NetBIOS Code Not Loaded"},
    {0xFC, "Open Adapter Or SAP Failed"},
    {0xFD, "Unexpected Adapter Close"},
    {0xFE, "NetBIOS Not Operational"},
}};

// Runs at build time for the two asserts below, and stops at the first text whose size differs.
template <std::size_t N>
constexpr bool all_texts_have_width(const std::array<CodeName, N>& table, std::size_t width)
{
    for (const CodeName& entry : table)
        if (entry.text.size() != width) return false;
    return true;
}

// The command texts carry their own padding and are printed with a plain %s, so what follows them
// lines up only while every text has the same width, 30 characters. A new command must be padded
// to that width or the build stops here.
static_assert(all_texts_have_width(ncb_wait_commands, ncb_command_width));
static_assert(all_texts_have_width(ncb_nowait_commands, ncb_command_width));

// The command names without their padding, entry by entry: what names a JETB NCB event and its
// field, made once.
template <std::size_t N>
constexpr std::array<std::string_view, N> names_of(const std::array<CodeName, N>& table)
{
    // names[i] belongs to table[i], and find_ncb_command relies on that when it reuses an entry's
    // index. Only the padding on the right goes: entry 1 of the wait table becomes "NCB.CALL -
    // WAIT", 15 characters.
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i) names[i] = trim_padding(table[i].text);
    return names;
}
constexpr auto ncb_wait_names = names_of(ncb_wait_commands);
constexpr auto ncb_nowait_names = names_of(ncb_nowait_commands);

// A command found in one of the tables: its text as printed, its name, the table.
struct NcbCommand {
    // Padded to the fixed width, for the report line; name is the same text trimmed, for the event
    // and its field.
    std::string_view text;
    std::string_view name;
    // Kept apart because the text can't always tell the kind: 0x22 and 0xA2 both read
    // NCB.SEND.BROADCAST.DATAGRAM, which leaves no room for an ending.
    bool nowait = false;
};

// The first entry of the table with the code, by the one rule of every code-name table; the end
// when none has it.
template <std::size_t N>
constexpr const CodeName* entry_of(const std::array<CodeName, N>& table, std::uint16_t code)
{
    // A linear scan, so the tables need no sorting. On a miss e stops one past the last entry,
    // which callers must rule out before they read through it.
    const CodeName* e = table.data();
    while (e != table.data() + N && e->code != code) ++e;
    return e;
}

// The wait table first, then the no-wait table.
std::optional<NcbCommand> find_ncb_command(std::uint16_t code)
{
    // The distance from the start of the table is the index into the names: 0x10 is found at entry
    // 1 and takes ncb_wait_names[1].
    if (const CodeName* e = entry_of(ncb_wait_commands, code); e != ncb_wait_commands.end())
        return NcbCommand{e->text, ncb_wait_names[static_cast<std::size_t>(e - ncb_wait_commands.data())], false};
    if (const CodeName* e = entry_of(ncb_nowait_commands, code); e != ncb_nowait_commands.end())
        return NcbCommand{e->text, ncb_nowait_names[static_cast<std::size_t>(e - ncb_nowait_commands.data())], true};
    return std::nullopt;
}

constexpr std::size_t netb_ncb = 16;  // where a NETB record holds its NCB

// What names an NCB event whose command no table holds: the report's text without its "=".
constexpr std::string_view unknown_command_name =
    failure_text::unknown_ncb_command.substr(0, failure_text::unknown_ncb_command.size() - 1);
// Exactly one character is cut from the shared failure text, so that text has to end in its "=".
// If its wording changes, the build stops here before events get a damaged name.
static_assert(unknown_command_name == "Unknown NCB command");

// "Wait" or "NoWait": the kind of the command, by the table it was found in.
std::string_view command_kind(bool nowait) { return nowait ? "NoWait" : "Wait"; }

// What both forms print of a command found in a table (with fields asked for).
void set_command_fields(Context& c, const NcbCommand& command, std::uint8_t rc)
{
    // c.fields is used without a test, so callers must have checked it, as both printers do.
    c.fields->set_text(field_id("ncb.kind"), command_kind(command.nowait));
    c.fields->set_text(field_id("ncb.command_name"), command.name);
    c.fields->set_number(field_id("ncb.rc"), rc);
}

// For command 0x10 with return code 0x05 the line starts "Wait Cmd:NCB.CALL - WAIT", padded, and
// ends "5-Command Timed Out" after the label. The code is printed with %X, so it has no leading
// zero.
void print_jetb_form(Context& c, const NcbCommand& command, std::uint8_t rc)
{
    const std::string_view text = lookup_code_name(ncb_return_codes, rc, failure_text::unknown_return_code);
    c.out.printf("%s Cmd:%s %s%X-%s\n"_fmt, command_kind(command.nowait), command.text,
                 rc_label(rc, RcRule::accepts_00_ff_ee), rc, text);
    if (c.fields) [[unlikely]] {
        set_command_fields(c, command, rc);
        c.fields->set_text(field_id("ncb.rc_text"), text);
    }
    // The rule must be the one given to rc_label above, or the mark and the printed label could
    // disagree about the same code. This form's rule differs from the NETB one, which has no EE in
    // it.
    mark_rc(c, rc, RcRule::accepts_00_ff_ee);
    mark_shown<failure_text::unknown_return_code>(c, text);
}

// The kind stands right-aligned in 7 characters: "   Wait Cmd: " and " NoWait Cmd: ".
void print_netb_form(Context& c, const NcbCommand& command, std::uint8_t rc)
{
    // No return code text is looked up in this form, so an unlisted code brings no unknown-code
    // mark here. The adapter and CCB texts stand between the command and the return code.
    c.out.printf("%7s Cmd: %s  %s %s%X\n"_fmt, command_kind(command.nowait), command.text, make_netb_tail(c),
                 rc_label(rc, RcRule::accepts_00_ff), rc);
    if (c.fields) [[unlikely]] {
        set_adapter_field(c, 0);
        set_command_fields(c, command, rc);
    }
    mark_rc(c, rc, RcRule::accepts_00_ff);
}

void print_unknown_command(Context& c, bool jetb_form, std::uint8_t command, std::uint8_t rc)
{
    c.out.printf("%s%.2X\n"_fmt, failure_text::unknown_ncb_command, command);  // "Unknown NCB command=%.2X\n"
    mark_failure<failure_text::unknown_ncb_command>(c);
    // A JETB record ends after the command line: its return code is neither printed, marked nor
    // set as a field. A NETB record goes on with a second line that carries the adapter, CCB and
    // return code.
    if (jetb_form) return;
    c.out.printf("%s %s%X\n"_fmt, make_netb_tail(c), rc_label(rc, RcRule::accepts_00_ff), rc);
    set_adapter_field(c, 0);
    set_field(c, field_id("ncb.rc"), rc);
    mark_rc(c, rc, RcRule::accepts_00_ff);
}

}  // namespace

FieldText make_netb_tail(const Context& c)
{
    // The adapter is read at data position 0, and the NETB printers set their adapter field from
    // the same position; the two have to move together, or the field would no longer match the
    // line.
    FieldText tail;
    tail.append(make_adapter_field(c, 0));
    tail.append(make_ccb_field(c));
    return tail;
}

std::optional<std::string_view> lookup_ncb_command(bool nowait, std::uint16_t code)
{
    // The caller chooses the table and the other one is not tried, so 0x10 asked for as no-wait
    // finds no entry. The text found is the padded one, unlike the name format_ncb_command
    // returns.
    return nowait ? lookup_code_name(ncb_nowait_commands, code) : lookup_code_name(ncb_wait_commands, code);
}

std::string_view format_ncb_command(Context& c, std::uint16_t minor)
{
    const bool jetb_form = is_jetb_ncb_minor(minor);
    // A JETB record has its NCB at byte 0, a NETB record at byte 16. Every minor code that
    // is_jetb_ncb_minor turns down is read as NETB, so callers must pass only minors of NCB
    // events.
    const std::size_t at = jetb_form ? 0 : netb_ncb;
    const std::uint8_t command = data_byte(c, at + ncb_field::command);
    const std::uint8_t rc = data_byte(c, at + ncb_field::return_code);
    // Set before the search, so that a record whose command is in no table still carries the
    // number.
    set_field(c, field_id("ncb.command"), command);

    const std::optional<NcbCommand> found = find_ncb_command(command);
    if (!found) {
        print_unknown_command(c, jetb_form, command, rc);
        return unknown_command_name;
    }
    if (jetb_form) print_jetb_form(c, *found, rc);
    else print_netb_form(c, *found, rc);
    // The view refers to the constant name tables, not to the local result of the search, so it
    // stays valid after the return.
    return found->name;
}

}  // namespace zolk
