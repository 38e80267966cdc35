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

// Edit distance with transpositions (optimal string alignment).
std::size_t edit_distance(std::string_view a, std::string_view b)
{
    std::vector<std::size_t> before(b.size() + 1), prev(b.size() + 1), cur(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cur[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) cur[j] = std::min(cur[j], before[j - 2] + 1);
        }
        before.swap(prev);
        prev.swap(cur);
    }
    return prev[b.size()];
}

std::vector<std::string_view> parts_of(std::string_view name)
{
    std::vector<std::string_view> parts;
    for (std::size_t at = 0; at <= name.size();) {
        const std::size_t end = std::min(name.find_first_of("._", at), name.size());
        if (end > at) parts.push_back(name.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

}  // namespace

// The known names nearest to a name that is not one: those holding each of its words (a word
// off by one letter counts, at a cost), the fewest other words first; else those within a few
// edits. At most `most`.
std::vector<std::string_view> nearest_fields(std::string_view name, std::size_t most)
{
    std::vector<std::string_view> best;
    if (name.size() > 64) return best;
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const std::vector<std::string_view> words = parts_of(lower);
    constexpr std::size_t none = ~std::size_t{0};
    std::size_t best_score = none;
    const auto consider = [&](std::string_view candidate, std::size_t score) {
        if (score > best_score) return;
        if (score < best_score) best.clear();
        best_score = score;
        if (best.size() < most) best.push_back(candidate);
    };
    // Scores: by words 0 to 99; by edits from 100 on.
    for (const FieldDef& f : field_table) {
        const std::vector<std::string_view> theirs = parts_of(f.name);
        std::size_t cost = 0;
        bool all = !words.empty();
        for (std::string_view w : words) {
            const bool exact = std::find(theirs.begin(), theirs.end(), w) != theirs.end();
            const bool near = !exact && w.size() >= 4 && std::any_of(theirs.begin(), theirs.end(), [&](std::string_view t) {
                return edit_distance(w, t) <= 1;
            });
            if (!exact && !near) all = false;
            cost += near;
        }
        if (all) consider(f.name, cost + (theirs.size() > words.size() ? theirs.size() - words.size() : 0));
    }
    if (best_score != none) return best;
    const std::size_t edits = std::max<std::size_t>(2, lower.size() / 3);
    for (const FieldDef& f : field_table) {
        const std::size_t d = edit_distance(lower, f.name);
        if (d <= edits) consider(f.name, 100 + d);
    }
    return best;
}

std::string unknown_field_message(std::string_view name)
{
    std::string s = "unknown field '" + std::string(name) + "'";
    const std::vector<std::string_view> names = nearest_fields(name);
    if (names.empty()) return s;
    s += " (did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) s += i + 1 == names.size() ? " or " : ", ";
        s += names[i];
    }
    return s + "?)";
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
    sets_ = 0;
    for (std::uint64_t& w : set_) w = take<std::uint64_t>(p);
    each([&](FieldId id) {
        ++sets_;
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
