// The failure texts a block holds, found by searching it for each: the plain twin of the marks
// that the formatters set as they print one. It also finds a text that a record's data spells by
// chance, which is no failure.
#pragma once

#include <string_view>

#include "output/failure_texts.h"

namespace zolk::test {

inline FailureSet failure_texts_in(std::string_view block)
{
    FailureSet found = 0;
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        if (block.find(failure_texts[i]) != std::string_view::npos) found |= FailureSet{1} << i;
    return found;
}

}  // namespace zolk::test
