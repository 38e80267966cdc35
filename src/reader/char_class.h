// The listing's character classes: whitespace between tokens, hexadecimal digits.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/hex.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
// SSSE3 code paths are chosen at run time, as the processor has it or not.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define ZOLK_SSSE3_AT_RUN_TIME 1
#include <tmmintrin.h>
#endif

namespace zolk {
namespace char_class {

constexpr std::array<bool, 256> make_space_table()
{
    std::array<bool, 256> t{};
    for (unsigned char c : std::string_view(" \t\n\v\f\r")) t[c] = true;
    return t;
}
inline constexpr std::array<bool, 256> space_table = make_space_table();

}  // namespace char_class

#ifdef ZOLK_SSSE3_AT_RUN_TIME
// Asked once by each path that has SSSE3 code, into a constant of its own.
inline bool processor_has_ssse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
#endif

inline bool is_space(char c) { return char_class::space_table[static_cast<unsigned char>(c)]; }
// The value of a hexadecimal digit, -1 for any other character.
inline int hex_digit(char c) { return hex::value(c); }

// Bit i set where byte i of the 64 at p is whitespace.
inline std::uint64_t space_bits(const char* p)
{
    std::uint64_t bits = 0;
#ifdef __SSE2__
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i blank = _mm_cmpeq_epi8(x, _mm_set1_epi8(' '));
        const __m128i control = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('\t' - 1)),
                                              _mm_cmplt_epi8(x, _mm_set1_epi8('\r' + 1)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(blank, control)));
        bits |= std::uint64_t{mask} << (16 * k);
    }
#else
    for (int i = 0; i < 64; ++i) bits |= std::uint64_t{is_space(p[i])} << i;
#endif
    return bits;
}

}  // namespace zolk
