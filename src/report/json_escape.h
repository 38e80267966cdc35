// How a text is written inside a JSON string, quickly: the escapes of each byte, runs without
// one copied 16 or 32 bytes at a time, short texts at once. For the JSON writers of the report.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "base/hex.h"

namespace zolk::json {

using hex::upper;

// Per byte: its JSON text inside a string, up to six characters, room for eight so that the fast
// path copies it whole; in a block, a newline is a line break.
struct Escape {
    char text[7];
    std::uint8_t size;
};

constexpr std::array<Escape, 256> make_escapes(bool lines)
{
    std::array<Escape, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        Escape& e = t[b];
        if (lines && b == '\n') {
            e = {{'"', ',', ' ', '"'}, 4};
        } else if (b == '"' || b == '\\') {
            e = {{'\\', static_cast<char>(b)}, 2};
        } else if (b >= 0x20 && b <= 0x7E) {
            e = {{static_cast<char>(b)}, 1};
        } else {
            e = {{'\\', 'u', '0', '0', upper[b >> 4], upper[b & 0xF]}, 6};
        }
    }
    return t;
}
inline constexpr std::array<Escape, 256> escapes = make_escapes(false), line_escapes = make_escapes(true);

// Writes the escape of one byte; in a block, a newline is a line break.
template <bool Lines>
inline char* put_escaped(char* p, unsigned char b)
{
    const Escape& e = (Lines ? line_escapes : escapes)[b];
    std::memcpy(p, e.text, e.size);
    return p + e.size;
}

// The same, all eight characters of the entry written.
template <bool Lines>
inline char* put_escaped_whole(char* p, unsigned char b)
{
    const Escape& e = (Lines ? line_escapes : escapes)[b];
    std::memcpy(p, &e, sizeof e);
    return p + e.size;
}

template <bool Lines>
inline char* put_plainly(char* p, std::string_view text)
{
    for (unsigned char b : text) p = put_escaped<Lines>(p, b);
    return p;
}

inline constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

constexpr std::uint64_t has_zero_byte(std::uint64_t v) { return (v - ones) & ~v & highs; }

// Whether any of the eight bytes needs an escape: below 0x20, 0x7F and above, '"' or '\'.
constexpr bool needs_escape(std::uint64_t x)
{
    return (((x - ones * 0x20) & ~x) | x | has_zero_byte(x ^ (ones * 0x7F)) | has_zero_byte(x ^ (ones * '"')) |
            has_zero_byte(x ^ (ones * '\\'))) &
           highs;
}

template <class T>
inline T load(const char* s)
{
    T v;
    std::memcpy(&v, s, sizeof v);
    return v;
}
template <class T>
inline void store(char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}


// What the fast escape may write beyond the escaped text: the rest of an eight-character entry.
inline constexpr std::size_t overshoot = sizeof(Escape);

#ifdef __SSE2__
// The bytes of x that need an escape: below 0x20, 0x7F and above, '"' or '\'.
inline unsigned odd_bytes(__m128i x)
{
    // Signed compare: below 0x20 takes in 0x80 and above.
    const __m128i odd =
        _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))),
                     _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))));
    return static_cast<unsigned>(_mm_movemask_epi8(odd));
}

inline __m128i load16(const char* s) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)); }
inline void store16(char* p, __m128i x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
#endif

// Runs without an escape are copied 16 (SSE2) or 8 bytes at a time, a text shorter than 16 bytes
// at once when it needs no escape. Every escape is at most six characters, so six per byte of
// room, and `overshoot` more, cover the 16-byte stores too. Reads stay inside the text.
#ifdef __SSE2__
template <bool Lines>
inline char* put_escaped_end(char* p, const char* s, const char* const end);

#endif

// A text of 4 to 16 bytes that needs no escape, copied with two loads that overlap (those of its
// first and last 4 or 8 bytes) and two stores; else nothing is written and null is returned.
inline char* put_short_plain_text(char* p, const char* s, std::size_t n)
{
#ifdef __SSE2__
    if (n >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                      b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8));
        if (odd_bytes(_mm_unpacklo_epi64(a, b)) != 0) return nullptr;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), a);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), b);
        return p + n;
    }
    const auto a = load<std::uint32_t>(s), b = load<std::uint32_t>(s + n - 4);
    const __m128i both = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)), _mm_cvtsi32_si128(static_cast<int>(b)));
    if ((odd_bytes(both) & 0xFF) != 0) return nullptr;
#else
    if (n >= 8) {
        const auto a = load<std::uint64_t>(s), b = load<std::uint64_t>(s + n - 8);
        if (needs_escape(a) || needs_escape(b)) return nullptr;
        store(p, a);
        store(p + n - 8, b);
        return p + n;
    }
    const auto a = load<std::uint32_t>(s), b = load<std::uint32_t>(s + n - 4);
    if (needs_escape(a | std::uint64_t{b} << 32)) return nullptr;
#endif
    store(p, a);
    store(p + n - 4, b);
    return p + n;
}

#ifdef __SSE2__
// The bytes of x that need an escape, as odd_bytes, 32 at a time.
[[gnu::target("avx2")]] inline unsigned odd_bytes32(__m256i x)
{
    const __m256i o = _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x), _mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7F))),
        _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))));
    return static_cast<unsigned>(_mm256_movemask_epi8(o));
}
[[gnu::target("avx2")]] inline __m256i load32(const char* s)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}
[[gnu::target("avx2")]] inline void store32(char* p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }

// The same loop 32 bytes at a time where the processor has AVX2; the rest as below.
template <bool Lines>
[[gnu::target("avx2")]] inline char* put_escaped_long_text_avx2(char* p, const char* s, const char* const end)
{
    while (end - s >= 64) {
        const __m256i x = load32(s);
        store32(p, x);
        unsigned done = 0;
        for (unsigned mask = odd_bytes32(x); mask; mask &= mask - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
            p = put_escaped_whole<Lines>(p + (k - done), static_cast<unsigned char>(s[k]));
            done = k + 1;
            store32(p, load32(s + done));
        }
        p += 32 - done;
        s += 32;
    }
    return put_escaped_end<Lines>(p, s, end);
}

inline const bool have_avx2 = __builtin_cpu_supports("avx2");
#else
inline constexpr bool have_avx2 = false;
#endif

template <bool Lines>
inline char* put_escaped_long_text(char* p, const char* s, const char* const end, bool wide)
{
#ifdef __SSE2__
    if (wide && end - s >= 64) return put_escaped_long_text_avx2<Lines>(p, s, end);
#else
    (void)wide;
#endif
#ifdef __SSE2__
    // While a chunk more can be read: chunks on a fixed grid, and after each escape the rest of
    // the chunk copied again from just past it, a load that no branch waits for.
    while (end - s >= 32) {
        const __m128i x = load16(s);
        store16(p, x);
        unsigned done = 0;
        for (unsigned mask = odd_bytes(x); mask; mask &= mask - 1) {
            const unsigned k = static_cast<unsigned>(__builtin_ctz(mask));
            p = put_escaped_whole<Lines>(p + (k - done), static_cast<unsigned char>(s[k]));
            done = k + 1;
            store16(p, load16(s + done));
        }
        p += 16 - done;
        s += 16;
    }
    return put_escaped_end<Lines>(p, s, end);
#else
    while (end - s >= 8) {
        std::uint64_t x;
        std::memcpy(&x, s, 8);
        if (!needs_escape(x)) {
            std::memcpy(p, s, 8);
            p += 8;
            s += 8;
            continue;
        }
        for (const char* stop = s + 8; s < stop; ++s) p = put_escaped_whole<Lines>(p, static_cast<unsigned char>(*s));
    }
    for (; s < end; ++s) p = put_escaped_whole<Lines>(p, static_cast<unsigned char>(*s));
    return p;
#endif
}

#ifdef __SSE2__
// Below 32 bytes to go, at least 16 done.
template <bool Lines>
inline char* put_escaped_end(char* p, const char* s, const char* const end)
{
    // Up to each escape.
    while (end - s >= 16) {
        const __m128i x = load16(s);
        store16(p, x);
        const unsigned mask = odd_bytes(x);
        if (mask == 0) {
            p += 16;
            s += 16;
            continue;
        }
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
        p = put_escaped_whole<Lines>(p + plain, static_cast<unsigned char>(s[plain]));
        s += plain + 1;
    }
    // The last bytes: the chunk that ends with the text, stored over what its first `back` bytes
    // gave, which is those bytes themselves when none of them needed an escape.
    if (s < end) {
        const unsigned back = static_cast<unsigned>(16 - (end - s));
        const __m128i x = load16(end - 16);
        const unsigned mask = odd_bytes(x);
        if ((mask & ((1u << back) - 1)) == 0) {
            store16(p - back, x);
            const unsigned tail = mask >> back;
            if (tail == 0) return p + (end - s);
            const unsigned plain = static_cast<unsigned>(__builtin_ctz(tail));
            p += plain;
            s += plain;
        }
    }
    for (; s < end; ++s) p = put_escaped_whole<Lines>(p, static_cast<unsigned char>(*s));
    return p;
}
#endif

// A short text in line, a long one through the loops (wide: those of AVX2, where it is had).
template <bool Lines>
inline char* put_escaped_text(char* p, std::string_view text, bool wide = have_avx2)
{
    const char* s = text.data();
    const char* const end = s + text.size();
#ifdef __SSE2__
    if (text.size() >= 16 && text.size() <= 32) {
        // Its first and last 16 bytes.
        const __m128i a = load16(s), b = load16(end - 16);
        if ((odd_bytes(a) | odd_bytes(b)) == 0) {
            store16(p, a);
            store16(p + text.size() - 16, b);
            return p + text.size();
        }
    }
#endif
    if (text.size() >= 16) return put_escaped_long_text<Lines>(p, s, end, wide);
    if (text.size() >= 4)
        if (char* q = put_short_plain_text(p, s, text.size())) return q;
    for (; s < end; ++s) p = put_escaped_whole<Lines>(p, static_cast<unsigned char>(*s));
    return p;
}

}  // namespace zolk::json
