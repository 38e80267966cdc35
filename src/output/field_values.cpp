#include "output/field_values.h"

#include <algorithm>

namespace zolk {

std::optional<FieldId> find_field(std::string_view name)
{
    for (std::size_t i = 0; i < field_count; ++i)
        if (field_table[i].name == name) return static_cast<FieldId>(i);
    return std::nullopt;
}

namespace {

// The edits (insertions, deletions, substitutions) that make a into b.
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string_view> nearest_fields(std::string_view name, std::size_t most)
{
    // A name within a third of its length of edits, or one that holds it or that it holds after
    // the family ("handle" for ndis.request_handle).
    std::vector<std::pair<std::size_t, std::string_view>> near;
    for (const FieldDef& f : field_table) {
        std::size_t d = edit_distance(name, f.name);
        const std::string_view tail = name.substr(name.find('.') == std::string_view::npos ? 0 : name.find('.') + 1);
        if (!tail.empty() && f.name.find(tail) != std::string_view::npos) d = std::min<std::size_t>(d, 1);
        if (d <= std::max<std::size_t>(2, name.size() / 3)) near.emplace_back(d, f.name);
    }
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < near.size() && i < most; ++i) names.push_back(near[i].second);
    return names;
}

std::string unknown_field_message(std::string_view name)
{
    std::string m = "unknown field '" + std::string(name) + "'";
    const std::vector<std::string_view> near = nearest_fields(name);
    if (near.empty()) return m;
    m += " (did you mean ";
    for (std::size_t i = 0; i < near.size(); ++i) {
        if (i) m += ", ";
        m += near[i];
    }
    return m + "?)";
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

std::string field_list()
{
    std::string s;
    for (const FieldDef& f : field_table) {
        s += f.name;
        s += '\t';
        s += field_type_name(f.type);
        s += '\t';
        s += f.description;
        s += '\n';
    }
    return s;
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
