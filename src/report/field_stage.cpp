#include "report/field_stage.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/decimal.h"
#include "base/hex.h"
#include "report/table.h"

namespace zolk {
namespace {

// The most a value takes in a line, escaped.
std::size_t room_of(const FieldValue& v)
{
    switch (v.type) {
    case FieldType::text: return 4 * v.text.size();
    case FieldType::bytes: return 2 * v.text.size();
    case FieldType::seconds: return fixed_seconds_room;
    default: return 32;
    }
}

char* put_hex(char* p, std::uint64_t v, int digits)
{
    char text[20];
    char* const end = text + sizeof text;
    char* q = end;
    do *--q = hex::upper[v & 0xF];
    while ((v >>= 4) != 0);
    while (end - q < digits) *--q = '0';
    *p++ = '0';
    *p++ = 'x';
    const auto n = static_cast<std::size_t>(end - q);
    std::memcpy(p, q, n);
    return p + n;
}

using PlainBytes = std::array<bool, 256>;

// The bytes that stand in a line of field output as they are.
PlainBytes plain_bytes(char separator)
{
    PlainBytes plain{};
    for (unsigned b = 0x20; b < 0x7F; ++b) plain[b] = true;
    plain['\\'] = false;
    if (separator != '"') plain[static_cast<unsigned char>(separator)] = false;
    return plain;
}

// One byte that may not stand as it is, escaped.
inline char* put_escape(char* p, unsigned char b)
{
    *p++ = '\\';
    switch (b) {
    case '\t': *p++ = 't'; break;
    case '\n': *p++ = 'n'; break;
    case '\r': *p++ = 'r'; break;
    case '\\': *p++ = '\\'; break;
    default:
        *p++ = 'x';
        *p++ = hex::pairs[b][0];
        *p++ = hex::pairs[b][1];
    }
    return p;
}

// Every byte as it may stand in a line of field output, the runs of plain bytes at once.
char* put_escaped_plainly(char* p, std::string_view text, const PlainBytes& plain)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && plain[static_cast<unsigned char>(text[run])]) ++run;
        std::memcpy(p, text.data() + i, run - i);
        p += run - i;
        if (run == text.size()) break;
        p = put_escape(p, static_cast<unsigned char>(text[run]));
        i = run + 1;
    }
    return p;
}

#ifdef __SSE2__
// The bytes of x that may need an escape: control bytes, those from 0x7F, the backslash and the
// separator (`odd`; 0 when it stands as it is). The table decides each one found.
inline unsigned odd_bytes(__m128i x, __m128i odd)
{
    const __m128i o = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), _mm_cmpeq_epi8(x, _mm_set1_epi8(0x7F))),
                                   _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\\')), _mm_cmpeq_epi8(x, odd)));
    return static_cast<unsigned>(_mm_movemask_epi8(o));
}
#endif

// The fast twin of put_escaped_plainly: 16 bytes at a time up to each byte that may need an
// escape, and the last 16 at once when none of them does. Reads stay inside the text.
char* put_escaped(char* p, std::string_view text, const PlainBytes& plain, char separator)
{
    const char* s = text.data();
    const char* const end = s + text.size();
#ifdef __SSE2__
    if (text.size() >= 16) {
        const __m128i odd = _mm_set1_epi8(separator == '"' ? '\0' : separator);
        while (end - s >= 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
            const unsigned mask = odd_bytes(x, odd);
            if (mask == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x);
                p += 16;
                s += 16;
                continue;
            }
            const auto k = static_cast<std::size_t>(__builtin_ctz(mask));
            std::memcpy(p, s, k);
            p += k;
            s += k;
            const auto b = static_cast<unsigned char>(*s++);
            if (plain[b]) *p++ = static_cast<char>(b);
            else p = put_escape(p, b);
        }
        // The bytes before those left were written as they are when the last 16 need no escape.
        if (s < end) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
            if (odd_bytes(x, odd) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p - (16 - (end - s))), x);
                return p + (end - s);
            }
        }
    }
#else
    (void)separator;
#endif
    for (; s < end; ++s) {
        const auto b = static_cast<unsigned char>(*s);
        if (plain[b]) *p++ = static_cast<char>(b);
        else p = put_escape(p, b);
    }
    return p;
}

// The value's text, before a CSV quotes it, at p with room_of(value) bytes; its texts escaped by
// the fast twin with the separator given, else plainly.
char* put_plain(char* p, const FieldValue& value, const FieldDef& def, const PlainBytes& plain,
                std::optional<char> fast_separator = std::nullopt)
{
    switch (value.type) {
    case FieldType::unsigned_integer:
        return def.hex ? put_hex(p, value.number, def.hex) : std::to_chars(p, p + 20, value.number).ptr;
    case FieldType::boolean:
        if (value.number) return std::copy_n("true", 4, p);
        return std::copy_n("false", 5, p);
    case FieldType::seconds: return put_fixed_seconds(p, value.seconds);
    case FieldType::bytes:
        for (const char ch : value.text) {
            std::memcpy(p, hex::pairs[static_cast<unsigned char>(ch)].data(), 2);
            p += 2;
        }
        return p;
    case FieldType::text:
        return fast_separator ? put_escaped(p, value.text, plain, *fast_separator)
                              : put_escaped_plainly(p, value.text, plain);
    }
    return p;
}

void append_plain(std::string& out, const FieldValue& value, const FieldDef& def, char separator)
{
    const PlainBytes plain = plain_bytes(separator);
    const std::size_t at = out.size();
    out.resize(at + room_of(value));
    out.resize(static_cast<std::size_t>(put_plain(out.data() + at, value, def, plain) - out.data()));
}

// The process id's digits after "PID=", when they are 1 to 8 hexadecimal digits.
std::optional<std::uint32_t> pid_number(std::string_view pid)
{
    if (pid.starts_with("PID=")) pid.remove_prefix(4);
    if (pid.empty() || pid.size() > 8) return std::nullopt;
    std::uint32_t v = 0;
    for (const char ch : pid) {
        const int d = hex::value(ch);
        if (d < 0) return std::nullopt;
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    return v;
}

}  // namespace

void append_field_value(std::string& out, const FieldValue& value, const FieldDef& def, const FieldOutput& format)
{
    if (!value.present) return;
    const char separator = format.separator.empty() ? '\t' : format.separator[0];
    if (!format.csv) {
        append_plain(out, value, def, separator);
        return;
    }
    // A quoted field may hold the separator: a CSV escapes only what quoting cannot.
    std::string text;
    append_plain(text, value, def, '\0');
    if (text.find_first_of(std::string{separator, '"'}) == std::string::npos) {
        out += text;
        return;
    }
    out += '"';
    for (const char ch : text) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
}

std::string field_header(const FieldOutput& format)
{
    std::string line;
    for (std::size_t i = 0; i < format.fields.size(); ++i) {
        if (i) line += format.separator;
        line += field_table[format.fields[i]].name;
    }
    line += format.csv ? "\r\n" : "\n";
    return line;
}

void FieldStage::begin(std::string_view)
{
    next_.begin(format_.header ? std::string_view(field_header(format_)) : std::string_view());
}

FieldStage::FieldStage(const FieldOutput& format, OutputStage& next, bool plainly)
    : format_(format),
      next_(next),
      separator_(format.separator.empty() ? '\t' : format.separator[0]),
      plainly_(plainly),
      plain_(plain_bytes(separator_))
{
    for (const FieldId id : format_.fields) {
        Writer w = Writer::any;
        if (plainly) {}
        else if (id == field_id("record")) w = Writer::record;
        else if (id == field_id("family")) w = Writer::family;
        else if (id == field_id("name")) w = Writer::name;
        else if (id == field_id("pid")) w = Writer::pid;
        else if (id == field_id("time")) w = Writer::time;
        writers_.push_back(w);
    }
}

bool FieldStage::record(const RecordView& r)
{
    RecordView v = r;
    if (format_.csv) {
        line_.clear();
        for (std::size_t i = 0; i < format_.fields.size(); ++i) {
            if (i) line_ += format_.separator;
            const FieldId id = format_.fields[i];
            append_field_value(line_, field_of(r, id, scratch_), field_table[id], format_);
        }
        line_ += "\r\n";
        v.block = line_;
        return next_.record(v);
    }
    // Written in place, in a line that only grows: most values take a few bytes. Each writer
    // writes what field_of and put_plain would.
    const std::string_view separator = format_.separator;
    // Room for the separators and the quick writers' values; a value through field_of makes its own.
    const std::size_t most =
        writers_.size() * (separator.size() + fixed_seconds_room) + 4 * (r.name.size() + r.pid.size()) + 1;
    if (line_.size() < most) line_.resize(2 * most);
    std::size_t at = 0;
    for (std::size_t i = 0; i < writers_.size(); ++i) {
        char* p = line_.data() + at;
        if (i) {
            if (separator.size() == 1) *p++ = separator[0];
            else p = std::copy(separator.begin(), separator.end(), p);
        }
        switch (writers_[i]) {
        case Writer::record: p = dec::put(p, r.record); break;
        case Writer::family:
            if (r.family != Family::none) {
                const std::string_view name = family_name(r.family);
                p = std::copy(name.begin(), name.end(), p);
            }
            break;
        case Writer::name: p = put_escaped(p, r.name, plain_, separator_); break;
        case Writer::pid:
            if (const auto pid = pid_number(r.pid)) p = put_hex(p, *pid, field_table[field_id("pid")].hex);
            break;
        case Writer::time:
            if (r.timed) p = put_fixed_seconds(p, r.seconds);
            break;
        case Writer::any: {
            const FieldId id = format_.fields[i];
            const FieldValue value = field_of(r, id, scratch_);
            if (!value.present) break;
            const std::size_t offset = static_cast<std::size_t>(p - line_.data());
            const std::size_t room = room_of(value) + most;
            if (line_.size() < offset + room) line_.resize(2 * (offset + room));
            p = put_plain(line_.data() + offset, value, field_table[id], plain_,
                          plainly_ ? std::nullopt : std::optional<char>(separator_));
            break;
        }
        }
        at = static_cast<std::size_t>(p - line_.data());
    }
    line_[at++] = '\n';
    v.block = std::string_view(line_.data(), at);
    return next_.record(v);
}

}  // namespace zolk
