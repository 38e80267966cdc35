#include "report/json_stage.h"

#include <array>
#include <charconv>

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

void append_decimal(std::string& s, std::uint64_t v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, end);
}

void append_hex(std::string& s, unsigned v, int digits)
{
    char text[8];
    int n = 0;
    for (unsigned rest = v >> (4 * digits); rest; rest >>= 4) ++n;  // more digits when the value needs them
    n += digits;
    for (int i = n - 1; i >= 0; --i, v >>= 4) text[i] = hex_digits[v & 0xF];
    s.append(text, static_cast<std::size_t>(n));
}

void append_string(std::string& s, std::string_view text)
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

void append_json_text(std::string& out, std::string_view text)
{
    const std::size_t at = out.size();
    out.resize(at + 6 * text.size());
    char* p = out.data() + at;
    for (unsigned char b : text) {
        const Escape& e = escapes[b];
        if (e.size == 1) {
            *p++ = e.text[0];
        } else {
            for (std::size_t i = 0; i < e.size; ++i) *p++ = e.text[i];
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
}

bool JsonStage::record(const RecordView& r)
{
    std::string& s = line_;
    s.assign("{\"record\": ");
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
    for (std::size_t i = 0; i < stored; ++i) {
        const unsigned b = r.data[i] & 0xFF;
        s.push_back(hex_digits[b >> 4]);
        s.push_back(hex_digits[b & 0xF]);
    }
    s.append("\", \"report\": [");
    std::string_view block = r.block;
    bool first = true;
    while (!block.empty()) {
        const std::size_t nl = block.find('\n');
        if (!first) s.append(", ");
        first = false;
        append_string(s, block.substr(0, nl));
        if (nl == std::string_view::npos) break;
        block.remove_prefix(nl + 1);
    }
    s.append("]}\n");
    RecordView v = r;
    v.block = s;
    return next_.record(v);
}

}  // namespace zolk
