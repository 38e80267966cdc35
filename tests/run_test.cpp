// Run control: banner, dispatch by major and minor code, event numbering, data counts, progress.
#include <gtest/gtest.h>

#include "reader/listing_input.h"
#include "run/progress.h"
#include "test_support.h"

namespace zolk::test {
namespace {

TEST(Run, EmptyListingGivesTheBannerOnly) { EXPECT_EQ(run(""), std::string(banner)); }

// Oldest first, the banner says where the oldest records are, in the same frame.
TEST(Run, TheBannerOfTheReportOldestFirst)
{
    Options o;
    o.oldest_first = true;
    EXPECT_EQ(format_listing("", o),
              "\t*********************************************************\n"
              "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
              "\t*                                                       *\n"
              "\t*        Oldest records are at the top of trace.        *\n"
              "\t*********************************************************\n"
              "\n");
}

// Each row runs one record with two data bytes, `first` and 0x02. Some minors appear twice because
// the first byte decides as well: 0x20 with 0xAA takes the NETB header, 0x20 with 0x10 takes none.
TEST(Run, DispatchByMinorCodeAndFirstByte)
{
    struct Case {
        unsigned major, minor;
        std::uint8_t first;
        std::string_view header;  // run control's own header, empty for none
        bool dump;
    } cases[] = {
        {0xA4, 0x78, 0x10, "JETB Trace Event# [0001]\n", true},
        {0xA4, 0x7B, 0xAA, "JETB Trace Event# [0001]\n", true},
        {0xA5, 0x6F, 0x10, "JETB Trace Event# [0001]\n", true},
        {0xA4, 0xA4, 0x10, "JETB Trace Event# [0001]\n", true},
        {0xA4, 0x12, 0xAA, "POPS Trace Event# [0001]\n", true},
        {0xA4, 0x51, 0x10, "POPS Trace Event# [0001]\n", true},
        {0xA5, 0xB8, 0x10, "POPS Trace Event# [0001]\n", true},
        {0xA4, 0x20, 0xAA, "NETB Trace Event# [0001]", true},
        {0xA4, 0x21, 0xFF, "NETB Trace Event# [0001]", true},
        {0xA4, 0x20, 0x10, "", true},
        {0xA4, 0x05, 0x10, "", true},
        {0xA5, 0xC3, 0x10, "", false},
        {0xA5, 0xC3, 0xBB, "NETB Trace Event# [0001]", false},
        {0xA4, 0xD0, 0x10, "", false},
    };
    for (const auto& c : cases) {
        const std::string body = run_body(event_record(c.major, c.minor, {c.first, 0x02}));
        const std::string what = "minor " + std::to_string(c.minor) + " first " + std::to_string(c.first);
        if (!c.header.empty()) {
            EXPECT_TRUE(body.starts_with(c.header)) << what << "\n" << body;
        }
        // At most one family header may appear: a NETB row must lack JETB and POPS, and a row with
        // no header must lack all three.
        for (std::string_view other : {"JETB Trace", "POPS Trace", "NETB Trace"}) {
            if (c.header.empty() || !c.header.starts_with(other)) {
                EXPECT_EQ(body.find(other), std::string::npos) << what;
            }
        }
        char dump[32];
        std::snprintf(dump, sizeof dump, "Data=  %02X 02\n\n", c.first);
        // Comparing with c.dump checks both ways, so a false row fails if the dump does end the
        // body. A first byte of 0x10 gives "Data=  10 02" and a blank line.
        EXPECT_EQ(body.ends_with(dump), c.dump) << what << "\n" << body;
    }
    // ODI records get run control's ODI line after the family header.
    EXPECT_NE(run_body(event_record(0xA4, 0xD6, {0x10})).find("ODI  Trace Event# [0001]\n"), std::string::npos);
}

TEST(Run, OtherMajorsAreCountedButNotFormatted)
{
    // The two majors print nothing, yet they use up event numbers: in the next check the 0xA4
    // record after one 0x10 record is number 0002.
    EXPECT_EQ(run_body(event_record(0x10, 0x61, {1}) + event_record(0xFE, 0x61, {1})), "");
    EXPECT_TRUE(run_body(event_record(0x10, 0x61, {1}) + event_record(0xA4, 0x61, {1}))
                    .starts_with("JETB Trace Event# [0002]\n"));
    // The event number wraps to 0000 after 0xFFFF records.
    std::string listing;
    // The loop makes 65536 records. The last of them takes number 0000, so the 0xA4 record after
    // them, the 65537th, is 0001 again.
    for (int i = 0; i < 0x10000; ++i) listing += "MAJ=10 MIN=0001 PID=0001 00\n";
    listing += maj_record(0xA4, 0x61, {1});
    EXPECT_TRUE(run_body(listing).starts_with("JETB Trace Event# [0001]\n"));
}

TEST(Run, LengthBeyondTheStoreIsCut)
{
    // LENGTH 0x200 with three data bytes: the dump shows 384 bytes, the rest reading 0.
    const std::string body = run_body(event_record(0xA4, 0x61, {1, 2, 3}, "12.3456", 0x12, 0x200));
    const std::size_t at = body.find("Data= ");
    ASSERT_NE(at, std::string::npos);
    const std::string dump = body.substr(at);
    EXPECT_TRUE(dump.starts_with("Data=  01 02 03 00 00")) << dump;
    // 384 bytes at 16 a line make 24 lines, and the blank line after the dump adds one more
    // newline, 25 in all.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 384 / 16 + 1);
}

// Runs a listing on one thread with default options and returns the console text alone; the report
// goes to its own string and is dropped.
std::string progress_of(std::string_view listing)
{
    std::string console, report;
    ListingInput in(listing);
    ReportWriter out(report);
    Progress progress(console);
    run_one_thread(in, plan_run({}), out, progress);
    return console;
}

TEST(Run, ProgressShowsTheCountBeforeEachRecordAndEndsTheLine)
{
    EXPECT_EQ(progress_of(""), "\n      trace records formatted\n");
    // The count is written before the record is formatted, so a single record shows 0 and a count
    // of 1 never appears.
    EXPECT_EQ(progress_of(event_record(0xA4, 0x61, {1})), "\n      trace records formatted\r0\n");
    // Of the four, the 0x10 record is not formatted and adds nothing. Before the last record two
    // have been counted, 0xA4 and 0x6E, hence the closing 2. The counts in between are not
    // checked.
    const std::string four = event_record(0xA4, 0x61, {1}) + event_record(0x10, 0x61, {1}) +
                             event_record(0x6E, 0x0101, {1}) + event_record(0xA5, 0x61, {1});
    const std::string shown = progress_of(four);
    EXPECT_TRUE(shown.starts_with("\n      trace records formatted\r0")) << shown;
    EXPECT_TRUE(shown.ends_with("\r2\n")) << shown;
}

}  // namespace
}  // namespace zolk::test
