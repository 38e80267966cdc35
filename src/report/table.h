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
// Seconds with the digits they need, to the nanosecond: 0.0012, -0.5, 12.3456. put_seconds
// writes them at p (room for 32 characters) and gives their end.
std::string seconds_text(double seconds);
char* put_seconds(char* p, double seconds);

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
