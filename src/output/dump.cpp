// Data dumps: sixteen bytes to a line in hex, forty characters to a line in text mode, with
// the translation column of "/t".
#include "output/dump.h"

#include <algorithm>
#include <array>
#include <cstring>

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

// One line of a hex dump, with its translation column under "/t", written into reserved room.
void dump_hex(Context& c, const std::uint16_t* bytes, std::size_t count, std::size_t indent)
{
    constexpr std::size_t room = hex_column_width + 2 + hex_per_line + 1 + 1 + max_indent + 4;
    ReportWriter& out = c.out;
    const bool translate = c.run.translate_ascii;
    std::size_t i = 0;
    for (;;) {
        const std::size_t line = std::min(hex_per_line, count - i);
        const bool last = i + line >= count;
        char* const start = out.reserve(room);
        char* p = start;
        if (translate) {
            // "[" stands in the same column on every line: after a full line's " " or padding.
            char* column = start + hex_column_width + 1;
            for (std::size_t j = 0; j < line; ++j) {
                const std::uint8_t b = bytes[i + j] & 0xFF;
                std::memcpy(p, byte_texts[b].data(), 4);
                p += j == 7 ? 4 : 3;
                column[j] = printable_chars[b];
            }
            const std::size_t used = static_cast<std::size_t>(p - start);
            std::memset(p, ' ', hex_column_width - used);
            start[hex_column_width] = '[';
            column[line] = ']';
            p = column + line + 1;
        } else {
            for (std::size_t j = 0; j < line; ++j) {
                std::memcpy(p, byte_texts[bytes[i + j] & 0xFF].data(), 4);
                p += j == 7 ? 4 : 3;
            }
        }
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

void dump_data(Context& c, std::uint16_t minor, std::size_t first, int count, std::string_view label)
{
    first = std::min(first, record_words);
    const std::size_t n = count <= 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(count), record_words - first);
    const std::size_t indent = std::min(label.size(), max_indent);
    const std::uint16_t* bytes = c.record.record_data.data() + first;

    c.out.write(label);
    if (minor == text_dump_minor)
        dump_text(c, bytes, n, indent);
    else
        dump_hex(c, bytes, n, indent);
    c.out.write("\n\n");
}

}  // namespace zolk
