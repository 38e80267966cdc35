// printf-style formatting of the report's texts, checked against the arguments at compile time.
// Supports %s %c %d %i %u %x %X and %%, with the flags - and 0, a width and a precision.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/hex.h"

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

struct Directive {
    bool left = false;
    bool zero = false;
    int width = 0;
    int precision = -1;
    char conversion = 0;
};

// Parses the conversion that follows the '%' at fmt[i]; returns the index after it.
constexpr std::size_t parse_directive(std::string_view fmt, std::size_t i, Directive& s)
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

namespace format_detail {

// One conversion of a format string and the literal text before it; the last piece has none.
struct Piece {
    std::uint16_t literal_end = 0;  // where the literal before the conversion ends
    std::uint16_t next = 0;         // where the text after the conversion begins
    char conversion = 0;            // 0: no conversion, the text ends here; '%': a literal '%'
    bool left = false;
    bool zero = false;
    std::uint8_t width = 0;
    std::int8_t precision = -1;
};

inline constexpr std::size_t max_literal_percents = 3;

}  // namespace format_detail

// A format string whose conversions match the argument types, or the program does not compile.
// It is parsed once, at compile time, into pieces.
template <class... Args>
struct FormatString {
    static constexpr std::size_t max_pieces = sizeof...(Args) + format_detail::max_literal_percents + 1;

    std::string_view text;
    std::size_t padding = 0;  // widths and precisions together: with the arguments, bounds the output
    std::array<format_detail::Piece, max_pieces> pieces{};

    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval FormatString(const S& s) : text(s)
    {
        using namespace format_detail;
        static_assert(((is_text_arg<Args> || is_number_arg<Args>) && ...), "unsupported format argument");
        constexpr bool arg_is_text[] = {is_text_arg<Args>..., false};
        if (text.size() > 0xFFFF) bad_format("format too long");
        std::size_t arg = 0;
        std::size_t piece = 0;
        for (std::size_t i = 0; i < text.size();) {
            if (text[i] != '%') {
                ++i;
                continue;
            }
            if (piece + 1 >= max_pieces) bad_format("too many literal percent signs");
            Piece& p = pieces[piece++];
            p.literal_end = static_cast<std::uint16_t>(i);
            if (i + 1 < text.size() && text[i + 1] == '%') {
                p.conversion = '%';
                i += 2;
                p.next = static_cast<std::uint16_t>(i);
                continue;
            }
            Directive directive;
            i = parse_directive(text, i, directive);
            if (arg >= sizeof...(Args)) bad_format("more conversions than arguments");
            switch (directive.conversion) {
            case 's':
                if (!arg_is_text[arg]) bad_format("%s needs a text");
                break;
            case 'c': case 'd': case 'i': case 'u': case 'x': case 'X':
                if (arg_is_text[arg]) bad_format("numeric conversion given a text");
                break;
            default: bad_format("unsupported conversion");
            }
            if (directive.width > 255 || directive.precision > 127) bad_format("width or precision too large");
            p.next = static_cast<std::uint16_t>(i);
            p.conversion = directive.conversion;
            p.left = directive.left;
            p.zero = directive.zero;
            p.width = static_cast<std::uint8_t>(directive.width);
            p.precision = static_cast<std::int8_t>(directive.precision);
            padding += static_cast<std::size_t>(directive.width) + static_cast<std::size_t>(directive.precision < 0 ? 0 : directive.precision);
            ++arg;
        }
        if (arg != sizeof...(Args)) bad_format("more arguments than conversions");
        pieces[piece].literal_end = static_cast<std::uint16_t>(text.size());
        pieces[piece].next = static_cast<std::uint16_t>(text.size());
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

// Pieces are mostly a few characters long: those are copied in moves of 8, 4, 2 and 1
// characters, with no call; longer ones through memcpy.
inline char* copy(char* o, const char* p, std::size_t n)
{
    if (n >= 16) {
        std::memcpy(o, p, n);
        return o + n;
    }
    if (n & 8) o = static_cast<char*>(std::memcpy(o, p, 8)) + 8, p += 8;
    if (n & 4) o = static_cast<char*>(std::memcpy(o, p, 4)) + 4, p += 4;
    if (n & 2) o = static_cast<char*>(std::memcpy(o, p, 2)) + 2, p += 2;
    if (n & 1) *o++ = *p;
    return o;
}

char* format_number(char* o, const Piece& s, std::int64_t number);

// Writes the formatted text at o, which has room for bound() characters; returns its end.
inline char* format_raw(char* o, std::string_view text, const Piece* piece, std::span<const FormatArg> args)
{
    constexpr const char* upper = hex::upper;
    std::size_t at = 0;
    std::size_t next_arg = 0;
    for (;; ++piece) {
        o = copy(o, text.data() + at, piece->literal_end - at);
        at = piece->next;
        const char conversion = piece->conversion;
        if (conversion == 0) return o;
        if (conversion == '%') {
            *o++ = '%';
            continue;
        }
        const FormatArg& a = args[next_arg++];
        if (conversion == 's') {
            std::size_t len = a.text.size();
            if (piece->precision >= 0 && static_cast<std::size_t>(piece->precision) < len)
                len = static_cast<std::size_t>(piece->precision);
            const std::size_t pad = piece->width > len ? piece->width - len : 0;
            if (!piece->left) o = fill(o, ' ', pad);
            o = copy(o, a.text.data(), len);
            if (piece->left) o = fill(o, ' ', pad);
            continue;
        }
        // The common fields: "%.2X" of a byte and "%.4X" of a word.
        if (conversion == 'X' && piece->width == 0) {
            const auto v = static_cast<std::uint64_t>(a.number);
            if (piece->precision == 2 && v < 0x100) {
                *o++ = upper[(v >> 4) & 0xF];
                *o++ = upper[v & 0xF];
                continue;
            }
            if (piece->precision == 4 && v < 0x10000) {
                *o++ = upper[(v >> 12) & 0xF];
                *o++ = upper[(v >> 8) & 0xF];
                *o++ = upper[(v >> 4) & 0xF];
                *o++ = upper[v & 0xF];
                continue;
            }
        }
        o = format_number(o, *piece, a.number);
    }
}

}  // namespace format_detail

// Formats into sink, which has char* reserve(std::size_t) and commit(const char* end).
// The interpreting engine: formats chosen at run time, and the twin of the compiled one below.
template <class Sink, class... Args>
void format_to(Sink& sink, const FormatString<std::type_identity_t<Args>...>& fmt, const Args&... args)
{
    const FormatArg list[] = {FormatArg::from(args)..., FormatArg{}};
    const std::span<const FormatArg> arg_list(list, sizeof...(Args));
    char* out = sink.reserve(format_detail::bound(fmt.text, fmt.padding, arg_list));
    sink.commit(format_detail::format_raw(out, fmt.text, fmt.pieces.data(), arg_list));
}

// ---- Formats expanded at compile time -------------------------------------------------------
// "..."_fmt names a format by its text as a type: each call is expanded into straight-line
// writes (literal runs of constant length, then the conversions, each specialised for its
// directive), with no interpretation per call. The engine above gives the same text.

template <std::size_t N>
struct FormatLiteral {
    char chars[N]{};
    consteval FormatLiteral(const char (&s)[N])
    {
        for (std::size_t i = 0; i < N; ++i) chars[i] = s[i];
    }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

template <FormatLiteral F>
struct Fmt {
    static constexpr std::string_view text = F.view();
};

// constexpr, not consteval: clang 14 leaves a consteval call inside a function template for the
// linker. The format is a type either way, checked where a call expands it.
template <FormatLiteral F>
constexpr Fmt<F> operator""_fmt()
{
    return {};
}

namespace format_detail {

using hex::pairs;

inline char* hex2(char* o, std::uint32_t v)
{
    std::memcpy(o, pairs[v].data(), 2);
    return o + 2;
}

inline char* hex4(char* o, std::uint32_t v)
{
    std::memcpy(o, pairs[v >> 8].data(), 2);
    std::memcpy(o + 2, pairs[v & 0xFF].data(), 2);
    return o + 4;
}

// The format F parsed for Args, and what each piece converts.
template <FormatLiteral F, class... Args>
struct Compiled {
    static constexpr FormatString<Args...> format{F.view()};
    static constexpr std::size_t count = [] {
        std::size_t n = 0;
        while (format.pieces[n].conversion != 0) ++n;
        return n + 1;
    }();
    // The argument of each piece (for pieces that take one).
    static constexpr std::array<std::size_t, count> arg_of = [] {
        std::array<std::size_t, count> a{};
        std::size_t k = 0;
        for (std::size_t i = 0; i < count; ++i) {
            a[i] = k;
            const char conv = format.pieces[i].conversion;
            if (conv != 0 && conv != '%') ++k;
        }
        return a;
    }();
    static constexpr std::size_t number_args = ((is_text_arg<Args> ? 0 : 1) + ... + 0);
    static constexpr std::size_t fixed_bound = F.view().size() + format.padding + number_args * number_room;
};

// Whether every value of T has at most the given number of hexadecimal digits.
template <class T>
constexpr bool fits_hex_digits(std::size_t digits)
{
    if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) return sizeof(T) * 2 <= digits;
    else return false;
}

template <Piece P, class T>
inline char* convert(char* o, const T& arg)
{
    if constexpr (P.conversion == 's') {
        const std::string_view text(arg);
        if constexpr (P.width == 0 && P.precision < 0) {
            return copy(o, text.data(), text.size());
        } else {
            std::size_t len = text.size();
            if (P.precision >= 0 && static_cast<std::size_t>(P.precision) < len) len = static_cast<std::size_t>(P.precision);
            const std::size_t pad = P.width > len ? P.width - len : 0;
            if (!P.left) o = fill(o, ' ', pad);
            o = copy(o, text.data(), len);
            if (P.left) o = fill(o, ' ', pad);
            return o;
        }
    } else if constexpr (P.conversion == 'c' && P.width == 0) {
        *o++ = static_cast<char>(static_cast<std::int64_t>(arg));
        return o;
    } else {
        const auto number = static_cast<std::int64_t>(arg);
        constexpr bool two = P.conversion == 'X' && P.width == 0 && P.precision == 2;
        constexpr bool four = P.conversion == 'X' && ((P.width == 0 && P.precision == 4) ||
                                                      (P.width == 4 && P.zero && !P.left && P.precision < 0));
        constexpr bool plain_unsigned = P.conversion == 'u' && P.width == 0 && P.precision < 0;
        if constexpr (two || four) {
            const auto v = static_cast<std::uint32_t>(number);
            constexpr std::uint32_t limit = two ? 0x100 : 0x10000;
            if (fits_hex_digits<T>(two ? 2 : 4) || v < limit) return two ? hex2(o, v) : hex4(o, v);
        } else if constexpr (plain_unsigned) {
            auto v = static_cast<std::uint32_t>(number);
            char digits[10];
            char* p = digits + sizeof digits;
            do {
                *--p = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            return copy(o, p, static_cast<std::size_t>(digits + sizeof digits - p));
        }
        return format_number(o, P, number);
    }
}

// Piece I of F: its literal run, then its conversion.
template <FormatLiteral F, class C, std::size_t I, class Tuple>
inline char* write_piece(char* o, const Tuple& args)
{
    constexpr Piece piece = C::format.pieces[I];
    constexpr std::size_t start = I == 0 ? 0 : C::format.pieces[I - 1].next;
    constexpr std::size_t length = piece.literal_end - start;
    if constexpr (length > 0) {
        std::memcpy(o, F.chars + start, length);
        o += length;
    }
    if constexpr (piece.conversion == '%') {
        *o++ = '%';
    } else if constexpr (piece.conversion != 0) {
        o = convert<piece>(o, std::get<C::arg_of[I]>(args));
    }
    return o;
}

// Writes F formatted with args at o, which has room for bound_of<F>(args...); returns its end.
template <FormatLiteral F, class... Args>
inline char* write_compiled(char* o, const Args&... args)
{
    using C = Compiled<F, Args...>;
    const auto tuple = std::tie(args...);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((o = write_piece<F, C, I>(o, tuple)), ...);
    }(std::make_index_sequence<C::count>{});
    return o;
}

template <class T>
inline std::size_t text_size(const T& arg)
{
    if constexpr (is_text_arg<T>) return std::string_view(arg).size();
    else return 0;
}

template <FormatLiteral F, class... Args>
inline std::size_t bound_of(const Args&... args)
{
    return Compiled<F, Args...>::fixed_bound + (text_size(args) + ... + 0);
}

}  // namespace format_detail

// Formats F into sink (reserve/commit as for format_to).
template <FormatLiteral F, class Sink, class... Args>
inline void format_to(Sink& sink, Fmt<F>, const Args&... args)
{
    char* out = sink.reserve(format_detail::bound_of<F>(args...));
    sink.commit(format_detail::write_compiled<F>(out, args...));
}

}  // namespace zolk
