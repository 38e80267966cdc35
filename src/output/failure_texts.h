// The texts a report shows where a record reports a failure or holds a code that no table names.
// The formatters print these constants, so a text changed here changes in the report too, and
// mark each one they print (output/failure_marks.h): an error selection and the summary read the
// marks. A block may also hold one of these texts by chance in data the report shows as
// characters (NetBIOS names, "Debug MSG" text dumps, the translation column of "/t"); that is
// not marked and is no failure.
//
// Not shown at all: failures that print nothing (a CCB command code that the CCB events do not
// name drops their command line; a VELM message code without a text prints no message line; an
// NDIS frame without the NetBIOS delimiter prints no NetBIOS line).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zolk::failure_text {

// Before a return code that counts as bad: NCB commands, NETB frames and requests, CCB commands.
inline constexpr std::string_view bad_return_code = "badrc=";
// An NCB command code in neither NCB command table.
inline constexpr std::string_view unknown_ncb_command = "Unknown NCB command=";
// After "-" of a JETB NCB return code that the return-code table does not hold.
inline constexpr std::string_view unknown_return_code = "*** Unknown Return Code ***";
// The name of NetBIOS frame function codes from 0x20 up.
inline constexpr std::string_view unknown_ncb_frame = "*** Unknown NCB Frame ***";
// The name of NETB NCB event kinds from 3 up.
inline constexpr std::string_view unknown_ncb_event = "*** Unknown NCB Event ***";
// The name of CCB command 0x37, and of a NETB 802.2 request whose code the table does not hold.
inline constexpr std::string_view unknown_ccb_command = "*** UNKNOWN CCB COMMAND ***";
// A record of majors 0xA4 and 0xA5 that no formatter recognises.
inline constexpr std::string_view unknown_ccb_event = "**** Unknown CCB Event ****";
// The name of the NDIS and ODI minor codes that name no event (0xCE, 0xDB to 0xDF).
inline constexpr std::string_view unused_minor = "<unused>";
// The body of those minor codes.
inline constexpr std::string_view invalid_minor = "*** Invalid minor code ***";
// An NDIS opcode outside the list of its minor code.
inline constexpr std::string_view unknown_opcode = "[*** Unknown Opcode ***]";
// An ODI MLID control or LSL opcode without a name of its own (the name lists' filler).
inline constexpr std::string_view unknown_odi_opcode = "Unknown Opcode";
// A Post Trace record's traced minor code outside 0xC0 to 0xCD.
inline constexpr std::string_view invalid_traced_minor = "[<invalid>]";
// A Post Trace record's return code that the NDIS return codes do not hold.
inline constexpr std::string_view unused_return_code = "[<unused>]";
// A VELM minor code whose low byte names no trace point (high bytes 0x00 to 0x06 and 0x1F).
inline constexpr std::string_view invalid_velm_low_byte = "Invalid VELM low byte value = ";
// The same for every other high byte that prints a line.
inline constexpr std::string_view invalid_velm_high_byte = "Invalid VELM high byte value = ";

}  // namespace zolk::failure_text

namespace zolk {

// Every failure text above as a block shows it, the table names in the brackets they are printed
// in ("[<unused>]" is also the unused minor codes' name). None holds another, so a search can say
// which it found.
inline constexpr std::array<std::string_view, 14> failure_texts = {
    failure_text::bad_return_code,
    failure_text::unknown_ncb_frame,
    failure_text::unknown_ncb_event,
    failure_text::unknown_return_code,
    failure_text::unknown_ncb_command,
    failure_text::unknown_ccb_command,
    failure_text::unknown_ccb_event,
    failure_text::unused_return_code,
    failure_text::invalid_traced_minor,
    failure_text::unknown_opcode,
    "[Unknown Opcode]",
    failure_text::invalid_minor,
    failure_text::invalid_velm_low_byte,
    failure_text::invalid_velm_high_byte,
};

namespace failure_text {
constexpr bool in_brackets(std::string_view shown, std::string_view name)
{
    return shown.size() == name.size() + 2 && shown.front() == '[' && shown.back() == ']' &&
           shown.substr(1, name.size()) == name;
}
static_assert(in_brackets(failure_texts[7], unused_minor));
static_assert(in_brackets(failure_texts[10], unknown_odi_opcode));
}  // namespace failure_text

using FailureSet = std::uint32_t;  // bit i: failure_texts[i]
static_assert(failure_texts.size() <= 32);

// The bit of a failure text as the formatters print it: one of failure_texts, or a table name
// that is one of them in brackets.
consteval FailureSet failure_bit(std::string_view text)
{
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        if (failure_texts[i] == text || failure_text::in_brackets(failure_texts[i], text)) return FailureSet{1} << i;
    throw "not a failure text";
}

}  // namespace zolk
