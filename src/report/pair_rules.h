// Which records are the halves of a pair, as data: each rule names its requests, its answers and
// the fields whose values a request and its answer share. The manual page's PAIRS section is made
// from this table (a test compares them).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "output/field_access.h"
#include "output/field_registry.h"
#include "output/field_values.h"
#include "output/record_view.h"

namespace zolk {

// An event a rule takes: records of majors 0xA4/0xA5 of a minor code, or records whose field
// holds a number or a text.
struct PairEvent {
    enum class By : std::uint8_t { none, minor, number, text } by = By::none;
    std::uint16_t minor = 0;
    FieldId field = 0;
    std::uint64_t number = 0;
    std::string_view text;
    std::string_view shown;  // as the manual page names it
};

// How a request chooses among the answers that wait with its key.
enum class PairChoice : std::uint8_t {
    nearest,               // the nearest in time: of those waiting, the one read last
    immediate_then_final,  // the nearest of each of the two answers, the second one's time counting
};

struct PairRule {
    std::string_view name;
    std::array<PairEvent, 2> requests;  // the second: none, or another request of the rule
    std::array<PairEvent, 2> answers;   // the second: none, or another answer (see the choice)
    std::array<FieldId, 3> request_key;
    std::array<FieldId, 3> answer_key;  // the fields of the answer that hold the request's key's values
    std::uint8_t key_fields;            // how many of the three
    bool same_pid;                      // the process id is part of the key
    PairChoice choice;
    std::string_view note;              // where the key is weak, or the choice needs saying
};

std::span<const PairRule> pair_rules();
using PairRuleId = std::uint8_t;
inline constexpr PairRuleId no_rule = 0xFF;

// Whether the record is a request or an answer of a rule, which, and for an answer which of the
// rule's answer events (0 or 1).
struct PairRole {
    PairRuleId rule = no_rule;
    bool request = false;
    std::uint8_t answer = 0;
};
PairRole pair_role_of(const RecordView& v, std::string& scratch);
// Its plain twin: each rule's events asked in turn.
PairRole pair_role_of_plainly(const RecordView& v, std::string& scratch);
// The value of a field that a rule reads, as field_of gives it: the name and the formatters'
// values straight from the view, since every record is asked of each rule.
inline FieldValue pair_field_value(const RecordView& v, FieldId id, std::string& scratch)
{
    if (id == field_id("name")) return {!v.name.empty(), FieldType::text, 0, 0, v.name};
    if (is_record_field(id)) return field_of(v, id, scratch);
    if (!v.fields || !v.fields->has(id)) return {};
    const FieldType type = field_table[id].type;
    if (type == FieldType::text || type == FieldType::bytes) return {true, type, 0, 0, v.fields->text(id)};
    return {true, type, v.fields->number(id), 0, {}};
}

// Every rule, a line each: its name, requests, answers and key, tab-separated (--list-pairs).
std::string pair_list();

}  // namespace zolk
