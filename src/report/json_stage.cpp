#include "report/json_stage.h"

#include "report/json_escape.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>

#ifdef __SSE2__
#include <immintrin.h>
#endif

#include "base/decimal.h"
#include "base/hex.h"
#include "output/report_writer.h"
#include "report/table.h"
#include "reader/trace_record.h"

namespace zolk {
namespace {

using namespace json;

std::string_view pid_digits(std::string_view pid) { return pid.starts_with("PID=") ? pid.substr(4) : pid; }

std::size_t stored_data(const RecordView& r)
{
    return std::min<std::size_t>({r.data_count, stored_bytes, r.data.size()});
}

// A block's lines as the strings of a JSON array, without its brackets: each newline closes one
// string and opens the next (the line break of line_escapes); a newline at the very end opens none.
std::string_view without_last_newline(std::string_view block)
{
    if (block.ends_with('\n')) block.remove_suffix(1);
    return block;
}

template <bool Fast>
char* put_lines(char* p, std::string_view block, bool wide = have_avx2)
{
    if (block.empty()) return p;
    *p++ = '"';
    block = without_last_newline(block);
    p = Fast ? put_escaped_text<true>(p, block, wide) : put_plainly<true>(p, block);
    *p++ = '"';
    return p;
}

// The stored data bytes as two hexadecimal digits each; a word's upper byte is not shown. Eight
// words at a time while eight can be read of the `readable` at data, the last eight written
// whole (up to 14 characters past the end).
char* put_data(char* p, const std::uint16_t* data, std::size_t n, std::size_t readable)
{
    std::size_t i = 0;
#ifdef __SSE2__
    const __m128i low = _mm_set1_epi16(0xFF), nibble = _mm_set1_epi16(0x0F), nine = _mm_set1_epi8(9),
                  zero = _mm_set1_epi8('0'), letters = _mm_set1_epi8('A' - '0' - 10);
    const std::size_t groups = std::min(n + 7, readable) / 8 * 8;
    char* const end = p + 2 * n;
    for (; i < groups; i += 8, p += 16) {
        const __m128i x = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)), low);
        // Each word becomes its two digits in writing order: the high nibble in the lower byte.
        const __m128i digits = _mm_or_si128(_mm_srli_epi16(x, 4), _mm_slli_epi16(_mm_and_si128(x, nibble), 8));
        const __m128i text =
            _mm_add_epi8(_mm_add_epi8(digits, zero), _mm_and_si128(_mm_cmpgt_epi8(digits, nine), letters));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), text);
    }
    if (i >= n) return end;
#else
    (void)readable;
#endif
    for (; i < n; ++i, p += 2) std::memcpy(p, hex::pairs[data[i] & 0xFF].data(), 2);
    return p;
}

char* put_data_plainly(char* p, const std::uint16_t* data, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned b = data[i] & 0xFF;
        *p++ = upper[b >> 4];
        *p++ = upper[b & 0xF];
    }
    return p;
}

// Hexadecimal with at least `digits` digits, more when the value needs them.
char* put_hex(char* p, unsigned v, int digits)
{
    int n = 0;
    for (unsigned rest = v >> (4 * digits); rest; rest >>= 4) ++n;
    n += digits;
    for (int i = n - 1; i >= 0; --i, v >>= 4) p[i] = upper[v & 0xF];
    return p + n;
}

// A 16-bit value as four hexadecimal digits.
char* put_hex4(char* p, std::uint16_t v)
{
    std::memcpy(p, hex::pairs[v >> 8].data(), 2);
    std::memcpy(p + 2, hex::pairs[v & 0xFF].data(), 2);
    return p + 4;
}

char* put_decimal(char* p, std::uint64_t v) { return dec::put_plainly(p, v); }

template <std::size_t N>
inline char* put(char* p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

inline char* put(char* p, std::string_view text)
{
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

// A text of up to 32 characters that the fast path copies whole, whatever its size.
struct Text32 {
    char text[32];
    std::uint8_t size;
};

constexpr Text32 text32(std::initializer_list<std::string_view> parts)
{
    Text32 t{};
    for (std::string_view part : parts)
        for (char c : part) {
            if (t.size == sizeof t.text) throw "longer than 32 characters";
            t.text[t.size++] = c;
        }
    return t;
}

inline char* put(char* p, const Text32& t)
{
    std::memcpy(p, t.text, sizeof t.text);
    return p + t.size;
}

// A family's name, which names of every size follow, and the text up to the major's digits; the
// same for the source of the time, up to the data count.
const std::array<Text32, family_count> family_texts = [] {
    std::array<Text32, family_count> t{};
    for (std::size_t f = 0; f < family_count; ++f) t[f] = text32({family_name(static_cast<Family>(f)), "\", \"major\": \""});
    return t;
}();
constexpr std::array<Text32, 4> time_source_texts = [] {
    std::array<Text32, 4> t{};
    for (std::size_t s = 0; s < t.size(); ++s)
        t[s] = text32({time_source_name(static_cast<TimeSource>(s)), "\", \"data_count\": "});
    return t;
}();

// The line's numbers, which open it, and the mark of a context record.
template <bool Fast>
char* put_record_head(char* p, const RecordView& r)
{
    p = put(p, "{\"record\": ");
    p = Fast ? dec::put(p, r.record) : put_decimal(p, r.record);
    p = put(p, ", \"line\": ");
    p = Fast ? dec::put(p, r.line) : put_decimal(p, r.line);
    return r.context ? put(p, ", \"context\": true") : p;
}

// The block's lines, as put_lines writes them, cut at the offsets `marks` of the block's event
// numbers: where each one's digits land is added to `landed`, counted from `from`.
char* put_lines_marked(char* p, std::string_view block, std::span<const std::size_t> marks, const char* from,
                       std::vector<std::size_t>& landed)
{
    if (block.empty()) return p;
    *p++ = '"';
    block = without_last_newline(block);
    std::size_t done = 0;
    for (std::size_t m : marks) {
        p = put_escaped_text<true>(p, block.substr(done, m - done));
        landed.push_back(static_cast<std::size_t>(p - from));
        done = m;
    }
    p = put_escaped_text<true>(p, block.substr(done));
    *p++ = '"';
    return p;
}

// What the fast path writes before a field's value: `, "name": `, and a text's opening quote;
// and the field's type, at hand in the same 32 bytes, which are copied whole.
struct alignas(32) FieldKey {
    char text[30];
    std::uint8_t size;
    FieldType type;
};
static_assert(sizeof(FieldKey) == 32);

constexpr std::array<FieldKey, field_count> field_keys = [] {
    std::array<FieldKey, field_count> keys{};
    for (std::size_t id = 0; id < field_count; ++id) {
        const FieldDef& f = field_table[id];
        const bool quoted = f.type == FieldType::text || f.type == FieldType::bytes;
        const Text32 t = text32({", \"", f.name, "\": ", quoted ? "\"" : ""});
        if (t.size > sizeof keys[id].text) throw "a field's name too long for its key";
        for (std::size_t i = 0; i < t.size; ++i) keys[id].text[i] = t.text[i];
        keys[id].size = t.size;
        keys[id].type = f.type;
    }
    return keys;
}();

// The values the formatter set, by name, typed: numbers as numbers, texts as strings, bytes as
// hexadecimal digits in a string, booleans as true or false; then what the pairing found. The
// plain twin of put_fields_fast.
char* put_fields_plainly(char* p, const FieldValues* fields, const PairFacts* pair)
{
    bool first = true;
    if (fields) fields->each([&](FieldId id) {
        if (is_record_field(id)) return;
        const FieldDef& def = field_table[id];
        p = put(p, first ? "\"" : ", \"");
        first = false;
        p = put(p, def.name);
        p = put(p, "\": ");
        switch (def.type) {
        case FieldType::unsigned_integer: p = put_decimal(p, fields->number(id)); return;
        case FieldType::boolean: p = put(p, fields->number(id) ? std::string_view("true") : "false"); return;
        case FieldType::seconds: p = put_seconds_plainly(p, fields->seconds(id)); return;
        case FieldType::text:
            *p++ = '"';
            p = put_plainly<false>(p, fields->text(id));
            *p++ = '"';
            return;
        case FieldType::bytes:
            *p++ = '"';
            for (const char ch : fields->text(id)) p = put(p, std::string_view(hex::pairs[static_cast<unsigned char>(ch)].data(), 2));
            *p++ = '"';
            return;
        }
    });
    if (!pair || pair->rule.empty()) return p;
    // What the pairing found, after the formatter's values.
    p = put(p, first ? "\"pair.rule\": \"" : ", \"pair.rule\": \"");
    p = put(p, pair->rule);
    p = put(p, pair->request ? std::string_view("\", \"pair.role\": \"request\"") : "\", \"pair.role\": \"answer\"");
    if (pair->has_with) {
        p = put(p, ", \"pair.with\": ");
        p = put_decimal(p, pair->with);
    }
    if (pair->has_time) {
        p = put(p, ", \"pair.time\": ");
        p = put_seconds_plainly(p, pair->time);
    }
    p = put(p, pair->unanswered ? std::string_view(", \"pair.unanswered\": true") : ", \"pair.unanswered\": false");
    return put(p, pair->orphan ? std::string_view(", \"pair.orphan\": true") : ", \"pair.orphan\": false");
}

// The values of put_fields_fast, each after ", ", without braces.
char* put_field_items(char* p, const FieldValues* fields, const PairFacts* pair)
{
    if (fields) fields->each([&](FieldId id) {
        if (is_record_field(id)) return;
        const FieldKey& key = field_keys[id];
        std::memcpy(p, &key, sizeof key);
        p += key.size;
        switch (key.type) {
        case FieldType::unsigned_integer: p = dec::put(p, fields->number(id)); return;
        case FieldType::boolean:
            std::memcpy(p, fields->number(id) ? "true\0\0\0" : "false\0\0", 8);
            p += fields->number(id) ? 4 : 5;
            return;
        case FieldType::seconds: p = put_seconds(p, fields->seconds(id)); return;
        case FieldType::text:
            p = put_escaped_text<false>(p, fields->text(id));
            *p++ = '"';
            return;
        case FieldType::bytes:
            for (const char ch : fields->text(id)) {
                std::memcpy(p, hex::pairs[static_cast<unsigned char>(ch)].data(), 2);
                p += 2;
            }
            *p++ = '"';
            return;
        }
    });
    if (pair && !pair->rule.empty()) {
        p = put(p, ", \"pair.rule\": \"");
        p = put(p, pair->rule);
        p = put(p, pair->request ? std::string_view("\", \"pair.role\": \"request\"") : "\", \"pair.role\": \"answer\"");
        if (pair->has_with) {
            p = put(p, ", \"pair.with\": ");
            p = dec::put(p, pair->with);
        }
        if (pair->has_time) {
            p = put(p, ", \"pair.time\": ");
            p = put_seconds(p, pair->time);
        }
        p = put(p, pair->unanswered ? std::string_view(", \"pair.unanswered\": true") : ", \"pair.unanswered\": false");
        p = put(p, pair->orphan ? std::string_view(", \"pair.orphan\": true") : ", \"pair.orphan\": false");
    }
    return p;
}

// The same from `"fields":` on, its braces included: every value after ", ", the first one's
// turned into " {" at the end.
char* put_fields_fast(char* p, const FieldValues* fields, const PairFacts* pair)
{
    char* const first = p;
    p = put_field_items(p, fields, pair);
    if (p == first) return put(p, " {}");
    std::memcpy(first, " {", 2);
    *p++ = '}';
    return p;
}

// Room for the values the formatter set: a key's copy, a number's digits or a value's
// punctuation each, six characters a text byte at most.
std::size_t fields_room(const FieldValues* fields)
{
    return fields ? 64 * fields->sets() + 6 * fields->text_size() : 0;
}

// The rest of the line; Fast picks the fast paths, else their plain twins. With `landed`, the
// places of the event numbers' digits (the record's and the block's, at block_marks) are noted.
template <bool Fast>
char* put_record_rest(char* p, const RecordView& r, std::span<const std::size_t> block_marks = {},
                      std::vector<std::size_t>* landed = nullptr)
{
    const char* const from = p;
    p = put(p, ", \"event\": \"");
    if (landed) landed->push_back(static_cast<std::size_t>(p - from));
    p = Fast ? put_hex4(p, r.event) : put_hex(p, r.event, 4);
    p = put(p, "\", \"family\": \"");
    if (Fast) {
        p = put(p, family_texts[static_cast<std::size_t>(r.family)]);
    } else {
        p = put(p, family_name(r.family));
        p = put(p, "\", \"major\": \"");
    }
    p = Fast && r.major <= 0xFF ? put(p, std::string_view(hex::pairs[r.major].data(), 2)) : put_hex(p, r.major, 2);
    p = put(p, "\", \"minor\": \"");
    p = Fast ? put_hex4(p, r.minor) : put_hex(p, r.minor, 4);
    p = put(p, "\", \"pid\": \"");
    p = Fast ? put_escaped_text<false>(p, pid_digits(r.pid)) : put_plainly<false>(p, pid_digits(r.pid));
    p = put(p, "\", \"time\": \"");
    p = Fast ? put_escaped_text<false>(p, r.time) : put_plainly<false>(p, r.time);
    p = put(p, "\", \"seconds\": ");
    if (!r.timed) p = put(p, "null");
    else p = Fast ? put_seconds(p, r.seconds) : put_seconds_plainly(p, r.seconds);
    p = put(p, ", \"time_source\": \"");
    if (Fast) {
        p = put(p, time_source_texts[static_cast<std::size_t>(r.time_source)]);
    } else {
        p = put(p, time_source_name(r.time_source));
        p = put(p, "\", \"data_count\": ");
    }
    p = Fast ? dec::put(p, r.data_count) : put_decimal(p, r.data_count);
    p = put(p, ", \"data\": \"");
    p = Fast ? put_data(p, r.data.data(), stored_data(r), r.data.size())
             : put_data_plainly(p, r.data.data(), stored_data(r));
    if (Fast) {
        p = put_fields_fast(put(p, "\", \"fields\":"), r.fields, r.pair);
        p = put(p, ", \"report\": [");
    } else {
        p = put_fields_plainly(put(p, "\", \"fields\": {"), r.fields, r.pair);
        p = put(p, "}, \"report\": [");
    }
    p = landed ? put_lines_marked(p, r.block, block_marks, from, *landed) : put_lines<Fast>(p, r.block);
    return put(p, "]}\n");
}

// The whole line.
template <bool Fast>
char* put_record(char* p, const RecordView& r)
{
    return put_record_rest<Fast>(put_record_head<Fast>(p, r), r);
}

// Room for the longest line the record can give.
std::size_t record_room(const RecordView& r)
{
    constexpr std::size_t fixed = 320;  // names, digits, brackets, the context mark: well under this
    return fixed + 3 * overshoot + 16 + 6 * (r.pid.size() + r.time.size() + r.block.size()) + 2 * stored_data(r) +
           fields_room(r.fields) + (r.pair ? 200 : 0);
}

}  // namespace

void append_json_text(TextBuffer& out, std::string_view text, bool wide)
{
    out.commit(put_escaped_text<false>(out.reserve(6 * text.size() + overshoot), text, wide && have_avx2));
}

void append_json_text_plainly(TextBuffer& out, std::string_view text)
{
    out.commit(put_plainly<false>(out.reserve(6 * text.size()), text));
}

void append_json_lines(TextBuffer& out, std::string_view block, bool wide)
{
    out.commit(put_lines<true>(out.reserve(6 * block.size() + 2 + overshoot), block, wide && have_avx2));
}

void append_json_lines_plainly(TextBuffer& out, std::string_view block)
{
    out.commit(put_lines<false>(out.reserve(6 * block.size() + 2), block));
}

void append_json_field_items(TextBuffer& out, const FieldValues* fields, const PairFacts* pair)
{
    out.commit(put_field_items(out.reserve(fields_room(fields) + (pair ? 200 : 0) + 3 * overshoot), fields, pair));
}

void append_json_record(TextBuffer& out, const RecordView& r)
{
    out.commit(put_record<true>(out.reserve(record_room(r)), r));
}

void append_json_record_plainly(TextBuffer& out, const RecordView& r)
{
    out.commit(put_record<false>(out.reserve(record_room(r)), r));
}

void append_json_record_rest(TextBuffer& out, const RecordView& r, std::span<const std::size_t> block_marks,
                             std::vector<std::size_t>& landed)
{
    out.commit(put_record_rest<true>(out.reserve(record_room(r)), r, block_marks, &landed));
}

bool JsonStage::record(const RecordView& r)
{
    if (writer_) {
        ReportWriter& out = *writer_;
        if (r.json_rest.empty()) {
            out.commit(put_record<true>(out.reserve(record_room(r)), r));
        } else {
            out.commit(put_record_head<true>(out.reserve(96), r));
            out.write(r.json_rest);
        }
        return !out.failed();
    }
    line_.clear();
    if (r.json_rest.empty()) {
        append_json_record(line_, r);
    } else {
        line_.commit(put_record_head<true>(line_.reserve(96), r));
        line_.append(r.json_rest);
    }
    RecordView v = r;
    v.block = line_.view();
    return next_.record(v);
}

}  // namespace zolk
