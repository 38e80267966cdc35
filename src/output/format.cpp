// Numeric conversions of the report's formats.
#include "output/format.h"

namespace zolk::format_detail {

char* format_number(char* o, const Piece& s, std::int64_t number)
{
    char digits[number_room];
    char* const digits_end = digits + sizeof digits;
    char* p = digits_end;
    bool negative = false;
    if (s.conversion == 'c') {
        *--p = static_cast<char>(number);
    } else {
        const bool is_signed = s.conversion == 'd' || s.conversion == 'i';
        negative = is_signed && number < 0;
        std::uint64_t v = is_signed ? static_cast<std::uint64_t>(negative ? -number : number)
                                    : static_cast<std::uint32_t>(number);
        const bool hex = s.conversion == 'x' || s.conversion == 'X';
        const char* alphabet = s.conversion == 'x' ? hex::lower : hex::upper;
        while (v != 0) {
            *--p = alphabet[hex ? v % 16 : v % 10];
            v = hex ? v / 16 : v / 10;
        }
        const std::ptrdiff_t precision = s.precision < 0 ? 1 : s.precision;
        while (digits_end - p < precision && p > digits) *--p = '0';
    }
    const std::size_t len = static_cast<std::size_t>(digits_end - p);
    const std::size_t shown = len + (negative ? 1 : 0);
    const std::size_t pad = s.width > shown ? s.width - shown : 0;
    const bool zero_pad = s.zero && !s.left && s.precision < 0 && s.conversion != 'c';
    if (!s.left && !zero_pad) o = fill(o, ' ', pad);
    if (negative) *o++ = '-';
    if (zero_pad) o = fill(o, '0', pad);
    for (const char* q = p; q != digits_end;) *o++ = *q++;  // at most number_room characters
    if (s.left) o = fill(o, ' ', pad);
    return o;
}

}  // namespace zolk::format_detail
