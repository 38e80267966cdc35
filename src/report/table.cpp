#include "report/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/hex.h"

namespace zolk {

std::string decimal(std::uint64_t v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    return std::string(digits, end);
}

std::string hex_text(unsigned v, int width)
{
    std::string s;
    do {
        s.insert(s.begin(), hex::upper[v & 0xF]);
        v >>= 4;
    } while (v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

char* put_seconds(char* p, double seconds)
{
    // A difference of two listing times carries the rounding of their binary fractions: to the
    // nanosecond it shows the digits the listing gave.
    const double rounded = std::round(seconds * 1e9) / 1e9;
    return std::to_chars(p, p + 32, rounded == 0 ? 0.0 : rounded).ptr;
}

std::string seconds_text(double seconds)
{
    char digits[32];
    return std::string(digits, put_seconds(digits, seconds));
}

void Table::write(ReportWriter& out) const
{
    std::vector<std::size_t> width(rows_[0].size(), 0);
    for (const auto& r : rows_)
        for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    out.write("# ");
    out.write(title_);
    out.put('\n');
    for (const auto& r : rows_) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            out.write(r[i]);
            if (i + 1 < r.size()) out.fill(' ', width[i] - r[i].size() + 2);
        }
        out.put('\n');
    }
    out.put('\n');
}

}  // namespace zolk
