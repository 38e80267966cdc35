// The report's families, named by the headers their records carry, and the majors formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zolk {

inline constexpr std::uint16_t major_lan_a4 = 0xA4;
inline constexpr std::uint16_t major_lan_a5 = 0xA5;
inline constexpr std::uint16_t major_velm = 0x6E;

// Whether records of the major are handed to a formatter (and counted on the console).
constexpr bool is_formatted_major(std::uint16_t major)
{
    return major == major_lan_a4 || major == major_lan_a5 || major == major_velm;
}
constexpr bool is_lan_major(std::uint16_t major) { return major == major_lan_a4 || major == major_lan_a5; }

// A record belongs to the family of the first dispatch row that took it (velm for major 0x6E,
// none for the majors passed over); an ODI record also belongs to odi, whose header the second
// row writes.
enum class Family : std::uint8_t { none, jetb, netb, pops, ieee802, ndis, odi, bravkel, velm };
inline constexpr std::size_t family_count = 9;

using FamilySet = std::uint16_t;
constexpr FamilySet family_bit(Family f) { return static_cast<FamilySet>(1u << static_cast<unsigned>(f)); }

// The family a record is shown under: the first row's (odi is only ever the second row's).
constexpr Family principal_family(FamilySet families)
{
    families &= static_cast<FamilySet>(~family_bit(Family::odi));
    for (std::size_t f = 1; f < family_count; ++f)
        if (families & family_bit(static_cast<Family>(f))) return static_cast<Family>(f);
    return Family::none;
}

// The name the selection options and the JSON lines use, and its inverse in any case
// (Family::none for an unknown name).
std::string_view family_name(Family f);
Family family_from_name(std::string_view name);

}  // namespace zolk
