#include "output/field_values.h"

#include <algorithm>

namespace zolk {

std::optional<FieldId> find_field(std::string_view name)
{
    for (std::size_t i = 0; i < field_count; ++i)
        if (field_table[i].name == name) return static_cast<FieldId>(i);
    return std::nullopt;
}

std::string_view field_type_name(FieldType t)
{
    switch (t) {
    case FieldType::unsigned_integer: return "unsigned";
    case FieldType::text: return "text";
    case FieldType::bytes: return "bytes";
    case FieldType::boolean: return "boolean";
    case FieldType::seconds: return "seconds";
    }
    return "text";
}

namespace {

template <class T>
void put(std::string& out, T v)
{
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
}
template <class T>
T take(const char*& p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    p += sizeof v;
    return v;
}

bool holds_text(FieldId id)
{
    const FieldType t = field_table[id].type;
    return t == FieldType::text || t == FieldType::bytes;
}

}  // namespace

// The set bits, then for each value set: its number, or its text's size and characters.
void FieldValues::append_to(std::string& out) const
{
    for (std::uint64_t w : set_) put(out, w);
    each([&](FieldId id) {
        if (holds_text(id)) {
            const std::string_view t = text(id);
            put(out, static_cast<std::uint32_t>(t.size()));
            out.append(t);
        } else {
            put(out, values_[id].number);
        }
    });
}

std::size_t FieldValues::take_from(const char* p)
{
    const char* const start = p;
    chars_.clear();
    for (std::uint64_t& w : set_) w = take<std::uint64_t>(p);
    each([&](FieldId id) {
        if (holds_text(id)) {
            const auto n = take<std::uint32_t>(p);
            values_[id].at = static_cast<std::uint32_t>(chars_.size());
            values_[id].size = n;
            chars_.append(p, n);
            p += n;
        } else {
            values_[id].number = take<std::uint64_t>(p);
        }
    });
    return static_cast<std::size_t>(p - start);
}

}  // namespace zolk
