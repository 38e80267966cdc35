// The tables a summary writes: a title, the column headings and the rows, each column as wide as
// its widest cell and two spaces apart; and the texts of their cells.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/report_writer.h"

namespace zolk {

std::string decimal(std::uint64_t v);
// v in hexadecimal, upper case, with at least width digits.
std::string hex_text(unsigned v, int width);
// Seconds as std::to_chars writes a double, at p (room for 24 characters), giving the end: the
// shortest text that reads back as the same value, fixed unless the exponent form is shorter
// ("12.3456", "5", "1e-05"); valid JSON. put_seconds_plainly is its plain twin, std::to_chars.
inline constexpr std::size_t seconds_room = 24;
char* put_seconds(char* p, double seconds);
char* put_seconds_plainly(char* p, double seconds);
// The same without an exponent ("0.0008", "10000000000000000000000"), as people read them, in up
// to fixed_seconds_room characters; put_fixed_seconds_plainly is its plain twin.
inline constexpr std::size_t fixed_seconds_room = 340;
char* put_fixed_seconds(char* p, double seconds);
char* put_fixed_seconds_plainly(char* p, double seconds);
// A sum or a difference of listing times, to the nanosecond, without an exponent: without the
// rounding of their binary fractions (0.05 for 10.30 - 10.25).
std::string seconds_text(double seconds);

// "# title", the rows (the headings first), each column as wide as its widest cell and two
// spaces apart, the last not padded; a last line, when given; an empty line.
void write_table(ReportWriter& out, std::string_view title, const std::vector<std::vector<std::string>>& rows,
                 std::string_view last_line = {});

class Table {
public:
    Table(std::string_view title, std::vector<std::string> headings) : title_(title) { rows_.push_back(std::move(headings)); }
    void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    // "# title", the headings and the rows (the last column not padded), and an empty line.
    void write(ReportWriter& out) const;

private:
    std::string_view title_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace zolk
