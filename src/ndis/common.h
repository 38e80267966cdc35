// Pieces shared by the NDIS and ODI formatters.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/code_name.h"
#include "output/context.h"

namespace zolk {

// The line for a minor code of either range that names no event.
inline void print_invalid_minor(Context& c) { c.out.write("*** Invalid minor code ***\n"); }

// True when no entry is left empty: a table with fewer rows than its count fails this.
template <std::size_t N>
constexpr bool every_entry_named(const std::array<CodeName, N>& table)
{
    for (const CodeName& entry : table)
        if (entry.text.empty()) return false;
    return true;
}

template <std::size_t N>
constexpr bool every_entry_named(const std::array<std::string_view, N>& table)
{
    for (std::string_view text : table)
        if (text.empty()) return false;
    return true;
}

}  // namespace zolk
