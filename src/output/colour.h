// Colour for a report on a terminal: a record's event headers in bold, the failure texts its
// formatter marked in red.
//
// The headers are the block's first line and, in an ODI record, the "ODI  Trace Event#" line
// that run control writes after the BRAVKEL header and the event's name. A failure text is
// coloured wherever the block holds it, for each text the record marked (RecordView::failures):
// a record that marked none colours none, whatever its data spell.
#pragma once

#include <string>
#include <string_view>

#include "output/failure_texts.h"
#include "output/family.h"

namespace zolk::sgr {
inline constexpr std::string_view bold = "\x1B[1m";
inline constexpr std::string_view red = "\x1B[31m";
inline constexpr std::string_view bold_red = "\x1B[1;31m";
inline constexpr std::string_view reset = "\x1B[0m";
}  // namespace zolk::sgr

namespace zolk {

// Appends block to text, coloured: each span of one style opens with its escape sequence and
// ends with the reset, within its line. With mask, the block's control characters are shown as
// '.' first, as a masking ReportWriter shows them, so that the only escapes are the ones added
// here.
void append_coloured(std::string& text, std::string_view block, FailureSet failures, FamilySet families, bool mask);

}  // namespace zolk
