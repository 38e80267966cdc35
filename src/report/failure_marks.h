// Marking, as a formatter prints it, a failure text that the record's report shows.
#pragma once

#include <cstdint>

#include "output/context.h"
#include "output/fields.h"
#include "report/failure_texts.h"

namespace zolk {

// Marks the failure text of bit (failure_bit) when shown. Without a branch: shown follows the
// record's data, and a mispredicted branch each record costs more than the store.
inline void mark_failure(Context& c, FailureSet bit, bool shown = true)
{
    c.failures |= bit & (FailureSet{0} - FailureSet{shown});
}

// Marks "badrc=" when rc_label gives it for the code.
inline void mark_rc(Context& c, std::uint8_t code, RcRule rule)
{
    mark_failure(c, failure_bit(failure_text::bad_return_code), !is_good_rc(code, rule));
}

}  // namespace zolk
