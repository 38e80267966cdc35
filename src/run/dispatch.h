// Run control's choice of formatter by major and minor code, as two tables of rows, and the
// formatting of one record: the one step of every record loop.
#pragma once

#include <cstdint>
#include <span>

#include "output/context.h"
#include "output/family.h"
#include "output/format.h"

namespace zolk {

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

// When the data dump of a record of majors 0xA4 and 0xA5 (the second table's last row) is
// written. A dump marks no failure, and without /t it is hexadecimal: it holds no text a name is
// read from.
enum class Dump {
    always,
    if_marked,  // only after a failure was marked: --errors shows no other record
    never,      // the summary, without /t and --match
};

// Formats the record in the store, of any major, into c.out, with its failure marks and name;
// returns its families (0 for a major passed over).
FamilySet format_record(Context& c);
FamilySet format_record(Context& c, Dump dump);

// The families that formatting the record gives, without formatting it.
FamilySet families_of(const Context& c);

}  // namespace zolk
