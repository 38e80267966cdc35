#include "report/table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <charconv>
#include <cmath>

#include "base/decimal.h"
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

char* put_seconds_plainly(char* p, double v) { return std::to_chars(p, p + seconds_room, v).ptr; }

namespace {

// Most listing times have up to four decimals: when four give v back, they are the only four
// that do (below 10^11 a double tells 10^-4 apart), so the fewest are those four without their
// zeros at the end; and from 1 up, with a decimal left, the fixed form is the shorter one,
// written here at once. Null for any other value, a whole number among them.
char* put_four_decimals(char* p, double v)
{
    const double scaled = v * 1e4;
    if (!(scaled >= 1e4 && scaled < 1e15)) return nullptr;
    const auto m = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + 0.5));
    if (m % 10000 == 0 || static_cast<double>(static_cast<std::int64_t>(m)) / 1e4 != v) return nullptr;
    char digits[20];
    char* q = digits + sizeof digits;
    std::uint64_t x = m / 10000;
    const std::uint64_t fraction = m % 10000;
    std::memcpy(q -= 2, dec::pairs[fraction % 100].data(), 2);
    std::memcpy(q -= 2, dec::pairs[fraction / 100].data(), 2);
    const int zeros = fraction % 1000 == 0 ? 3 : fraction % 100 == 0 ? 2 : fraction % 10 == 0 ? 1 : 0;
    *--q = '.';
    for (; x >= 100; x /= 100) std::memcpy(q -= 2, dec::pairs[x % 100].data(), 2);
    if (x >= 10) std::memcpy(q -= 2, dec::pairs[x].data(), 2);
    else *--q = static_cast<char>('0' + x);
    const auto n = static_cast<std::size_t>(digits + sizeof digits - q) - static_cast<std::size_t>(zeros);
    std::memcpy(p, q, n);
    return p + n;
}

}  // namespace

// A time from a listing has a few digits: the fewest decimals that give the value back, found
// by trying, are its shortest fixed form. With fewer than 16 digits in all, no other number of
// as many decimals gives it back, so the digits are those of std::to_chars too; anything else,
// and a value whose exponent form is shorter, goes to std::to_chars itself. Out of line: the
// JSON line's other fields stay as quick as they were.
[[gnu::noinline]] char* put_seconds(char* p, double v)
{
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    constexpr double limit = 1e15;
    if (!(v > 0 && v < limit)) {
        if (v != 0 || std::signbit(v)) return put_seconds_plainly(p, v);
        *p = '0';
        return p + 1;
    }
    if (char* end = put_four_decimals(p, v)) return end;
    for (int decimals = 0; decimals < 16; ++decimals) {
        const double scaled = v * powers_of_ten[decimals];
        if (!(scaled < limit)) break;
        // The nearest whole number; one off near a half, where no whole number gives v back.
        const auto m = static_cast<std::uint64_t>(static_cast<std::int64_t>(scaled + 0.5));
        if (static_cast<double>(static_cast<std::int64_t>(m)) / powers_of_ten[decimals] != v) continue;
        int n = 1;  // m's digits
        while (n < 16 && static_cast<double>(m) >= powers_of_ten[n]) ++n;
        // The exponent form: the significant digits, a point after the first, "e-05" (v is
        // above 10^-16 here). Fewest decimals leave no zero at the end but of a whole number.
        int significant = n;
        if (decimals == 0)
            for (std::uint64_t x = m; significant > 1 && x % 10 == 0; x /= 10) --significant;
        const int exponent_form = significant + (significant > 1) + 4;
        const int fixed_form = n > decimals ? n + (decimals > 0) : decimals + 2;
        if (fixed_form > exponent_form) break;
        // From the last digit back, two at a time: the decimals (zeros once m's digits run out),
        // the point, the whole part ("0" below 1).
        char* const end = p + fixed_form;
        char* q = end;
        std::uint64_t x = m;
        int k = decimals;
        for (; k >= 2; k -= 2, x /= 100) std::memcpy(q -= 2, dec::pairs[x % 100].data(), 2);
        if (k == 1) {
            *--q = static_cast<char>('0' + x % 10);
            x /= 10;
        }
        if (decimals > 0) *--q = '.';
        for (; x >= 100; x /= 100) std::memcpy(q -= 2, dec::pairs[x % 100].data(), 2);
        if (x >= 10) std::memcpy(q -= 2, dec::pairs[x].data(), 2);
        else *--q = static_cast<char>('0' + x);
        return end;
    }
    return put_seconds_plainly(p, v);
}

char* put_fixed_seconds_plainly(char* p, double v)
{
    return std::to_chars(p, p + fixed_seconds_room, v, std::chars_format::fixed).ptr;
}

char* put_fixed_seconds(char* p, double v)
{
    if (char* end = put_four_decimals(p, v)) return end;
    return put_fixed_seconds_plainly(p, v);
}

std::string seconds_text(double seconds)
{
    const double rounded = std::round(seconds * 1e9) / 1e9;
    char digits[fixed_seconds_room];
    return std::string(digits, put_fixed_seconds(digits, rounded == 0 ? 0.0 : rounded));
}

void write_table(ReportWriter& out, std::string_view title, const std::vector<std::vector<std::string>>& rows,
                 std::string_view last_line)
{
    std::vector<std::size_t> width(rows[0].size(), 0);
    for (const auto& r : rows)
        for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
    out.write("# ");
    out.write(title);
    out.put('\n');
    for (const auto& r : rows) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            out.write(r[i]);
            if (i + 1 < r.size()) out.fill(' ', width[i] - r[i].size() + 2);
        }
        out.put('\n');
    }
    if (!last_line.empty()) {
        out.write(last_line);
        out.put('\n');
    }
    out.put('\n');
}

void Table::write(ReportWriter& out) const { write_table(out, title_, rows_); }

}  // namespace zolk
