/*
 * Turns a field id into a typed value for one record. Ids that describe the record itself are
 * answered from the view in a switch; the others fall through to the values the formatters set,
 * read by the type in field_table. A field without a value comes back as an empty FieldValue,
 * which differs from a present zero or false.
 */
#include "output/field_access.h"

#include <algorithm>

#include "base/hex.h"

namespace zolk {
namespace {

FieldValue number(std::uint64_t n) { return {true, FieldType::unsigned_integer, n, 0, {}}; }
FieldValue text(std::string_view t) { return {true, FieldType::text, 0, 0, t}; }

// The process id after "PID=", when it is hexadecimal.
FieldValue pid_of(std::string_view pid)
{
    // The prefix is optional. At most eight digits are taken, so the value fits 32 bits, and one
    // character that is not hexadecimal voids the whole: "PID=1F" gives 1 * 16 + 15 = 31.
    if (pid.starts_with("PID=")) pid.remove_prefix(4);
    if (pid.empty() || pid.size() > 8) return {};
    std::uint64_t v = 0;
    for (char ch : pid) {
        const int d = hex::value(ch);
        if (d < 0) return {};
        v = v * 16 + static_cast<unsigned>(d);
    }
    return number(v);
}

}  // namespace

// The results for "failure" and "data" refer to scratch, so the caller must keep it alive and
// unchanged while using them; the next call for either overwrites it.
FieldValue field_of(const RecordView& v, FieldId id, std::string& scratch)
{
    switch (id) {
    case field_id("record"): return number(v.record);
    case field_id("line"): return v.line ? number(v.line) : FieldValue{};
    case field_id("event"): return number(v.event);
    case field_id("family"): return v.family == Family::none ? FieldValue{} : text(family_name(v.family));
    case field_id("major"): return number(v.major);
    case field_id("minor"): return number(v.minor);
    case field_id("pid"): return pid_of(v.pid);
    case field_id("name"): return v.name.empty() ? FieldValue{} : text(v.name);
    case field_id("time"): return v.timed ? FieldValue{true, FieldType::seconds, 0, v.seconds, {}} : FieldValue{};
    case field_id("time.text"): return text(v.time);
    case field_id("time.source"): return text(time_source_name(v.time_source));
    case field_id("failed"): return {true, FieldType::boolean, v.failures != 0, 0, {}};
    case field_id("failure"): {
        scratch.clear();
        // Texts come in table order, not in the order printed: bits 0 and 1 give "badrc=, ***
        // Unknown NCB Frame ***".
        for (std::size_t i = 0; i < failure_texts.size(); ++i) {
            if (!(v.failures & (FailureSet{1} << i))) continue;
            if (!scratch.empty()) scratch += ", ";
            std::string_view t = failure_texts[i];
            while (!t.empty() && t.back() == ' ') t.remove_suffix(1);  // the value that follows it is not the text's
            scratch += t;
        }
        return scratch.empty() ? FieldValue{} : text(scratch);
    }
    case field_id("data"): {
        // The stored bytes the count gives, those the record did not fill as 0, however the view
        // holds them.
        scratch.clear();
        // The cap applies to the bytes only; "data.len" still reports the full count, so it can
        // exceed the length of "data".
        const std::size_t n = std::min<std::size_t>(v.data_count, stored_bytes);
        if (v.data.empty()) {
            scratch = v.data_bytes.substr(0, n);
            // Pads a short string with zero bytes, matching the other branch: a count of 6 with 4
            // bytes held ends in two zeros.
            scratch.resize(n, '\0');
        } else {
            for (std::size_t i = 0; i < n; ++i) scratch += static_cast<char>(i < v.data.size() ? v.data[i] : 0);
        }
        return {true, FieldType::bytes, 0, 0, scratch};
    }
    case field_id("data.len"): return number(v.data_count);
    // An empty rule counts as no pairing, even when pair is set; the same test guards the role,
    // unanswered and orphan fields.
    case field_id("pair.rule"): return v.pair && !v.pair->rule.empty() ? text(v.pair->rule) : FieldValue{};
    case field_id("pair.role"):
        return v.pair && !v.pair->rule.empty() ? text(v.pair->request ? "request" : "answer") : FieldValue{};
    case field_id("pair.with"): return v.pair && v.pair->has_with ? number(v.pair->with) : FieldValue{};
    case field_id("pair.time"):
        return v.pair && v.pair->has_time ? FieldValue{true, FieldType::seconds, 0, v.pair->time, {}} : FieldValue{};
    case field_id("pair.unanswered"):
        return v.pair && !v.pair->rule.empty() ? FieldValue{true, FieldType::boolean, v.pair->unanswered, 0, {}}
                                               : FieldValue{};
    case field_id("pair.orphan"):
        return v.pair && !v.pair->rule.empty() ? FieldValue{true, FieldType::boolean, v.pair->orphan, 0, {}}
                                               : FieldValue{};
    default: break;
    }
    // The fields pointer may be null, and has(id) tells a value that was never set from one set to
    // 0.
    if (!v.fields || !v.fields->has(id)) return {};
    const FieldType type = field_table[id].type;
    switch (type) {
    case FieldType::text:
    case FieldType::bytes: return {true, type, 0, 0, v.fields->text(id)};
    case FieldType::seconds: return {true, type, 0, v.fields->seconds(id), {}};
    case FieldType::unsigned_integer:
    case FieldType::boolean: return {true, type, v.fields->number(id), 0, {}};
    }
    return {};
}

}  // namespace zolk
