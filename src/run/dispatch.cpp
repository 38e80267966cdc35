// The two dispatch tables for records of majors 0xA4 and 0xA5: first matching row wins.
#include "run/dispatch.h"

#include <algorithm>
#include <array>

#include "dlc/family_header.h"
#include "dlc/pops.h"
#include "ndis/ndis_event.h"
#include "ndis/odi_event.h"
#include "netbios/jetb.h"
#include "netbios/ndis_frame.h"
#include "netbios/netb.h"
#include "output/code_name.h"
#include "output/dump.h"
#include "output/fields.h"
#include "stack/velm.h"

namespace zolk {
namespace {

// The precision in %.4X pads with zeros: minor code 0x60 is written as [0060].
constexpr EventHeader jetb_header = "JETB Trace Event# [%.4X]\n";
constexpr EventHeader pops_header = "POPS Trace Event# [%.4X]\n";
constexpr EventHeader netb_header = "NETB Trace Event# [%.4X]";  // the NETB formatter continues the line
constexpr EventHeader odi_header = "ODI  Trace Event# [%.4X]\n";

constexpr std::uint16_t any_low = 0x0000, any_high = 0xFFFF;

bool first_byte_is_adapter_marker(const Context& c) { return is_adapter_marker(data_byte(c, 0)); }

// These wrappers give the formatters the one signature a row's pointer takes; the data count is
// dropped where the formatter takes none.
void ndis_frame(Context& c, std::uint16_t m, int) { format_ndis_frame(c, m); }
void jetb_event(Context& c, std::uint16_t m, int) { format_jetb_event(c, m); }
void pops_event(Context& c, std::uint16_t m, int) { format_pops_event(c, m); }
void netb_event(Context& c, std::uint16_t m, int) { format_netb_event(c, m); }
void family_header(Context& c, std::uint16_t m, int) { format_family_header(c, m); }
void ndis_event(Context& c, std::uint16_t m, int) { format_ndis_event(c, m); }
void odi_event(Context& c, std::uint16_t m, int data_count) { format_odi_event(c, m, data_count); }
void detail_dump(Context& c, std::uint16_t m, int data_count)
{
    // The flag is set for each record before its first row runs, so the dump is missing here only
    // if it was cleared since.
    if (c.run.print_detail) dump_data(c, m, 0, data_count, data_label);
}

// Minor codes 0x20 and 0x21 are in no POPS row, so they always reach one of the last rows.
constexpr std::array first_rows{
    DispatchRow{0x78, 0x7B, nullptr, &jetb_header, ndis_frame, Family::jetb},
    DispatchRow{0x60, 0x77, nullptr, &jetb_header, jetb_event, Family::jetb},
    DispatchRow{0xA0, 0xA4, nullptr, &jetb_header, jetb_event, Family::jetb},
    DispatchRow{0x12, 0x1F, nullptr, &pops_header, pops_event, Family::pops},
    DispatchRow{0x22, 0x51, nullptr, &pops_header, pops_event, Family::pops},
    DispatchRow{0xB0, 0xB8, nullptr, &pops_header, pops_event, Family::pops},
    DispatchRow{any_low, any_high, first_byte_is_adapter_marker, &netb_header, netb_event, Family::netb},
    // The family-header formatter writes its own header, one of three by the minor code.
    DispatchRow{0xC0, 0xCF, nullptr, nullptr, family_header, Family::ndis},
    DispatchRow{0xD0, 0xDF, nullptr, nullptr, family_header, Family::bravkel},
    DispatchRow{any_low, any_high, nullptr, nullptr, family_header, Family::ieee802},
};

// Searched after the first table for the same record, so 0x65 gets its JETB text and then a dump.
// The catch-all must stay last: format_record knows the dump by that position.
constexpr std::array second_rows{
    DispatchRow{0xC0, 0xCF, nullptr, nullptr, ndis_event, Family::none},
    DispatchRow{0xD0, 0xDF, nullptr, &odi_header, odi_event, Family::odi},
    DispatchRow{any_low, any_high, nullptr, nullptr, detail_dump, Family::none},
};

// Writes the row's header, if it has one, and runs its formatter; gives the row's family.
FamilySet run_row(Context& c, const DispatchRow& row, std::uint16_t m, int data_count)
{
    if (row.header) print_event_header(c, *row.header);
    row.format(c, m, data_count);
    // A row without a family gives no bit, so or-ing its result in changes nothing.
    return row.family == Family::none ? 0 : family_bit(row.family);
}

// The record's data count, cut to the store (a LENGTH beyond it).
int stored_count(const Context& c) { return std::min<int>(c.run.codes.data_count, static_cast<int>(record_words)); }

}  // namespace

std::span<const DispatchRow> first_dispatch_rows() { return first_rows; }
std::span<const DispatchRow> second_dispatch_rows() { return second_rows; }

const DispatchRow& matching_row(std::span<const DispatchRow> table, const Context& c, std::uint16_t m)
{
    // The order of rows decides: code 0xC3 lies in the range 0xC0 to 0xCF, but goes to NETB when
    // the first data byte is an adapter marker, since that row stands earlier.
    for (const DispatchRow& row : table)
        if (in_range(m, row.low, row.high) && (!row.applies || row.applies(c))) return row;
    return table.back();  // every table ends with a row for any code
}

FamilySet format_record(Context& c)
{
    const RecordCodes& codes = c.run.codes;
    // Cleared even for a major passed over, so that it shows no failures, name or fields of the
    // record before.
    c.failures = 0;
    c.event_name = {};
    if (c.fields) [[unlikely]]
        c.fields->clear();
    if (is_lan_major(codes.major)) {
        c.run.print_detail = true;
        const int n = stored_count(c);
        FamilySet families = run_row(c, matching_row(first_rows, c, codes.minor), codes.minor, n);
        families |= run_row(c, matching_row(second_rows, c, codes.minor), codes.minor, n);
        return families;
    }
    if (codes.major == major_velm) {
        format_velm_event(c, codes.minor, stored_count(c));
        return family_bit(Family::velm);
    }
    return 0;
}

FamilySet format_record(Context& c, Dump dump)
{
    const RecordCodes& codes = c.run.codes;
    // The plain version does its own clearing, and the other majors have no dump row to hold back.
    if (dump == Dump::always || !is_lan_major(codes.major)) return format_record(c);
    c.failures = 0;
    c.event_name = {};
    if (c.fields) [[unlikely]]
        c.fields->clear();
    c.run.print_detail = true;
    const int n = stored_count(c);
    FamilySet families = run_row(c, matching_row(first_rows, c, codes.minor), codes.minor, n);
    const DispatchRow& row = matching_row(second_rows, c, codes.minor);
    // The dump row is known by its address, which works because matching_row returns a reference
    // into the table itself. The failures were zeroed above, so the first row must have run by
    // now. With if_marked, 0x65 is dumped after a failure and not otherwise; 0xC5 and 0xD5 run
    // their second row under either setting.
    if (&row != &second_rows.back() || (dump == Dump::if_marked && c.failures))
        families |= run_row(c, row, codes.minor, n);
    return families;
}

FamilySet families_of(const Context& c)
{
    const RecordCodes& codes = c.run.codes;
    if (!is_lan_major(codes.major)) return codes.major == major_velm ? family_bit(Family::velm) : 0;
    FamilySet families = 0;
    // The same lookups as in formatting, so the record must be in the store for the data test.
    // Code 0xD4 without the marker gives two families, bravkel from the first table and odi from
    // the second.
    for (const auto table : {first_dispatch_rows(), second_dispatch_rows()}) {
        const Family f = matching_row(table, c, codes.minor).family;
        if (f != Family::none) families |= family_bit(f);
    }
    return families;
}

}  // namespace zolk
