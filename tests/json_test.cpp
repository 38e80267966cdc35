// --json: every line parsed by python3's json module, its fields held against what the records
// are, and the "report" lines joined back into the report's blocks byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "blocks_support.h"
#include "report/json_stage.h"

namespace zolk::test {
namespace {

// Reads JSON Lines from argv[1]; writes one line of fields per object to argv[2] (texts as the
// hexadecimal of their bytes) and the objects' report lines, each with a line end, to argv[3].
constexpr std::string_view checker = R"PY(
import json, sys
keys = ["record", "line", "event", "family", "major", "minor", "pid", "time", "seconds", "time_source",
        "data_count", "data", "fields", "report"]
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "w") as fields, open(sys.argv[3], "wb") as report:
    for raw in f:
        assert raw.endswith(b"\n")
        o = json.loads(raw.decode("ascii"))
        assert list(o.keys()) == keys, list(o.keys())
        assert all(isinstance(o[k], int) for k in ("record", "line", "data_count"))
        assert all(isinstance(o[k], str) for k in keys[2:8] + ["time_source", "data"])
        assert o["seconds"] is None or type(o["seconds"]) in (int, float), o["seconds"]
        seconds = "none" if o["seconds"] is None else "%.17g" % o["seconds"]
        assert all(isinstance(l, str) for l in o["report"])
        assert isinstance(o["fields"], dict)
        hexed = lambda s: s.encode("latin-1").hex()
        fields.write(" ".join([str(o["record"]), str(o["line"]), o["event"], o["family"], o["major"], o["minor"],
                               hexed(o["pid"]), hexed(o["time"]), seconds, o["time_source"], str(o["data_count"]),
                               o["data"]]) + "\n")
        report.write(b"".join(l.encode("latin-1") + b"\n" for l in o["report"]))
)PY";

bool have_python()
{
    static const bool have = std::system("python3 -c 'import json' >/dev/null 2>&1") == 0;
    return have;
}

struct Checked {
    bool parsed = false;
    std::vector<std::string> fields;
    std::string report;
};

Checked check_with_python(const ScratchDir& dir, const std::string& json_lines)
{
    write_file(dir.file("checker.py"), checker);
    write_file(dir.file("out.jsonl"), json_lines);
    Checked c;
    c.parsed = std::system(("python3 " + dir.file("checker.py") + " " + dir.file("out.jsonl") + " " + dir.file("fields") +
                            " " + dir.file("report"))
                               .c_str()) == 0;
    std::istringstream in(read_file(dir.file("fields")));
    for (std::string line; std::getline(in, line);) c.fields.push_back(line);
    c.report = read_file(dir.file("report"));
    return c;
}

std::string hexed(std::string_view s)
{
    std::string h;
    char b[3];
    for (unsigned char c : s) std::snprintf(b, sizeof b, "%02x", c), h += b;
    return h;
}

std::string_view source_name(TimeSource t)
{
    constexpr std::string_view names[] = {"own", "lookahead", "held", "kept"};
    return names[static_cast<int>(t)];
}

// The fields line the checker writes for a record, from what the record is.
std::string expected_fields(const Recorded& r, std::uint64_t line)
{
    char head[64];
    std::snprintf(head, sizeof head, "%llu %llu %04X %s %02X %04X ", static_cast<unsigned long long>(r.view.record),
                  static_cast<unsigned long long>(line), r.view.event, std::string(family_name(r.view.family)).c_str(),
                  r.view.major, r.view.minor);
    std::string data;
    for (std::size_t i = 0; i < std::min<std::size_t>(r.view.data_count, stored_bytes); ++i) {
        char b[3];
        std::snprintf(b, sizeof b, "%02X", r.data[i] & 0xFF);
        data += b;
    }
    char seconds[32] = "none";
    if (r.view.timed) std::snprintf(seconds, sizeof seconds, "%.17g", r.view.seconds);
    return head + hexed(r.pid.substr(4)) + " " + hexed(r.time) + " " + seconds + " " +
           std::string(source_name(r.view.time_source)) + " " + std::to_string(r.view.data_count) + " " + data;
}

Options json_options(bool oldest_first = false, bool translate = false)
{
    Options o;
    o.json = true;
    o.oldest_first = oldest_first;
    o.translate_ascii = translate;
    return o;
}

// A listing whose report holds bytes outside printable ASCII: names and Debug MSG text of every
// byte value, quotes and backslashes, a time token with odd bytes.
std::string odd_listing()
{
    Bytes frame = {0x2C, 0x00, 0xFF, 0xEF, 0x08, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00};
    for (int i = 0; i < 32; ++i) frame.push_back(static_cast<std::uint8_t>(i * 8 + (i % 3 == 0 ? '"' % 8 : 5)));
    frame[12] = '"', frame[13] = '\\', frame[14] = 0x00, frame[15] = 0x7F, frame[16] = 0xE9;
    Bytes text;
    for (int i = 0; i < 120; ++i) text.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    text[5] = '\n', text[6] = '\r', text[7] = '\t';
    return event_record(0xA4, 0x61, frame) + event_record(0xA4, 0x30, text) +
           event_record(0xA4, 0x61, frame, "1\xE9.3\x01" "56") + event_record(0x6E, 0x0101, {0x05, 0x00});
}

TEST(Json, EveryLineParsesAndGivesBackTheRecordsAndTheirBlocks)
{
    if (!have_python()) GTEST_SKIP() << "python3 with its json module is not there";
    ScratchDir dir;
    std::mt19937 rng(17);
    struct Listing {
        std::string name, text;
        std::vector<std::uint64_t> first_lines;  // empty: take the run's own line numbers
    };
    std::vector<Listing> listings;
    for (const char* name : {"event", "maj", "process"})
        listings.push_back({name, read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/" + name + ".fmt"), {}});
    listings.push_back({"odd", odd_listing(), {}});
    for (int layout = 0; layout < 3; ++layout) {
        RandomListing l = random_listing(rng, 300, layout);
        listings.push_back({"random " + std::to_string(layout), l.text, l.first_lines});
    }
    for (const Listing& l : listings)
        for (bool translate : {false, true}) {
            const RecordingStage full = split_report(l.text, translate);
            std::vector<std::string> fields;
            std::string blocks;
            for (const Recorded& r : full.records) {
                if (r.block.empty()) continue;
                fields.push_back(expected_fields(r, l.first_lines.empty() ? r.view.line : l.first_lines[r.view.record - 1]));
                blocks += r.block;
            }
            if (l.name == "odd") {  // the report does hold what must be escaped
                const std::string_view odd[] = {"\xE9", "\x01", "\"", "\\", std::string_view("\0", 1), "\x7F", "\t"};
                for (std::string_view c : odd) EXPECT_NE(blocks.find(c), std::string::npos) << hexed(c);
            }
            const std::string json = format_listing(l.text, json_options(false, translate));
            EXPECT_EQ(json.find_first_of(std::string("\x80\xFF\0", 3)), std::string::npos) << l.name;
            const Checked c = check_with_python(dir, json);
            ASSERT_TRUE(c.parsed) << l.name;
            EXPECT_EQ(c.fields, fields) << l.name << translate;
            EXPECT_TRUE(c.report == blocks) << l.name << translate;

            // Oldest first: the same objects, last first, formatted again at the end or kept.
            const std::string oldest_first = format_listing(l.text, json_options(true, translate));
            EXPECT_EQ(oldest_first, format_listing(l.text, json_options(true, translate), {64, 16, false})) << l.name;
            const Checked reversed = check_with_python(dir, oldest_first);
            EXPECT_EQ(reversed.fields, std::vector<std::string>(fields.rbegin(), fields.rend())) << l.name;
        }
}

TEST(Json, TheLinesOfTheExampleAsTheyAre)
{
    const std::string listing = read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/event.fmt");
    Options o = json_options();
    o.selection.records = {{36, 36}};
    EXPECT_EQ(format_listing(listing, o),
              "{\"record\": 36, \"line\": 139, \"event\": \"0024\", \"family\": \"velm\", \"major\": \"6E\", "
              "\"minor\": \"0101\", \"pid\": \"0031\", \"time\": \"11.980\", \"seconds\": 11.9802, "
              "\"time_source\": \"own\", "
              "\"data_count\": 2, \"data\": \"0500\", \"fields\": {\"velm.component\": \"CMM\", "
              "\"velm.point\": \"CMM_FUNC_ENTRY\", \"velm.message\": 5, \"velm.message_text\": \"CM_CLOSE\"}, "
              "\"report\": [\"VELM Trace Event# [0024]"
              "                                             11.980 secs\", \"Minor  0101  =  CMM_FUNC_ENTRY\", "
              "\"Message 0005 =  CM_CLOSE \", \"\"]}\n");
    // No time of its own: the value the look-ahead of record 3 found, the time of record 5 (12.3107).
    o.selection.records = {{4, 4}};
    const std::string held = format_listing(listing, o);
    EXPECT_NE(held.find("\"time\": \"12.310\", \"seconds\": 12.3107, \"time_source\": \"held\""), std::string::npos)
        << held;
    // None below: the report's 99.99, and no seconds.
    o.selection.records = {{42, 42}};
    const std::string none = format_listing(listing, o);
    EXPECT_NE(none.find("\"time\": \"99.99.\", \"seconds\": null, \"time_source\": \"lookahead\""), std::string::npos)
        << none;
}

TEST(Json, EscapesEveryByteOutsidePrintableAscii)
{
    for (int b = 0; b < 256; ++b) {
        const char c = static_cast<char>(b);
        TextBuffer out;
        append_json_text(out, std::string_view(&c, 1));
        std::string expected;
        if (b == '"' || b == '\\') expected = std::string("\\") + c;
        else if (b >= 0x20 && b < 0x7F) expected = std::string(1, c);
        else {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04X", b);
            expected = e;
        }
        EXPECT_EQ(out.view(), expected) << b;
    }
    // The fast paths (16 or 32 bytes at a time, short texts at once) against the plain one, on
    // texts of every length and mix.
    std::mt19937 rng(9);
    for (int round = 0; round < 5000; ++round) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, round % 2 ? 70 : 300)(rng), 'a');
        const int odd = std::uniform_int_distribution<int>(0, 40)(rng);
        for (char& ch : text)
            ch = std::uniform_int_distribution<int>(0, 99)(rng) < odd
                     ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))
                     : static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        TextBuffer fast, narrow, plain;
        append_json_text(fast, text);
        append_json_text(narrow, text, false);
        append_json_text_plainly(plain, text);
        ASSERT_EQ(fast.view(), plain.view()) << text;
        ASSERT_EQ(narrow.view(), plain.view()) << text;
    }
}

// A block's lines: one string per line, the last newline ending the last line, empty lines kept;
// the fast path against the plain one and both against line-by-line strings.
TEST(Json, BlockLinesAsStrings)
{
    const auto line_by_line = [](std::string_view block) {
        TextBuffer out;
        bool first = true;
        while (!block.empty()) {
            const std::size_t nl = block.find('\n');
            if (!first) out.append(", ");
            first = false;
            out.push_back('"');
            append_json_text_plainly(out, block.substr(0, nl));
            out.push_back('"');
            if (nl == std::string_view::npos) break;
            block.remove_prefix(nl + 1);
        }
        return std::string(out.view());
    };
    std::vector<std::string> blocks = {"", "\n", "\n\n", "a", "a\n", "a\n\n", "\na", "a\r\nb\r\n",
                                       std::string(40, '\n'), std::string(33, 'x') + "\n" + std::string(16, '"')};
    std::mt19937 rng(11);
    for (int round = 0; round < 5000; ++round) {
        std::string text(std::uniform_int_distribution<std::size_t>(0, 300)(rng), 'a');
        const int newlines = std::uniform_int_distribution<int>(0, 30)(rng);
        const int odd = std::uniform_int_distribution<int>(0, 20)(rng);
        for (char& ch : text) {
            const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
            ch = pick < newlines ? '\n'
                 : pick < newlines + odd ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))
                                         : static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        }
        blocks.push_back(std::move(text));
    }
    for (const std::string& block : blocks) {
        TextBuffer fast, narrow, plain;
        append_json_lines(fast, block);
        append_json_lines(narrow, block, false);
        append_json_lines_plainly(plain, block);
        ASSERT_EQ(fast.view(), plain.view()) << block;
        ASSERT_EQ(narrow.view(), plain.view()) << block;
        ASSERT_EQ(plain.view(), line_by_line(block)) << block;
    }
}

// Random text of every byte value, '"', '\' and newlines among them.
std::string random_text(std::mt19937& rng, std::size_t longest)
{
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(rng), 'a');
    const int odd = std::uniform_int_distribution<int>(0, 30)(rng);
    for (char& ch : text) {
        const int pick = std::uniform_int_distribution<int>(0, 99)(rng);
        ch = pick < 3 ? "\n\"\\"[pick]
             : pick < 3 + odd ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng))
                              : static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
    }
    return text;
}

// A record with every field at random: numbers of every width, codes beyond their usual range,
// texts of any bytes, data words with their upper byte set, data counts below, at and above what
// is stored.
Recorded random_record(std::mt19937& rng)
{
    const auto pick = [&rng](std::uint64_t high) { return std::uniform_int_distribution<std::uint64_t>(0, high)(rng); };
    const auto wide = [&] { return pick(~0ull >> pick(63)); };
    Recorded r;
    r.view.record = wide();
    r.view.line = wide();
    r.view.event = static_cast<std::uint16_t>(pick(0xFFFF));
    r.view.family = static_cast<Family>(pick(family_count - 1));
    r.view.major = static_cast<std::uint16_t>(pick(3) ? pick(0xFF) : pick(0xFFFF));
    r.view.minor = static_cast<std::uint16_t>(pick(0xFFFF));
    r.view.time_source = static_cast<TimeSource>(pick(3));
    // Seconds of any size, tiny and huge ones written with an exponent; most of them decimals
    // of a few digits, as listings give them, zeros before and after the point among them.
    r.view.timed = pick(3) != 0;
    if (r.view.timed && pick(3) == 0) {
        r.view.seconds = static_cast<double>(wide()) / static_cast<double>(1ull << pick(63));
    } else if (r.view.timed) {
        std::string digits(1 + pick(17), '0');
        for (char& d : digits) d = pick(2) ? static_cast<char>('0' + pick(9)) : '0';
        digits.insert(pick(digits.size()), ".");
        r.view.seconds = std::strtod(digits.c_str(), nullptr);
    }
    r.pid = (pick(4) ? "PID=" : "") + random_text(rng, 12);
    r.time = random_text(rng, 20);
    r.block = random_text(rng, pick(5) ? 400 : 4000);
    r.data.resize(pick(3) ? pick(record_words) : pick(20));
    for (std::uint16_t& w : r.data) w = static_cast<std::uint16_t>(pick(7) ? pick(0xFF) : pick(0xFFFF));
    r.view.data_count = static_cast<std::uint16_t>(pick(1) ? pick(r.data.size() + 2) : pick(0xFFFF));
    r.view.pid = r.pid;
    r.view.time = r.time;
    r.view.block = r.block;
    r.view.data = r.data;
    return r;
}

// Values of any fields at random, as a formatter sets them: numbers of every width and at each
// power of ten, texts and bytes of any bytes and length, booleans, seconds, the record's own
// fields (which the line leaves out) and a value set twice among them; what the pairing found.
struct RandomValues {
    FieldValues fields;
    PairFacts pair;
};

void set_random_values(std::mt19937& rng, RandomValues& v)
{
    const auto pick = [&rng](std::uint64_t high) { return std::uniform_int_distribution<std::uint64_t>(0, high)(rng); };
    v.fields.clear();
    const std::size_t n = pick(3) ? pick(8) : pick(field_count);
    for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<FieldId>(pick(field_count - 1));
        switch (field_table[id].type) {
        case FieldType::unsigned_integer: {
            const std::uint64_t power = pick(19) == 0 ? 1 : [&] {
                std::uint64_t t = 1;
                for (std::uint64_t k = pick(19); k > 0; --k) t *= 10;
                return t;
            }();
            v.fields.set_number(id, pick(2) == 0 ? power - pick(1) : pick(~0ull >> pick(63)));
            break;
        }
        case FieldType::boolean: v.fields.set_number(id, pick(2) == 0 ? 0 : pick(~0ull)); break;
        case FieldType::seconds: v.fields.set_seconds(id, static_cast<double>(pick(1u << 30)) / 1024); break;
        case FieldType::text:
        case FieldType::bytes: v.fields.set_text(id, random_text(rng, pick(3) ? 40 : 300)); break;
        }
    }
    v.pair = {};
    if (pick(3) == 0) {
        v.pair.rule = pick(1) ? "ncb" : "ccb";
        v.pair.request = pick(1);
        v.pair.unanswered = pick(1);
        v.pair.orphan = pick(1);
        v.pair.has_with = pick(1);
        v.pair.with = pick(~0ull >> pick(63));
        v.pair.has_time = pick(1);
        v.pair.time = static_cast<double>(pick(1u << 20)) / 4096;
    }
}

TEST(Json, WholeLinesAgainstThePlainTwin)
{
    std::mt19937 rng(23);
    RandomValues values;
    for (int round = 0; round < 5000; ++round) {
        Recorded r = random_record(rng);
        if (round % 4 != 0) {
            set_random_values(rng, values);
            r.view.fields = &values.fields;
            r.view.pair = rng() % 2 ? &values.pair : nullptr;
        }
        TextBuffer fast, plain;
        append_json_record(fast, r.view);
        append_json_record_plainly(plain, r.view);
        ASSERT_EQ(fast.view(), plain.view()) << round;
    }
}

// The fields object as the plain twin writes it, by hand: no values, one of each type, the
// record's own left out, the pairing's after the formatter's.
TEST(Json, TheFieldsObject)
{
    const auto fields_of = [](const FieldValues* fields, const PairFacts* pair) {
        RecordView v;
        v.fields = fields;
        v.pair = pair;
        TextBuffer fast, plain;
        append_json_record(fast, v);
        append_json_record_plainly(plain, v);
        EXPECT_EQ(fast.view(), plain.view());
        const std::string_view line = plain.view();
        const std::size_t from = line.find("\"fields\": "), to = line.find(", \"report\": ");
        return std::string(line.substr(from + 10, to - from - 10));
    };
    FieldValues f;
    EXPECT_EQ(fields_of(nullptr, nullptr), "{}");
    EXPECT_EQ(fields_of(&f, nullptr), "{}");
    f.set_text(field_id("name"), "left out");
    EXPECT_EQ(fields_of(&f, nullptr), "{}");
    f.set_number(field_id("ccb.rc"), 0);
    f.set_text(field_id("ccb.command_name"), "a \"q\"\n");
    f.set_text(field_id("odi.source_address"), std::string_view("\x00\xAB\x7F", 3));
    f.set_number(field_id("pair.orphan"), 2);
    f.set_number(field_id("netbios.remote_node"), 123456789012345);
    EXPECT_EQ(fields_of(&f, nullptr), "{\"netbios.remote_node\": 123456789012345, \"ccb.command_name\": \"a \\\"q\\\"\\u000A\", "
                                      "\"ccb.rc\": 0, \"odi.source_address\": \"00AB7F\", \"pair.orphan\": true}");
    FieldValues g;
    PairFacts pair;
    pair.rule = "ncb";
    pair.has_with = true;
    pair.with = 17;
    pair.has_time = true;
    pair.time = 0.25;
    EXPECT_EQ(fields_of(&g, &pair), "{\"pair.rule\": \"ncb\", \"pair.role\": \"answer\", \"pair.with\": 17, \"pair.time\": 0.25, "
                                    "\"pair.unanswered\": false, \"pair.orphan\": false}");
    g.set_number(field_id("ccb.rc"), 255);
    pair.request = true;
    pair.has_with = pair.has_time = false;
    EXPECT_EQ(fields_of(&g, &pair), "{\"ccb.rc\": 255, \"pair.rule\": \"ncb\", \"pair.role\": \"request\", "
                                    "\"pair.unanswered\": false, \"pair.orphan\": false}");
}

// "seconds" as the shortest text that reads back as the value, fixed unless the exponent form is
// shorter (fixed on a tie), null without a time; the fast path and the plain twin alike.
TEST(Json, SecondsAsTheirShortestText)
{
    const struct {
        double seconds;
        std::string_view text;
    } cases[] = {
        {12.3456, "12.3456"}, {12.3104, "12.3104"}, {12.34, "12.34"}, {5, "5"}, {0, "0"}, {0.1, "0.1"},
        {1234567.5, "1234567.5"}, {100, "100"}, {10000, "10000"}, {120000, "120000"}, {100000, "1e+05"},
        {0.001, "0.001"}, {0.00012, "0.00012"}, {0.000123, "0.000123"}, {0.0001, "1e-04"}, {0.0000123, "1.23e-05"},
        {123456789012345.0, "123456789012345"}, {1e15, "1e+15"}, {1e20, "1e+20"}, {1e27, "1e+27"},
        {1e-300, "1e-300"}, {12.345678901234567, "12.345678901234567"},
    };
    RecordView v;
    v.timed = true;
    for (const auto& c : cases) {
        v.seconds = c.seconds;
        TextBuffer fast, plain;
        append_json_record(fast, v);
        append_json_record_plainly(plain, v);
        const std::string expected = "\"seconds\": " + std::string(c.text) + ", ";
        EXPECT_NE(fast.view().find(expected), std::string_view::npos) << c.text << "\n" << fast.view();
        EXPECT_EQ(fast.view(), plain.view()) << c.text;
    }
    // Seconds of every number of digits and decimals one line after another, trailing zeros and
    // values the fast path hands to std::to_chars among them.
    std::mt19937 rng(31);
    std::string fast_lines, plain_lines;
    for (int round = 0; round < 20000; ++round) {
        const int digits = std::uniform_int_distribution<int>(1, 17)(rng);
        std::string text(static_cast<std::size_t>(digits), '0');
        for (char& d : text) d = static_cast<char>('0' + std::uniform_int_distribution<int>(0, rng() % 2 ? 9 : 1)(rng));
        text.insert(static_cast<std::size_t>(std::uniform_int_distribution<int>(0, digits)(rng)), ".");
        v.seconds = std::strtod(text.c_str(), nullptr);
        if (round % 97 == 0) v.seconds = static_cast<double>(rng()) * 1e9;
        TextBuffer fast, plain;
        append_json_record(fast, v);
        append_json_record_plainly(plain, v);
        ASSERT_EQ(fast.view(), plain.view()) << text;
    }
    v.timed = false;
    TextBuffer none;
    append_json_record(none, v);
    EXPECT_NE(none.view().find("\"time\": \"\", \"seconds\": null, \"time_source\""), std::string_view::npos) << none.view();
}

// The line made ahead of its numbers, as the threads make it, is the whole line's rest, and the
// places it notes hold the event numbers' digits: the record's, and those of the block, wherever
// they stand among escapes and line breaks.
TEST(Json, RestOfTheLineAndWhereItsEventNumbersLand)
{
    std::mt19937 rng(29);
    for (int round = 0; round < 3000; ++round) {
        Recorded r = random_record(rng);
        // Four hexadecimal digits put into the block at rising places, as headers print them.
        std::vector<std::size_t> marks;
        const std::size_t n = std::uniform_int_distribution<std::size_t>(0, 6)(rng);
        for (std::size_t i = 0; i < n && r.block.size() > 8; ++i)
            marks.push_back(std::uniform_int_distribution<std::size_t>(0, r.block.size() - 5)(rng));
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end(), [](std::size_t a, std::size_t b) { return b < a + 4; }),
                    marks.end());
        for (std::size_t m : marks) r.block.replace(m, 4, "9A0F");
        if (!r.block.empty() && !marks.empty() && r.block.size() == marks.back() + 4 && rng() % 2) r.block += '\n';
        r.view.block = r.block;
        TextBuffer whole, rest;
        append_json_record(whole, r.view);
        std::vector<std::size_t> landed;
        append_json_record_rest(rest, r.view, marks, landed);
        const std::string head =
            "{\"record\": " + std::to_string(r.view.record) + ", \"line\": " + std::to_string(r.view.line);
        ASSERT_EQ(head + std::string(rest.view()), whole.view()) << round;
        ASSERT_EQ(landed.size(), marks.size() + 1) << round;
        char event[5];
        std::snprintf(event, sizeof event, "%.4X", r.view.event);
        EXPECT_EQ(rest.view().substr(landed[0], 4), event) << round;
        for (std::size_t i = 1; i < landed.size(); ++i) EXPECT_EQ(rest.view().substr(landed[i], 4), "9A0F") << round;
    }
}

TEST(Json, FromAFileAndFromAPipeWithASelection)
{
    ScratchDir dir;
    const std::string path = std::string(ZOLK_SOURCE_DIR) + "/examples/maj.fmt";
    Options o = json_options();
    o.selection.families = family_bit(Family::netb);
    o.selection.count = 3;
    const std::string expected = format_listing(read_file(path), o);
    EXPECT_EQ(std::count(expected.begin(), expected.end(), '\n'), 3);
    for (bool pipe : {false, true}) {
        const ProcessOutcome out = run_zolk(dir, path, {"--family=netb", "--json", "--count", "3"}, pipe);
        EXPECT_EQ(out.status, 0);
        EXPECT_EQ(out.out, expected) << pipe;
    }
}

}  // namespace
}  // namespace zolk::test
