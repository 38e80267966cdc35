// The fields the NetBIOS formatters set are the values their blocks print. Each block of a JETB
// or NETB record is read back along the report's formats, every value it prints taken from the
// record's fields (a value printed without its field fails), and every field of these families
// that the record has must be one the block printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "blocks_support.h"
#include "output/field_values.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// A record as a stage was handed it, with the values its formatter set, all copied.
struct Rec {
    // Counts from 1 in listing order: ExampleRecordsByHand looks for record n at index n - 1 of
    // the vector.
    std::uint64_t record = 0;
    std::uint16_t event = 0, minor = 0;
    Family family = Family::none;
    std::string pid, time, block, name;
    // The data keeps the 16-bit elements of the view. How many of them count is held in filled,
    // which byte() checks along with the size, so read the data through byte() and not by index.
    std::vector<std::uint16_t> data;
    std::size_t filled = 0;
    FieldValues fields;

    // An offset past the data, or past the part that was filled, reads as 0. The readers below can
    // therefore ask for a fixed offset in a record shorter than its layout, and they then expect
    // the fields to hold zeros there.
    std::uint8_t byte(std::size_t k) const
    {
        return k < data.size() && k < filled ? static_cast<std::uint8_t>(data[k]) : 0;
    }
};

struct FieldsStage : OutputStage {
    std::vector<Rec> records;
    void begin(std::string_view) override {}
    void end(const InputTotals&) override {}
    bool record(const RecordView& v) override
    {
        Rec r;
        r.record = v.record;
        r.event = v.event;
        r.minor = v.minor;
        r.family = v.family;
        r.pid = v.pid;
        r.time = v.time;
        r.block = v.block;
        r.name = v.name;
        r.data.assign(v.data.begin(), v.data.end());
        r.filled = v.data_filled;
        // The view carries a pointer that may be null. In that case fields stays as
        // default-constructed, and the first value a block prints is then reported as printed but
        // not set.
        if (v.fields) r.fields = *v.fields;
        records.push_back(std::move(r));
        return true;
    }
};

// Every record of the listing, formatted with fields on.
std::vector<Rec> records_with_fields(std::string_view listing, bool snq)
{
    // The blocks are collected by the stage through record(), so the string behind the
    // ReportWriter is there just to satisfy run_into_stage and is not looked at afterwards.
    FieldsStage stage;
    ListingInput in(listing);
    std::string sink;
    ReportWriter out(sink);
    Progress progress(-1, false);
    Options o;
    // The two flags have opposite senses: snq true means that received Name Queries are left out,
    // so show_name_queries must be false.
    o.show_name_queries = !snq;
    run_into_stage(in, o, stage, out, progress, true);
    // The move has to be written out: records is a member of a local object, not a local itself,
    // so a plain return would copy the vector.
    return std::move(stage.records);
}

// Upper-case digits with zeros in front up to the width, which is a minimum and cuts nothing off:
// hex(0xD, 2) gives "0D", hex(0xD, 1) gives "D" and hex(0x123, 2) gives "123". Callers that want
// one half of an address mask or shift it first. Sixteen digits and the terminator fit the buffer,
// and the widest field asked for here has 12.
std::string hex(std::uint64_t v, int digits)
{
    char b[24];
    std::snprintf(b, sizeof b, "%0*llX", digits, static_cast<unsigned long long>(v));
    return b;
}

// The fields of the families these formatters print into.
bool is_netbios_field(FieldId id)
{
    // The dots matter: "ndis_frame." takes in the fields of the NDIS frame lines but not those
    // that begin with "ndis.", such as ndis.status. Fields of other families are passed over by
    // expect_all_read, so they may be set without being read here.
    const std::string_view n = field_table[id].name;
    return n.starts_with("netbios.") || n.starts_with("ncb.") || n.starts_with("ndis_frame.") || n.starts_with("ccb.");
}

// Reads a block from its start along the texts expected, noting the fields it took values from
// and the first place where the block and the fields part.
class BlockReader {
public:
    // Keeps a reference to the record and a view into its block, so the Rec must outlive the
    // reader and its block must not change meanwhile.
    explicit BlockReader(const Rec& r) : r_(r), rest_(r.block) {}

    // The block goes on with s.
    void expect(std::string_view s)
    {
        // Once a problem is noted the reader stands still. The read functions can thus call one
        // expectation after another without testing for failure, and the message that comes out is
        // about the first difference and not about what followed from it.
        if (!problem_.empty()) return;
        if (rest_.starts_with(s)) {
            rest_.remove_prefix(s.size());
            return;
        }
        // Shows as much of the block as was expected and eight bytes more, so that a shifted or
        // longer text can be recognised in the message. Near the end of the block substr gives
        // what is left.
        fail("expected \"" + printable(s) + "\" where the block has \"" + printable(rest_.substr(0, s.size() + 8)) +
             "\"");
    }
    // The next n bytes of the block, as they are.
    std::string_view take(std::size_t n)
    {
        // The result is empty after an earlier problem and when fewer than n bytes are left. A
        // caller that indexes into it must test for that first, as read_jetb_block does before it
        // uses dst[0].
        if (!problem_.empty()) return {};
        if (rest_.size() < n) {
            fail("the block ends early");
            return {};
        }
        const std::string_view t = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return t;
    }

    // A field's value; a field absent is noted as printed without its field.
    std::uint64_t number(FieldId id)
    {
        // Noting the field as read is what later satisfies expect_all_read. Nothing is compared
        // with the block here: the caller puts the value into a text and hands that to expect().
        // The 0 returned for an absent field does no harm, since the problem is recorded by then
        // and that expect() does nothing.
        read_.insert(id);
        if (!r_.fields.has(id)) {
            fail(std::string(field_table[id].name) + " is printed but not set");
            return 0;
        }
        return r_.fields.number(id);
    }
    std::string text(FieldId id)
    {
        read_.insert(id);
        if (!r_.fields.has(id)) {
            fail(std::string(field_table[id].name) + " is printed but not set");
            return {};
        }
        return std::string(r_.fields.text(id));
    }
    std::string hex_of(FieldId id, int digits) { return hex(number(id), digits); }
    // Asking does not count as reading. A field that is set and was merely tested with has() still
    // fails in expect_all_read, which is how a value set on a line that does not print it is
    // found.
    bool has(FieldId id) const { return r_.fields.has(id); }

    // A value that the report shows in another form (a name for a code): it must be the one the
    // record holds where the layout puts it.
    void expect_value(FieldId id, std::uint64_t v)
    {
        // Takes nothing from the block. It ties the field to the raw data byte, for example
        // netbios.function 0x0A where the block shows "Name Query", while the printed name is
        // matched separately.
        const std::uint64_t got = number(id);
        if (problem_.empty() && got != v)
            fail(std::string(field_table[id].name) + " is " + hex(got, 2) + ", the record holds " + hex(v, 2));
    }

    // A 16-byte name: what the block shows starts with the field's text and goes on with padding
    // only, and the text ends in none. Gives the 16 bytes shown.
    std::string_view name(FieldId id)
    {
        // With the field "LAN GROUP", 9 characters, the block must show these 9 and then 7 bytes
        // of spaces or zeros. A field of "LAN GROUP " would match the block as well, so the last
        // character is tested on its own. For a name of padding alone the field must be set and
        // empty.
        const std::string value = text(id);
        const std::string_view shown = take(16);
        if (!problem_.empty()) return shown;
        // The length is given because a view made from the bare literal would end at the zero byte
        // and leave the space as the one padding character.
        constexpr std::string_view padding(" \0", 2);
        // The min keeps substr within its range when the field is longer than the 16 bytes shown,
        // where it would otherwise throw. Such a value then fails the starts_with test below.
        const bool padded_after =
            shown.substr(std::min(value.size(), shown.size())).find_first_not_of(padding) == std::string_view::npos;
        const bool ends_padded = !value.empty() && padding.find(value.back()) != std::string_view::npos;
        if (!shown.starts_with(value) || !padded_after || ends_padded)
            fail(std::string(field_table[id].name) + " \"" + printable(value) + "\" against \"" + printable(shown) +
                 "\"");
        return shown;
    }

    // The line buffer's text starts here: the stamp's padding counts from here.
    void line_start() { line_at_ = r_.block.size() - rest_.size(); }
    // Spaces to column 68 of the line buffer's text, the time and " secs".
    void stamp()
    {
        // Example: "NetBIOS Adapter=AA ccb=0F47:03A0 " is 33 characters and "Status Indicator" 16,
        // so n is 49 and 19 spaces are expected before the time. From 68 characters on there is no
        // space at all, and the comparison also keeps the unsigned subtraction from wrapping
        // round.
        const std::size_t n = r_.block.size() - rest_.size() - line_at_;
        expect(std::string(n < 68 ? 68 - n : 0, ' ') + r_.time + " secs\n");
    }
    void pid_line() { expect(r_.pid + "\n"); }

    void expect_name(std::string_view name)
    {
        // The name is handed to the stage beside the block and is not part of it, so this check
        // leaves the reading position where it is.
        if (problem_.empty() && r_.name != name) fail("named \"" + r_.name + "\", not \"" + std::string(name) + "\"");
    }

    // What follows the formatter's lines: the data dump, or nothing for a record left out.
    void expect_dump() { expect("Data="); }
    // For blocks with nothing after the formatter's lines. It cannot follow expect_dump, which
    // matches the word "Data=" and leaves the dump itself unread.
    void expect_end()
    {
        if (problem_.empty() && !rest_.empty())
            fail("the block goes on with \"" + printable(rest_.substr(0, 40)) + "\"");
    }

    // Every field of these families the record has was one the block printed.
    void expect_all_read()
    {
        // Has to run after the whole block was read, as check_blocks does. When the reading broke
        // off early, the fields of the later lines are unread for that reason alone, so an
        // existing problem silences this check.
        r_.fields.each([&](FieldId id) {
            if (problem_.empty() && is_netbios_field(id) && !read_.count(id))
                fail(std::string(field_table[id].name) + " is set but not printed");
        });
    }

    // A fact of the fields that the block does not show by itself.
    void check(bool ok, const std::string& what)
    {
        if (!ok) fail(what);
    }

    // Empty means that the block and the fields agreed as far as they were read.
    const std::string& problem() const { return problem_; }

private:
    static std::string printable(std::string_view s)
    {
        std::string p;
        // The loop variable is unsigned so that bytes from 0x80 up do not turn negative: 0xFF
        // comes out as \xFF and not as a sign-extended number.
        for (unsigned char ch : s)
            p += ch >= 0x20 && ch < 0x7F ? std::string(1, static_cast<char>(ch)) : "\\x" + hex(ch, 2);
        return p;
    }
    void fail(std::string what)
    {
        // Keeps the first problem. Later ones are dropped, as they may be mere consequences of it.
        if (problem_.empty()) problem_ = std::move(what);
    }

    const Rec& r_;
    // The part of the block not yet read, and at all times a suffix of it. That is why
    // line_start() and stamp() can work out the position as the block's size less the size of this
    // rest.
    std::string_view rest_;
    std::size_t line_at_ = 0;
    std::set<FieldId> read_;
    std::string problem_;
};

// The texts of the report that these checks print again.
constexpr std::string_view frame_names[33] = {
    "Add Group Name Query", "Add Name Qyery", "Name In Conflict", "Status Query", "", "", "", "Terminate Trace",
    "Datagram", "Datagram Broadcast", "Name Query", "", "", "Add Name Response", "Name Recognized",
    "Status Response", "", "", "", "Terminate Trace", "Data Ack", "Data First Middle", "Data Only Last",
    "Session Confirm", "Session End", "Session Initialize", "No Receive", "Receive Outstanding", "Receive Continue",
    "", "", "Session Alive", "*** Unknown NCB Frame ***",
};
// Codes 0x00 to 0x1F are their own index, and 0x20 to 0xFF share the last entry, so 0x16 gives
// "Data Only Last" and 0x20 the unknown text. Some codes below 0x20, such as 0x04, have an empty
// name; the arrow is then followed directly by " rsp=". The texts are compared byte for byte, so
// they must be spelled as the report spells them.
std::string_view frame_name(std::uint8_t code) { return frame_names[code < 32 ? code : 32]; }

std::string pad(std::string s, std::size_t n) { return pad_to(std::move(s), n); }

// The kind picks the drawing at both ends of the line: "=== " and "==> " for a transmit, "--- "
// and "--> " for a completion, "<== " and "=== " for a receive. The arrow points away from the
// source in each case, so callers pass the source as the left end for the first two and the
// destination as the left end for a receive.
enum class Arrow { transmit, complete, receive };

// An arrow line: the frame's function at header + 4, its correlators, the tail and the ends.
void read_arrow_line(BlockReader& b, const Rec& r, Arrow arrow, std::size_t header, const std::string& left,
                     const std::string& tail, const std::string& right)
{
    // The header is at byte 0 in a JETB record and at byte 16 in a NETB one, which puts the
    // function code at byte 4 or 20.
    b.expect_value(field_id("netbios.function"), r.byte(header + 4));
    const std::string frame = b.text(field_id("netbios.frame"));
    b.check(frame == frame_name(r.byte(header + 4)), "netbios.frame \"" + frame + "\" does not name the function");
    const char* start = arrow == Arrow::transmit ? "=== " : arrow == Arrow::complete ? "--- " : "<== ";
    const char* end = arrow == Arrow::transmit ? "==> " : arrow == Arrow::complete ? "--> " : "=== ";
    // Record 3 of the examples gives "03  === Data Only Last rsp=002B xmit=001A ad=01 ==> 05  ",
    // from source session 03, destination session 05 and the tail " ad=01 ". The ends bring their
    // own trailing spaces and the tail the spaces around it, so none are added here.
    b.expect(left + start + frame + " rsp=" + b.hex_of(field_id("netbios.rsp"), 4) +
             " xmit=" + b.hex_of(field_id("netbios.xmit"), 4) + tail + end + right + "\n");
}

std::string ad_field(BlockReader& b) { return " ad=" + b.hex_of(field_id("netbios.adapter"), 2) + " "; }

// The NCB command line of the JETB form (command byte 0) or of the NETB form (byte 16, the tail).
void read_ncb_command(BlockReader& b, const Rec& r, bool jetb_form, const std::string& tail)
{
    // The return code is the byte after the command: bytes 0 and 1 in the JETB form, 16 and 17 in
    // the NETB form.
    const std::size_t at = jetb_form ? 0 : 16;
    b.expect_value(field_id("ncb.command"), r.byte(at));
    // A missing command name stands for a command code that the report does not know. The JETB
    // form then ends with that one line, so an ncb.rc set there would be caught by
    // expect_all_read. The NETB form goes on with a second line that carries the tail and the
    // return code.
    if (!b.has(field_id("ncb.command_name"))) {
        b.expect("Unknown NCB command=" + hex(r.byte(at), 2) + "\n");
        if (jetb_form) return;
        const std::uint64_t rc = b.number(field_id("ncb.rc"));
        b.expect(tail + (rc == 0 || rc == 0xFF ? " rc=" : " badrc=") + hex(rc, 1) + "\n");
        return;
    }
    const std::string kind = b.text(field_id("ncb.kind"));
    b.check(kind == "Wait" || kind == "NoWait", "ncb.kind is " + kind);
    const std::string command = pad(b.text(field_id("ncb.command_name")), 30);
    const std::uint64_t rc = b.number(field_id("ncb.rc"));
    b.check(rc == r.byte(at + 1), "ncb.rc " + hex(rc, 2) + " is not the record's " + hex(r.byte(at + 1), 2));
    if (jetb_form) {
        // The JETB form counts 0xEE among the good codes, the NETB form below does not. The digits
        // have no zero in front in either: 0x0D is printed as "badrc=D". In the JETB form the text
        // of the code follows after a dash, as in "badrc=14-No Answer To Name Query".
        const bool good = rc == 0 || rc == 0xFF || rc == 0xEE;
        b.expect(kind + " Cmd:" + command + (good ? " rc=" : " badrc=") + hex(rc, 1) + "-" +
                 b.text(field_id("ncb.rc_text")) + "\n");
    } else {
        const bool good = rc == 0 || rc == 0xFF;
        // The kind is set to the right in seven columns: "Wait" gets three spaces before it and
        // "NoWait" one.
        b.expect(pad(std::string(7 - kind.size(), ' ') + kind, 7) + " Cmd: " + command + "  " + tail +
                 (good ? " rc=" : " badrc=") + hex(rc, 1) + "\n");
    }
}

void read_jetb_block(BlockReader& b, const Rec& r, bool snq)
{
    b.expect("JETB Trace Event# [" + hex(r.event, 4) + "]\n");
    const std::uint16_t m = r.minor;
    const std::uint8_t function = r.byte(4);
    // The heading line has been read by now, so the column for the time is counted from the start
    // of the second line.
    b.line_start();
    if (m == 0x60 || m == 0x62 || m == 0x63) {
        std::string dest, source;
        // Function codes above 0x13 carry session numbers, in bytes 12 and 13. For the others both
        // ends of the arrow stay empty, and the session fields must not be set, or expect_all_read
        // fails.
        if (function > 0x13) {
            dest = b.hex_of(field_id("netbios.dst_session"), 2) + "  ";
            source = b.hex_of(field_id("netbios.src_session"), 2) + "  ";
            b.expect_value(field_id("netbios.dst_session"), r.byte(12));
            b.expect_value(field_id("netbios.src_session"), r.byte(13));
        }
        if (m == 0x60) {
            b.expect_name("Xmit I Frame");
            b.expect("Xmit I Frame  rc=" + b.hex_of(field_id("netbios.rc"), 4) + " " + r.pid);
            b.stamp();
            read_arrow_line(b, r, Arrow::transmit, 0, source, ad_field(b), dest);
        } else if (m == 0x62) {
            b.expect_name("Transmit Complete");
            b.expect("Transmit Complete  " + r.pid);
            b.stamp();
            read_arrow_line(b, r, Arrow::complete, 0, source, ad_field(b), dest);
        } else {
            b.expect_name("Receive I Frame");
            b.expect("Receive I Frame  " + r.pid);
            b.stamp();
            // The ends change sides against the two transmit kinds. Record 4 reads "03  <== Data
            // Ack rsp=001A xmit=002B ad=BB === 05  ", with destination session 03 on the left.
            read_arrow_line(b, r, Arrow::receive, 0, dest, ad_field(b), source);
        }
    } else if (m == 0x61 || m == 0x64) {
        if (snq && function == 0x0A) {  // left out: nothing printed, nothing set, no name
            // The block must stop after its heading line, without even the data dump, hence the
            // return before expect_dump at the end of this function.
            b.expect_name("");
            b.expect_end();
            return;
        }
        const bool xmit = m == 0x61;
        b.expect_name(xmit ? "Xmit UI Frame" : "Receive UI Frame");
        if (xmit) b.expect("Xmit UI Frame  rc=" + b.hex_of(field_id("netbios.rc"), 4) + " " + r.pid);
        else b.expect("Receive UI Frame  " + r.pid);
        b.stamp();
        b.expect("  DST Name=");
        const std::string_view dst = b.name(field_id("netbios.dst_name"));
        b.expect("   SRC Name=");
        const std::string_view src = b.name(field_id("netbios.src_name"));
        b.expect("\n");
        // The ends are the names' first bytes in hex, for datagram function codes.
        std::string dest, source;
        // In record 1 the names LANGROUP and WKSTA17 give 4C and 57, so the line starts with "57
        // === Datagram" and ends with "==> 4C  ". The ends come from the bytes the block showed,
        // not from the fields, which lack the padding: a name of spaces gives 20. Both views are
        // empty once a problem was found, and the test for that guards the [0].
        if (function <= 0x13 && !dst.empty() && !src.empty()) {
            dest = hex(static_cast<unsigned char>(dst[0]), 2) + "  ";
            source = hex(static_cast<unsigned char>(src[0]), 2) + "  ";
        }
        if (xmit) read_arrow_line(b, r, Arrow::transmit, 0, source, ad_field(b), dest);
        else read_arrow_line(b, r, Arrow::receive, 0, dest, ad_field(b), source);
    } else if (m == 0x65 || m == 0x66) {
        // Both events have the same frame, the adapter, one code in four digits, the time and the
        // process id on a line of its own. They differ in which field holds the code, and the
        // field of the other event must not be set.
        const bool network = m == 0x65;
        b.expect_name(network ? "Network Status" : "Adapter Check");
        b.expect("Adapter=" + b.hex_of(field_id("netbios.adapter"), 4) + " ");
        if (network)
            b.expect("Network Status   Minor_code=0065 Status_Bit=" + b.hex_of(field_id("netbios.status_bit"), 4) + " ");
        else
            b.expect("Adapter Check  Minor_code=0066 Reason_Code=" + b.hex_of(field_id("netbios.reason_code"), 4) + " ");
        b.stamp();
        b.pid_line();
    } else if (m == 0x67) {
        b.expect_name("DLC Status");
        b.expect("Adapter=" + b.hex_of(field_id("netbios.adapter"), 4) + "  DLC Status=" +
                 b.hex_of(field_id("netbios.dlc_status"), 4) +
                 " StationID=" + b.hex_of(field_id("netbios.station_id"), 4) +
                 "  Remote_Node_Addr=" + b.hex_of(field_id("netbios.remote_node"), 12) + "  ");
        b.stamp();
        b.pid_line();
    } else if ((m >= 0x68 && m <= 0x6E) || (m >= 0xA0 && m <= 0xA5)) {
        // The number after "Adapter=" comes from ncb.lana here, with two digits, while the status
        // lines above take netbios.adapter with four.
        b.expect("Adapter=" + b.hex_of(field_id("ncb.lana"), 2) + "  " + r.pid + "  NCB_NUM=" +
                 b.hex_of(field_id("ncb.name_number"), 2) + "   NCB_CMD_CMPL=" +
                 b.hex_of(field_id("ncb.command_complete"), 2) + " ");
        b.stamp();
        // One 32-bit number in the field, two halves in the block: 0x0F470120 is printed as
        // 0F47:0120.
        const std::uint64_t address = b.number(field_id("ncb.address"));
        b.expect("NCB Address = " + hex(address >> 16, 4) + ":" + hex(address & 0xFFFF, 4) + "     Minor_code=" +
                 hex(m, 1) + " \n");
        // The JETB form does not use the tail, so it is empty.
        read_ncb_command(b, r, true, "");
        const bool named = b.has(field_id("ncb.command_name"));
        b.expect_name(named ? b.text(field_id("ncb.command_name")) : "Unknown NCB command");
    } else if (m >= 0x78 && m <= 0x7B) {
        static constexpr std::string_view names[] = {"NDIS_RCV_FM", "NDIS_RCV_OL", "NDIS_XMT_FM", "NDIS_XMT_OL"};
        const std::string_view name = names[m - 0x78];
        b.expect_name(name);
        b.expect(std::string(name) + "    Minor_Code=" + hex(m, 4) + " " + r.pid);
        b.stamp();
        b.expect(" SRC Addr=" + b.hex_of(field_id("ndis_frame.src_addr"), 12) +
                 " DST Addr=" + b.hex_of(field_id("ndis_frame.dst_addr"), 12) + "\n");
        // The check goes both ways: routing information must be set when byte 8 has its top bit,
        // and must be absent when it has not. Of the values netbios_listing puts there, 0x90 takes
        // the first way and 0x10 the second.
        const bool routed = r.byte(8) >= 0x80;
        b.check(routed == b.has(field_id("ndis_frame.routing_info")), "ndis_frame.routing_info set against byte 8");
        if (routed)
            b.expect(" Routing Info=" + b.hex_of(field_id("ndis_frame.routing_info"), 4) + " DSAP=" +
                     b.hex_of(field_id("ndis_frame.dsap"), 2) + " ");
        else b.expect(std::string(21, ' ') + "DSAP=" + b.hex_of(field_id("ndis_frame.dsap"), 2) + " ");
        b.expect(" SSAP=" + b.hex_of(field_id("ndis_frame.ssap"), 2) + " \n");
        std::optional<std::size_t> delimiter;
        // The first FF EF pair that starts at bytes 16 to 30 counts, and the loop ends on it. The
        // function code is the byte after the pair, so with the pair at 16 it is byte 18. A pair
        // cut off by the end of the data is not found, since byte() gives 0 there.
        for (std::size_t p = 16; p <= 30 && !delimiter; ++p)
            if (r.byte(p) == 0xFF && r.byte(p + 1) == 0xEF) delimiter = p;
        b.check(delimiter.has_value() == b.has(field_id("ndis_frame.frame_kind")),
                "ndis_frame.frame_kind set against the delimiter");
        if (delimiter) {
            const std::uint8_t code = r.byte(*delimiter + 2);
            b.expect_value(field_id("netbios.function"), code);
            const std::string kind = b.text(field_id("ndis_frame.frame_kind"));
            b.check(kind == (code >= 0x14 && code <= 0x1F ? "I" : "UI"), "ndis_frame.frame_kind is " + kind);
            const std::string frame = b.text(field_id("netbios.frame"));
            b.check(frame == frame_name(code), "netbios.frame \"" + frame + "\" does not name the function");
            b.expect(" Netbios " + kind + " Frame            " + " FunctionCode= " + frame + " \n");
        }
    } else {  // 0x6F to 0x77: no name, no field
        b.expect_name("");
        b.expect("Minor_code= " + hex(m, 2) + "  ");
        b.stamp();
    }
    b.expect_dump();
}

void read_netb_block(BlockReader& b, const Rec& r, bool snq)
{
    b.expect("NETB Trace Event# [" + hex(r.event, 4) + "]");
    const std::uint8_t event = r.byte(2), rc = r.byte(3), function = r.byte(20);
    // For these minors the block goes on with lines that this reader does not know. Neither the
    // end of the block nor the data dump can be expected right after the NetBIOS lines, so both
    // checks are skipped.
    const bool other_body = r.minor >= 0xC0 && r.minor <= 0xDF;  // an NDIS or ODI body follows
    if (event == 0x28 && snq && function == 0x0A) {  // a received Name Query left out ends the line
        b.expect("\n");
        b.expect_name("");
        if (!other_body) b.expect_end();
        return;
    }
    // The heading of a NETB block has no line end of its own, so unlike in the JETB block the
    // column for the time counts from just after the closing bracket.
    b.line_start();
    const std::uint64_t ccb = b.number(field_id("ccb.address"));
    b.expect("NetBIOS Adapter=" + b.hex_of(field_id("netbios.adapter"), 2) + " ccb=" + hex(ccb >> 16, 4) + ":" +
             hex(ccb & 0xFFFF, 4) + " ");
    // The arrow, NCB and CCB lines repeat the adapter and the low half of the address alone: "
    // ad=AA ccb=0346 " for the address 0F47:0346.
    const std::string tail = ad_field(b) + "ccb=" + hex(ccb & 0xFFFF, 4) + " ";

    // The ends of the arrow line: sessions, or the destination name's first four characters.
    std::string dest, source = "    ";
    // Called just for the events that print an arrow line. For the others the session and prefix
    // fields are not set, and reading them would be reported as a problem.
    auto read_ends = [&] {
        if (function > 0x13) {
            dest = b.hex_of(field_id("netbios.dst_session"), 2) + "  ";
            source = b.hex_of(field_id("netbios.src_session"), 2) + "  ";
            b.expect_value(field_id("netbios.dst_session"), r.byte(28));
            b.expect_value(field_id("netbios.src_session"), r.byte(29));
            return;
        }
        // Takes up to four bytes from 28 on and stops at a zero. The block shows them with their
        // spaces while the field has none at its end: bytes "AB  " give the end "AB  " and the
        // field "AB". When the first byte is zero the field must be set but empty, and the block
        // shows four spaces.
        for (std::size_t k = 28; k < 32 && r.byte(k) != 0; ++k) dest += static_cast<char>(r.byte(k));
        std::string trimmed = dest;
        while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
        const std::string prefix = b.text(field_id("netbios.dst_prefix"));
        b.check(prefix == trimmed, "netbios.dst_prefix \"" + prefix + "\", the name begins \"" + trimmed + "\"");
        if (dest.empty()) dest = "    ";
    };
    // The process-id line, with the Data1 flags of a data frame.
    auto read_data1_line = [&] {
        // Codes 0x15 and 0x16 are the data frames. For every other code the line holds the process
        // id alone and netbios.data1 must not be set.
        if (function != 0x15 && function != 0x16) {
            b.pid_line();
            return;
        }
        const std::string flags = b.text(field_id("netbios.data1"));
        std::string expected;
        // The names are joined in this fixed order, from the high bit to the low one: 0x0C in byte
        // 21 gives "AI AWD". With none of the four bits the field is set and empty, and the line
        // ends right after "Data1 =".
        for (auto [bit, name] : {std::pair{0x08, "AI"}, {0x04, "AWD"}, {0x02, "NA"}, {0x01, "RC"}})
            if (r.byte(21) & bit) expected += expected.empty() ? name : std::string(" ") + name;
        b.check(flags == expected, "netbios.data1 \"" + flags + "\", byte 21 says \"" + expected + "\"");
        b.expect(r.pid + " Data1 =" + (flags.empty() ? "" : " " + flags) + "\n");
    };
    const char* good_or_bad = rc == 0 || rc == 0xFF ? "rc=" : "badrc=";

    switch (event) {
    case 0x0B:
    case 0x0D: {
        const bool session = event == 0x0B;
        b.expect_name(session ? "Xmit I Frame" : "Xmit UI Frame");
        b.expect(std::string(session ? "Xmit I Frame " : "Xmit UI Frame ") + good_or_bad +
                 b.hex_of(field_id("netbios.rc"), 2));
        b.stamp();
        if (session) read_data1_line();
        else b.pid_line();
        read_ends();
        read_arrow_line(b, r, Arrow::transmit, 16, source, tail, dest);
        break;
    }
    case 0x28: {
        // Here the return code chooses the words and is not printed itself, so netbios.rc must
        // stay unset for this event.
        const std::string words = rc == 0 ? "Data Received/Processed" : "Data Received/Not Processed";
        b.expect_name(words);
        b.expect(words);
        b.stamp();
        read_data1_line();
        read_ends();
        read_arrow_line(b, r, Arrow::receive, 16, dest, tail, source);
        break;
    }
    case 0xEE:
        b.expect_name("Status Indicator");
        b.expect("Status Indicator");
        b.stamp();
        b.pid_line();
        break;
    case 0xFF: {
        static constexpr std::string_view kinds[] = {"NCB Received", "NCB Returned - Immediate", "NCB Returned - Final",
                                                     "*** Unknown NCB Event ***"};
        // Byte 3 says which step of the request this is: 0 to 2 index the first three texts and
        // everything above shares the last one.
        const std::string_view kind = kinds[rc < 3 ? rc : 3];
        b.expect_name(kind);
        b.expect(kind);
        b.stamp();
        // The line shows the address once, after "ccb=", but two fields hold it. Reading
        // ncb.address here also marks it as read for expect_all_read.
        b.check(b.number(field_id("ncb.address")) == ccb, "ncb.address is not the address after ccb=");
        read_data1_line();
        // A record with minor 0xA5 has its command in the JETB form, from bytes 0 and 1, though
        // the rest of the block is NETB.
        read_ncb_command(b, r, r.minor == 0xA5, tail);
        break;
    }
    default: {
        b.expect_value(field_id("ccb.command"), event);
        const std::string command = b.text(field_id("ccb.command_name"));
        // 0xFF marks a command that was issued and has no result yet: no code is printed and
        // ccb.rc must not be set. A returned command shows two digits, so record 18 ends in "
        // badrc=0D", where an NCB line would print a single D.
        if (rc == 0xFF) {
            b.expect_name("IEEE 802.2 Command Issued");
            b.expect("IEEE 802.2 Command Issued");
            b.stamp();
            b.pid_line();
            b.expect("\tcmd: " + command + "     " + tail + "\n");
        } else {
            b.expect_name("IEEE 802.2 Command Returned");
            b.expect("IEEE 802.2 Command Returned");
            b.stamp();
            b.pid_line();
            b.expect("\tcmd: " + command + "     " + tail + (rc == 0 ? " rc=" : " badrc=") +
                     b.hex_of(field_id("ccb.rc"), 2) + "\n");
        }
        break;
    }
    }
    if (!other_body) b.expect_dump();
}

// Reads the block of each JETB and NETB record; gives how many were read, and fails on the first
// record whose block and fields part.
std::size_t check_blocks(const std::vector<Rec>& records, bool snq, const std::string& what)
{
    std::size_t read = 0;
    for (const Rec& r : records) {
        if (r.family != Family::jetb && r.family != Family::netb) continue;
        BlockReader b(r);
        if (r.family == Family::jetb) read_jetb_block(b, r, snq);
        else read_netb_block(b, r, snq);
        b.expect_all_read();
        // Counted before the problem is looked at, so the record that failed is included. The
        // count lets the caller see that the listing did contain records to check, as a run over
        // none would pass without a word.
        ++read;
        if (!b.problem().empty()) {
            ADD_FAILURE() << what << (snq ? " /snq" : "") << ", record " << r.record << " (minor " << hex(r.minor, 4)
                          << "): " << b.problem() << "\n" << r.block;
            return read;
        }
    }
    return read;
}

// A listing of NetBIOS records only, in one layout, that reaches every event of these formatters
// with the values that choose their lines: function codes of both kinds, Name Queries, data
// frames, NCB commands of both tables and of none, NETB requests of every event code, NDIS
// frames with and without routing and delimiter, names of letters, spaces and zero bytes, and
// records shorter than their layouts.
std::string netbios_listing(Layout layout, std::size_t records, unsigned seed)
{
    // A fixed seed gives the same listing on every run, so a failure can be repeated from the
    // record number in its message. Reducing rng() with % instead of using the standard
    // distributions keeps the values the same across standard libraries too.
    std::mt19937 rng(seed);
    // Entries are drawn with equal chance, so a value listed twice comes up twice as often: 0x0A
    // among the functions, 0x28 and 0xFF among the NETB events.
    auto pick = [&](auto const& list) { return list[rng() % std::size(list)]; };
    auto below = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    static constexpr unsigned jetb_minors[] = {0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x6B, 0x6E,
                                               0x6F, 0x73, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0xA0, 0xA2, 0xA4};
    static constexpr unsigned netb_minors[] = {0x20, 0x21, 0x05, 0x90, 0xA5, 0xC3, 0xD2};
    static constexpr std::uint8_t functions[] = {0x0A, 0x0A, 0x08, 0x01, 0x13, 0x14,
                                                 0x15, 0x16, 0x1F, 0x20, 0x04, 0xFF};
    static constexpr std::uint8_t ncb_commands[] = {0x10, 0x23, 0x32, 0x57, 0x00, 0x94, 0xB6, 0xF8, 0x99, 0x01};
    static constexpr std::uint8_t rcs[] = {0x00, 0xFF, 0xEE, 0x14, 0x03, 0x0D, 0x4E, 0x25};
    static constexpr std::uint8_t netb_events[] = {0x0B, 0x0D, 0x28, 0x28, 0xEE, 0xFF,
                                                   0xFF, 0x15, 0x19, 0x0C, 0x12, 0x37};
    static constexpr std::uint8_t request_rcs[] = {0x00, 0xFF, 0x0D, 0x01, 0x02, 0x03, 0x07};
    static constexpr std::uint8_t markers[] = {0xAA, 0xBB, 0xFF};
    static constexpr char name_chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789     ";
    auto name_at = [&](Bytes& d, std::size_t k) {
        // Four kinds of name: letters, digits and spaces throughout; the same with spaces from the
        // ninth byte; with zeros from the sixth; and bytes of every value. The loop stops at the
        // end of the data, so a short record gets part of a name or none.
        const unsigned kind = below(4);
        for (std::size_t i = 0; i < 16 && k + i < d.size(); ++i) {
            std::uint8_t ch = static_cast<std::uint8_t>(name_chars[below(sizeof name_chars - 1)]);
            if (kind == 1 && i >= 8) ch = ' ';
            if (kind == 2 && i >= 5) ch = 0;
            if (kind == 3) ch = static_cast<std::uint8_t>(rng());
            d[k + i] = ch;
        }
    };
    std::string s;
    for (std::size_t i = 0; i < records; ++i) {
        const bool netb = below(3) == 0;
        const unsigned minor = netb ? pick(netb_minors) : pick(jetb_minors);
        // One record in six has 0 to 23 bytes and ends before many of the offsets the layouts use.
        // The others have 40 to 79.
        const std::size_t size = below(6) == 0 ? below(24) : 40 + below(40);
        Bytes d(size);
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
        // Writes past the end are dropped and the record is not made longer, which keeps the short
        // records short.
        auto put = [&](std::size_t k, std::uint8_t v) {
            if (k < d.size()) d[k] = v;
        };
        if (!netb) {
            put(4, pick(functions));
            if (below(2)) name_at(d, 12), name_at(d, 28);
            if (minor >= 0x68) put(0, pick(ncb_commands)), put(1, pick(rcs));
            if (minor == 0x61 || minor == 0x64 || minor == 0x60 || minor == 0x62 || minor == 0x63)
                put(below(2) ? 44 : 14, pick(markers));
            if (minor >= 0x78 && minor <= 0x7B) {
                put(8, below(2) ? 0x90 : 0x10);
                // The pair starts at bytes 14 to 33, on purpose wider than the range 16 to 30 in
                // which read_jetb_block looks, so both sides of each limit are reached. One time
                // in four a second pair follows four bytes later: the first must win, unless it
                // lies before byte 16.
                const std::size_t p = 14 + below(20);
                put(p, 0xFF), put(p + 1, 0xEF), put(p + 2, pick(functions));
                if (below(4) == 0) put(p + 4, 0xFF), put(p + 5, 0xEF);
            }
        } else {
            put(0, pick(markers));
            put(2, pick(netb_events));
            // For an NCB event 0 to 4 reaches the three known steps and the unknown one. Byte 2 is
            // read back from the data because it was drawn just above and put() may have dropped
            // it.
            put(3, d.size() > 2 && d[2] == 0xFF ? static_cast<std::uint8_t>(below(5)) : pick(request_rcs));
            put(20, pick(functions));
            if (below(2)) name_at(d, 28);
            if (below(2)) put(16, pick(ncb_commands)), put(17, pick(rcs));
        }
        const std::string time = time_of(layout, static_cast<unsigned>(i), below(5) != 0);
        s += layout_record(layout, below(4) ? 0xA4 : 0xA5, minor, d, time, 0x0012 + below(3) * 0x0F);
    }
    return s;
}

std::string example(const std::string& name) { return read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/" + name); }

TEST(NetbiosFields, EachValueIsTheOneItsBlockPrints)
{
    for (const Layout l : every_layout) {
        for (const bool snq : {false, true}) {
            const std::string name = layout_name(l);
            const std::string listing = netbios_listing(l, 1500, 7 + static_cast<unsigned>(l));
            // The lower bounds guard against a test that passes because hardly a record was read.
            // The seed differs from layout to layout, so each one gets data of its own.
            EXPECT_GT(check_blocks(records_with_fields(listing, snq), snq, "netbios listing " + name), 1000u);
            EXPECT_GT(check_blocks(records_with_fields(generated_listing(l, 600, 11), snq), snq, "generated " + name),
                      100u);
            // These 19 are the records 1 to 18 and 42 that ExampleRecordsByHand goes through. A
            // NetBIOS record added to an example listing changes this number.
            EXPECT_EQ(check_blocks(records_with_fields(example(name + ".fmt"), snq), snq, name + ".fmt"), 19u);
        }
    }
    check_blocks(records_with_fields(generated_listing(mixed_layouts, 600, 12), false), false, "generated mixed");
}

// Values worked out by hand from the data of the example listings' NetBIOS records.
TEST(NetbiosFields, ExampleRecordsByHand)
{
    struct Value {
        const char* field;
        // Compared when text is null. Beside a text it is a filler of 0 and is not looked at.
        std::uint64_t number;
        const char* text;  // for a text field
    };
    struct Expected {
        std::uint64_t record;
        const char* name;
        std::vector<Value> values;
    };
    const Expected expected[] = {
        {1, "Xmit UI Frame",
         {{"netbios.rc", 0, nullptr}, {"netbios.function", 0x08, nullptr}, {"netbios.frame", 0, "Datagram"},
          {"netbios.xmit", 0x1234, nullptr}, {"netbios.rsp", 0, nullptr}, {"netbios.adapter", 0x01, nullptr},
          {"netbios.dst_name", 0, "LANGROUP"}, {"netbios.src_name", 0, "WKSTA17"}}},
        {2, "Receive UI Frame",
         {{"netbios.function", 0x0A, nullptr}, {"netbios.frame", 0, "Name Query"}, {"netbios.xmit", 0, nullptr},
          {"netbios.rsp", 0x0007, nullptr}, {"netbios.adapter", 0xAA, nullptr}, {"netbios.dst_name", 0, "SERVER01"},
          {"netbios.src_name", 0, "ADMIN"}}},
        {3, "Xmit I Frame",
         {{"netbios.rc", 0, nullptr}, {"netbios.function", 0x16, nullptr}, {"netbios.frame", 0, "Data Only Last"},
          {"netbios.xmit", 0x001A, nullptr}, {"netbios.rsp", 0x002B, nullptr}, {"netbios.dst_session", 0x05, nullptr},
          {"netbios.src_session", 0x03, nullptr}, {"netbios.adapter", 0x01, nullptr}}},
        {4, "Receive I Frame",
         {{"netbios.function", 0x14, nullptr}, {"netbios.frame", 0, "Data Ack"}, {"netbios.xmit", 0x002B, nullptr},
          {"netbios.rsp", 0x001A, nullptr}, {"netbios.dst_session", 0x03, nullptr},
          {"netbios.src_session", 0x05, nullptr}, {"netbios.adapter", 0xBB, nullptr}}},
        {5, "Transmit Complete",
         {{"netbios.function", 0x16, nullptr}, {"netbios.xmit", 0x001A, nullptr}, {"netbios.rsp", 0x002B, nullptr},
          {"netbios.dst_session", 0x05, nullptr}, {"netbios.src_session", 0x03, nullptr},
          {"netbios.adapter", 0x01, nullptr}}},
        {6, "DLC Status",
         {{"netbios.adapter", 0x0001, nullptr}, {"netbios.dlc_status", 0x8000, nullptr},
          {"netbios.station_id", 0x0102, nullptr}, {"netbios.remote_node", 0x10005A123456, nullptr}}},
        {7, "NCB.CALL - WAIT",
         {{"ncb.lana", 0, nullptr}, {"ncb.name_number", 0x02, nullptr}, {"ncb.command_complete", 0x14, nullptr},
          {"ncb.address", 0x0F470120, nullptr}, {"ncb.command", 0x10, nullptr},
          {"ncb.command_name", 0, "NCB.CALL - WAIT"}, {"ncb.kind", 0, "Wait"}, {"ncb.rc", 0x14, nullptr},
          {"ncb.rc_text", 0, "No Answer To Name Query"}}},
        {8, "NDIS_RCV_FM",
         {{"ndis_frame.src_addr", 0x90005A654321, nullptr}, {"ndis_frame.dst_addr", 0x10005A123456, nullptr},
          {"ndis_frame.routing_info", 0x3002, nullptr}, {"ndis_frame.dsap", 0xF0, nullptr},
          {"ndis_frame.ssap", 0xF0, nullptr}, {"ndis_frame.frame_kind", 0, "UI"}, {"netbios.function", 0x0A, nullptr},
          {"netbios.frame", 0, "Name Query"}}},
        {9, "NDIS_RCV_OL",
         {{"ndis_frame.src_addr", 0x10005A654321, nullptr}, {"ndis_frame.dsap", 0xF0, nullptr},
          {"ndis_frame.ssap", 0xF0, nullptr}, {"ndis_frame.frame_kind", 0, "I"}, {"netbios.function", 0x14, nullptr}}},
        {10, "NDIS_XMT_FM",
         {{"ndis_frame.dst_addr", 0xFFFFFFFFFFFF, nullptr}, {"ndis_frame.dsap", 0x04, nullptr},
          {"ndis_frame.ssap", 0x04, nullptr}}},
        {11, "NDIS_XMT_OL",
         {{"ndis_frame.dst_addr", 0xC00000000080, nullptr}, {"ndis_frame.frame_kind", 0, "UI"},
          {"netbios.frame", 0, "Datagram"}}},
        {12, "Xmit I Frame",
         {{"netbios.adapter", 0xAA, nullptr}, {"ccb.address", 0x0F470346, nullptr}, {"netbios.rc", 0, nullptr},
          {"netbios.data1", 0, "AI AWD"}, {"netbios.frame", 0, "Data Only Last"}, {"netbios.xmit", 0x001B, nullptr},
          {"netbios.rsp", 0x002C, nullptr}, {"netbios.dst_session", 0x05, nullptr},
          {"netbios.src_session", 0x03, nullptr}}},
        {13, "Xmit UI Frame",
         {{"netbios.adapter", 0xBB, nullptr}, {"ccb.address", 0x0F470360, nullptr}, {"netbios.function", 0x08, nullptr},
          {"netbios.xmit", 0, nullptr}, {"netbios.rsp", 0, nullptr}, {"netbios.dst_prefix", 0, "LANG"}}},
        {14, "Data Received/Processed",
         {{"netbios.adapter", 0xFF, nullptr}, {"ccb.address", 0x0F470380, nullptr}, {"netbios.frame", 0, "Name Query"},
          {"netbios.rsp", 0x0007, nullptr}, {"netbios.dst_prefix", 0, "SERV"}}},
        {15, "Status Indicator", {{"netbios.adapter", 0xAA, nullptr}, {"ccb.address", 0x0F4703A0, nullptr}}},
        {16, "NCB Returned - Immediate",
         {{"netbios.adapter", 0xBB, nullptr}, {"ccb.address", 0x0F4703C0, nullptr},
          {"ncb.address", 0x0F4703C0, nullptr},
          {"ncb.command", 0x30, nullptr}, {"ncb.command_name", 0, "NCB.ADD.NAME - WAIT"}, {"ncb.kind", 0, "Wait"},
          {"ncb.rc", 0, nullptr}}},
        {17, "IEEE 802.2 Command Issued",
         {{"netbios.adapter", 0xFF, nullptr}, {"ccb.address", 0x0F4703E0, nullptr}, {"ccb.command", 0x15, nullptr},
          {"ccb.command_name", 0, "DLC.OPEN.SAP"}}},
        {18, "IEEE 802.2 Command Returned",
         {{"netbios.adapter", 0xAA, nullptr}, {"ccb.address", 0x0F470400, nullptr}, {"ccb.command", 0x19, nullptr},
          {"ccb.command_name", 0, "DLC.OPEN.STATION"}, {"ccb.rc", 0x0D, nullptr}}},
        {42, "Network Status", {{"netbios.adapter", 0x0001, nullptr}, {"netbios.status_bit", 0x0004, nullptr}}},
    };
    // The three listings hold the same records in different layouts, so one table of values serves
    // them all.
    for (const std::string layout : {"event", "maj", "process"}) {
        const std::vector<Rec> records = records_with_fields(example(layout + ".fmt"), false);
        // Stops the test before the indexing below could run past the end; the highest record in
        // the table is 42.
        ASSERT_GE(records.size(), 42u);
        for (const Expected& e : expected) {
            SCOPED_TRACE(layout + ".fmt record " + std::to_string(e.record));
            const Rec& r = records[e.record - 1];
            EXPECT_EQ(r.name, e.name);
            for (const Value& v : e.values) {
                // The result is dereferenced unchecked, so each name in the table must be one that
                // the list of fields knows.
                const FieldId id = *find_field(v.field);
                ASSERT_TRUE(r.fields.has(id)) << v.field;
                if (v.text) EXPECT_EQ(r.fields.text(id), v.text) << v.field;
                else EXPECT_EQ(r.fields.number(id), v.number) << v.field;
            }
        }
        // Fields that these records do not print are not set.
        EXPECT_FALSE(records[2 - 1].fields.has(field_id("netbios.rc")));         // a received frame has no rc
        EXPECT_FALSE(records[10 - 1].fields.has(field_id("ndis_frame.frame_kind")));  // no delimiter
        EXPECT_FALSE(records[9 - 1].fields.has(field_id("ndis_frame.routing_info")));
        EXPECT_FALSE(records[17 - 1].fields.has(field_id("ccb.rc")));            // issued: no rc printed
        EXPECT_FALSE(records[13 - 1].fields.has(field_id("netbios.data1")));     // a datagram: no Data1 line
    }

    // Under /snq the received Name Queries print nothing of their own and set nothing.
    const std::vector<Rec> snq = records_with_fields(example("event.fmt"), true);
    // Record 2 is a JETB frame and record 14 a NETB one, both with function code 0x0A, so both
    // readers' ways of leaving a record out are covered.
    for (const std::uint64_t record : {2u, 14u}) {
        const Rec& r = snq.at(record - 1);
        EXPECT_TRUE(r.name.empty()) << record;
        bool any = false;
        r.fields.each([&](FieldId) { any = true; });
        EXPECT_FALSE(any) << record;
    }
}

// A name's field is the name a user writes: padding of spaces or zero bytes on the right is not
// part of it, a space inside is.
TEST(NetbiosFields, NameWithoutItsPadding)
{
    // Function code 0x08 is a datagram, with minor 0x61 below a transmitted one whose names are
    // printed whole. The 48 bytes hold both names, at 12 to 27 and 28 to 43.
    Bytes d = bytes_with(48, {{4, 0x08}});
    const std::string dst = "LAN GROUP", src = "WS";
    for (std::size_t i = 0; i < 16; ++i) {
        d[12 + i] = i < dst.size() ? static_cast<std::uint8_t>(dst[i]) : ' ';
        // The second name is padded with zeros up to its tenth byte and with spaces after that, so
        // both kinds have to be removed from one and the same name.
        d[28 + i] = i < src.size() ? static_cast<std::uint8_t>(src[i]) : i < 10 ? 0 : ' ';
    }
    const std::vector<Rec> records = records_with_fields(event_record(0xA4, 0x61, d), false);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fields.text(field_id("netbios.dst_name")), "LAN GROUP");
    EXPECT_EQ(records[0].fields.text(field_id("netbios.src_name")), "WS");
}

}  // namespace
}  // namespace zolk::test
