// Every value the report decodes, by name: the record's own fields and those its formatter sets
// as it prints them. The names are "family.field" in lower case, after what the report calls the
// value. The manual page's FIELDS section is made from this table (a test compares them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zolk {

enum class FieldType : std::uint8_t { unsigned_integer, text, bytes, boolean, seconds };

struct FieldDef {
    std::string_view name;
    FieldType type;
    std::string_view description;
    // An unsigned value shown in text as the report shows it: in hexadecimal with this many
    // digits at least, after "0x" (0: in decimal).
    std::uint8_t hex = 0;
};

using FieldId = std::uint16_t;

// The record's own fields come first, up to data.len; then the formatters'. A row's place is its
// id, so a row is added anywhere but no name is given twice.
inline constexpr auto field_table = std::to_array<FieldDef>({
    // The record's own, from what the reader found (and, for name, failed and failure, its formatter).
    {"record", FieldType::unsigned_integer, "the record's number: every record read counts, from 1"},
    {"line", FieldType::unsigned_integer, "the listing line of the record's first token, from 1"},
    {"event", FieldType::unsigned_integer, "the event number the headers show, 0000 to FFFF", 4},
    {"family", FieldType::text, "the family of the record's header: jetb netb pops ieee802 ndis bravkel velm"},
    {"major", FieldType::unsigned_integer, "the major code", 2},
    {"minor", FieldType::unsigned_integer, "the minor code", 4},
    {"pid", FieldType::unsigned_integer, "the process id, as the report shows it after PID=", 4},
    {"name", FieldType::text, "the event's name as the report shows it"},
    {"time", FieldType::seconds, "the seconds of the listing token the record's time came from, all its digits"},
    {"time.text", FieldType::text, "the time as the report shows it"},
    {"time.source", FieldType::text, "where the time came from: own lookahead held kept"},
    {"failed", FieldType::boolean, "the record's report shows a failure text"},
    {"failure", FieldType::text, "the failure texts the record's report shows, \", \" apart"},
    {"data", FieldType::bytes, "the record's stored data bytes"},
    {"data.len", FieldType::unsigned_integer, "the data count the record gave"},

    // NetBIOS frames (JETB and NETB events). An integer is the number whose hexadecimal digits
    // the report prints, the first byte printed high; a name is a text without the spaces and
    // zero bytes that pad it on the right.
    {"netbios.function", FieldType::unsigned_integer,
     "the NetBIOS frame's function code, where the report names the function", 2},
    {"netbios.frame", FieldType::text,
     "the function's name after ===, --- or <== (empty for a code without one); a JETB or NETB event is "
     "named by its first line's words, as Receive UI Frame, DLC Status or Data Received/Processed"},
    {"netbios.xmit", FieldType::unsigned_integer, "the frame's transmit correlator, the four digits after xmit=", 4},
    {"netbios.rsp", FieldType::unsigned_integer, "the frame's response correlator, the four digits after rsp=", 4},
    {"netbios.dst_name", FieldType::text, "the destination NetBIOS name after DST Name=, without its padding"},
    {"netbios.src_name", FieldType::text, "the source NetBIOS name after SRC Name=, without its padding"},
    {"netbios.dst_session", FieldType::unsigned_integer,
     "session frames: the destination session number at the end of the arrow line", 2},
    {"netbios.src_session", FieldType::unsigned_integer,
     "session frames: the source session number at the other end of the arrow line", 2},
    {"netbios.adapter", FieldType::unsigned_integer,
     "the adapter after ad= and NetBIOS Adapter= (the first byte of a NETB event, which is named by the "
     "words after its ccb=), or the four digits after Adapter= of a status event", 2},
    {"netbios.rc", FieldType::unsigned_integer,
     "a transmitted frame's return code after rc= or badrc= (four digits on JETB events, two on NETB)", 4},
    {"netbios.dst_prefix", FieldType::text,
     "NETB datagram frames: the first four characters of the destination name that end the arrow "
     "line, up to a zero byte, without padding"},
    {"netbios.data1", FieldType::text,
     "NETB data frames: the Data1 flags after Data1 =, of AI AWD NA RC, a space apart; empty when none is set"},
    {"netbios.status_bit", FieldType::unsigned_integer, "Network Status: the four digits after Status_Bit=", 4},
    {"netbios.reason_code", FieldType::unsigned_integer, "Adapter Check: the four digits after Reason_Code=", 4},
    {"netbios.dlc_status", FieldType::unsigned_integer, "DLC Status: the four digits after DLC Status=", 4},
    {"netbios.station_id", FieldType::unsigned_integer, "DLC Status: the four digits after StationID=", 4},
    {"netbios.remote_node", FieldType::unsigned_integer, "DLC Status: the twelve digits after Remote_Node_Addr=", 12},

    // NCB commands.
    {"ncb.command", FieldType::unsigned_integer,
     "the NCB command code, named after Cmd: or shown after Unknown NCB command=", 2},
    {"ncb.command_name", FieldType::text,
     "the NCB command's name after Cmd:, without its padding; a JETB NCB event is named by it "
     "(or by Unknown NCB command), a NETB one by its kind, as NCB Received"},
    {"ncb.rc", FieldType::unsigned_integer, "the NCB return code after rc= or badrc=", 2},
    {"ncb.address", FieldType::unsigned_integer,
     "the NCB's address, selector high: NCB Address = of a JETB NCB event, ccb= of a NETB one", 8},
    {"ncb.lana", FieldType::unsigned_integer, "the LAN adapter number after Adapter= of a JETB NCB event", 2},
    {"ncb.kind", FieldType::text, "Wait or NoWait, as the command line begins: the table that names the command"},
    {"ncb.rc_text", FieldType::text, "the return code's text after the hyphen (JETB NCB events)"},
    {"ncb.name_number", FieldType::unsigned_integer, "the NCB's name number after NCB_NUM=", 2},
    {"ncb.command_complete", FieldType::unsigned_integer, "the NCB's command-complete flag after NCB_CMD_CMPL=", 2},

    // NDIS frame headers (JETB events 0x78 to 0x7B), named by their first word, as NDIS_RCV_FM.
    {"ndis_frame.src_addr", FieldType::unsigned_integer, "the source MAC address, the twelve digits after SRC Addr=", 12},
    {"ndis_frame.dst_addr", FieldType::unsigned_integer, "the destination MAC address after DST Addr=", 12},
    {"ndis_frame.routing_info", FieldType::unsigned_integer,
     "the four digits after Routing Info=, when the source address's top bit is set", 4},
    {"ndis_frame.dsap", FieldType::unsigned_integer, "the destination SAP after DSAP=", 2},
    {"ndis_frame.ssap", FieldType::unsigned_integer, "the source SAP after SSAP=", 2},
    {"ndis_frame.frame_kind", FieldType::text,
     "I or UI: the NetBIOS frame found in the data (its function is netbios.function)"},

    // CCB commands of the IEEE 802.2 driver.
    {"ccb.command", FieldType::unsigned_integer, "the CCB command code", 2},
    {"ccb.command_name", FieldType::text, "the CCB command's name"},
    {"ccb.rc", FieldType::unsigned_integer, "the CCB return code", 2},
    {"ccb.address", FieldType::unsigned_integer, "the CCB's address (32 bits)", 8},
    {"ccb.adapter", FieldType::unsigned_integer, "the adapter number (Adapter=) of a command or received frame", 2},
    {"ccb.appl_id", FieldType::unsigned_integer, "the CCB's application id (ccb_appl_id=)", 2},
    // The driver's own events: its routines' entrances and exits, the frames it received.
    {"pops.routine", FieldType::text, "the routine an Entrance or Exit event names, as its Entrance names it"},
    {"pops.point", FieldType::text, "where in the routine: entrance or exit"},
    {"pops.station_id", FieldType::unsigned_integer, "the received frame's Station ID", 4},
    {"pops.frame_type", FieldType::text, "the received frame's type"},
    {"pops.options", FieldType::text, "the receive options (Options=): Contiguous MAC, Contiguous DATA or BREAK"},
    {"pops.rcv_len", FieldType::unsigned_integer, "the received frame's length (RCV_len=)", 4},
    {"pops.buffer_len", FieldType::unsigned_integer, "the length held in the buffer (Length in buffer=)", 4},

    // NDIS calls.
    {"ndis.opcode", FieldType::unsigned_integer, "the NDIS opcode"},
    {"ndis.protocol_id", FieldType::unsigned_integer, "Protocol ID", 4},
    {"ndis.request_handle", FieldType::unsigned_integer, "Request Handle", 4},
    {"ndis.mac_ds", FieldType::unsigned_integer, "MAC DS", 4},
    {"ndis.mac_id", FieldType::unsigned_integer, "MAC ID", 4},
    {"ndis.status", FieldType::unsigned_integer, "Status", 4},
    {"ndis.opcode_name", FieldType::text, "the NDIS opcode's name"},
    {"ndis.protocol_ds", FieldType::unsigned_integer, "Protocol DS", 4},
    {"ndis.target_ds", FieldType::unsigned_integer, "Target DS", 4},
    {"ndis.frame_size", FieldType::unsigned_integer, "Frame Size", 4},
    {"ndis.bytes_available", FieldType::unsigned_integer, "Bytes Available", 4},
    {"ndis.traced_minor", FieldType::unsigned_integer, "the minor code of the call a Post Trace reports", 4},
    {"ndis.traced_minor_name", FieldType::text, "the name of the call a Post Trace reports"},
    {"ndis.return_code", FieldType::unsigned_integer, "the NDIS return code a Post Trace reports", 4},
    {"ndis.return_code_name", FieldType::text, "the NDIS return code's name"},

    // ODI calls of the BRAVKEL shim.
    {"odi.adapter", FieldType::unsigned_integer, "the ODI adapter"},
    {"odi.ecb_offset", FieldType::unsigned_integer, "the ECB buffer's offset", 4},
    {"odi.board", FieldType::unsigned_integer, "the board number"},
    {"odi.status", FieldType::unsigned_integer, "the ECB's status"},
    {"odi.destination_address", FieldType::bytes, "a Send Request's destination address (6 bytes)"},
    {"odi.source_address", FieldType::bytes, "a Receive Complete's source address (6 bytes)"},
    {"odi.fragment_count", FieldType::unsigned_integer, "Fragment Count"},
    {"odi.data_length", FieldType::unsigned_integer, "Data Length", 4},
    {"odi.frame_size", FieldType::unsigned_integer, "a receive request's Total Frame Size"},
    {"odi.first_fragment_size", FieldType::unsigned_integer, "First Fragment Size"},
    {"odi.bytes_available", FieldType::unsigned_integer, "Lookahead Bytes Available"},
    {"odi.ring_status", FieldType::unsigned_integer, "Ring Status Code"},
    {"odi.mlid_opcode", FieldType::unsigned_integer, "the MLID control opcode as shown (above 10 as 10)", 4},
    {"odi.mlid_opcode_name", FieldType::text, "the MLID control opcode's name"},
    {"odi.lsl_opcode", FieldType::unsigned_integer, "the LSL opcode as shown (above 17 as 17)", 4},
    {"odi.lsl_opcode_name", FieldType::text, "the LSL opcode's name"},
    {"odi.location_id", FieldType::unsigned_integer, "an Exception's Location ID"},
    {"odi.data", FieldType::bytes, "the bytes the record's Data= dump shows, after its fixed fields"},

    // VELM trace points.
    {"velm.component", FieldType::text, "the VELM component that wrote the trace point"},
    {"velm.point", FieldType::text, "the trace point's name"},
    {"velm.message", FieldType::unsigned_integer, "the message code", 4},
    {"velm.message_text", FieldType::text, "the message code's text"},
    {"velm.value", FieldType::unsigned_integer, "the message's value", 4},

    // Requests and their answers (--pairs): what the pairing of the records found.
    {"pair.rule", FieldType::text, "the rule that takes the record as a request or an answer (see PAIRS)"},
    {"pair.role", FieldType::text, "request or answer"},
    {"pair.with", FieldType::unsigned_integer, "the record number of its partner: the answer of a request, the request of an answer"},
    {"pair.time", FieldType::seconds, "the response time, the answer's time less the request's, on both"},
    {"pair.unanswered", FieldType::boolean, "a request that found no answer"},
    {"pair.orphan", FieldType::boolean, "an answer whose request never came"},
});

inline constexpr std::size_t field_count = field_table.size();

// The id of a field by its name, at compile time: a name that is not in the table does not compile.
consteval FieldId field_id(std::string_view name)
{
    for (std::size_t i = 0; i < field_count; ++i)
        if (field_table[i].name == name) return static_cast<FieldId>(i);
    throw "no such field";
}

// The same at run time (an expression, an option's list).
std::optional<FieldId> find_field(std::string_view name);
// The known names nearest to a name that is none (by edit distance), nearest first, at most most.
std::vector<std::string_view> nearest_fields(std::string_view name, std::size_t most = 3);
// "unknown field 'x'", with " (did you mean a, b?)" when names are near it.
std::string unknown_field_message(std::string_view name);

// The fields that follow from the record itself, not from its formatter.
inline constexpr FieldId first_formatter_field = field_id("netbios.function");
constexpr bool is_record_field(FieldId id) { return id < first_formatter_field; }

// The type's name, as --list-fields and the manual page show it.
std::string_view field_type_name(FieldType t);

// Every field, a line each: its name, type and description, tab-separated (--list-fields).
std::string field_list();

}  // namespace zolk
