#include "report/json_stage.h"

#include <array>
#include <charconv>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "reader/trace_record.h"

namespace zolk {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Per byte: its JSON text inside a string, up to six characters.
struct Escape {
    char text[6];
    std::uint8_t size;
};

constexpr std::array<Escape, 256> make_escapes()
{
    std::array<Escape, 256> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        Escape& e = t[b];
        if (b == '"' || b == '\\') {
            e = {{'\\', static_cast<char>(b)}, 2};
        } else if (b >= 0x20 && b <= 0x7E) {
            e = {{static_cast<char>(b)}, 1};
        } else {
            e = {{'\\', 'u', '0', '0', hex_digits[b >> 4], hex_digits[b & 0xF]}, 6};
        }
    }
    return t;
}
constexpr std::array<Escape, 256> escapes = make_escapes();

void append_decimal(TextBuffer& s, std::uint64_t v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    s.append({digits, static_cast<std::size_t>(end - digits)});
}

void append_hex(TextBuffer& s, unsigned v, int digits)
{
    char text[8];
    int n = 0;
    for (unsigned rest = v >> (4 * digits); rest; rest >>= 4) ++n;  // more digits when the value needs them
    n += digits;
    for (int i = n - 1; i >= 0; --i, v >>= 4) text[i] = hex_digits[v & 0xF];
    s.append({text, static_cast<std::size_t>(n)});
}

void append_string(TextBuffer& s, std::string_view text)
{
    s.push_back('"');
    append_json_text(s, text);
    s.push_back('"');
}

constexpr std::string_view time_source_name(TimeSource t)
{
    switch (t) {
    case TimeSource::own: return "own";
    case TimeSource::lookahead: return "lookahead";
    case TimeSource::held: return "held";
    case TimeSource::kept: return "kept";
    }
    return "kept";
}

}  // namespace

namespace {

// A block's lines as the strings of a JSON array, without its brackets: each newline closes one
// string and opens the next; a newline at the very end opens none.
constexpr std::string_view line_break = "\", \"";

// Writes the escape of one byte; in a block, a newline is a line break.
template <bool Lines>
inline char* put_escaped(char* p, unsigned char b)
{
    if (Lines && b == '\n') {
        std::memcpy(p, line_break.data(), line_break.size());
        return p + line_break.size();
    }
    const Escape& e = escapes[b];
    std::memcpy(p, e.text, e.size);
    return p + e.size;
}

template <bool Lines>
void append_plainly(TextBuffer& out, std::string_view text)
{
    char* p = out.reserve(6 * text.size());
    for (unsigned char b : text) p = put_escaped<Lines>(p, b);
    out.commit(p);
}

#ifndef __SSE2__
constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

constexpr std::uint64_t has_zero_byte(std::uint64_t v) { return (v - ones) & ~v & highs; }

// Whether any of the eight bytes needs an escape: below 0x20, 0x7F and above, '"' or '\'.
constexpr bool needs_escape(std::uint64_t x)
{
    return (((x - ones * 0x20) & ~x) | x | has_zero_byte(x ^ (ones * 0x7F)) | has_zero_byte(x ^ (ones * '"')) |
            has_zero_byte(x ^ (ones * '\\'))) &
           highs;
}
#endif

// Runs without an escape are copied 16 (SSE2) or 8 bytes at a time. Every escape is at most six
// characters, so six per byte of room covers the 16-byte stores too.
template <bool Lines>
void append_escaped(TextBuffer& out, std::string_view text)
{
    char* p = out.reserve(6 * text.size());
    const char* s = text.data();
    const char* const end = s + text.size();
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20), del = _mm_set1_epi8(0x7F), quote = _mm_set1_epi8('"'),
                  backslash = _mm_set1_epi8('\\');
    while (end - s >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        // Signed compare: below 0x20 takes in 0x80 and above.
        const __m128i odd = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, space), _mm_cmpeq_epi8(x, del)),
                                         _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(odd));
        if (mask == 0) {
            p += 16;
            s += 16;
            continue;
        }
        const unsigned plain = static_cast<unsigned>(__builtin_ctz(mask));
        p = put_escaped<Lines>(p + plain, static_cast<unsigned char>(s[plain]));
        s += plain + 1;
    }
#else
    while (end - s >= 8) {
        std::uint64_t x;
        std::memcpy(&x, s, 8);
        if (!needs_escape(x)) {
            std::memcpy(p, s, 8);
            p += 8;
            s += 8;
            continue;
        }
        for (const char* stop = s + 8; s < stop; ++s) p = put_escaped<Lines>(p, static_cast<unsigned char>(*s));
    }
#endif
    for (; s < end; ++s) p = put_escaped<Lines>(p, static_cast<unsigned char>(*s));
    out.commit(p);
}

std::string_view without_last_newline(std::string_view block)
{
    if (block.ends_with('\n')) block.remove_suffix(1);
    return block;
}

}  // namespace

void append_json_text(TextBuffer& out, std::string_view text) { append_escaped<false>(out, text); }
void append_json_text_plainly(TextBuffer& out, std::string_view text) { append_plainly<false>(out, text); }

void append_json_lines(TextBuffer& out, std::string_view block)
{
    if (block.empty()) return;
    out.push_back('"');
    append_escaped<true>(out, without_last_newline(block));
    out.push_back('"');
}

void append_json_lines_plainly(TextBuffer& out, std::string_view block)
{
    if (block.empty()) return;
    out.push_back('"');
    append_plainly<true>(out, without_last_newline(block));
    out.push_back('"');
}

bool JsonStage::record(const RecordView& r)
{
    TextBuffer& s = line_;
    s.clear();
    s.append("{\"record\": ");
    append_decimal(s, r.record);
    s.append(", \"line\": ");
    append_decimal(s, r.line);
    s.append(", \"event\": \"");
    append_hex(s, r.event, 4);
    s.append("\", \"family\": \"");
    s.append(family_name(r.family));
    s.append("\", \"major\": \"");
    append_hex(s, r.major, 2);
    s.append("\", \"minor\": \"");
    append_hex(s, r.minor, 4);
    s.append("\", \"pid\": ");
    append_string(s, r.pid.starts_with("PID=") ? r.pid.substr(4) : r.pid);
    s.append(", \"time\": ");
    append_string(s, r.time);
    s.append(", \"time_source\": \"");
    s.append(time_source_name(r.time_source));
    s.append("\", \"data_count\": ");
    append_decimal(s, r.data_count);
    s.append(", \"data\": \"");
    const std::size_t stored = std::min<std::size_t>({r.data_count, stored_bytes, r.data.size()});
    char* p = s.reserve(2 * stored);
    for (std::size_t i = 0; i < stored; ++i) {
        const unsigned b = r.data[i] & 0xFF;
        *p++ = hex_digits[b >> 4];
        *p++ = hex_digits[b & 0xF];
    }
    s.commit(p);
    s.append("\", \"report\": [");
    append_json_lines(s, r.block);
    s.append("]}\n");
    RecordView v = r;
    v.block = s.view();
    return next_.record(v);
}

}  // namespace zolk
