// The listing's character classes: whitespace between tokens, hexadecimal digits.
#pragma once

#include <array>
#include <string_view>

namespace zolk {
namespace char_class {

constexpr std::array<bool, 256> make_space_table()
{
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\n\v\f\r")) t[c] = true;
    return t;
}
inline constexpr std::array<bool, 256> space_table = make_space_table();

constexpr std::array<signed char, 256> make_hex_table()
{
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<signed char>(10 + i);
    return t;
}
inline constexpr std::array<signed char, 256> hex_table = make_hex_table();

}  // namespace char_class

inline bool is_space(char c) { return char_class::space_table[static_cast<unsigned char>(c)]; }
// The value of a hexadecimal digit, -1 for any other character.
inline int hex_digit(char c) { return char_class::hex_table[static_cast<unsigned char>(c)]; }

}  // namespace zolk
