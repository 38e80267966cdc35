// Marking, as a formatter prints it, a failure text that the record's report shows.
#pragma once

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "output/context.h"
#include "output/fields.h"
#include "output/failure_texts.h"

namespace zolk {

// Marks the failure text (one of output/failure_texts.h) when shown. Without a branch: shown
// follows the record's data, and a branch mispredicted each record costs more than the store.
template <const std::string_view& text>
inline void mark_failure(Context& c, bool shown = true)
{
    // As a template argument, so that every compiler takes the reference as a constant.
    constexpr FailureSet bit = std::integral_constant<FailureSet, failure_bit(text)>::value;
    c.failures |= bit & (FailureSet{0} - FailureSet{shown});
}

// Marks the failure text when a table entry, shown, is it.
template <const std::string_view& text>
inline void mark_shown(Context& c, std::string_view shown)
{
    mark_failure<text>(c, shown == text);
}

// Marks "badrc=" when rc_label gives it for the code.
inline void mark_rc(Context& c, std::uint8_t code, RcRule rule)
{
    mark_failure<failure_text::bad_return_code>(c, !is_good_rc(code, rule));
}

}  // namespace zolk
