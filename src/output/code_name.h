// Code-to-text tables and the one linear search by which all of them are read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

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

// The first-match search of one table, done at compile time for every code from the table's
// lowest to its highest: what find() gives is what lookup_code_name gives (first entry wins),
// and the index is made from the table itself, so the two cannot drift apart.
template <const auto& Table>
class CodeIndex {
    static constexpr std::uint16_t low = [] {
        std::uint16_t m = 0xFFFF;
        for (const CodeName& entry : Table) m = entry.code < m ? entry.code : m;
        return m;
    }();
    static constexpr std::uint16_t high = [] {
        std::uint16_t m = 0;
        for (const CodeName& entry : Table) m = entry.code > m ? entry.code : m;
        return m;
    }();
    static constexpr std::size_t span = std::size_t{high} - low + 1;
    static_assert(Table.size() > 0 && Table.size() < 0xFFFF && span <= 0x4000, "a table for the linear search");
    using Slot = std::conditional_t<(Table.size() < 0xFF), std::uint8_t, std::uint16_t>;
    // 1 + the entry of each code; 0 for a code no entry holds.
    static constexpr std::array<Slot, span> slots = [] {
        std::array<Slot, span> a{};
        for (std::size_t i = Table.size(); i-- > 0;) a[Table[i].code - low] = static_cast<Slot>(i + 1);
        return a;
    }();

public:
    static constexpr std::optional<std::string_view> find(std::uint16_t code)
    {
        const std::size_t at = static_cast<std::size_t>(code) - low;  // wraps below low
        if (at >= span || slots[at] == 0) return std::nullopt;
        return Table[slots[at] - 1].text;
    }
    static constexpr std::string_view find(std::uint16_t code, std::string_view if_missing)
    {
        return find(code).value_or(if_missing);
    }

    // Every code in the table's range gives what the linear search gives (outside it no entry
    // matches, and find() gives none).
    static consteval bool agrees_with_search()
    {
        for (std::size_t code = low; code <= high; ++code)
            if (find(static_cast<std::uint16_t>(code)) != lookup_code_name(Table, static_cast<std::uint16_t>(code)))
                return false;
        return true;
    }
};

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
