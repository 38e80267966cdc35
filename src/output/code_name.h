// Code-to-text tables and the one linear search by which all of them are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zolk {

struct CodeName {
    std::uint16_t code;
    std::string_view text;
};

// The text of the first entry whose code matches, or no text.
constexpr std::optional<std::string_view> lookup_code_name(std::span<const CodeName> table, std::uint16_t code)
{
    for (const CodeName& entry : table)
        if (entry.code == code) return entry.text;
    return std::nullopt;
}

// The same search, with the text to show when no entry matches.
constexpr std::string_view lookup_code_name(std::span<const CodeName> table, std::uint16_t code,
                                            std::string_view if_missing)
{
    return lookup_code_name(table, code).value_or(if_missing);
}

// Whether code lies in the inclusive range low to high.
constexpr bool in_range(std::uint16_t code, std::uint16_t low, std::uint16_t high) { return code >= low && code <= high; }

// No entry left empty: a table written with fewer rows than its count fails this.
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

// Entry i of a directly indexed text table, or its last entry for any index past the end.
template <std::size_t N>
constexpr std::string_view clamped_entry(const std::array<std::string_view, N>& table, std::size_t i)
{
    static_assert(N > 0);
    return table[i < N ? i : N - 1];
}

}  // namespace zolk
