// Run control's dispatch rows: every row's edges, the family each record is given, and the
// blocks that a stage receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks_support.h"
#include "run/dispatch.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// The first-dispatch ranges as the tables of run control give them, with the header each writes.
struct Range {
    // Both ends belong to the range, as expected_header() tests m >= low and m <= high.
    unsigned low, high;
    std::string_view header;
};
// No two ranges overlap, so the order of the rows decides nothing. A minor in a gap, such as 0x20
// or 0x52, takes its header from the first data byte. The NDIS text has no newline, so whatever
// follows it on that line goes unchecked.
constexpr Range header_ranges[] = {
    {0x78, 0x7B, "JETB Trace Event# [0001]\n"}, {0x60, 0x77, "JETB Trace Event# [0001]\n"},
    {0xA0, 0xA4, "JETB Trace Event# [0001]\n"}, {0x12, 0x1F, "POPS Trace Event# [0001]\n"},
    {0x22, 0x51, "POPS Trace Event# [0001]\n"}, {0xB0, 0xB8, "POPS Trace Event# [0001]\n"},
    {0xC0, 0xCF, "NDIS Trace Event# [0001]"},   {0xD0, 0xDF, "BRAVKEL  ODI Trace Event\n"},
};

// What a record of major 0xA4 with minor m and first data byte `first` starts with.
std::string_view expected_header(unsigned m, std::uint8_t first)
{
    for (const Range& r : header_ranges) {
        // The first data byte can override a row only from 0xC0 up: minor 0xD6 with 0xBB falls
        // through to the NETB header below, while minor 0x61 with 0xAA is still JETB.
        const bool family_header = r.low >= 0xC0;
        if (m >= r.low && m <= r.high && !(family_header && (first == 0xAA || first == 0xBB || first == 0xFF)))
            return r.header;
    }
    if (first == 0xAA || first == 0xBB || first == 0xFF) return "NETB Trace Event# [0001]";
    return "IEEE802   **** Unknown CCB Event ****";
}

TEST(Dispatch, EveryRowEdgeTakesTheDescribedHeader)
{
    for (const DispatchRow& row : first_dispatch_rows()) {
        // The minors just outside a row catch an edge that is off by one. As ints, a row from 0
        // gives -1 and a row up to 0xFFFF gives 0x10000; the next line skips both, since a 16-bit
        // minor cannot hold them.
        for (int m : {row.low - 1, int(row.low), int(row.high), row.high + 1}) {
            if (m < 0 || m > 0xFFFF) continue;
            for (std::uint8_t first : {std::uint8_t{0x10}, std::uint8_t{0xAA}, std::uint8_t{0xFF}}) {
                const std::string body = run_body(event_record(0xA4, static_cast<unsigned>(m), {first, 0x02}));
                EXPECT_TRUE(body.starts_with(expected_header(static_cast<unsigned>(m), first)))
                    << "minor " << std::hex << m << " first " << int(first) << "\n"
                    << body;
            }
        }
    }
}

TEST(Dispatch, FamiliesHaveTheirNames)
{
    for (std::string_view name : {"jetb", "netb", "pops", "ieee802", "ndis", "odi", "bravkel", "velm"})
        EXPECT_EQ(family_name(family_from_name(name)), name);
    // A user types them in any case, as the slash options and the hexadecimal codes.
    EXPECT_EQ(family_from_name("JETB"), Family::jetb);
    EXPECT_EQ(family_from_name("BravKel"), Family::bravkel);
    EXPECT_EQ(family_from_name("jet"), Family::none);
    EXPECT_EQ(family_from_name(""), Family::none);
}

TEST(Dispatch, StageGetsEachRecordsBlockAndFamily)
{
    // A record has one family but may carry several bits in families. Minor 0xD6 sets the odi bit
    // beside bravkel, and keeps it when a first byte of 0xBB makes the family netb. Major 0x10
    // gets no family, although its minor 0x61 means JETB under 0xA4.
    struct Case {
        unsigned major, minor;
        std::uint8_t first;
        Family family;
        FamilySet families;
    } cases[] = {
        {0xA4, 0x61, 0x2C, Family::jetb, family_bit(Family::jetb)},
        {0xA4, 0x79, 0x10, Family::jetb, family_bit(Family::jetb)},
        {0xA4, 0x30, 0x10, Family::pops, family_bit(Family::pops)},
        {0xA4, 0x20, 0xAA, Family::netb, family_bit(Family::netb)},
        {0xA4, 0x20, 0x10, Family::ieee802, family_bit(Family::ieee802)},
        {0xA5, 0xC3, 0x10, Family::ndis, family_bit(Family::ndis)},
        {0xA5, 0xD6, 0x10, Family::bravkel, FamilySet(family_bit(Family::bravkel) | family_bit(Family::odi))},
        {0xA5, 0xD6, 0xBB, Family::netb, FamilySet(family_bit(Family::netb) | family_bit(Family::odi))},
        {0x6E, 0x0101, 0x10, Family::velm, family_bit(Family::velm)},
        {0x10, 0x61, 0x10, Family::none, 0},
    };
    std::string listing;
    for (const Case& k : cases) listing += event_record(k.major, k.minor, {k.first, 0x02, 0x03});

    RecordingStage stage;
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        run_into_stage(in, {}, stage, out, progress);
    }
    EXPECT_EQ(report, "");  // this stage writes nothing
    EXPECT_EQ(stage.banner, banner);
    // This must stop the test on a mismatch, because the loop below uses the index of each record
    // to index cases.
    ASSERT_EQ(stage.records.size(), std::size(cases));
    // The stage gets the banner apart from the blocks, so the banner has to come first for the
    // joined text to equal the whole report.
    std::string joined(banner);
    for (std::size_t i = 0; i < stage.records.size(); ++i) {
        const RecordView& v = stage.records[i].view;
        EXPECT_EQ(v.record, i + 1);
        EXPECT_EQ(v.family, cases[i].family) << i;
        EXPECT_EQ(v.families, cases[i].families) << i;
        EXPECT_EQ(v.major, cases[i].major);
        EXPECT_EQ(v.minor, cases[i].minor);
        joined += stage.records[i].block;
    }
    EXPECT_EQ(stage.records.back().block, "");  // a major passed over adds nothing
    EXPECT_EQ(joined, format_listing(listing));
}

}  // namespace
}  // namespace zolk::test
