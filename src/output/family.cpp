/*
 * Converts between families and their names through one table indexed by the enum's value.
 */
#include "output/family.h"

#include <array>

namespace zolk {
namespace {

// Must keep the order of Family and stay lower case, because the lookup lowers only the name it is
// given.
constexpr std::array<std::string_view, family_count> family_names{
    "", "jetb", "netb", "pops", "ieee802", "ndis", "odi", "bravkel", "velm",
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view family_name(Family f) { return family_names[static_cast<std::size_t>(f)]; }

Family family_from_name(std::string_view name)
{
    for (std::size_t i = 1; i < family_count; ++i) {
        const std::string_view n = family_names[i];
        // Equal sizes are required first, which keeps name[k] in range.
        bool same = n.size() == name.size();
        for (std::size_t k = 0; same && k < n.size(); ++k) same = lower(name[k]) == n[k];
        if (same) return static_cast<Family>(i);
    }
    return Family::none;
}

}  // namespace zolk
