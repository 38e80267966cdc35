// printf-style formatting of the report's texts, checked against the arguments at compile time.
// Supports %s %c %d %i %u %x %X and %%, with the flags - and 0, a width and a precision.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace zolk {

struct FormatArg {
    bool is_text = false;
    std::int64_t number = 0;
    std::string_view text;

    template <class T>
    static FormatArg from(const T& v)
    {
        if constexpr (std::is_convertible_v<const T&, std::string_view>)
            return {true, 0, std::string_view(v)};
        else
            return {false, static_cast<std::int64_t>(v), {}};
    }
};

namespace format_detail {

void bad_format(const char*);  // never defined: a call from a constant evaluation fails to compile

struct Spec {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

// Parses the conversion that follows the '%' at fmt[i]; returns the index after it.
constexpr std::size_t parse_spec(std::string_view fmt, std::size_t i, Spec& s)
{
    ++i;
    for (; i < fmt.size() && (fmt[i] == '-' || fmt[i] == '0'); ++i) (fmt[i] == '-' ? s.left : s.zero) = true;
    for (; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i) s.width = s.width * 10 + (fmt[i] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
        s.precision = 0;
        for (++i; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i) s.precision = s.precision * 10 + (fmt[i] - '0');
    }
    s.conversion = i < fmt.size() ? fmt[i] : 0;
    return i + 1;
}

template <class T>
constexpr bool is_text_arg = std::is_convertible_v<const T&, std::string_view>;
template <class T>
constexpr bool is_number_arg = std::is_integral_v<T> || std::is_enum_v<T>;

}  // namespace format_detail

// A format string whose conversions match the argument types, or the program does not compile.
template <class... Args>
struct FormatString {
    std::string_view text;
    std::size_t padding = 0;  // widths and precisions together: with the arguments, bounds the output

    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval FormatString(const S& s) : text(s)
    {
        using namespace format_detail;
        static_assert(((is_text_arg<Args> || is_number_arg<Args>) && ...), "unsupported format argument");
        constexpr bool arg_is_text[] = {is_text_arg<Args>..., false};
        std::size_t arg = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '%') {
                ++i;
                continue;
            }
            if (i + 1 < text.size() && text[i + 1] == '%') {
                i += 2;
                continue;
            }
            Spec spec;
            i = parse_spec(text, i, spec);
            if (arg >= sizeof...(Args)) bad_format("more conversions than arguments");
            switch (spec.conversion) {
            case 's':
                if (!arg_is_text[arg]) bad_format("%s needs a text");
                break;
            case 'c': case 'd': case 'i': case 'u': case 'x': case 'X':
                if (arg_is_text[arg]) bad_format("numeric conversion given a text");
                break;
            default: bad_format("unsupported conversion");
            }
            padding += static_cast<std::size_t>(spec.width) + static_cast<std::size_t>(spec.precision < 0 ? 0 : spec.precision);
            ++arg;
        }
        if (arg != sizeof...(Args)) bad_format("more arguments than conversions");
    }
};

namespace format_detail {

inline constexpr std::size_t number_room = 24;

inline std::size_t bound(std::string_view fmt, std::size_t padding, std::span<const FormatArg> args)
{
    std::size_t n = fmt.size() + padding;
    for (const FormatArg& a : args) n += a.is_text ? a.text.size() : number_room;
    return n;
}

inline char* fill(char* o, char c, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) *o++ = c;
    return o;
}

inline char* copy(char* o, const char* p, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) *o++ = p[i];
    return o;
}

// Writes the formatted text at o, which has room for bound() characters; returns its end.
inline char* format_raw(char* o, std::string_view fmt, std::span<const FormatArg> args)
{
    static constexpr char upper[] = "0123456789ABCDEF";
    static constexpr char lower[] = "0123456789abcdef";
    const char* f = fmt.data();
    const char* const end = f + fmt.size();
    std::size_t next_arg = 0;
    while (f < end) {
        if (*f != '%') {
            *o++ = *f++;
            continue;
        }
        if (f + 1 < end && f[1] == '%') {
            *o++ = '%';
            f += 2;
            continue;
        }
        Spec s;
        f = fmt.data() + parse_spec(fmt, static_cast<std::size_t>(f - fmt.data()), s);
        const FormatArg a = next_arg < args.size() ? args[next_arg] : FormatArg{};
        ++next_arg;

        // The common byte field: "%.2X" of a value below 256.
        if (s.conversion == 'X' && s.precision == 2 && s.width == 0 && static_cast<std::uint64_t>(a.number) < 256) {
            *o++ = upper[(a.number >> 4) & 0xF];
            *o++ = upper[a.number & 0xF];
            continue;
        }

        char digits[number_room];
        const char* body = digits;
        std::size_t len = 0;
        bool negative = false;
        if (s.conversion == 's') {
            body = a.text.data();
            len = a.text.size();
            if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < len) len = static_cast<std::size_t>(s.precision);
        } else if (s.conversion == 'c') {
            digits[0] = static_cast<char>(a.number);
            len = 1;
        } else {
            const bool is_signed = s.conversion == 'd' || s.conversion == 'i';
            negative = is_signed && a.number < 0;
            std::uint64_t v = is_signed ? static_cast<std::uint64_t>(negative ? -a.number : a.number)
                                        : static_cast<std::uint32_t>(a.number);
            const bool hex = s.conversion == 'x' || s.conversion == 'X';
            const char* alphabet = s.conversion == 'x' ? lower : upper;
            char* digits_end = digits + sizeof digits;
            char* p = digits_end;
            while (v != 0) {
                *--p = alphabet[hex ? v % 16 : v % 10];
                v = hex ? v / 16 : v / 10;
            }
            const std::ptrdiff_t precision = s.precision < 0 ? 1 : s.precision;
            while (digits_end - p < precision && p > digits) *--p = '0';
            body = p;
            len = static_cast<std::size_t>(digits_end - p);
        }
        const std::size_t shown = len + (negative ? 1 : 0);
        const std::size_t pad = static_cast<std::size_t>(s.width) > shown ? static_cast<std::size_t>(s.width) - shown : 0;
        const bool zero_pad = s.zero && !s.left && s.precision < 0 && s.conversion != 's' && s.conversion != 'c';
        if (!s.left && !zero_pad) o = fill(o, ' ', pad);
        if (negative) *o++ = '-';
        if (zero_pad) o = fill(o, '0', pad);
        o = copy(o, body, len);
        if (s.left) o = fill(o, ' ', pad);
    }
    return o;
}

}  // namespace format_detail

// Formats into sink, which has char* reserve(std::size_t) and commit(const char* end).
template <class Sink, class... Args>
void format_to(Sink& sink, FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
{
    const FormatArg list[] = {FormatArg::from(args)..., FormatArg{}};
    const std::span<const FormatArg> arg_list(list, sizeof...(Args));
    char* out = sink.reserve(format_detail::bound(fmt.text, fmt.padding, arg_list));
    sink.commit(format_detail::format_raw(out, fmt.text, arg_list));
}

}  // namespace zolk
