// Field output (--fields, -T fields -e, --separator, --csv, --header) and the list of fields.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "output/field_access.h"
#include "report/field_stage.h"
#include "report/table.h"
#include "run/options.h"
#include "test_support.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

const std::string event_listing = read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/event.fmt");

Options parsed(std::vector<std::string_view> args)
{
    args.insert(args.begin(), "listing");
    const CommandLine cl = parse_options(args);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

// Records 1 to 5 of examples/event.fmt, read off the listing: EVENT# 0001 PID 0012 A4 0061
// LENGTH 0030 at line 4, ...; records 3 and 4 have no time of their own (12.310 from record 5).
TEST(FieldOutput, TheValuesOfTheRecordsOfTheExample)
{
    EXPECT_EQ(format_listing(event_listing, parsed({"--fields=record,line,family,major,minor,pid,time.text,time.source,"
                                                    "failed,data.len",
                                                    "--records=1-5"})),
              "1\t4\tjetb\t0xA4\t0x0061\t0x0012\t12.345\town\tfalse\t48\n"
              "2\t9\tjetb\t0xA4\t0x0064\t0x0012\t12.332\town\tfalse\t46\n"
              "3\t14\tjetb\t0xA4\t0x0060\t0x0027\t12.310\tlookahead\tfalse\t26\n"
              "4\t18\tjetb\t0xA4\t0x0063\t0x0027\t12.310\theld\tfalse\t16\n"
              "5\t21\tjetb\t0xA4\t0x0062\t0x0027\t12.310\town\tfalse\t16\n");
    // The same asked with -T fields and -e, a header, another separator, and as CSV.
    EXPECT_EQ(format_listing(event_listing, parsed({"-T", "fields", "-e", "record", "-e", "pid", "--records=1-2",
                                                    "--header", "--separator=;"})),
              "record;pid\n1;0x0012\n2;0x0012\n");
    EXPECT_EQ(format_listing(event_listing, parsed({"--fields=record,failure", "--errors", "--csv", "--header"})),
              "record,failure\r\n7,badrc=\r\n18,badrc=\r\n26,**** Unknown CCB Event ****\r\n"
              "39,Invalid VELM high byte value =\r\n");
    // The data bytes as hexadecimal digits (LENGTH 001A: the 26 tokens of lines 15 and 16), a
    // field the record lacks empty.
    EXPECT_EQ(format_listing(event_listing, parsed({"--fields=data,ndis.status,record", "--records=3"})),
              "0E00FFEF160C00001A002B00050300000001FF534D4272000000\t\t3\n");
}

// Each type as a value shows it, a text escaped so that no line is broken, and quoted for a CSV
// where it holds the separator or a double quote.
TEST(FieldOutput, ValuesAsALineShowsThem)
{
    const FieldDef unsigned_field{"a", FieldType::unsigned_integer, ""};
    const FieldDef hex_field{"b", FieldType::unsigned_integer, "", 4};
    const FieldDef text_field{"c", FieldType::text, ""};
    const struct {
        FieldValue value;
        const FieldDef* def;
        bool csv;
        std::string_view shown;
    } cases[] = {
        {{true, FieldType::unsigned_integer, 4660, 0, {}}, &unsigned_field, false, "4660"},
        {{true, FieldType::unsigned_integer, 0x12, 0, {}}, &hex_field, false, "0x0012"},
        {{true, FieldType::unsigned_integer, 0x123456, 0, {}}, &hex_field, false, "0x123456"},
        {{true, FieldType::boolean, 1, 0, {}}, &unsigned_field, false, "true"},
        {{true, FieldType::seconds, 0, 12.3456, {}}, &unsigned_field, false, "12.3456"},
        {{true, FieldType::bytes, 0, 0, std::string_view("\x2C\x00\xFF", 3)}, &text_field, false, "2C00FF"},
        {{true, FieldType::text, 0, 0, std::string_view("A\tB\nC\rD\\E\x01\x7F\xFF\0", 13)}, &text_field, false,
         "A\\tB\\nC\\rD\\\\E\\x01\\x7F\\xFF\\x00"},
        {{true, FieldType::text, 0, 0, "a,b \"c\""}, &text_field, false, "a,b \"c\""},
        {{true, FieldType::text, 0, 0, "a,b \"c\""}, &text_field, true, "\"a,b \"\"c\"\"\""},
        {{true, FieldType::text, 0, 0, "plain"}, &text_field, true, "plain"},
        {{true, FieldType::text, 0, 0, "x\ny"}, &text_field, true, "x\\ny"},
        {{}, &text_field, true, ""},
    };
    for (const auto& k : cases) {
        FieldOutput format;
        format.csv = k.csv;
        format.separator = k.csv ? "," : "\t";
        std::string out;
        append_field_value(out, k.value, *k.def, format);
        EXPECT_EQ(out, k.shown);
    }
    // Without --csv a separator other than the tab is escaped where a text holds it.
    FieldOutput semicolons;
    semicolons.separator = ";";
    std::string out;
    append_field_value(out, {true, FieldType::text, 0, 0, "a;b"}, text_field, semicolons);
    EXPECT_EQ(out, "a\\x3Bb");
}

TEST(FieldOutput, WrongFieldListsAreRefused)
{
    const struct {
        std::vector<std::string_view> args;
        std::string error;
    } cases[] = {
        {{"listing", "--fields=ndis.handle"},
         "--fields: unknown field 'ndis.handle' (did you mean ndis.request_handle?)"},
        {{"listing", "-e", "recrd"}, "-e: unknown field 'recrd' (did you mean record?)"},
        {{"listing", "--fields="}, "--fields: no field given"},
        {{"listing", "-T", "fields"}, "-T fields: no field given (-e FIELD)"},
        {{"listing", "--csv"}, "--csv, --header and --separator go with --fields"},
        {{"listing", "--fields=record", "--json"}, "--fields and --json cannot be combined"},
        {{"listing", "--summary", "--fields=record"}, "--summary and --fields cannot be combined"},
        {{"listing", "--fields=record", "--separator="}, "--separator: the separator is empty"},
    };
    for (const auto& k : cases) {
        const CommandLine cl = parse_options(k.args);
        EXPECT_EQ(cl.action, CommandLine::Action::usage_error) << k.error;
        EXPECT_EQ(cl.error, k.error);
    }
    EXPECT_EQ(parse_options({"--list-fields"}).action, CommandLine::Action::list_fields);
}

// The writers of the commonest fields write what field_of and the plain value writer do, for
// records of every layout, process ids that are no number and longer than four digits, and names
// with bytes to escape.
TEST(FieldOutput, QuickWritersAsThePlainTwin)
{
    struct Lines : OutputStage {
        std::string text;
        void begin(std::string_view) override {}
        void end(const InputTotals&) override {}
        bool record(const RecordView& v) override
        {
            text += v.block;
            return true;
        }
    };
    struct Both : OutputStage {
        Lines quick_lines, plain_lines;
        FieldStage quick, plain;
        explicit Both(const FieldOutput& f) : quick(f, quick_lines), plain(f, plain_lines, true) {}
        void begin(std::string_view) override {}
        void end(const InputTotals&) override {}
        bool record(const RecordView& v) override { return quick.record(v) && plain.record(v); }
    };
    std::string listing = generated_listing(mixed_layouts, 600, 44);
    listing += event_record(0xA4, 0x61, {0x2C}, "12.3456", 0x1234) +
               "EVENT# 1 PID =XYZ MAJOR =A4 MINOR =0061 LENGTH =0001 TIME: 1.5\n 2C\n\n" +
               "Process ID=00012ABC Time Stamp=12.34\nMajor Code=A4 Minor Code=0061 Length=0001\nData=2C\n\n";
    for (const std::string_view separator : {"\t", ",", " "}) {
        FieldOutput f;
        f.fields = {field_id("record"), field_id("time"), field_id("family"), field_id("name"), field_id("pid"),
                    field_id("minor")};
        f.separator = separator;
        Both both(f);
        ListingInput in(listing);
        std::string sink;
        ReportWriter out(sink);
        Progress quiet(-1, false);
        Options o;
        run_into_stage(in, o, both, out, quiet);
        EXPECT_GT(both.quick_lines.text.size(), 10000u);
        EXPECT_TRUE(both.quick_lines.text == both.plain_lines.text) << "separator '" << separator << "'";
        // Names of every length with bytes to escape, the separator and quotes among them.
        std::mt19937 rng(3);
        for (int round = 0; round < 3000; ++round) {
            std::string name(rng() % 70, 'a');
            const unsigned odd = rng() % 30;
            for (char& ch : name)
                ch = rng() % 100 < odd ? "\t\\\"\x7F\x80\xFF\x01 ,"[rng() % 10] : static_cast<char>(0x20 + rng() % 95);
            RecordView v;
            v.name = name;
            both.quick_lines.text.clear();
            both.plain_lines.text.clear();
            ASSERT_TRUE(both.record(v));
            ASSERT_EQ(both.quick_lines.text, both.plain_lines.text) << "separator '" << separator << "' " << name;
        }
    }
}

// Seconds as std::to_chars writes them, with an exponent where it is shorter and without: listing
// times of up to six decimals and twelve whole digits, those with zeros at their end among them,
// and tiny, huge and negative values.
TEST(FieldOutput, SecondsAsThePlainTwinWritesThem)
{
    std::mt19937_64 rng(5);
    std::vector<double> values = {0.0,  -0.0, 1e-7,   5e-324, 1e15,         1e22,          123456789012.5, -0.05,
                                  0.1 + 0.2, 89.083, 89.08, 1.5, 100000.0, 99999999999.999, 1e11 + 0.25, 1.0001};
    for (int i = 0; i < 200000; ++i) {
        char text[64];
        const int decimals = static_cast<int>(rng() % 7);
        const auto whole = static_cast<unsigned long long>(rng() % static_cast<std::uint64_t>(std::pow(10, 1 + rng() % 12)));
        const auto tenths = static_cast<unsigned long long>(std::pow(10, decimals));
        std::snprintf(text, sizeof text, "%llu.%0*llu", whole, decimals, static_cast<unsigned long long>(rng() % tenths));
        values.push_back(std::strtod(text, nullptr));
    }
    for (const double v : values) {
        char quick[fixed_seconds_room], plain[fixed_seconds_room];
        ASSERT_EQ(std::string_view(quick, put_seconds(quick, v)), std::string_view(plain, put_seconds_plainly(plain, v)))
            << v;
        ASSERT_EQ(std::string_view(quick, put_fixed_seconds(quick, v)),
                  std::string_view(plain, put_fixed_seconds_plainly(plain, v)))
            << v;
    }
    // Without an exponent, for people.
    EXPECT_EQ(seconds_text(0.0008), "0.0008");
    EXPECT_EQ(seconds_text(10.30 - 10.25), "0.05");
    EXPECT_EQ(seconds_text(-0.05), "-0.05");
}

// With threads and oldest first, the same lines as one thread's.
TEST(FieldOutput, ThreadsAndOldestFirstGiveTheSameLines)
{
    const std::string text = generated_listing(mixed_layouts, 400, 31);
    for (const std::vector<std::string_view>& args :
         {std::vector<std::string_view>{"--fields=record,line,family,name,pid,time.text,failure,data"},
          {"--fields=record,name,ndis.status", "--csv", "--errors"},
          {"--fields=minor,data.len", "--family=velm", "--header"}}) {
        const Options o = parsed(args);
        const std::string one = format_listing(text, o);
        EXPECT_GT(one.size(), 100u);
        for (const auto& [jobs, piece] : {std::pair{2u, 1u}, {3u, 300u}, {5u, 4096u}})
            EXPECT_TRUE(format_listing_parallel(text, o, jobs, piece) == one) << args[0] << " jobs=" << jobs;
        Options oldest = o;
        oldest.oldest_first = true;
        std::string reversed;
        std::vector<std::string> lines;
        std::size_t at = 0;
        if (o.header) {
            at = one.find('\n') + 1;
            reversed = one.substr(0, at);
        }
        for (std::size_t nl; (nl = one.find('\n', at)) != std::string::npos; at = nl + 1)
            lines.push_back(one.substr(at, nl + 1 - at));
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) reversed += *it;
        EXPECT_TRUE(format_listing(text, oldest, {.spool_memory = 200, .spool_window = 300}) == reversed) << args[0];
    }
}

}  // namespace
}  // namespace zolk::test
