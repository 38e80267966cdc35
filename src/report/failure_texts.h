// The texts by which a report shows a failure: a bad return code, or a code that the family's
// tables do not name. --errors selects the records whose block holds one of them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zolk {

// Each as the report prints it. Where a family table holds the text (its last or its unnamed
// entry), the text is that entry's; the tests hold each one against its table and its formatter.
inline constexpr std::array<std::string_view, 14> failure_texts{
    "badrc=",                           // NCB (JETB and NETB forms), NETB frames and 802.2 commands, CCB commands
    "*** Unknown NCB Frame ***",        // netbios_frame_names: function codes from 0x20
    "*** Unknown NCB Event ***",        // ncb_event_names: kinds from 3
    "*** Unknown Return Code ***",      // JETB NCB return code not in ncb_return_codes
    "Unknown NCB command=",             // NCB command in neither command table
    "*** UNKNOWN CCB COMMAND ***",      // ccb_command_names 0x37, and every command code it lacks (NETB)
    "**** Unknown CCB Event ****",      // 0xA4/0xA5 minor that no formatter takes
    "[<unused>]",                       // ndis_odi_event_names 0xCE, 0xDB-0xDF; NDIS return code not named
    "[<invalid>]",                      // NDIS Post Trace: traced minor code outside 0xC0-0xCD
    "[*** Unknown Opcode ***]",         // NDIS opcode not in its minor code's list
    "[Unknown Opcode]",                 // ODI MLID control and LSL opcodes without a name
    "*** Invalid minor code ***",       // NDIS 0xCE, ODI 0xDB-0xDF
    "Invalid VELM low byte value = ",   // VELM minor low byte without a name
    "Invalid VELM high byte value = ",  // VELM minor high byte from 0x1B without a name
};

using FailureSet = std::uint32_t;  // bit i: failure_texts[i]
static_assert(failure_texts.size() <= 32);

// The failure texts that block holds.
FailureSet find_failures(std::string_view block);

// The same, one text after the other with string_view::find: the plain twin of find_failures.
FailureSet find_failures_plainly(std::string_view block);

}  // namespace zolk
