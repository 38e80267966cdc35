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
            ++arg;
        }
        if (arg != sizeof...(Args)) bad_format("more arguments than conversions");
    }
};

// Formats into sink, which has write(const char*, std::size_t) and fill(char, std::size_t).
template <class Sink>
void format_into(Sink& sink, std::string_view fmt, std::span<const FormatArg> args)
{
    using format_detail::Spec;
    std::size_t arg = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t next = fmt.find('%', i);
        if (next == std::string_view::npos) next = fmt.size();
        if (next > i) sink.write(fmt.data() + i, next - i);
        if (next >= fmt.size()) break;
        if (next + 1 < fmt.size() && fmt[next + 1] == '%') {
            sink.write("%", 1);
            i = next + 2;
            continue;
        }
        Spec spec;
        i = format_detail::parse_spec(fmt, next, spec);
        const FormatArg a = arg < args.size() ? args[arg] : FormatArg{};
        ++arg;

        char digits[24];
        const char* body = digits;
        std::size_t len = 0;
        bool negative = false;
        switch (spec.conversion) {
        case 's':
            body = a.text.data();
            len = a.text.size();
            if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < len) len = static_cast<std::size_t>(spec.precision);
            break;
        case 'c':
            digits[0] = static_cast<char>(a.number);
            len = 1;
            break;
        default: {
            const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
            std::uint64_t v = is_signed ? static_cast<std::uint64_t>(a.number < 0 ? -a.number : a.number)
                                        : static_cast<std::uint32_t>(a.number);
            negative = is_signed && a.number < 0;
            const bool hex = spec.conversion == 'x' || spec.conversion == 'X';
            const char* alphabet = spec.conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
            char* end = digits + sizeof digits;
            char* p = end;
            while (v != 0) {
                *--p = alphabet[hex ? v % 16 : v % 10];
                v = hex ? v / 16 : v / 10;
            }
            const int precision = spec.precision < 0 ? 1 : spec.precision;
            while (end - p < precision && p > digits) *--p = '0';
            body = p;
            len = static_cast<std::size_t>(end - p);
            break;
        }
        }
        const std::size_t shown = len + (negative ? 1 : 0);
        const std::size_t pad = spec.width > 0 && static_cast<std::size_t>(spec.width) > shown ? spec.width - shown : 0;
        const bool zero_pad = spec.zero && !spec.left && spec.precision < 0 && spec.conversion != 's' && spec.conversion != 'c';
        if (!spec.left && !zero_pad) sink.fill(' ', pad);
        if (negative) sink.write("-", 1);
        if (zero_pad) sink.fill('0', pad);
        sink.write(body, len);
        if (spec.left) sink.fill(' ', pad);
    }
}

template <class Sink, class... Args>
void format_to(Sink& sink, FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
{
    const FormatArg list[] = {FormatArg::from(args)..., FormatArg{}};
    format_into(sink, fmt.text, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace zolk
