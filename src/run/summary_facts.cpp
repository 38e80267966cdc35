// The summary's key of a record's facts: which of a record's bytes decide the name and the
// failure marks its formatter gives it.
#include "run/summary_facts.h"

#include <algorithm>
#include <array>

#include "dlc/pops.h"
#include "netbios/ncb.h"
#include "output/code_name.h"
#include "output/failure_texts.h"

namespace zolk {
namespace {

std::uint8_t byte_at(const RecordView& r, std::size_t k)
{
    return k < r.data.size() ? static_cast<std::uint8_t>(r.data[k]) : 0;
}
std::uint16_t word_at(const RecordView& r, std::size_t k)
{
    return static_cast<std::uint16_t>(byte_at(r, k) | byte_at(r, k + 1) << 8);
}

// The names of frame function codes from 32 up are one.
std::uint64_t frame_code(std::uint8_t function_code) { return std::min<std::uint8_t>(function_code, 32); }

std::uint64_t good_00_ff(std::uint8_t rc) { return rc == 0x00 || rc == 0xFF; }

// What a CCB command code shows: no name (0), a name (1), the unknown command's name (2).
struct CommandClasses {
    std::array<std::uint8_t, 256> ccb{};
    std::array<std::uint8_t, 256> ncb{};  // 1: in an NCB command table
    CommandClasses()
    {
        for (unsigned code = 0; code < 256; ++code) {
            const auto name = lookup_code_name(ccb_command_names, static_cast<std::uint16_t>(code));
            ccb[code] = !name ? 0 : *name == failure_text::unknown_ccb_command ? 2 : 1;
            ncb[code] = lookup_ncb_command(false, static_cast<std::uint16_t>(code)) ||
                        lookup_ncb_command(true, static_cast<std::uint16_t>(code));
        }
    }
};
const CommandClasses command_classes;

// Whether NetBIOS name bytes shown as characters could read as part of an arrow line.
bool name_bytes_plain(const RecordView& r, std::size_t from, std::size_t to)
{
    for (std::size_t k = from; k < to; ++k)
        if (const std::uint8_t b = byte_at(r, k); b == '=' || b == '\n') return false;
    return true;
}

// The facts of the first dispatch row's formatter (the JETB, NETB and POPS events; the others
// follow from the minor code).
std::optional<std::uint64_t> first_row_facts(const RecordView& r)
{
    const std::uint16_t m = r.minor;
    switch (r.family) {
    case Family::pops: {
        const std::uint8_t rc = byte_at(r, 2);
        const unsigned rc_class = rc == 0x00 ? 0 : rc == 0xFF ? 1 : rc == 0xEE ? 2 : 3;
        return command_classes.ccb[byte_at(r, 1)] | std::uint64_t{rc_class} << 2;
    }
    case Family::jetb:
        if (m >= 0x78 && m <= 0x7B) {  // the NDIS frame header: the NetBIOS delimiter's function code
            for (std::size_t p = 16; p <= 30; ++p)
                if (byte_at(r, p) == 0xFF && byte_at(r, p + 1) == 0xEF) return 1 + frame_code(byte_at(r, p + 2));
            return 0;
        }
        if (m == 0x60 || m == 0x62 || m == 0x63) return frame_code(byte_at(r, 4));
        if (m == 0x61 || m == 0x64) {
            if (!name_bytes_plain(r, 12, 44)) return std::nullopt;
            return frame_code(byte_at(r, 4));
        }
        if (is_jetb_ncb_minor(m)) return std::uint64_t{byte_at(r, 0)} << 8 | byte_at(r, 1);
        return 0;
    case Family::netb: {
        const std::uint8_t event = byte_at(r, 2), rc = byte_at(r, 3), function_code = byte_at(r, 20);
        switch (event) {
        case 0x0B:
        case 0x0D:
        case 0x28:
            return event | frame_code(function_code) << 8 |
                   (event == 0x28 ? std::uint64_t{rc == 0} : good_00_ff(rc)) << 16;
        case 0xEE: return event;
        case 0xFF:
            return event | std::uint64_t{std::min<std::uint8_t>(rc, 3)} << 8 |
                   std::uint64_t{command_classes.ncb[byte_at(r, 16)]} << 16 | good_00_ff(byte_at(r, 17)) << 17;
        default:
            return 0x100 | std::uint64_t{command_classes.ccb[event]} << 9 |
                   std::uint64_t{rc == 0xFF ? 0u : rc == 0x00 ? 1u : 2u} << 11;
        }
    }
    default: return 0;
    }
}

// The facts of the second row's NDIS or ODI body.
std::uint64_t second_row_facts(const RecordView& r)
{
    const std::uint16_t m = r.minor;
    if (m >= 0xC0 && m <= 0xC3) return 1u << 16 | word_at(r, 0);  // the opcode
    if (m == 0xCF) {                                                 // the traced minor code and the return code
        const std::uint16_t traced = word_at(r, 0);
        return std::uint64_t{traced >= 0xC0 && traced <= 0xCD} << 16 | word_at(r, 2);
    }
    if (m >= 0xD6 && m <= 0xD9) return byte_at(r, 0);  // the opcode
    return 0;
}

}  // namespace

std::optional<FactKey> summary_fact_key(const RecordView& r)
{
    if (r.family == Family::none) return std::nullopt;
    const std::optional<std::uint64_t> first = first_row_facts(r);
    if (!first) return std::nullopt;
    const bool lan = is_lan_major(r.major);
    // family: 4 bits, minor: 16, the first row's facts: 20 (18 at most), the second's: 20 (17).
    return FactKey{static_cast<unsigned>(r.family)} << 56 | FactKey{r.minor} << 40 | *first << 20 |
           (lan ? second_row_facts(r) : 0);
}

}  // namespace zolk
