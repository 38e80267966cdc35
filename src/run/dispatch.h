// Run control's choice of formatter by major and minor code, as two tables of rows.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "output/context.h"
#include "output/format.h"

namespace zolk {

inline constexpr std::uint16_t major_lan_a4 = 0xA4;
inline constexpr std::uint16_t major_lan_a5 = 0xA5;
inline constexpr std::uint16_t major_velm = 0x6E;

// The report's families, named by the headers their records carry. A record belongs to the family
// of the first-table row that took it (velm for major 0x6E, none for the majors passed over); an
// ODI record also belongs to odi, whose header the second table writes.
enum class Family : std::uint8_t { none, jetb, netb, pops, ieee802, ndis, odi, bravkel, velm };
inline constexpr std::size_t family_count = 9;

using FamilySet = std::uint16_t;
constexpr FamilySet family_bit(Family f) { return static_cast<FamilySet>(1u << static_cast<unsigned>(f)); }

// The name the selection options use, and its inverse (Family::none for an unknown name).
std::string_view family_name(Family f);
Family family_from_name(std::string_view name);

// A row: minor codes low to high (inclusive), and when set, a test of the record that must also
// hold; the header written first with the event number (none when empty); the formatter.
struct DispatchRow {
    std::uint16_t low, high;
    bool (*applies)(const Context&);
    const EventHeader* header;
    void (*format)(Context&, std::uint16_t minor, int data_count);
    Family family;
};

std::span<const DispatchRow> first_dispatch_rows();
std::span<const DispatchRow> second_dispatch_rows();

// The first row of table that takes the record with minor code m.
const DispatchRow& matching_row(std::span<const DispatchRow> table, const Context& c, std::uint16_t m);

// Writes the row's header, if it has one, and runs its formatter; gives the row's family.
FamilySet run_row(Context& c, const DispatchRow& row, std::uint16_t m, int data_count);

// Formats one record of major 0xA4 or 0xA5: header and formatter of the first table's row, then
// the second's (the NDIS or ODI body, or the data dump). data_count is already cut to the store.
// Returns the families of the rows that took it.
FamilySet dispatch_lan_record(Context& c, std::uint16_t minor, int data_count);

}  // namespace zolk
