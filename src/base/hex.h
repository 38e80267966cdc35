// Hexadecimal digits: the characters the report writes, and each character's value as a digit.
#pragma once

#include <array>
#include <cstdint>

namespace zolk::hex {

inline constexpr char upper[] = "0123456789ABCDEF";
inline constexpr char lower[] = "0123456789abcdef";

// By character: its value as a hexadecimal digit (either case), or -1.
inline constexpr std::array<signed char, 256> values = [] {
    std::array<signed char, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) t['A' + i] = t['a' + i] = static_cast<signed char>(10 + i);
    return t;
}();

inline int value(char c) { return values[static_cast<unsigned char>(c)]; }

// By byte: its two upper-case digits.
inline constexpr std::array<std::array<char, 2>, 256> pairs = [] {
    std::array<std::array<char, 2>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = {upper[b >> 4], upper[b & 0xF]};
    return t;
}();

// Four upper-case digits of v at p, as the event headers print the event number; and back.
inline void put4(char* p, std::uint16_t v)
{
    p[0] = pairs[v >> 8][0], p[1] = pairs[v >> 8][1], p[2] = pairs[v & 0xFF][0], p[3] = pairs[v & 0xFF][1];
}
inline std::uint16_t take4(const char* p)
{
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v * 16 + static_cast<unsigned>(value(p[i]));
    return static_cast<std::uint16_t>(v);
}

}  // namespace zolk::hex
