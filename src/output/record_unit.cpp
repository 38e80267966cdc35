#include "output/record_unit.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "base/hex.h"

namespace zolk {
namespace {

struct UnitHead {
    char event[4];
    std::uint32_t block_size = 0;
    std::uint32_t fields_size = 0;
    std::uint64_t record = 0, line = 0, position = 0, passed = 0, after = 0, after_lines = 0;
    double seconds = 0;
    FailureSet failures = 0;
    std::uint16_t families = 0, major = 0, minor = 0, data_count = 0, data_size = 0;
    std::uint8_t family = 0, time_source = 0, layout = 0, flags = 0;
    std::uint8_t pid_size = 0, time_size = 0, name_size = 0;
};
static_assert(std::is_trivially_copyable_v<UnitHead>);
static_assert(sizeof(UnitHead) <= 96);

enum Flag : std::uint8_t { cut_off = 1, formatted = 2, shown = 4, json_rest = 8, timed = 16 };

std::size_t text_size(std::string_view t) { return std::min<std::size_t>(t.size(), 255); }

char* put_text(char* p, std::string_view t)
{
    const std::size_t n = text_size(t);
    if (n > 0) std::memcpy(p, t.data(), n);  // an empty text may have no characters at all
    return p + n;
}

}  // namespace

std::string_view unit_block_of(const RecordView& v) { return v.json_rest.empty() ? v.block : v.json_rest; }

char* put_unit_head(char* p, const RecordView& v, const UnitExtras& extras)
{
    std::size_t n = 0;
    if (!v.data.empty()) {
        n = std::min({v.data.size(), v.data_filled, stored_bytes});
        while (n > 0 && v.data[n - 1] == 0) --n;
    } else {
        n = std::min(v.data_bytes.size(), stored_bytes);
    }
    UnitHead h;
    hex::put4(h.event, v.event);
    h.block_size = static_cast<std::uint32_t>(unit_block_of(v).size());
    h.fields_size = static_cast<std::uint32_t>(extras.fields.size());
    h.record = v.record;
    h.line = v.line;
    h.position = v.position;
    h.passed = extras.passed;
    h.after = extras.after;
    h.after_lines = extras.after_lines;
    h.seconds = v.seconds;
    h.failures = v.failures;
    h.families = v.families;
    h.major = v.major;
    h.minor = v.minor;
    h.data_count = v.data_count;
    h.data_size = static_cast<std::uint16_t>(n);
    h.family = static_cast<std::uint8_t>(v.family);
    h.time_source = static_cast<std::uint8_t>(v.time_source);
    h.layout = static_cast<std::uint8_t>(v.layout);
    h.flags = static_cast<std::uint8_t>((v.cut_off ? cut_off : 0) | (v.formatted ? formatted : 0) |
                                        (extras.shown ? shown : 0) | (v.json_rest.empty() ? 0 : json_rest) |
                                        (v.timed ? timed : 0));
    h.pid_size = static_cast<std::uint8_t>(text_size(v.pid));
    h.time_size = static_cast<std::uint8_t>(text_size(v.time));
    h.name_size = static_cast<std::uint8_t>(text_size(v.name));
    std::memcpy(p, &h, sizeof h);
    p += sizeof h;
    p = put_text(p, v.pid);
    p = put_text(p, v.time);
    p = put_text(p, v.name);
    if (!v.data.empty()) {
        for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(v.data[i]);
    } else if (n > 0) {
        std::memcpy(p, v.data_bytes.data(), n);
    }
    return p + n;
}

std::size_t take_unit(const char* p, RecordView& v, UnitExtras& extras)
{
    UnitHead h;
    std::memcpy(&h, p, sizeof h);
    const char* q = p + sizeof h;
    v.event = hex::take4(h.event);
    v.record = h.record;
    v.line = h.line;
    v.position = h.position;
    extras.passed = h.passed;
    extras.after = h.after;
    extras.after_lines = h.after_lines;
    extras.shown = (h.flags & shown) != 0;
    v.seconds = h.seconds;
    v.timed = (h.flags & timed) != 0;
    v.failures = h.failures;
    v.families = h.families;
    v.major = h.major;
    v.minor = h.minor;
    v.data_count = h.data_count;
    v.family = static_cast<Family>(h.family);
    v.time_source = static_cast<TimeSource>(h.time_source);
    v.layout = static_cast<Layout>(h.layout);
    v.cut_off = (h.flags & cut_off) != 0;
    v.seconds = h.seconds;
    v.timed = (h.flags & timed) != 0;
    v.formatted = (h.flags & formatted) != 0;
    v.pid = std::string_view(q, h.pid_size);
    q += h.pid_size;
    v.time = std::string_view(q, h.time_size);
    q += h.time_size;
    v.name = std::string_view(q, h.name_size);
    q += h.name_size;
    v.data = {};
    v.data_bytes = std::string_view(q, h.data_size);
    q += h.data_size;
    const std::string_view block(q, h.block_size);
    if (h.flags & json_rest) {
        v.json_rest = block;
        v.block = {};
    } else {
        v.block = block;
        v.json_rest = {};
    }
    q += h.block_size;
    extras.fields = std::string_view(q, h.fields_size);
    return static_cast<std::size_t>(q + h.fields_size - p);
}

void restore_record(const RecordView& v, TraceStore& store, std::size_t& filled)
{
    RunState& run = store.run;
    run.event_number = v.event;
    run.codes.major = v.major;
    run.codes.minor = v.minor;
    run.codes.data_count = v.data_count;
    run.pid_text.copy_n(0, v.pid, run.pid_text.chars.size() - 1);
    run.pid_text.chars.back() = '\0';
    run.time_text.copy_n(0, v.time, run.time_text.chars.size() - 1);
    run.time_text.chars.back() = '\0';
    run.seconds = v.seconds;
    run.timed = v.timed;
    std::uint16_t* data = store.record.record_data.data();
    const std::size_t n = v.data.empty() ? v.data_bytes.size() : std::min(v.data.size(), stored_bytes);
    if (v.data.empty()) {
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(v.data_bytes[i]);
    } else {
        std::copy_n(v.data.data(), n, data);
    }
    if (filled > n) std::fill(data + n, data + filled, 0);
    filled = n;
}

void put_whole_unit(std::string& out, std::size_t at, const RecordView& v, UnitExtras extras, std::string& fields)
{
    fields.clear();
    if (v.fields) {
        v.fields->append_to(fields);
        extras.fields = fields;
    }
    char head[unit_head_room];
    const std::size_t head_size = static_cast<std::size_t>(put_unit_head(head, v, extras) - head);
    const std::string_view block = unit_block_of(v);
    out.resize(at + head_size + block.size() + fields.size());  // at once: no room to spare
    char* p = out.data() + at;
    p = std::copy_n(head, head_size, p);
    p = std::copy(block.begin(), block.end(), p);
    std::copy(fields.begin(), fields.end(), p);
}

}  // namespace zolk
