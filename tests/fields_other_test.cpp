// The fields the CCB, family-header, NDIS, ODI and VELM formatters set: each value is the one its
// block prints, and every value the block prints has its field. The blocks are read back here by
// their line formats, independently of the formatters, on listings of every layout.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output/field_registry.h"
#include "output/field_values.h"
#include "report/output_stage.h"
#include "run/plan.h"
#include "run/record_loop.h"
#include "blocks_support.h"

namespace zolk::test {
namespace {

// A field's value as the comparisons hold it: a number in decimal, a text as it is, bytes as
// "10 00 5A" in hexadecimal.
using FieldMap = std::map<std::string, std::string>;

std::string hex_text(std::string_view bytes)
{
    std::string s;
    for (unsigned char b : bytes) {
        char t[4];
        std::snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", b);
        s += t;
    }
    return s;
}

struct FieldRecord {
    std::uint16_t major = 0, minor = 0, data_count = 0;
    Bytes data;  // the stored bytes, those the record did not fill as 0
    std::string block, name;
    FieldValues fields;
};

// Keeps each record's block and the values its formatter set.
struct KeepingStage : OutputStage {
    std::vector<FieldRecord> records;
    void begin(std::string_view) override {}
    bool record(const RecordView& v) override
    {
        FieldRecord r;
        r.major = v.major;
        r.minor = v.minor;
        r.data_count = v.data_count;
        r.data.assign(v.data.begin(), v.data.end());
        r.block = v.block;
        r.name = v.name;
        EXPECT_NE(v.fields, nullptr) << "record " << v.record;
        if (v.fields) r.fields = *v.fields;
        records.push_back(std::move(r));
        return true;
    }
    void end(const InputTotals&) override {}
};

// Every record of the listing through the record loop, with the fields asked for, as a stage that
// asks for them gets it.
std::vector<FieldRecord> run_with_fields(std::string_view listing)
{
    ListingInput in(listing);
    std::string sink;
    ReportWriter out(sink);
    Progress progress(-1, false);
    RunPlan plan = plan_run(Options{});
    plan.staged = plan.every_record = plan.needs_families = true;
    plan.fields = true;
    KeepingStage stage;
    RecordLoop loop(in, plan, out, &stage, progress);
    WholeListing whole;
    for_each_record(loop, whole);
    return std::move(stage.records);
}

// The values of the fields under the given prefixes that the formatter set.
FieldMap set_fields(const FieldValues& values, const std::vector<std::string_view>& prefixes)
{
    FieldMap m;
    values.each([&](FieldId id) {
        const FieldDef& def = field_table[id];
        bool wanted = false;
        for (std::string_view p : prefixes) wanted = wanted || def.name.starts_with(p);
        if (!wanted) return;
        switch (def.type) {
        case FieldType::unsigned_integer:
        case FieldType::boolean: m[std::string(def.name)] = std::to_string(values.number(id)); break;
        case FieldType::text: m[std::string(def.name)] = std::string(values.text(id)); break;
        case FieldType::bytes: m[std::string(def.name)] = hex_text(values.text(id)); break;
        case FieldType::seconds: m[std::string(def.name)] = std::to_string(values.seconds(id)); break;
        }
    });
    return m;
}

std::vector<std::string> lines_of(std::string_view block)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < block.size();) {
        const std::size_t end = std::min(block.find('\n', at), block.size());
        lines.emplace_back(block.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A stamped line's text: what stands before the stamp column, without the padding.
std::string unstamped(const std::string& line)
{
    if (line.size() <= 68 || !line.ends_with(" secs")) return line;
    std::string t = line.substr(0, 68);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

std::string decimal(const std::string& digits, int base) { return std::to_string(std::stoul(digits, nullptr, base)); }
std::string from_hex(const std::string& digits) { return decimal(digits, 16); }

// The bytes of a dump whose label starts lines[i], its continuation lines after it; i is left on
// the dump's last line.
std::string dump_bytes(const std::vector<std::string>& lines, std::size_t& i, std::size_t label_size)
{
    std::string hex;
    auto take = [&](std::string_view s) {
        for (std::size_t at = 0; at < s.size();) {
            while (at < s.size() && s[at] == ' ') ++at;
            if (at >= s.size()) break;
            const std::size_t end = std::min(s.find(' ', at), s.size());
            if (!hex.empty()) hex += ' ';
            hex += s.substr(at, end - at);
            at = end;
        }
    };
    take(std::string_view(lines[i]).substr(label_size));
    while (i + 1 < lines.size() && lines[i + 1].starts_with(" ") && lines[i + 1].find_first_not_of(' ') != std::string::npos)
        take(lines[++i]);
    return hex;
}

bool in(unsigned v, unsigned lo, unsigned hi) { return v >= lo && v <= hi; }

// Which formatter writes the record's first lines, by the dispatch of majors 0xA4 and 0xA5.
enum class Head { jetb, pops, netb, family };
Head head_of(const FieldRecord& r)
{
    const unsigned m = r.minor;
    if (in(m, 0x60, 0x7B) || in(m, 0xA0, 0xA4)) return Head::jetb;
    if (in(m, 0x12, 0x1F) || in(m, 0x22, 0x51) || in(m, 0xB0, 0xB8)) return Head::pops;
    const std::uint8_t first = r.data.empty() ? 0 : r.data[0];
    if (first == 0xAA || first == 0xBB || first == 0xFF) return Head::netb;
    return Head::family;
}

// The one routine whose exit the driver spells otherwise than its entrance; its fields name it
// as the entrance does, so that the two are found together.
std::string routine_of_exit(std::string routine) { return routine == "MAC_Indication On" ? "MAC Indication On" : routine; }

// What a block of the CCB events shows: the command line, the receive lines, the minor-code line
// and the application id, up to the data dump.
void read_pops(const FieldRecord& r, const std::vector<std::string>& lines, FieldMap& m, std::string& name)
{
    static const std::regex command(R"(^IEEE802  Adapter=([0-9A-F]{2}) CCB Cmd=(.+?) +(?:bad)?rc=([0-9A-F]{2})$)");
    static const std::regex receive(R"(^IEEE802 Adapter=([0-9A-F]{2}) Station ID=([0-9A-F]{4})(?:  (.+))?$)");
    static const std::regex lengths(
        R"(^(?:Options=(Contiguous MAC|Contiguous DATA|BREAK)  )?RCV_len=([0-9A-F]{4})   Length in buffer=([0-9A-F]{4})     $)");
    static const std::regex minor_line(R"(^Minor Code=[0-9A-F]{2} +\S+ +(.+)$)");
    static const std::regex appl_id(R"(^              ccb_appl_id=([0-9A-F]{2})$)");
    std::smatch g;
    for (std::size_t i = 1; i < lines.size() && !lines[i].starts_with("Data="); ++i) {
        const std::string line = unstamped(lines[i]);
        if (std::regex_match(line, g, command)) {
            m["ccb.adapter"] = from_hex(g[1]);
            m["ccb.command_name"] = g[2];
            m["ccb.command"] = std::to_string(r.data.size() > 1 ? r.data[1] : 0);  // shown by its name
            m["ccb.rc"] = from_hex(g[3]);
        } else if (std::regex_match(line, g, receive)) {
            m["ccb.adapter"] = from_hex(g[1]);
            m["pops.station_id"] = from_hex(g[2]);
            if (g[3].matched) m["pops.frame_type"] = g[3];
        } else if (std::regex_match(line, g, lengths)) {
            if (g[1].matched) m["pops.options"] = g[1];
            m["pops.rcv_len"] = from_hex(g[2]);
            m["pops.buffer_len"] = from_hex(g[3]);
        } else if (std::regex_match(line, g, minor_line)) {
            name = g[1];
            if (name.ends_with(" Entrance")) {
                m["pops.routine"] = name.substr(0, name.size() - 9);
                m["pops.point"] = "entrance";
            } else if (name.ends_with(" Exit")) {
                m["pops.routine"] = routine_of_exit(name.substr(0, name.size() - 5));
                m["pops.point"] = "exit";
            }
        } else if (std::regex_match(line, g, appl_id)) {
            m["ccb.appl_id"] = from_hex(g[1]);
        }
    }
}

void read_ndis(const std::vector<std::string>& lines, FieldMap& m)
{
    static const std::regex opcode_named(R"(^Opcode: (\d+)   \[(.*)\]$)");
    static const std::regex opcode(R"(^Opcode: (\d+)$)");
    static const std::regex word(
        R"(^(Protocol ID|MAC DS|MAC ID|Protocol DS|Target DS|Request Handle|Status|Frame Size|Bytes Available): 0x([0-9A-F]{4})$)");
    static const std::regex traced(R"(^Minor Code: 0x([0-9A-F]{4})   \[(.*)\]$)");
    static const std::regex rc(R"(^Return Code: 0x([0-9A-F]{4})   \[(.*)\]$)");
    static const std::map<std::string, std::string> word_fields = {
        {"Protocol ID", "ndis.protocol_id"}, {"MAC DS", "ndis.mac_ds"},
        {"MAC ID", "ndis.mac_id"},           {"Protocol DS", "ndis.protocol_ds"},
        {"Target DS", "ndis.target_ds"},     {"Request Handle", "ndis.request_handle"},
        {"Status", "ndis.status"},           {"Frame Size", "ndis.frame_size"},
        {"Bytes Available", "ndis.bytes_available"},
    };
    std::smatch g;
    for (const std::string& line : lines) {
        if (std::regex_match(line, g, opcode_named)) {
            m["ndis.opcode"] = g[1];
            m["ndis.opcode_name"] = g[2];
        } else if (std::regex_match(line, g, opcode)) {
            m["ndis.opcode"] = g[1];
        } else if (std::regex_match(line, g, word)) {
            m[word_fields.at(g[1])] = from_hex(g[2]);
        } else if (std::regex_match(line, g, traced)) {
            m["ndis.traced_minor"] = from_hex(g[1]);
            m["ndis.traced_minor_name"] = g[2];
        } else if (std::regex_match(line, g, rc)) {
            m["ndis.return_code"] = from_hex(g[1]);
            m["ndis.return_code_name"] = g[2];
        }
    }
}

void read_odi(const std::vector<std::string>& lines, FieldMap& m)
{
    struct Line {
        std::regex format;
        const char* field;
        int base;
    };
    static const std::vector<Line> word_lines = {
        {std::regex(R"(^Adapter Number: (\d+)$)"), "odi.adapter", 10},
        {std::regex(R"(^ECB Buffer Offset: 0x([0-9A-F]{4})$)"), "odi.ecb_offset", 16},
        {std::regex(R"(^ODI Board Number: (\d+)$)"), "odi.board", 10},
        {std::regex(R"(^Fragment Count: (\d+)$)"), "odi.fragment_count", 10},
        {std::regex(R"(^Data Length:? 0x([0-9A-F]{4})$)"), "odi.data_length", 16},
        {std::regex(R"(^Status Code: (\d+)$)"), "odi.status", 10},
        {std::regex(R"(^Total Frame Size: (\d+)$)"), "odi.frame_size", 10},
        {std::regex(R"(^First Fragment Size: (\d+)$)"), "odi.first_fragment_size", 10},
        {std::regex(R"(^Lookahead Bytes Available: (\d+)$)"), "odi.bytes_available", 10},
        {std::regex(R"(^Ring Status Code: (\d+)$)"), "odi.ring_status", 10},
        {std::regex(R"(^Location ID: (\d+)$)"), "odi.location_id", 10},
    };
    static const std::regex mlid(R"(^MLIDCtl Opcode:  0x([0-9A-F]{4})   \[(.*)\]$)");
    static const std::regex lsl(R"(^LSL Opcode:  0x([0-9A-F]{4})   \[(.*)\]$)");
    static const std::vector<std::pair<std::string, std::string>> dumps = {
        {"Destination Address: ", "odi.destination_address"},
        {"Source Address: ", "odi.source_address"},
        {"Data= ", "odi.data"},
    };
    std::smatch g;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        for (const Line& l : word_lines)
            if (std::regex_match(line, g, l.format)) m[l.field] = decimal(g[1], l.base);
        if (std::regex_match(line, g, mlid)) {
            m["odi.mlid_opcode"] = from_hex(g[1]);
            m["odi.mlid_opcode_name"] = g[2];
        } else if (std::regex_match(line, g, lsl)) {
            m["odi.lsl_opcode"] = from_hex(g[1]);
            m["odi.lsl_opcode_name"] = g[2];
        }
        for (const auto& [label, field] : dumps)
            if (line.starts_with(label)) m[field] = dump_bytes(lines, i, label.size());
    }
}

void read_velm(const FieldRecord& r, const std::vector<std::string>& lines, FieldMap& m, std::string& name)
{
    static const std::regex point(R"(^Minor  [0-9A-F]{4}  =  (.+)$)");
    static const std::regex message(R"(^Message ([0-9A-F]{4}) =  (.+) $)");
    static const std::regex message_value(R"(^Message ([0-9A-F]{4}) =  (.+)  ([0-9A-F]{4}) $)");
    const bool with_value = r.minor >> 8 == 0x02;
    std::smatch g;
    for (std::size_t i = 1; i < lines.size() && !lines[i].starts_with("Data="); ++i) {
        const std::string& line = lines[i];
        if (std::regex_match(line, g, point)) {
            name = g[1];
            m["velm.point"] = name;
            m["velm.component"] = name.substr(0, name.find('_'));
        } else if (with_value && std::regex_match(line, g, message_value)) {
            m["velm.message"] = from_hex(g[1]);
            m["velm.message_text"] = g[2];
            m["velm.value"] = from_hex(g[3]);
        } else if (!with_value && std::regex_match(line, g, message)) {
            m["velm.message"] = from_hex(g[1]);
            m["velm.message_text"] = g[2];
        }
    }
}

const std::vector<std::string_view> our_prefixes = {"ccb.", "pops.", "ndis.", "odi.", "velm."};

// What the block shows of our families' fields, and the prefixes that a record's formatters of
// other families leave to us (NetBIOS formatters may set CCB and NDIS values of their own).
struct Expected {
    FieldMap fields;
    std::vector<std::string_view> prefixes = our_prefixes;
    bool check_name = false;
    std::string name;  // the event's name, where the block shows it
};

Expected expected_from_block(const FieldRecord& r)
{
    Expected e;
    const std::vector<std::string> lines = lines_of(r.block);
    if (r.major == 0x6E) {
        read_velm(r, lines, e.fields, e.name);
        // A trace point of the high bytes that print only the header is named all the same.
        e.check_name = !in(r.minor >> 8, 0x07, 0x1A);
        return e;
    }
    if (r.major != 0xA4 && r.major != 0xA5) return e;
    const Head head = head_of(r);
    if (head == Head::jetb || head == Head::netb) std::erase(e.prefixes, "ccb.");
    if (head == Head::jetb) std::erase(e.prefixes, "ndis.");
    static const std::regex family_name(R"(^Minor Code = [0-9A-F]{2}   \[(.*)\]$)");
    switch (head) {
    case Head::pops:
        read_pops(r, lines, e.fields, e.name);
        e.check_name = true;
        return e;
    case Head::family:
        e.check_name = true;
        if (!in(r.minor, 0xC0, 0xDF)) {
            e.name = "**** Unknown CCB Event ****";
            return e;
        }
        if (std::smatch g; lines.size() > 1 && std::regex_match(lines[1], g, family_name)) e.name = g[1];
        break;
    case Head::jetb:
    case Head::netb: break;
    }
    if (in(r.minor, 0xC0, 0xCF)) read_ndis(lines, e.fields);
    if (in(r.minor, 0xD0, 0xDF)) read_odi(lines, e.fields);
    return e;
}

// Each record: the fields under our prefixes are exactly what its block shows. seen gets the
// names of the fields that some block showed.
void check_records(const std::vector<FieldRecord>& records, const std::string& what, std::set<std::string>* seen = nullptr)
{
    for (std::size_t i = 0; i < records.size(); ++i) {
        const FieldRecord& r = records[i];
        const Expected e = expected_from_block(r);
        if (seen)
            for (const auto& [name, value] : e.fields) seen->insert(name);
        EXPECT_EQ(set_fields(r.fields, e.prefixes), e.fields)
            << what << ": record " << i + 1 << " major " << std::hex << r.major << " minor " << r.minor << "\n"
            << r.block;
        if (e.check_name) {
            EXPECT_EQ(r.name, e.name) << what << ": record " << i + 1 << "\n" << r.block;
        }
    }
}

// Records of every minor code of our families, data of any length; first bytes that send NDIS and
// ODI records to the NETB header now and then, command, opcode and message codes that the tables
// name more often than chance would.
std::string our_families_listing(Layout layout, unsigned seed)
{
    std::mt19937 rng(seed);
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
    std::vector<std::pair<unsigned, unsigned>> codes;  // major, minor
    for (unsigned m = 0x00; m <= 0xFF; ++m)
        if (!in(m, 0x60, 0x7B) && !in(m, 0xA0, 0xA4)) codes.emplace_back(pick(0, 1) ? 0xA4 : 0xA5, m);
    static constexpr unsigned velm_high[] = {0x00, 0x01, 0x02, 0x03, 0x06, 0x07, 0x1A, 0x1B, 0x1E, 0x1F, 0x20, 0xFF};
    for (unsigned h : velm_high)
        for (unsigned l : {0u, 1u, 2u, 5u, 10u, 16u, 33u, 48u, 55u, 61u, 65u, 70u, 71u, 200u})
            codes.emplace_back(0x6E, h << 8 | l);
    std::string s;
    unsigned n = 0;
    for (int round = 0; round < 3; ++round) {
        std::shuffle(codes.begin(), codes.end(), rng);
        for (auto [major, minor] : codes) {
            Bytes data(pick(0, 5) == 0 ? pick(0, 4) : pick(5, 40));
            for (auto& b : data) b = static_cast<std::uint8_t>(pick(0, 255));
            if (major == 0x6E && data.size() >= 2 && pick(0, 3) != 0) {
                static constexpr std::pair<unsigned, unsigned> messages[] = {
                    {0, 120}, {1000, 1210}, {2000, 2130}, {4000, 4140}, {5000, 5010}};
                const auto [lo, hi] = messages[pick(0, 4)];
                const unsigned code = pick(lo, hi);
                data[0] = static_cast<std::uint8_t>(code), data[1] = static_cast<std::uint8_t>(code >> 8);
            } else if (major != 0x6E && !data.empty()) {
                if (in(minor, 0xC0, 0xDF) && pick(0, 4) == 0) data[0] = std::array<std::uint8_t, 3>{0xAA, 0xBB, 0xFF}[pick(0, 2)];
                else if (in(minor, 0xC0, 0xC3) || in(minor, 0xD6, 0xD9)) data[0] = static_cast<std::uint8_t>(pick(0, 20));
                else if (pick(0, 1)) data[0] = static_cast<std::uint8_t>(pick(0, 3));  // adapters, no NETB marker
                if (data.size() > 1 && pick(0, 1)) data[1] = static_cast<std::uint8_t>(pick(0, 0x37));  // CCB commands
                if (data.size() > 1 && in(minor, 0xC0, 0xC3)) data[1] = 0;  // NDIS opcodes below 256
                if (data.size() > 3 && minor == 0xCF && pick(0, 2) != 0) {  // traced calls and return codes named
                    set_bytes(data, {{0, static_cast<std::uint8_t>(pick(0xBE, 0xD0))}, {1, 0},
                                     {2, static_cast<std::uint8_t>(pick(0, 0x30))}, {3, 0}});
                }
            }
            const std::string time = time_of(layout, n++, pick(0, 4) != 0);
            s += layout_record(layout, major, minor, data, time, pick(0, 0xFFFF));
        }
    }
    return s;
}

TEST(FieldsOther, EveryFieldIsWhatItsBlockShowsOnListingsOfEveryLayout)
{
    std::set<std::string> seen;
    for (Layout l : every_layout) {
        check_records(run_with_fields(our_families_listing(l, 11)), "our families, " + layout_name(l), &seen);
        check_records(run_with_fields(generated_listing(l, 600, 5)), "generated, " + layout_name(l));
    }
    check_records(run_with_fields(generated_listing(mixed_layouts, 600, 9)), "generated, mixed layouts");
    // The listings reach every field of ours; the CCB's address is the NetBIOS formatters' to show.
    for (const FieldDef& f : field_table) {
        bool ours = false;
        for (std::string_view p : our_prefixes) ours = ours || f.name.starts_with(p);
        if (ours && f.name != "ccb.address") {
            EXPECT_TRUE(seen.contains(std::string(f.name))) << f.name;
        }
    }
}

TEST(FieldsOther, EveryFieldIsWhatItsBlockShowsInTheExamples)
{
    for (Layout l : every_layout) {
        const std::string listing = read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/" + layout_name(l) + ".fmt");
        ASSERT_FALSE(listing.empty()) << layout_name(l);
        check_records(run_with_fields(listing), "examples/" + layout_name(l) + ".fmt");
    }
}

// The keys by which a later look pairs requests with their answers are on every record that
// carries them.
TEST(FieldsOther, PairingKeysAreOnEveryRecordThatCarriesThem)
{
    struct Keys {
        unsigned minor;
        std::vector<std::string_view> fields;
    };
    const std::vector<Keys> keys = {
        {0xC4, {"ndis.protocol_id", "ndis.request_handle"}},
        {0xC5, {"ndis.protocol_id", "ndis.request_handle"}},
        {0xC0, {"ndis.protocol_id", "ndis.mac_ds", "ndis.opcode"}},
        {0xCD, {"ndis.protocol_id", "ndis.mac_ds", "ndis.opcode"}},
        {0xD0, {"odi.adapter", "odi.ecb_offset", "odi.board"}},
        {0xD1, {"odi.adapter", "odi.ecb_offset", "odi.board"}},
    };
    std::map<unsigned, int> seen;
    for (Layout l : every_layout) {
        for (const FieldRecord& r : run_with_fields(our_families_listing(l, 23))) {
            if (r.major == 0x6E) continue;
            for (const Keys& k : keys) {
                if (r.minor != k.minor) continue;
                ++seen[k.minor];
                for (std::string_view f : k.fields)
                    EXPECT_TRUE(r.fields.has(*find_field(f))) << f << " minor " << std::hex << r.minor << "\n" << r.block;
            }
            const bool entrance_or_exit = in(r.minor, 0x12, 0x1B) || in(r.minor, 0x22, 0x2B) || in(r.minor, 0x40, 0x41);
            if (!entrance_or_exit) continue;
            ++seen[0x100];
            EXPECT_TRUE(r.fields.has(field_id("pops.routine"))) << std::hex << r.minor;
            EXPECT_TRUE(r.fields.has(field_id("pops.point"))) << std::hex << r.minor;
        }
    }
    for (const Keys& k : keys) EXPECT_GT(seen[k.minor], 0) << std::hex << k.minor;
    EXPECT_GT(seen[0x100], 0);
}

// Values worked out by hand from the records of examples/maj.fmt and from the cases the formats
// make interesting: short records, codes past the name lists, the respelled exit.
TEST(FieldsOther, ValuesWorkedOutByHand)
{
    struct Case {
        const char* what;
        unsigned major, minor;
        Bytes data;
        FieldMap fields;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"CCB Received Entrance (maj.fmt)", 0xA4, 0x40,
         bytes_with(24, {{1, 0x0B}, {2, 0xFF}, {20, 0x03}}),
         {{"ccb.adapter", "0"}, {"ccb.command", "11"}, {"ccb.command_name", "TRANSMIT.I.FRAME"}, {"ccb.rc", "255"},
          {"ccb.appl_id", "3"}, {"pops.routine", "CCB Received"}, {"pops.point", "entrance"}},
         "CCB Received Entrance"},
        {"CCB Received Exit", 0xA4, 0x41, bytes_with(24, {{0, 0x02}, {1, 0x15}, {2, 0x01}, {20, 0x03}}),
         {{"ccb.adapter", "2"}, {"ccb.command", "21"}, {"ccb.command_name", "DLC.OPEN.SAP"}, {"ccb.rc", "1"},
          {"ccb.appl_id", "3"}, {"pops.routine", "CCB Received"}, {"pops.point", "exit"}},
         "CCB Received Exit"},
        {"command without a name of its minor (maj.fmt)", 0xA4, 0x3A, bytes_with(24, {{0, 0x01}, {1, 0x15}, {20, 0x04}}),
         {{"ccb.adapter", "1"}, {"ccb.command", "21"}, {"ccb.command_name", "DLC.OPEN.SAP"}, {"ccb.rc", "0"}}, ""},
        {"received frame (maj.fmt)", 0xA4, 0x4C,
         Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0x00, 0x5A, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x80, 0x04, 0x00, 0x00,
               0x00, 0x01},
         {{"ccb.adapter", "1"}, {"pops.station_id", "258"}, {"pops.frame_type", "I Frame"},
          {"pops.options", "Contiguous MAC"}, {"pops.rcv_len", "90"}, {"pops.buffer_len", "90"}},
         "CCB Data Receive First Middle"},
        {"received frame of four bytes", 0xA4, 0x4D, Bytes{0x12, 0x34, 0x56, 0x78},
         {{"ccb.adapter", "0"}, {"pops.station_id", "0"}, {"pops.rcv_len", "0"}, {"pops.buffer_len", "0"}},
         "CCB Data Receive Only Last"},
        {"received frame, BREAK, type above 20", 0xA5, 0x4D,
         bytes_with(20, {{4, 0x01}, {5, 0x02}, {7, 0x10}, {12, 0xAB}, {13, 0xCD}, {14, 0x3F}, {15, 0xFF}, {19, 0x07}}),
         {{"ccb.adapter", "7"}, {"pops.station_id", "43981"}, {"pops.frame_type", "OTHER-non-MAC frame only"},
          {"pops.options", "BREAK"}, {"pops.rcv_len", "258"}, {"pops.buffer_len", "16"}},
         "CCB Data Receive Only Last"},
        {"Receive Lookahead Entrance (maj.fmt)", 0xA4, 0x12, Bytes{0x10, 0x00, 0x5A, 0x00},
         {{"pops.routine", "Receive Lookahead"}, {"pops.point", "entrance"}}, "Receive Lookahead Entrance"},
        {"MAC Indication On Entrance", 0xA4, 0x18, Bytes{0x01},
         {{"pops.routine", "MAC Indication On"}, {"pops.point", "entrance"}}, "MAC Indication On Entrance"},
        {"its exit, spelt MAC_Indication On Exit", 0xA4, 0x28, Bytes{0x01},
         {{"pops.routine", "MAC Indication On"}, {"pops.point", "exit"}}, "MAC_Indication On Exit"},
        {"MAC_Indication Off Exit", 0xA5, 0x29, {},
         {{"pops.routine", "MAC_Indication Off"}, {"pops.point", "exit"}}, "MAC_Indication Off Exit"},
        {"Debug MSG names no routine", 0xA4, 0x30, Bytes{0x41, 0x42}, {}, "Debug MSG"},
        {"parm table, short command line (maj.fmt)", 0xA4, 0xB7, bytes_with(8, {{1, 0x0B}}), {}, "Complete Parm Table"},
        {"parm table, command without a name", 0xA4, 0xB7, bytes_with(8, {{1, 0x05}}), {}, "Complete Parm Table"},
        {"minor without a name prints nothing (maj.fmt)", 0xA4, 0x1C, Bytes{0x01, 0x02, 0x03, 0x04}, {}, ""},
        {"unknown CCB event (maj.fmt)", 0xA4, 0x05, Bytes{0x10, 0x00, 0x00, 0x00, 0x5A, 0x5A}, {},
         "**** Unknown CCB Event ****"},
        {"General Request (maj.fmt)", 0xA5, 0xC0, Bytes{0x07, 0x00, 0x12, 0x00, 0x34, 0x00},
         {{"ndis.opcode", "7"}, {"ndis.opcode_name", "Set Packet Filter"}, {"ndis.protocol_id", "18"},
          {"ndis.mac_ds", "52"}},
         "General Request"},
        {"General Request, opcode 0", 0xA5, 0xC0, Bytes{0x00, 0x00},
         {{"ndis.opcode", "0"}, {"ndis.opcode_name", "*** Unknown Opcode ***"}, {"ndis.protocol_id", "0"},
          {"ndis.mac_ds", "0"}},
         "General Request"},
        {"Transmit Chain (maj.fmt)", 0xA5, 0xC4, Bytes{0x12, 0x00, 0x34, 0x12, 0x40, 0x00},
         {{"ndis.protocol_id", "18"}, {"ndis.request_handle", "4660"}, {"ndis.mac_ds", "64"}}, "Transmit Chain"},
        {"Transmit Confirm", 0xA4, 0xC5, Bytes{0x12, 0x00, 0x34, 0x12, 0x40, 0x00, 0x06, 0x00},
         {{"ndis.protocol_id", "18"}, {"ndis.request_handle", "4660"}, {"ndis.mac_ds", "64"}, {"ndis.status", "6"}},
         "Transmit Confirm"},
        {"Request Confirm (maj.fmt)", 0xA5, 0xCD,
         Bytes{0x40, 0x00, 0x07, 0x00, 0x00, 0x00, 0x34, 0x12, 0x20, 0x00, 0x12, 0x00},
         {{"ndis.mac_ds", "64"}, {"ndis.opcode", "7"}, {"ndis.status", "0"}, {"ndis.request_handle", "4660"},
          {"ndis.mac_id", "32"}, {"ndis.protocol_id", "18"}},
         "Request Confirm"},
        {"Receive Chain", 0xA5, 0xC9, Bytes{0x01, 0x00, 0x00, 0x02, 0xCD, 0xAB, 0x09, 0x00},
         {{"ndis.mac_id", "1"}, {"ndis.frame_size", "512"}, {"ndis.request_handle", "43981"}, {"ndis.protocol_ds", "9"}},
         "Receive Chain"},
        {"Transfer Data shows nothing", 0xA5, 0xC7, Bytes{0x01, 0x02}, {}, "Transfer Data"},
        {"Post Trace (maj.fmt)", 0xA5, 0xCF, Bytes{0xC0, 0x00, 0x05, 0x00},
         {{"ndis.traced_minor", "192"}, {"ndis.traced_minor_name", "General Request"}, {"ndis.return_code", "5"},
          {"ndis.return_code_name", "Forward Frame"}},
         "Post Trace"},
        {"Post Trace of no call, unused return code", 0xA5, 0xCF, Bytes{0xCE, 0x00, 0x0E, 0x00},
         {{"ndis.traced_minor", "206"}, {"ndis.traced_minor_name", "<invalid>"}, {"ndis.return_code", "14"},
          {"ndis.return_code_name", "<unused>"}},
         "Post Trace"},
        {"unused NDIS minor", 0xA5, 0xCE, Bytes{0x01}, {}, "<unused>"},
        {"Send Request (maj.fmt)", 0xA4, 0xD0,
         Bytes{0x01, 0x20, 0x00, 0x02, 0x00, 0x10, 0x00, 0x5A, 0x12, 0x34, 0x56, 0x01, 0x00, 0x05, 0x00, 0x48, 0x45, 0x4C,
               0x4C, 0x4F},
         {{"odi.adapter", "1"}, {"odi.ecb_offset", "32"}, {"odi.board", "2"},
          {"odi.destination_address", "10 00 5A 12 34 56"}, {"odi.fragment_count", "1"}, {"odi.data_length", "5"},
          {"odi.data", "48 45 4C 4C 4F"}},
         "Send Request"},
        {"Send Request of 8 bytes", 0xA4, 0xD0, Bytes{0x02, 0x10, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC},
         {{"odi.adapter", "2"}, {"odi.ecb_offset", "16"}, {"odi.board", "3"},
          {"odi.destination_address", "AA BB CC 00 00 00"}, {"odi.fragment_count", "0"}, {"odi.data_length", "0"},
          {"odi.data", ""}},
         "Send Request"},
        {"Send Complete", 0xA5, 0xD1, Bytes{0x01, 0x20, 0x00, 0x02, 0x00, 0x0A, 0x01, 0x77},
         {{"odi.adapter", "1"}, {"odi.ecb_offset", "32"}, {"odi.board", "2"}, {"odi.status", "266"}, {"odi.data", "77"}},
         "Send Complete"},
        {"Receive Complete (maj.fmt)", 0xA4, 0xD4,
         Bytes{0x00, 0x40, 0x00, 0x01, 0x00, 0x10, 0x00, 0x5A, 0x65, 0x43, 0x21, 0x01, 0x00, 0x03, 0x00, 0x41, 0x42, 0x43},
         {{"odi.adapter", "0"}, {"odi.ecb_offset", "64"}, {"odi.board", "1"},
          {"odi.source_address", "10 00 5A 65 43 21"}, {"odi.fragment_count", "1"}, {"odi.data_length", "3"},
          {"odi.data", "41 42 43"}},
         "Receive Complete"},
        {"Receive Lookahead Request", 0xA4, 0xD3, Bytes{0x03, 0x00, 0x01, 0x20, 0x00, 0x99},
         {{"odi.adapter", "3"}, {"odi.frame_size", "256"}, {"odi.bytes_available", "32"}, {"odi.data", "99"}},
         "Receive Lookahead Request"},
        {"Receive Chain Request", 0xA4, 0xD2, Bytes{0x03, 0x00, 0x01, 0x20, 0x00},
         {{"odi.adapter", "3"}, {"odi.frame_size", "256"}, {"odi.first_fragment_size", "32"}, {"odi.data", ""}},
         "Receive Chain Request"},
        {"MLID Control Request (maj.fmt)", 0xA4, 0xD6, Bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00},
         {{"odi.mlid_opcode", "1"}, {"odi.mlid_opcode_name", "Get MLID Statistics"}, {"odi.data", "00 00 00 00"}},
         "MLID Control Request"},
        {"MLID control opcode 0x0C", 0xA4, 0xD7, Bytes{0x0C, 0x00},
         {{"odi.mlid_opcode", "10"}, {"odi.mlid_opcode_name", "Unknown Opcode"}, {"odi.data", ""}},
         "MLID Control Complete"},
        {"LSL Request (maj.fmt)", 0xA4, 0xD8, Bytes{0x10, 0x00, 0x02, 0x00},
         {{"odi.lsl_opcode", "16"}, {"odi.lsl_opcode_name", "Post Alert"}, {"odi.data", "02 00"}}, "LSL Request"},
        {"LSL opcode 0x20", 0xA4, 0xD9, Bytes{0x20},
         {{"odi.lsl_opcode", "17"}, {"odi.lsl_opcode_name", "Unknown Opcode"}, {"odi.data", ""}}, "LSL Complete"},
        {"Ring Status (maj.fmt)", 0xA5, 0xD5, Bytes{0x00, 0x20, 0x00},
         {{"odi.adapter", "0"}, {"odi.ring_status", "32"}}, "Ring Status"},
        {"Exception", 0xA5, 0xDA, Bytes{0x04, 0x01, 0x01, 0xEE},
         {{"odi.adapter", "4"}, {"odi.location_id", "257"}, {"odi.data", "EE"}}, "Exception"},
        {"unused ODI minor", 0xA5, 0xDC, Bytes{0x01}, {}, "<unused>"},
        {"VELM message (maj.fmt)", 0x6E, 0x0101, Bytes{0x05, 0x00},
         {{"velm.point", "CMM_FUNC_ENTRY"}, {"velm.component", "CMM"}, {"velm.message", "5"},
          {"velm.message_text", "CM_CLOSE"}},
         "CMM_FUNC_ENTRY"},
        {"VELM message with value (maj.fmt)", 0x6E, 0x0233, Bytes{0xE8, 0x03, 0x34, 0x12},
         {{"velm.point", "INET_FUNC_ENTRY"}, {"velm.component", "INET"}, {"velm.message", "1000"},
          {"velm.message_text", "NR_RDGM"}, {"velm.value", "4660"}},
         "INET_FUNC_ENTRY"},
        {"VELM message without a text", 0x6E, 0x0101, Bytes{0x74, 0x00},
         {{"velm.point", "CMM_FUNC_ENTRY"}, {"velm.component", "CMM"}}, "CMM_FUNC_ENTRY"},
        {"VELM critical path (maj.fmt)", 0x6E, 0x1F0A, {},
         {{"velm.point", "CMM_CRIT_PATH"}, {"velm.component", "CMM"}}, "CMM_CRIT_PATH"},
        {"VELM dump (maj.fmt)", 0x6E, 0x2046, Bytes{0, 1, 2, 3, 4, 5, 6, 7},
         {{"velm.point", "IFNDIS_CRIT_PATH"}, {"velm.component", "IFNDIS"}}, "IFNDIS_CRIT_PATH"},
        {"VELM invalid high byte (maj.fmt)", 0x6E, 0x1B00, Bytes{0x00, 0x00}, {}, ""},
        {"VELM header alone", 0x6E, 0x0701, Bytes{0x05, 0x00}, {}, "CMM_FUNC_ENTRY"},
    };
    for (const Case& k : cases) {
        for (Layout l : every_layout) {
            if (l == Layout::process && k.minor > 0xFF) continue;  // the Process layout gives a minor code's low byte only
            const std::vector<FieldRecord> records = run_with_fields(layout_record(l, k.major, k.minor, k.data, time_of(l, 1, true)));
            ASSERT_EQ(records.size(), 1u) << k.what;
            EXPECT_EQ(set_fields(records[0].fields, our_prefixes), k.fields) << k.what << ", " << layout_name(l) << "\n"
                                                                               << records[0].block;
            EXPECT_EQ(records[0].name, k.name) << k.what;
        }
    }
}

// Without a stage that asks for them the formatters set no values, and the blocks are the same.
TEST(FieldsOther, FieldsLeaveTheBlocksAsTheyAre)
{
    const std::string listing = our_families_listing(Layout::event, 31);
    const std::vector<FieldRecord> with = run_with_fields(listing);
    const RecordingStage without = split_report(listing);
    ASSERT_EQ(with.size(), without.records.size());
    for (std::size_t i = 0; i < with.size(); ++i) {
        EXPECT_EQ(with[i].block, without.records[i].block) << i;
        EXPECT_EQ(without.records[i].view.fields, nullptr) << i;
    }
}

}  // namespace
}  // namespace zolk::test
