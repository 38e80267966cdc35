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
consteval PairEvent named(std::string_view name, std::string_view shown = {})
{
    return {PairEvent::By::text, 0, field_id("name"), 0, name, shown.empty() ? name : shown};
}
consteval PairEvent point(std::string_view where, std::string_view shown)
{
    return {PairEvent::By::text, 0, field_id("pops.point"), 0, where, shown};
}
constexpr PairEvent none{};

consteval std::array<FieldId, 3> key(std::string_view a, std::string_view b = {}, std::string_view c = {})
{
    return {field_id(a), b.empty() ? FieldId{0} : field_id(b), c.empty() ? FieldId{0} : field_id(c)};
}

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

}  // namespace

FieldValue pair_field_value(const RecordView& v, FieldId id, std::string& scratch)
{
    if (id == field_id("name")) return {!v.name.empty(), FieldType::text, 0, 0, v.name};
    if (is_record_field(id)) return field_of(v, id, scratch);
    if (!v.fields || !v.fields->has(id)) return {};
    const FieldType type = field_table[id].type;
    if (type == FieldType::text || type == FieldType::bytes) return {true, type, 0, 0, v.fields->text(id)};
    return {true, type, v.fields->number(id), 0, {}};
}

namespace {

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

// The rules' events in one flat list, in the order pair_role_of_plainly asks them, each with the
// role it gives; and the fields they read, each read once a record.
struct Probe {
    PairEvent::By by = PairEvent::By::none;
    std::uint8_t field = 0;  // into probe_fields
    std::uint16_t minor = 0;
    std::uint64_t number = 0;
    std::string_view text;
    PairRole role;
};

constexpr std::size_t probe_count = [] {
    std::size_t n = 0;
    for (const PairRule& r : rules)
        for (const auto* events : {&r.requests, &r.answers})
            for (const PairEvent& e : *events) n += e.by != PairEvent::By::none;
    return n;
}();

struct ProbeFields {
    std::array<FieldId, probe_count> ids{};
    std::size_t count = 0;
    constexpr std::uint8_t index_of(FieldId id)
    {
        for (std::size_t i = 0; i < count; ++i)
            if (ids[i] == id) return static_cast<std::uint8_t>(i);
        ids[count] = id;
        return static_cast<std::uint8_t>(count++);
    }
};

struct Probes {
    std::array<Probe, probe_count> probes{};
    ProbeFields fields;
};

constexpr Probes probes = [] {
    Probes t;
    std::size_t n = 0;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        const auto add = [&](const PairEvent& e, PairRole role) {
            if (e.by == PairEvent::By::none) return;
            Probe& p = t.probes[n++];
            p = {e.by, 0, e.minor, e.number, e.text, role};
            if (e.by != PairEvent::By::minor) p.field = t.fields.index_of(e.field);
        };
        for (const PairEvent& e : rules[r].requests) add(e, {static_cast<PairRuleId>(r), true, 0});
        for (std::uint8_t a = 0; a < 2; ++a) add(rules[r].answers[a], {static_cast<PairRuleId>(r), false, a});
    }
    return t;
}();

}  // namespace

PairRole pair_role_of(const RecordView& v, std::string& scratch)
{
    if (!v.formatted) return {};
    const bool lan = is_lan_major(v.major);
    std::array<FieldValue, probes.fields.ids.size()> values;
    for (std::size_t i = 0; i < probes.fields.count; ++i) values[i] = pair_field_value(v, probes.fields.ids[i], scratch);
    for (const Probe& p : probes.probes) {
        switch (p.by) {
        case PairEvent::By::minor:
            if (lan && v.minor == p.minor) return p.role;
            continue;
        case PairEvent::By::number:
            if (values[p.field].present && values[p.field].number == p.number) return p.role;
            continue;
        case PairEvent::By::text:
            if (values[p.field].present && values[p.field].text == p.text) return p.role;
            continue;
        case PairEvent::By::none: continue;
        }
    }
    return {};
}

std::string pair_list()
{
    std::string s;
    for (const PairRule& r : rules) {
        const auto events = [](const std::array<PairEvent, 2>& e) {
            std::string t(e[0].shown);
            if (e[1].by != PairEvent::By::none) t += " or " + std::string(e[1].shown);
            return t;
        };
        s += std::string(r.name) + '\t' + events(r.requests) + '\t' + events(r.answers) + '\t' +
             key_names(r.request_key, r.key_fields, r.same_pid);
        if (r.request_key != r.answer_key) s += " = the answer's " + key_names(r.answer_key, r.key_fields, false);
        s += '\t';
        s += r.note;
        s += '\n';
    }
    return s;
}

}  // namespace zolk
