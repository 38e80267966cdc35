// Data dumps: sixteen bytes to a line in hex, forty characters to a line in text mode, with
// the translation column of "/t".
#include "output/dump.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ZOLK_DUMP_SSSE3 1
#include <immintrin.h>
#else
#define ZOLK_DUMP_SSSE3 0
#endif

namespace zolk {
namespace {

constexpr std::size_t max_indent = 25;
constexpr std::size_t hex_per_line = 16;
constexpr std::size_t text_per_line = 40;
constexpr std::size_t hex_column_width = 50;  // where "[" stands after a line's bytes
constexpr std::size_t text_column = 49;

// " XX " for every byte: a byte is written as its first three, and the fourth is the extra
// space after the eighth byte of a line.
constexpr std::array<std::array<char, 4>, 256> make_byte_texts()
{
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 4>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = {' ', digits[b >> 4], digits[b & 0xF], ' '};
    return t;
}
constexpr std::array<std::array<char, 4>, 256> byte_texts = make_byte_texts();

constexpr std::array<char, 256> make_printable()
{
    std::array<char, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = b >= 0x20 && b <= 0x7E ? static_cast<char>(b) : '.';
    return t;
}
constexpr std::array<char, 256> printable_chars = make_printable();

char printable(std::uint8_t b) { return printable_chars[b]; }

struct Translation {
    char text[text_per_line];
    std::size_t size = 0;
    void add(std::uint8_t b) { text[size++] = printable(b); }
    void write_column(ReportWriter& out, std::string_view before)
    {
        out.write(before);
        out.write(text, size);
        out.put(']');
        size = 0;
    }
};

// A line of k bytes (k at most 16) and its translation column under "/t", written into reserved
// room; returns its end.
char* line_hex(char* p, const std::uint16_t* bytes, std::size_t k, bool translate)
{
    char* const start = p;
    if (translate) {
        // "[" stands in the same column on every line: after a full line's " " or padding.
        char* column = start + hex_column_width + 1;
        for (std::size_t j = 0; j < k; ++j) {
            const std::uint8_t b = bytes[j] & 0xFF;
            std::memcpy(p, byte_texts[b].data(), 4);
            p += j == 7 ? 4 : 3;
            column[j] = printable_chars[b];
        }
        const std::size_t used = static_cast<std::size_t>(p - start);
        std::memset(p, ' ', hex_column_width - used);
        start[hex_column_width] = '[';
        column[k] = ']';
        return column + k + 1;
    }
    for (std::size_t j = 0; j < k; ++j) {
        std::memcpy(p, byte_texts[bytes[j] & 0xFF].data(), 4);
        p += j == 7 ? 4 : 3;
    }
    return p;
}

#if ZOLK_DUMP_SSSE3
// A full line of 16 bytes in vector registers: the digits by table lookup, spread to their
// columns by three shuffles, the spaces laid over them. The same text as line_hex(p, bytes, 16).
__attribute__((target("ssse3"))) char* full_line_ssse3(char* p, const std::uint16_t* bytes, bool translate)
{
    const __m128i low_bytes = _mm_set1_epi16(0x00FF);
    const __m128i b = _mm_packus_epi16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), low_bytes),
                                       _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8)), low_bytes));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i high = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(b, 4), nibble));
    const __m128i low = _mm_shuffle_epi8(digits, _mm_and_si128(b, nibble));
    const __m128i first = _mm_unpacklo_epi8(high, low);   // the digits of bytes 0 to 7
    const __m128i second = _mm_unpackhi_epi8(high, low);  // and of bytes 8 to 15
    constexpr char x = -1;  // a space
    const __m128i block0 = _mm_shuffle_epi8(first, _mm_setr_epi8(x, 0, 1, x, 2, 3, x, 4, 5, x, 6, 7, x, 8, 9, x));
    const __m128i block1 =
        _mm_or_si128(_mm_shuffle_epi8(first, _mm_setr_epi8(10, 11, x, 12, 13, x, 14, 15, x, x, x, x, x, x, x, x)),
                     _mm_shuffle_epi8(second, _mm_setr_epi8(x, x, x, x, x, x, x, x, x, x, 0, 1, x, 2, 3, x)));
    const __m128i block2 = _mm_shuffle_epi8(second, _mm_setr_epi8(4, 5, x, 6, 7, x, 8, 9, x, 10, 11, x, 12, 13, x, 14));
    constexpr char s = ' ';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_or_si128(block0, _mm_setr_epi8(s, 0, 0, s, 0, 0, s, 0, 0, s, 0, 0, s, 0, 0, s)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16),
                     _mm_or_si128(block1, _mm_setr_epi8(0, 0, s, 0, 0, s, 0, 0, s, s, 0, 0, s, 0, 0, s)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32),
                     _mm_or_si128(block2, _mm_setr_epi8(0, 0, s, 0, 0, s, 0, 0, s, 0, 0, s, 0, 0, s, 0)));
    p[48] = static_cast<char>(_mm_extract_epi16(second, 7) >> 8);
    if (!translate) return p + 49;
    // Printable: 0x20 to 0x7E, that is b - 0x20 below 0x5F, as a signed compare after adding 0x80.
    const __m128i shifted = _mm_add_epi8(b, _mm_set1_epi8(0x60));
    const __m128i printable = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(0xDF)));
    const __m128i shown = _mm_or_si128(_mm_and_si128(printable, b), _mm_andnot_si128(printable, _mm_set1_epi8('.')));
    p[49] = ' ';
    p[50] = '[';
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 51), shown);
    p[67] = ']';
    return p + 68;
}

bool has_ssse3()
{
    static const bool yes = __builtin_cpu_supports("ssse3");
    return yes;
}
#endif

char* full_line(char* p, const std::uint16_t* bytes, bool translate, bool plain)
{
#if ZOLK_DUMP_SSSE3
    if (!plain && has_ssse3()) return full_line_ssse3(p, bytes, translate);
#endif
    (void)plain;
    return line_hex(p, bytes, hex_per_line, translate);
}

constexpr std::size_t line_room = hex_column_width + 2 + hex_per_line + 1 + 1 + max_indent + 4;
constexpr std::array<char, max_indent> blanks = [] {
    std::array<char, max_indent> a{};
    a.fill(' ');
    return a;
}();

// The hex lines, all in room reserved at once.
void dump_hex(Context& c, const std::uint16_t* bytes, std::size_t count, std::size_t indent, bool plain)
{
    const bool translate = c.run.translate_ascii;
    char* p = c.out.reserve((count / hex_per_line + 1) * line_room);
    std::size_t i = 0;
    for (; count - i >= hex_per_line; i += hex_per_line) {
        p = full_line(p, bytes + i, translate, plain);
        if (count - i == hex_per_line) {
            c.out.commit(p);
            return;
        }
        *p = '\n';
        std::memcpy(p + 1, blanks.data(), max_indent);
        p += 1 + indent;
    }
    c.out.commit(line_hex(p, bytes + i, count - i, translate));
}

void dump_text(Context& c, const std::uint16_t* bytes, std::size_t count, std::size_t indent)
{
    ReportWriter& out = c.out;
    const bool translate = c.run.translate_ascii;
    Translation tr;
    std::size_t column = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t b = static_cast<std::uint8_t>(bytes[i]);
        out.put(static_cast<char>(b));
        ++column;
        if (translate) tr.add(b);
        if ((i + 1) % text_per_line == 0 && i + 1 < count) {
            if (translate) tr.write_column(out, " [");
            out.put('\n');
            out.fill(' ', indent);
        }
    }
    if (translate) {
        if (column < 20) out.put(' ');
        if (column < text_column) out.fill(' ', text_column - column);
        tr.write_column(out, "[");
    }
}

}  // namespace

void dump_data(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label, bool plain)
{
    first = std::min(first, record_words);
    const std::size_t n = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), record_words - first);
    const std::size_t indent = std::min(label.size(), max_indent);
    const std::uint16_t* bytes = c.record.record_data.data() + first;

    c.out.write(label);
    if (minor == text_dump_minor)
        dump_text(c, bytes, n, indent);
    else
        dump_hex(c, bytes, n, indent, plain);
    c.out.write("\n\n");
}

}  // namespace zolk
