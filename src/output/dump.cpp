// Data dumps: sixteen bytes to a line in hex, forty characters to a line in text mode, with
// the translation column of "/t".
#include "output/dump.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "reader/char_class.h"

namespace zolk {
namespace {

constexpr std::size_t max_indent = 25;
constexpr std::size_t hex_per_line = 16;
constexpr std::size_t text_per_line = 40;
constexpr std::size_t hex_column_width = 50;  // where "[" stands after a line's bytes
constexpr std::size_t text_column = 49;
// What a hex line reserves: the widest line with "/t", its line end and the indentation after
// it, which the whole-line path stores as 32 spaces.
constexpr std::size_t indent_stored = 32;
constexpr std::size_t hex_line_room = hex_column_width + 2 + hex_per_line + 1 + 1 + indent_stored;
static_assert(indent_stored >= max_indent);

// " XX " for every byte: a byte is written as its first three, and the fourth is the extra
// space after the eighth byte of a line.
constexpr std::array<std::array<char, 4>, 256> make_byte_texts()
{
    std::array<std::array<char, 4>, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) t[b] = {' ', hex::upper[b >> 4], hex::upper[b & 0xF], ' '};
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

#ifdef ZOLK_SSSE3_AT_RUN_TIME
// A full line as four 16-character pieces: where each character comes from among the digit
// pairs of bytes 0-7 (low) and 8-15 (high), -128 for none, and the spaces (and the "[" of
// "/t") that stand between them.
struct LineShuffle {
    using Piece = std::array<std::int8_t, 16>;
    alignas(16) std::array<Piece, 4> low{};
    alignas(16) std::array<Piece, 4> high{};
    alignas(16) std::array<Piece, 4> fill{};
};

constexpr LineShuffle make_line_shuffle()
{
    LineShuffle s{};
    for (std::size_t k = 0; k < 4; ++k) {
        s.low[k].fill(-128);
        s.high[k].fill(-128);
        s.fill[k].fill(' ');
    }
    for (std::size_t j = 0; j < hex_per_line; ++j) {
        const std::size_t at = 3 * j + 1 + (j >= 8 ? 1 : 0);  // the first digit
        auto& from = j < 8 ? s.low : s.high;
        for (std::size_t d = 0; d < 2; ++d) {
            from[(at + d) / 16][(at + d) % 16] = static_cast<std::int8_t>(2 * (j % 8) + d);
            s.fill[(at + d) / 16][(at + d) % 16] = 0;
        }
    }
    s.fill[hex_column_width / 16][hex_column_width % 16] = '[';
    return s;
}
constexpr LineShuffle line_shuffle = make_line_shuffle();

constexpr bool takes_none(const LineShuffle::Piece& p)
{
    return std::all_of(p.begin(), p.end(), [](std::int8_t i) { return i < 0; });
}
// The pieces that hex_line_ssse3 takes from one half only, and the room its stores take.
static_assert(takes_none(line_shuffle.high[0]) && takes_none(line_shuffle.low[2]) && takes_none(line_shuffle.low[3]));
static_assert(hex_line_room >= hex_column_width - 1 + 48);  // the spaces of "/t" after a full line
static_assert(hex_line_room >= hex_column_width + 1 + hex_per_line + 2 + indent_stored);  // "]", line end, indentation

// Writes a line of 1 to 16 bytes at start, with its translation column under translate, and
// returns its end. Reads 16 words whatever the line's length, and stores up to start + 97.
[[gnu::target("ssse3")]] inline char* hex_line_ssse3(char* start, const std::uint16_t* words, std::size_t line,
                                                     bool translate)
{
    const auto load = [](const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); };
    const auto store = [](char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    const __m128i low_byte = _mm_set1_epi16(0xFF);
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words + 8));
    const __m128i b = _mm_packus_epi16(_mm_and_si128(w0, low_byte), _mm_and_si128(w1, low_byte));

    const __m128i nibble = _mm_set1_epi8(0xF);
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
    const __m128i hi = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(b, 4), nibble));
    const __m128i lo = _mm_shuffle_epi8(digits, _mm_and_si128(b, nibble));
    const __m128i pairs0 = _mm_unpacklo_epi8(hi, lo);  // bytes 0-7, high digit first
    const __m128i pairs1 = _mm_unpackhi_epi8(hi, lo);  // bytes 8-15

    const LineShuffle& s = line_shuffle;
    store(start, _mm_or_si128(_mm_shuffle_epi8(pairs0, load(&s.low[0])), load(&s.fill[0])));
    store(start + 16, _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(pairs0, load(&s.low[1])),
                                                _mm_shuffle_epi8(pairs1, load(&s.high[1]))),
                                   load(&s.fill[1])));
    store(start + 32, _mm_or_si128(_mm_shuffle_epi8(pairs1, load(&s.high[2])), load(&s.fill[2])));
    store(start + 48, _mm_or_si128(_mm_shuffle_epi8(pairs1, load(&s.high[3])), load(&s.fill[3])));
    char* const end = start + 3 * line + (line >= 8 ? 1 : 0);
    if (!translate) return end;

    // Spaces up to "[" over the digits of the bytes past the line.
    const __m128i spaces = _mm_set1_epi8(' ');
    store(end, spaces);
    store(end + 16, spaces);
    store(end + 32, spaces);
    start[hex_column_width] = '[';
    // 0x20-0x7E as they are, every other byte (0x80-0xFF compare as negative) as '.'.
    const __m128i shown = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(b, _mm_set1_epi8(0x7F)));
    const __m128i text = _mm_or_si128(_mm_and_si128(shown, b), _mm_andnot_si128(shown, _mm_set1_epi8('.')));
    char* const column = start + hex_column_width + 1;
    store(column, text);
    column[line] = ']';
    return column + line + 1;
}
#endif

// Up to 16 bytes of a line, byte by byte, with the translation column under translate, at
// start; returns the line's end.
inline char* hex_bytes(char* start, const std::uint16_t* bytes, std::size_t line, bool translate)
{
    char* p = start;
    if (translate) {
        // "[" stands in the same column on every line: after a full line's " " or padding.
        char* column = start + hex_column_width + 1;
        for (std::size_t j = 0; j < line; ++j) {
            const std::uint8_t b = bytes[j] & 0xFF;
            std::memcpy(p, byte_texts[b].data(), 4);
            p += j == 7 ? 4 : 3;
            column[j] = printable_chars[b];
        }
        const std::size_t used = static_cast<std::size_t>(p - start);
        std::memset(p, ' ', hex_column_width - used);
        start[hex_column_width] = '[';
        column[line] = ']';
        return column + line + 1;
    }
    for (std::size_t j = 0; j < line; ++j) {
        std::memcpy(p, byte_texts[bytes[j] & 0xFF].data(), 4);
        p += j == 7 ? 4 : 3;
    }
    return p;
}

// The lines of a hex dump, each written into reserved room.
void dump_hex_lines(Context& c, const std::uint16_t* bytes, std::size_t count, std::size_t indent)
{
    ReportWriter& out = c.out;
    const bool translate = c.run.translate_ascii;
    std::size_t i = 0;
    for (;;) {
        const std::size_t line = std::min(hex_per_line, count - i);
        const bool last = i + line >= count;
        char* const start = out.reserve(hex_line_room);
        char* p = hex_bytes(start, bytes + i, line, translate);
        if (!last) {
            *p++ = '\n';
            std::memset(p, ' ', indent);
            p += indent;
        }
        out.commit(p);
        if (last) return;
        i += line;
    }
}

#ifdef ZOLK_SSSE3_AT_RUN_TIME
// The labelled hex dump with each line written at once where 16 words can be read (readable
// stand from bytes on), into room reserved for the whole dump.
[[gnu::target("ssse3")]] void dump_hex_whole(Context& c, const std::uint16_t* bytes, std::size_t count,
                                             std::size_t readable, std::string_view label, std::size_t indent)
{
    const bool translate = c.run.translate_ascii;
    const std::size_t lines = std::max<std::size_t>(1, (count + hex_per_line - 1) / hex_per_line);
    char* p = c.out.reserve(label.size() + lines * hex_line_room + 2);
    if (!label.empty()) std::memcpy(p, label.data(), label.size());
    p += label.size();
    const __m128i spaces = _mm_set1_epi8(' ');
    for (std::size_t i = 0;;) {
        const std::size_t line = std::min(hex_per_line, count - i);
        if (line > 0 && i + hex_per_line <= readable)
            p = hex_line_ssse3(p, bytes + i, line, translate);
        else
            p = hex_bytes(p, bytes + i, line, translate);
        i += line;
        if (i >= count) break;
        *p++ = '\n';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), spaces);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), spaces);
        p += indent;
    }
    std::memcpy(p, "\n\n", 2);
    c.out.commit(p + 2);
}

const bool whole_lines = processor_has_ssse3();
#endif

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

void dump_labelled(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label, bool plainly)
{
    first = std::min(first, record_words);
    const std::size_t n = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), record_words - first);
    const std::size_t indent = std::min(label.size(), max_indent);
    const std::uint16_t* bytes = c.record.record_data.data() + first;

#ifdef ZOLK_SSSE3_AT_RUN_TIME
    if (whole_lines && !plainly && minor != text_dump_minor)
        return dump_hex_whole(c, bytes, n, record_words - first, label, indent);
#else
    (void)plainly;
#endif
    c.out.write(label);
    if (minor == text_dump_minor)
        dump_text(c, bytes, n, indent);
    else
        dump_hex_lines(c, bytes, n, indent);
    c.out.write("\n\n");
}

}  // namespace

void dump_data(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label)
{
    dump_labelled(c, minor, first, count, label, false);
}

void dump_data_plainly(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label)
{
    dump_labelled(c, minor, first, count, label, true);
}

}  // namespace zolk
