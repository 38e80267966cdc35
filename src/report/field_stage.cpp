#include "report/field_stage.h"

#include <charconv>

#include "base/hex.h"
#include "report/table.h"

namespace zolk {
namespace {

void append_decimal(std::string& out, std::uint64_t v)
{
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, v).ptr);
}

void append_hex(std::string& out, std::uint64_t v, int digits)
{
    char text[20];
    int n = 0;
    do text[n++] = hex::upper[v & 0xF];
    while ((v >>= 4) != 0);
    while (n < digits) text[n++] = '0';
    out += "0x";
    while (n > 0) out += text[--n];
}

// Every byte as it may stand in a line of field output.
void append_escaped(std::string& out, std::string_view text, char separator)
{
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        switch (ch) {
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\\': out += "\\\\"; continue;
        default: break;
        }
        if (b < 0x20 || b >= 0x7F || (ch == separator && separator != '"')) {
            out += "\\x";
            out += hex::pairs[b][0];
            out += hex::pairs[b][1];
        } else {
            out += ch;
        }
    }
}

}  // namespace

namespace {

// The value's text, before a CSV quotes it.
void append_plain(std::string& out, const FieldValue& value, const FieldDef& def, char separator)
{
    switch (value.type) {
    case FieldType::unsigned_integer:
        if (def.hex) append_hex(out, value.number, def.hex);
        else append_decimal(out, value.number);
        return;
    case FieldType::boolean: out += value.number ? "true" : "false"; return;
    case FieldType::seconds: {
        char digits[32];
        out.append(digits, put_seconds(digits, value.seconds));
        return;
    }
    case FieldType::bytes:
        for (const char ch : value.text) {
            out += hex::pairs[static_cast<unsigned char>(ch)][0];
            out += hex::pairs[static_cast<unsigned char>(ch)][1];
        }
        return;
    case FieldType::text: append_escaped(out, value.text, separator); return;
    }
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
    line_.clear();
    for (std::size_t i = 0; i < format_.fields.size(); ++i) {
        if (i) line_ += format_.separator;
        const FieldId id = format_.fields[i];
        append_field_value(line_, field_of(r, id, scratch_), field_table[id], format_);
    }
    line_ += format_.csv ? "\r\n" : "\n";
    RecordView v = r;
    v.block = line_;
    return next_.record(v);
}

}  // namespace zolk
