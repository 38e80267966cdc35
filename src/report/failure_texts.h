// Finding the failure texts (output/failure_texts.h) in a record's block: --errors selects the
// records whose block holds one of them, and the summary counts them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "output/failure_texts.h"

namespace zolk {

using FailureSet = std::uint32_t;  // bit i: failure_texts[i]
static_assert(failure_texts.size() <= 32);

// The failure texts that block holds.
FailureSet find_failures(std::string_view block);

// The same, one text after the other with string_view::find: the plain twin of find_failures.
FailureSet find_failures_plainly(std::string_view block);

}  // namespace zolk
