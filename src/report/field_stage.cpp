#include "report/field_stage.h"

#include <algorithm>
#include <charconv>
#include <cstring>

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

// Whether a byte stands in a line of field output as it is.
bool plain_byte(char ch, char separator)
{
    const auto b = static_cast<unsigned char>(ch);
    return b >= 0x20 && b < 0x7F && ch != '\\' && (ch != separator || separator == '"');
}

// Every byte as it may stand in a line of field output, the runs of plain bytes at once.
char* put_escaped(char* p, std::string_view text, char separator)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t run = i;
        while (run < text.size() && plain_byte(text[run], separator)) ++run;
        std::memcpy(p, text.data() + i, run - i);
        p += run - i;
        if (run == text.size()) break;
        const char ch = text[run];
        const auto b = static_cast<unsigned char>(ch);
        *p++ = '\\';
        switch (ch) {
        case '\t': *p++ = 't'; break;
        case '\n': *p++ = 'n'; break;
        case '\r': *p++ = 'r'; break;
        case '\\': *p++ = '\\'; break;
        default:
            *p++ = 'x';
            *p++ = hex::pairs[b][0];
            *p++ = hex::pairs[b][1];
        }
        i = run + 1;
    }
    return p;
}

// The value's text, before a CSV quotes it, at p with room_of(value) bytes.
char* put_plain(char* p, const FieldValue& value, const FieldDef& def, char separator)
{
    switch (value.type) {
    case FieldType::unsigned_integer:
        return def.hex ? put_hex(p, value.number, def.hex) : std::to_chars(p, p + 20, value.number).ptr;
    case FieldType::boolean:
        if (value.number) return std::copy_n("true", 4, p);
        return std::copy_n("false", 5, p);
    case FieldType::seconds: return put_seconds(p, value.seconds);
    case FieldType::bytes:
        for (const char ch : value.text) {
            std::memcpy(p, hex::pairs[static_cast<unsigned char>(ch)].data(), 2);
            p += 2;
        }
        return p;
    case FieldType::text: return put_escaped(p, value.text, separator);
    }
    return p;
}

void append_plain(std::string& out, const FieldValue& value, const FieldDef& def, char separator)
{
    const std::size_t at = out.size();
    out.resize(at + room_of(value));
    out.resize(static_cast<std::size_t>(put_plain(out.data() + at, value, def, separator) - out.data()));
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
    // Written in place, in a line that only grows: most values take a few bytes.
    const std::string_view separator = format_.separator;
    const char first = separator.empty() ? '\t' : separator[0];
    std::size_t at = 0;
    for (std::size_t i = 0; i < format_.fields.size(); ++i) {
        const FieldId id = format_.fields[i];
        const FieldValue value = field_of(r, id, scratch_);
        const std::size_t room = separator.size() + (value.present ? room_of(value) : 0) + 1;
        if (line_.size() < at + room) line_.resize(2 * (at + room));
        char* p = line_.data() + at;
        if (i) p = std::copy(separator.begin(), separator.end(), p);
        if (value.present) p = put_plain(p, value, field_table[id], first);
        at = static_cast<std::size_t>(p - line_.data());
    }
    if (line_.size() < at + 1) line_.resize(at + 1);
    line_[at++] = '\n';
    v.block = std::string_view(line_.data(), at);
    return next_.record(v);
}

}  // namespace zolk
