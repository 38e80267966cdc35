// Decimal digits written quickly: two at a time from a table, or eight at once in a word.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace zolk::dec {

// By number below 100: its two digits.
inline constexpr std::array<std::array<char, 2>, 100> pairs = [] {
    std::array<std::array<char, 2>, 100> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = {static_cast<char>('0' + i / 10), static_cast<char>('0' + i % 10)};
    return t;
}();

inline constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();

// The number of decimal digits of v (1 for 0): from its bit width, one less than log10 or right.
inline unsigned digits(std::uint64_t v)
{
    const unsigned guess = static_cast<unsigned>(std::bit_width(v | 1)) * 1233 >> 12;
    return guess + ((v | 1) >= powers_of_ten[guess]);
}

// The eight decimal digits of v below 10^8, zeros before, as characters in a word, the first one
// in its lowest byte: halves of four digits, their halves of two, each split into tens and ones,
// all at once in the lanes of the word.
inline std::uint64_t eight_digits(std::uint64_t v)
{
    const std::uint64_t fours = v / 10000 | (v % 10000) << 32;
    const std::uint64_t hundreds = (fours * 10486 >> 20) & 0x0000007F0000007Full;  // a lane / 100 below 43699
    const std::uint64_t twos = hundreds | (fours - 100 * hundreds) << 16;
    const std::uint64_t tens = (twos * 103 >> 10) & 0x000F000F000F000Full;  // a lane / 10 below 179
    return (tens | (twos - 10 * tens) << 8) + 0x3030303030303030ull;
}

inline char* put_plainly(char* p, std::uint64_t v) { return std::to_chars(p, p + 20, v).ptr; }

// The fast twin of put_plainly: below 10^8 (most numbers) its digits without a branch, written as
// one word; below 10^16 as two (the first one's zeros shifted out); else two at a time from the
// last. Writes up to 8 characters past the end.
inline char* put(char* p, std::uint64_t v)
{
    if constexpr (std::endian::native != std::endian::little) return put_plainly(p, v);
    const auto store = [](char* at, std::uint64_t word) { std::memcpy(at, &word, sizeof word); };
    const unsigned n = digits(v);
    if (n <= 8) [[likely]] {
        store(p, eight_digits(v) >> (8 * (8 - n)));
        return p + n;
    }
    if (n <= 16) {
        store(p, eight_digits(v / 100000000) >> (8 * (16 - n)));
        store(p + n - 8, eight_digits(v % 100000000));
        return p + n;
    }
    char* const end = p + n;
    char* q = end;
    for (; v >= 100; v /= 100) std::memcpy(q -= 2, pairs[v % 100].data(), 2);
    if (v >= 10) std::memcpy(q - 2, pairs[v].data(), 2);
    else q[-1] = static_cast<char>('0' + v);
    return end;
}

}  // namespace zolk::dec
