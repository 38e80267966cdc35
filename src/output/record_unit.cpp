/*
 * Packs a record view into one contiguous run of bytes and reads it back without copying its
 * texts. put_unit_head writes the head with the texts and data bytes, put_whole_unit adds the
 * block and field values, and take_unit walks the same layout to point a view into the bytes.
 * restore_record then copies such a view into the store for another formatting. Writer and reader
 * share no description of the layout beyond UnitHead, so a change to the order or width of a part
 * has to be made in both.
 */
#include "output/record_unit.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/hex.h"

namespace zolk {
namespace {

// The fixed part of a unit's head; the record's numbers and the sizes of its block and values
// follow it as base-128 numbers (most take a byte or three), so that a spool of units stays small.
// The event number's four digits open it: the threads' event marks point at them, and the
// placing thread writes them again with the count of the pieces before.
struct UnitHead {
    char event[4];
    FailureSet failures = 0;
    double seconds = 0;
    std::uint16_t families = 0, major = 0, minor = 0, data_count = 0, data_size = 0;
    std::uint8_t family = 0, time_source = 0, layout = 0, flags = 0;
    std::uint8_t pid_size = 0, time_size = 0, name_size = 0;
};
// The head is written and read with memcpy, which is only defined for a trivially copyable type.
static_assert(std::is_trivially_copyable_v<UnitHead>);
static_assert(sizeof(UnitHead) + 8 * 10 <= 128);  // with eight numbers of at most ten bytes each

// Seven bits a byte, lowest first, the top bit set on all but the last: 300 becomes 0xAC 0x02.
// Zero still takes one byte, and a full 64-bit value takes ten.
char* put_number(char* p, std::uint64_t v)
{
    while (v >= 0x80) {
        *p++ = static_cast<char>(v | 0x80);
        v >>= 7;
    }
    *p++ = static_cast<char>(v);
    return p;
}

// Undoes put_number: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. The shift bound ends the loop after
// ten bytes even if the last still has its top bit set.
const char* take_number(const char* p, std::uint64_t& v)
{
    v = 0;
    for (unsigned shift = 0; shift < 64; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) break;
    }
    return p;
}

// One bit each, so that they combine in the head's single flags byte; put_unit_head sets them and
// take_unit tests them.
enum Flag : std::uint8_t { cut_off = 1, formatted = 2, shown = 4, json_rest = 8, timed = 16 };

// Sizes are kept in one byte of the head, so a longer text is cut to 255. put_text uses the same
// limit, which keeps the noted size and the bytes written in step.
std::size_t text_size(std::string_view t) { return std::min<std::size_t>(t.size(), 255); }

char* put_text(char* p, std::string_view t)
{
    const std::size_t n = text_size(t);
    if (n > 0) std::memcpy(p, t.data(), n);  // an empty text may have no characters at all
    return p + n;
}

}  // namespace

void put_low_bytes_plainly(char* p, const std::uint16_t* words, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<char>(words[i]);
}

// With n = 20 the SSE2 loop does the first 16 words and the plain twin the last 4; without SSE2, i
// stays 0 and the twin does them all.
void put_low_bytes(char* p, const std::uint16_t* words, std::size_t n)
{
    std::size_t i = 0;
#ifdef __SSE2__
    // The pack saturates instead of truncating: an unmasked 0x0141 would come out as 0xFF, not
    // 0x41.
    const __m128i low = _mm_set1_epi16(0xFF);
    for (; i + 16 <= n; i += 16) {
        const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i)), low);
        const __m128i b = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(words + i + 8)), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(a, b));
    }
#endif
    put_low_bytes_plainly(p + i, words + i, n - i);
}

// A non-empty json_rest takes the block's place. put_unit_head takes its size and the json_rest
// flag from the same test, so the bytes copied after the head must come from here.
std::string_view unit_block_of(const RecordView& v) { return v.json_rest.empty() ? v.block : v.json_rest; }

char* put_unit_head(char* p, const RecordView& v, const UnitExtras& extras)
{
    std::size_t n = 0;
    // Trailing zeros are dropped, since readers take missing bytes as 0: the words 5, 0, 7, 0, 0
    // give n = 3. data_filled bounds the search, as words past it read 0 anyway. data_bytes comes
    // already trimmed and is only capped.
    if (!v.data.empty()) {
        n = std::min({v.data.size(), v.data_filled, stored_bytes});
        while (n > 0 && v.data[n - 1] == 0) --n;
    } else {
        n = std::min(v.data_bytes.size(), stored_bytes);
    }
    UnitHead h;
    hex::put4(h.event, v.event);
    h.failures = v.failures;
    h.seconds = v.seconds;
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
    // take_unit reads these eight numbers back by position alone, so both lists must keep the same
    // order.
    for (const std::uint64_t number : {v.record, v.line, v.position, extras.passed, extras.after, extras.after_lines,
                                       static_cast<std::uint64_t>(unit_block_of(v).size()),
                                       static_cast<std::uint64_t>(extras.fields.size())})
        p = put_number(p, number);
    p = put_text(p, v.pid);
    p = put_text(p, v.time);
    p = put_text(p, v.name);
    if (!v.data.empty()) {
        put_low_bytes(p, v.data.data(), n);
    } else if (n > 0) {
        std::memcpy(p, v.data_bytes.data(), n);
    }
    return p + n;
}

// The unit's bytes must outlive the use of v and extras, whose texts point into them. Members a
// unit doesn't carry, such as pair and context, keep what v held before.
std::size_t take_unit(const char* p, RecordView& v, UnitExtras& extras)
{
    UnitHead h;
    // Copied out rather than read in place, because a unit may start at any offset and the head's
    // numbers need alignment.
    std::memcpy(&h, p, sizeof h);
    const char* q = p + sizeof h;
    v.event = hex::take4(h.event);
    std::uint64_t block_size = 0, fields_size = 0;
    for (std::uint64_t* number : {&v.record, &v.line, &v.position, &extras.passed, &extras.after, &extras.after_lines,
                                  &block_size, &fields_size})
        q = take_number(q, *number);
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
    // An empty data tells users of the view to read data_bytes instead.
    v.data = {};
    v.data_bytes = std::string_view(q, h.data_size);
    q += h.data_size;
    const std::string_view block(q, block_size);
    // The one not carried is emptied, so that a view used again doesn't show the text of the unit
    // before.
    if (h.flags & json_rest) {
        v.json_rest = block;
        v.block = {};
    } else {
        v.block = block;
        v.json_rest = {};
    }
    q += block_size;
    extras.fields = std::string_view(q, fields_size);
    return static_cast<std::size_t>(q + fields_size - p);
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
    // Handles both forms of view: bytes are widened to words through unsigned char, so that 0x80
    // and up don't turn negative; words are copied as they are.
    const std::size_t n = v.data.empty() ? v.data_bytes.size() : std::min(v.data.size(), stored_bytes);
    if (v.data.empty()) {
        for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<unsigned char>(v.data_bytes[i]);
    } else {
        std::copy_n(v.data.data(), n, data);
    }
    // Clears only what a longer record before left behind: with filled at 10 and n = 4, words 4 to
    // 9 are set to 0.
    if (filled > n) std::fill(data + n, data + filled, 0);
    filled = n;
}

void put_whole_unit(std::string& out, std::size_t at, const RecordView& v, UnitExtras extras, std::string& fields)
{
    fields.clear();
    // Must come before put_unit_head, which notes the size of extras.fields in the head. extras is
    // a copy, so the caller's own is not changed.
    if (v.fields) {
        v.fields->append_to(fields);
        extras.fields = fields;
    }
    // The head's size is known only once it is written, so it is built on the stack first and out
    // is then resized once.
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
