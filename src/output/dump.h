// The labelled dump of a run of data bytes, hexadecimal or (for minor code 48) as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "output/context.h"

namespace zolk {

inline constexpr std::uint16_t text_dump_minor = 48;  // the 802.2 "Debug MSG" event
inline constexpr std::string_view data_label = "Data= ";  // the label of every whole-record dump

// Dumps count bytes from data position first under label; a count of 0 or less dumps none.
// Never reads past the store: the count is cut where the store ends.
void dump_data(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label);
// The same, each byte written by the per-byte loop: the plain twin of the whole-line hex path.
void dump_data_plainly(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label);

}  // namespace zolk
