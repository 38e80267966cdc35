// Fixed-size character areas that are overwritten in place and read up to their first NUL.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zolk {

template <std::size_t N>
struct FixedText {
    std::array<char, N> chars{};

    constexpr FixedText() = default;
    constexpr explicit FixedText(std::string_view s) { copy_n(0, s, N - 1); }

    // The text up to the first NUL.
    constexpr std::string_view view() const
    {
        std::size_t n = 0;
        while (n < N && chars[n] != '\0') ++n;
        return {chars.data(), n};
    }
    constexpr operator std::string_view() const { return view(); }

    // The text that starts at position pos, up to the first NUL.
    constexpr std::string_view view_from(std::size_t pos) const
    {
        if (pos >= N) return {};
        std::size_t n = pos;
        while (n < N && chars[n] != '\0') ++n;
        return {chars.data() + pos, n - pos};
    }

    constexpr char at(std::size_t i) const { return i < N ? chars[i] : '\0'; }

    // Writes exactly n positions from pos: the characters of src up to its end, then NULs.
    constexpr void copy_n(std::size_t pos, std::string_view src, std::size_t n)
    {
        for (std::size_t i = 0; i < n && pos + i < N; ++i)
            chars[pos + i] = i < src.size() ? src[i] : '\0';
    }

    // Writes the characters of src from pos, without a terminator.
    constexpr void write(std::size_t pos, std::string_view src)
    {
        for (std::size_t i = 0; i < src.size() && pos + i < N; ++i) chars[pos + i] = src[i];
    }

    constexpr void fill(char c) { chars.fill(c); }

    // Every character, those past the first NUL too: what a later copy may bring back.
    constexpr bool operator==(const FixedText&) const = default;
};

// The characters of s from position pos to its end, a NUL among them too (empty past the end).
constexpr std::string_view chars_from(std::string_view s, std::size_t pos)
{
    return pos < s.size() ? s.substr(pos) : std::string_view{};
}

}  // namespace zolk
