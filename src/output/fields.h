// Fields of the record's data bytes: little-endian words and the adapter and CCB field texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/bounded_text.h"
#include "output/context.h"
#include "output/failure_texts.h"

namespace zolk {

// Data byte k (0 for any position the record did not fill).
inline std::uint8_t data_byte(const Context& c, std::size_t k) { return c.record.byte(k); }

// The little-endian word of the data bytes at k (low byte) and k + 1 (high byte).
inline std::uint16_t data_word(const Context& c, std::size_t k)
{
    return static_cast<std::uint16_t>(c.record.byte(k) | c.record.byte(k + 1) << 8);
}

// Whether the record is in the NETB layout: its first data byte is 0xAA, 0xBB or 0xFF.
bool is_adapter_marker(std::uint8_t b);

// " ad=%.2X ": the byte at k if it is an adapter marker, otherwise the byte at k + 1.
FieldText make_adapter_field(const Context& c, std::size_t k);

// "ccb=%.2X%.2X ": bytes 13 and 12 in the NETB layout, bytes 11 and 10 otherwise.
FieldText make_ccb_field(const Context& c);

// Which return codes count as good, named after what they accept.
enum class RcRule {
    accepts_00,        // success only: a returned 802.2 request of a NETB record
    accepts_00_ff,     // success and "pending": NETB frames and the NETB form of NCB commands
    accepts_00_ff_ee,  // also "NCB Issued To Net": CCB commands and the JETB form of NCB commands
};

constexpr bool is_good_rc(std::uint8_t code, RcRule rule)
{
    switch (rule) {
    case RcRule::accepts_00: return code == 0x00;
    case RcRule::accepts_00_ff: return code == 0x00 || code == 0xFF;
    case RcRule::accepts_00_ff_ee: return code == 0x00 || code == 0xFF || code == 0xEE;
    }
    return false;
}

// "rc=" before a good return code, "badrc=" before any other.
constexpr std::string_view rc_label(std::uint8_t code, RcRule rule)
{
    return is_good_rc(code, rule) ? "rc=" : failure_text::bad_return_code;
}

}  // namespace zolk
