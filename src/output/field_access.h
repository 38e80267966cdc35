// A field's value of a record, typed: what a filter compares and field output writes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "output/field_registry.h"
#include "output/record_view.h"

namespace zolk {

struct FieldValue {
    bool present = false;
    FieldType type = FieldType::text;
    std::uint64_t number = 0;  // an unsigned integer, or a boolean as 0 or 1
    double seconds = 0;
    std::string_view text;     // a text, or bytes
};

// The value of field id for the record: its own facts, or what its formatter set. A value built
// for the call (the failure texts, the data bytes) is kept in scratch.
FieldValue field_of(const RecordView& v, FieldId id, std::string& scratch);

// Whether the field's value is known only once the record is formatted.
constexpr bool needs_formatting(FieldId id)
{
    return !is_record_field(id) || id == field_id("name") || id == field_id("failed") ||
           id == field_id("failure");
}

// Whether the field is a fact of the pairing of requests and answers, known once it has paired
// the record; and whether it may be known only once a later record is read (an answer's).
constexpr bool is_pair_field(FieldId id) { return id >= field_id("pair.rule") && id <= field_id("pair.orphan"); }

// Whether the field's value is known only where the records are counted in order (with threads,
// the thread that places the pieces): the numbers, and what the pairing found.
constexpr bool needs_numbering(FieldId id)
{
    return id == field_id("record") || id == field_id("line") || id == field_id("event") || is_pair_field(id);
}
constexpr bool is_late_pair_field(FieldId id)
{
    return id == field_id("pair.with") || id == field_id("pair.time") || id == field_id("pair.orphan");
}

}  // namespace zolk
