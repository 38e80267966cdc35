// The values the formatter of a record set, by field: what a stage asks for by name. A value is
// kept by copy (a text or bytes in the set's own characters), so it outlives the line it was
// printed from; the set is cleared before each record.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "output/field_registry.h"

namespace zolk {

class FieldValues {
public:
    void clear()
    {
        set_.fill(0);
        sets_ = 0;
        chars_.clear();
    }

    bool has(FieldId id) const { return (set_[id / 64] >> (id % 64)) & 1; }
    // Bounds for what the values take written out: how many times a value was set (at least
    // how many are set), and the characters of their texts and bytes together.
    std::size_t sets() const { return sets_; }
    std::size_t text_size() const { return chars_.size(); }
    std::uint64_t number(FieldId id) const { return values_[id].number; }
    double seconds(FieldId id) const { return std::bit_cast<double>(values_[id].number); }
    std::string_view text(FieldId id) const { return {chars_.data() + values_[id].at, values_[id].size}; }

    void set_number(FieldId id, std::uint64_t v)
    {
        values_[id].number = v;
        mark(id);
    }
    void set_seconds(FieldId id, double v) { set_number(id, std::bit_cast<std::uint64_t>(v)); }
    // A text or bytes: copied.
    void set_text(FieldId id, std::string_view t)
    {
        values_[id].at = static_cast<std::uint32_t>(chars_.size());
        values_[id].size = static_cast<std::uint32_t>(t.size());
        chars_.append(t);
        mark(id);
    }

    // The ids of the values set, lowest first.
    template <class F>
    void each(F f) const
    {
        for (std::size_t w = 0; w < set_.size(); ++w)
            for (std::uint64_t bits = set_[w]; bits; bits &= bits - 1)
                f(static_cast<FieldId>(w * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
    }

    // As bytes, for a unit (output/record_unit.h), and back.
    void append_to(std::string& out) const;
    // Reads what append_to wrote at p; gives its size.
    std::size_t take_from(const char* p);

private:
    struct Value {
        std::uint64_t number = 0;
        std::uint32_t at = 0, size = 0;
    };
    void mark(FieldId id)
    {
        set_[id / 64] |= std::uint64_t{1} << (id % 64);
        ++sets_;
    }

    std::array<std::uint64_t, (field_count + 63) / 64> set_{};
    std::array<Value, field_count> values_{};
    std::uint32_t sets_ = 0;
    std::string chars_;
};

}  // namespace zolk
