// The line under construction and the stamped print that puts the time in column 68.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "output/bounded_text.h"

namespace zolk {

struct Context;

inline constexpr std::size_t stamp_column = 68;

// The line under construction: at most 99 characters.
using LineBuffer = BoundedText<99>;

// Writes the time text, " secs" and a newline: the end of every line that carries the time.
void print_stamp(Context& c);

// Writes line_buffer, spaces up to the stamp column, the time text, " secs" and a newline.
void print_with_stamp(Context& c);

// Writes pid_text on a line of its own.
void print_pid_line(Context& c);

// The stamped line, then the process id on a line of its own (the next line).
void print_with_stamp_and_pid_line(Context& c);

}  // namespace zolk
