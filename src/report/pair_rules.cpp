/*
 * Holds the table of pairing rules and tells for a record which rule it belongs to and whether it
 * is a request or an answer. The table is the one source: the lookup tables in probes are built
 * from it at compile time, and pair_list() prints it. pair_role_of() goes through the lookup
 * tables, pair_role_of_plainly() through the rules themselves, and both must give the same role. A
 * rule's place in the table is its PairRuleId, and the earlier rule wins where two could take a
 * record.
 */
#include "report/pair_rules.h"

#include "output/field_access.h"

namespace zolk {
namespace {

consteval PairEvent minor(std::uint16_t code, std::string_view shown)
{
    return {PairEvent::By::minor, code, 0, 0, {}, shown};
}
consteval PairEvent function(std::uint64_t code, std::string_view shown)
{
    return {PairEvent::By::number, 0, field_id("netbios.function"), code, {}, shown};
}
// Without a wording of its own, the event is listed under the very name it is matched by.
consteval PairEvent named(std::string_view name, std::string_view shown = {})
{
    return {PairEvent::By::text, 0, field_id("name"), 0, name, shown.empty() ? name : shown};
}
consteval PairEvent point(std::string_view where, std::string_view shown)
{
    return {PairEvent::By::text, 0, field_id("pops.point"), 0, where, shown};
}
// Fills the second place of a rule with only one request or answer; it matches no record.
constexpr PairEvent none{};

// Places not named hold field 0 as mere filler; the rule's key_fields, written by hand beside the
// key, says how many are read and has to agree with the names given here.
consteval std::array<FieldId, 3> key(std::string_view a, std::string_view b = {}, std::string_view c = {})
{
    return {field_id(a), b.empty() ? FieldId{0} : field_id(b), c.empty() ? FieldId{0} : field_id(c)};
}

// Order matters here: moving a rule changes its id and which rule wins a record. The order of a
// rule's two answers counts as well, since immediate_then_final takes answer 0 as the immediate
// return and answer 1 as the final one.
constexpr auto rules = std::to_array<PairRule>({
    {"ndis.transmit", {minor(0xC4, "Transmit Chain (minor C4)"), none}, {minor(0xC5, "Transmit Confirm (C5)"), none},
     key("ndis.protocol_id", "ndis.request_handle"), key("ndis.protocol_id", "ndis.request_handle"), 2, false,
     PairChoice::nearest, {}},
    {"ndis.request", {minor(0xC0, "General Request (C0)"), none}, {minor(0xCD, "Request Confirm (CD)"), none},
     key("ndis.protocol_id", "ndis.mac_ds", "ndis.opcode"), key("ndis.protocol_id", "ndis.mac_ds", "ndis.opcode"), 3,
     false, PairChoice::nearest, {}},
    {"odi.send", {minor(0xD0, "Send Request (D0)"), none}, {minor(0xD1, "Send Complete (D1)"), none},
     key("odi.adapter", "odi.ecb_offset", "odi.board"), key("odi.adapter", "odi.ecb_offset", "odi.board"), 3, false,
     PairChoice::nearest, {}},
    {"netb.ccb", {named("IEEE 802.2 Command Issued"), none}, {named("IEEE 802.2 Command Returned"), none},
     key("ccb.address", "ccb.command"), key("ccb.address", "ccb.command"), 2, false, PairChoice::nearest, {}},
    {"netb.ncb", {named("NCB Received"), none}, {named("NCB Returned - Immediate"), named("NCB Returned - Final")},
     key("ncb.address"), key("ncb.address"), 1, false, PairChoice::immediate_then_final,
     "an NCB returned immediately and then finally answers its request once: the request is answered by "
     "both, and the final return's time is the response time"},
    {"netbios.name", {function(0x0A, "Name Query"), none}, {function(0x0E, "Name Recognized"), none},
     key("netbios.xmit"), key("netbios.rsp"), 1, false, PairChoice::nearest,
     "JETB and NETB frame events; the answer's response correlator is the query's transmit correlator"},
    {"netbios.status", {function(0x03, "Status Query"), none}, {function(0x0F, "Status Response"), none},
     key("netbios.xmit"), key("netbios.rsp"), 1, false, PairChoice::nearest, {}},
    {"netbios.session", {function(0x19, "Session Initialize"), none}, {function(0x17, "Session Confirm"), none},
     key("netbios.xmit"), key("netbios.rsp"), 1, false, PairChoice::nearest, {}},
    {"netbios.add_name", {function(0x01, "Add Name Query"), function(0x00, "Add Group Name Query")},
     {function(0x0D, "Add Name Response"), none}, key("netbios.xmit"), key("netbios.rsp"), 1, false,
     PairChoice::nearest, {}},
    {"pops.routine", {point("entrance", "a routine's Entrance event"), none},
     {point("exit", "the same routine's Exit event"), none}, key("pops.routine"), key("pops.routine"), 1, true,
     PairChoice::nearest,
     "nested calls of a routine pair as a call stack does; a process id that two threads share makes the "
     "key weak"},
});

// A field the record lacks never matches, even if the event asks for the number 0, as in Add Group
// Name Query. Minor codes count only under the LAN majors.
bool takes(const PairEvent& e, const RecordView& v, std::string& scratch)
{
    switch (e.by) {
    case PairEvent::By::none: return false;
    case PairEvent::By::minor: return is_lan_major(v.major) && v.minor == e.minor;
    case PairEvent::By::number: {
        const FieldValue f = pair_field_value(v, e.field, scratch);
        return f.present && f.number == e.number;
    }
    case PairEvent::By::text: {
        const FieldValue f = pair_field_value(v, e.field, scratch);
        return f.present && f.text == e.text;
    }
    }
    return false;
}

std::string key_names(const std::array<FieldId, 3>& fields, std::uint8_t n, bool pid)
{
    std::string s;
    for (std::uint8_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += field_table[fields[i]].name;
    }
    if (pid) s += ", pid";
    return s;
}

}  // namespace

std::span<const PairRule> pair_rules() { return rules; }

PairRole pair_role_of_plainly(const RecordView& v, std::string& scratch)
{
    // A record that was not formatted has no role, even where its minor code alone would give one;
    // pair_role_of() keeps the same rule.
    if (!v.formatted) return {};
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const PairRule& rule = rules[r];
        for (const PairEvent& e : rule.requests)
            if (takes(e, v, scratch)) return {static_cast<PairRuleId>(r), true, 0};
        for (std::uint8_t a = 0; a < 2; ++a)
            if (takes(rule.answers[a], v, scratch)) return {static_cast<PairRuleId>(r), false, a};
    }
    return {};
}

namespace {

// The rules' events by what they read, each with the role it gives, made from the table: a
// minor code's role, a number field's roles by value, the texts one by one. Where a record
// could be taken by events of several kinds, the rule first in the table wins, as it does
// when each rule is asked in turn. A slot holds its rule plus one: all zeros is no role, as a
// table of constants is laid out most surely.
struct Slot {
    // Rule 0 is stored as 1, so a zeroed slot can't be mistaken for the first rule.
    std::uint8_t rule_plus_one = 0;
    bool request = false;
    std::uint8_t answer = 0;
    constexpr PairRole role() const
    {
        return {static_cast<PairRuleId>(rule_plus_one == 0 ? no_rule : rule_plus_one - 1), request, answer};
    }
};

// Texts can't index an array as codes do, so they are compared one by one, in the order of the
// rules.
struct TextProbe {
    std::uint8_t field = 0;  // into Probes::text_fields
    std::string_view text;
    Slot slot;
};

struct Probes {
    std::array<Slot, 256> by_minor{};  // of majors 0xA4/0xA5
    FieldId number_field = 0;          // the one field of the number events
    std::array<Slot, 256> by_number{};
    std::array<TextProbe, 16> texts{};
    std::size_t text_count = 0;
    std::array<FieldId, 4> text_fields{};  // the fields the texts are of, each read once
    std::size_t text_field_count = 0;
};

// Built wholly at compile time, so a throw reached here, or an index past the end of texts or
// text_fields, stops the build instead of failing at run time.
constexpr Probes probes = [] {
    Probes t;
    const auto add = [&](const PairEvent& e, Slot slot) {
        switch (e.by) {
        case PairEvent::By::none: return;
        case PairEvent::By::minor:
            if (e.minor > 0xFF) throw "a minor code of a pair event is below 0x100";
            // The first rule to claim a code keeps it, as rules are added in table order and a
            // rule's requests before its answers. Overwriting would let the last one win, unlike
            // the plain twin.
            if (t.by_minor[e.minor].rule_plus_one == 0) t.by_minor[e.minor] = slot;
            return;
        case PairEvent::By::number:
            // All number events have to share one field, so that a record needs a single read and
            // a single index into by_number.
            if (t.number_field != 0 && t.number_field != e.field) throw "the number events read one field";
            if (e.number > 0xFF) throw "a number of a pair event is below 0x100";
            t.number_field = e.field;
            if (t.by_number[e.number].rule_plus_one == 0) t.by_number[e.number] = slot;
            return;
        case PairEvent::By::text: {
            std::size_t f = 0;
            while (f < t.text_field_count && t.text_fields[f] != e.field) ++f;
            // A field is entered once, at its first text: "name" gets index 0 from netb.ccb, and
            // "pops.point" gets index 1 from pops.routine.
            if (f == t.text_field_count) t.text_fields[t.text_field_count++] = e.field;
            t.texts[t.text_count++] = {static_cast<std::uint8_t>(f), e.text, slot};
            return;
        }
        }
    };
    for (std::size_t r = 0; r < rules.size(); ++r) {
        // The id plus one has to fit in a byte, which allows 255 rules at most, ids 0 to 254; 0xFF
        // stays free for no_rule.
        const auto one = static_cast<std::uint8_t>(r + 1);
        for (const PairEvent& e : rules[r].requests) add(e, {one, true, 0});
        for (std::uint8_t a = 0; a < 2; ++a) add(rules[r].answers[a], {one, false, a});
    }
    return t;
}();

// The one of two roles whose rule comes first.
constexpr PairRole first_of(PairRole a, PairRole b) { return b.rule < a.rule ? b : a; }

}  // namespace

PairRole pair_role_of(const RecordView& v, std::string& scratch)
{
    if (!v.formatted) return {};
    // The bound on the minor code keeps the index inside the 256 slots; a larger code can't belong
    // to a rule, since the build refuses such events.
    PairRole role = is_lan_major(v.major) && v.minor <= 0xFF ? probes.by_minor[v.minor].role() : PairRole{};
    if (probes.number_field != 0) {
        const FieldValue f = pair_field_value(v, probes.number_field, scratch);
        // no_rule is 0xFF, above every rule's id, so first_of() takes whichever role exists. A
        // Name Query, function 0x0A, gives rule 5 as a request.
        if (f.present && f.number <= 0xFF) role = first_of(role, probes.by_number[f.number].role());
    }
    std::array<FieldValue, probes.text_fields.size()> texts;
    for (std::size_t f = 0; f < probes.text_field_count; ++f)
        texts[f] = pair_field_value(v, probes.text_fields[f], scratch);
    for (std::size_t i = 0; i < probes.text_count; ++i) {
        const TextProbe& t = probes.texts[i];
        const PairRole taken = t.slot.role();
        // With rule 5 found by number, the texts of rules 3 and 4 are still compared, and the
        // first text of rule 9 ends the loop. With no role yet, the bound is 255 and all texts are
        // tried.
        if (taken.rule >= role.rule) break;  // in the table's order: none after can come first
        if (texts[t.field].present && texts[t.field].text == t.text) return taken;
    }
    return role;
}

std::string pair_list()
{
    std::string s;
    for (const PairRule& r : rules) {
        const auto events = [](const std::array<PairEvent, 2>& e) {
            std::string t(e[0].shown);
            // Two events share one column, joined by "or", so the number of columns stays the
            // same.
            if (e[1].by != PairEvent::By::none) t += " or " + std::string(e[1].shown);
            return t;
        };
        s += std::string(r.name) + '\t' + events(r.requests) + '\t' + events(r.answers) + '\t' +
             key_names(r.request_key, r.key_fields, r.same_pid);
        // The answer's fields are named only where they differ, as in "netbios.xmit = the answer's
        // netbios.rsp". The pid is left out here because the request's half has already named it.
        if (r.request_key != r.answer_key) s += " = the answer's " + key_names(r.answer_key, r.key_fields, false);
        s += '\t';
        // An empty note still follows its tab, so each line has five columns.
        s += r.note;
        s += '\n';
    }
    return s;
}

}  // namespace zolk
