// A short text built in place and cut at its capacity: field texts and the ends and tails of lines.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/format.h"

namespace zolk {

struct ShortText {
    std::array<char, 24> chars{};
    std::size_t size = 0;

    void write(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n && size < chars.size(); ++i) chars[size++] = p[i];
    }
    void fill(char ch, std::size_t n)
    {
        for (std::size_t i = 0; i < n && size < chars.size(); ++i) chars[size++] = ch;
    }
    void append(std::string_view s) { write(s.data(), s.size()); }
    template <class... Args>
    void appendf(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
    {
        format_to<ShortText, Args...>(*this, fmt, args...);
    }
    operator std::string_view() const { return {chars.data(), size}; }
};

}  // namespace zolk
