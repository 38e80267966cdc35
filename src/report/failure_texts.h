// The failure texts (output/failure_texts.h) of a record's block. The formatters mark each one
// they print (Context::failures); --errors and the summary read the marks. find_failures
// searches a block for them instead: the plain twin of the marks, which also counts a text that
// a record's data spells by chance.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "output/failure_texts.h"

namespace zolk {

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

// The failure texts that block holds.
FailureSet find_failures(std::string_view block);

// The same, one text after the other with string_view::find: the plain twin of find_failures.
FailureSet find_failures_plainly(std::string_view block);

}  // namespace zolk
