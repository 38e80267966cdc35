// The line under construction and the stamped print that puts the time in column 68.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/format.h"

namespace zolk {

struct Context;

inline constexpr std::size_t stamp_column = 68;

// Holds at most 99 characters; what would go past them is cut off.
class LineBuffer {
public:
    static constexpr std::size_t capacity = 99;

    void clear() { size_ = 0; }
    void write(const char* p, std::size_t n)
    {
        n = std::min(n, capacity - size_);
        for (std::size_t i = 0; i < n; ++i) text_[size_ + i] = p[i];
        size_ += n;
    }
    void fill(char c, std::size_t n)
    {
        n = std::min(n, capacity - size_);
        for (std::size_t i = 0; i < n; ++i) text_[size_ + i] = c;
        size_ += n;
    }
    void append(std::string_view s) { write(s.data(), s.size()); }
    template <class... Args>
    void appendf(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
    {
        format_to<LineBuffer, Args...>(*this, fmt, args...);
    }
    // Empties the buffer and writes the first piece of a new line.
    template <class... Args>
    void setf(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
    {
        clear();
        format_to<LineBuffer, Args...>(*this, fmt, args...);
    }
    std::string_view view() const { return {text_.data(), size_}; }

private:
    std::array<char, capacity> text_{};
    std::size_t size_ = 0;
};

// Writes the time text, " secs" and a newline: the end of every line that carries the time.
void print_stamp(Context& c);

// Writes line_buffer, spaces up to the stamp column, the time text, " secs" and a newline.
void print_with_stamp(Context& c);

// Writes pid_text on a line of its own.
void print_pid_line(Context& c);

// The stamped line, then the process id on a line of its own.
void print_with_stamp_and_pid(Context& c);

}  // namespace zolk
