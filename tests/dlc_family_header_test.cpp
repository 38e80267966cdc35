// Family headers: the stamped NDIS header, the BRAVKEL ODI header and the unknown-event line.

#include <gtest/gtest.h>

#include <string>

#include "dlc/family_header.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// Formats the family header of a single minor code in a fresh context and compares the text whole,
// so a changed blank or line end fails as much as a wrong name. The helper sets the event number,
// calls the formatter and takes what it wrote; the first three tests go through it, one for each
// form of the header. The last test sends a listing through run control instead, to show the same
// lines followed by the data dump.
std::string header(std::uint16_t minor, std::uint16_t event_number = 0x0001)
{
    Harness h;
    h.c.run.event_number = event_number;
    format_family_header(h.c, minor);
    return h.take();
}

// "NDIS Trace Event# [1A2B]" is 24 characters, and 24 + 44 = 68, the column where the time starts,
// counted from 0.
const std::string blanks44(44, ' ');

TEST(FamilyHeader, NdisHeaderIsStampedInColumn68)
{
    EXPECT_EQ(header(0xC5, 0x1A2B), "NDIS Trace Event# [1A2B]" + blanks44 + "12.345 secs\n" +
                                        "Minor Code = C5   [Transmit Confirm]\n");
    EXPECT_EQ(header(0xC0, 0x0000), "NDIS Trace Event# [0000]" + blanks44 + "12.345 secs\n" +
                                        "Minor Code = C0   [General Request]\n");
    EXPECT_EQ(header(0xCE), "NDIS Trace Event# [0001]" + blanks44 + "12.345 secs\n" + "Minor Code = CE   [<unused>]\n");
    EXPECT_EQ(header(0xCF, 0xFFFF), "NDIS Trace Event# [FFFF]" + blanks44 + "12.345 secs\n" +
                                        "Minor Code = CF   [Post Trace]\n");
}

TEST(FamilyHeader, OdiHeaderHasNoStamp)
{
    EXPECT_EQ(header(0xD0), "BRAVKEL  ODI Trace Event\nMinor Code = D0   [Send Request]\n");
    EXPECT_EQ(header(0xD6), "BRAVKEL  ODI Trace Event\nMinor Code = D6   [MLID Control Request]\n");
    EXPECT_EQ(header(0xDA), "BRAVKEL  ODI Trace Event\nMinor Code = DA   [Exception]\n");
    EXPECT_EQ(header(0xDF), "BRAVKEL  ODI Trace Event\nMinor Code = DF   [<unused>]\n");
}

TEST(FamilyHeader, EveryOtherMinorIsAnUnknownEvent)
{
    // 0xBF and 0xE0 lie just outside the NDIS and ODI minors. 0x1C5 shows that the whole 16-bit
    // minor counts: its low byte alone would be C5, Transmit Confirm.
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0x05, "05"}, {0x20, "20"}, {0x21, "21"}, {0x5A, "5A"}, {0x90, "90"},
        {0xBA, "BA"}, {0xBF, "BF"}, {0xE0, "E0"}, {0x1C5, "1C5"},
    };
    for (const auto& [minor, shown] : cases)
        EXPECT_EQ(header(minor), stamped("IEEE802   **** Unknown CCB Event ****") + "Minor Code = " + shown + "\n")
            << minor;
}

TEST(FamilyHeaderRun, UnknownEventsGetTheirDataDump)
{
    // One record in each listing layout; the last has no data bytes, and its dump is still the
    // label and a line end.
    const std::string listing = process_record(0xA4, 0x90, {0x00, 0x11}, "12.34") +
                                event_record(0xA5, 0x20, {0x10}) + maj_record(0xA4, 0x05, {});
    EXPECT_EQ(run_body(listing), stamped("IEEE802   **** Unknown CCB Event ****", "12.34") +
                                     "Minor Code = 90\n"
                                     "Data=  00 11\n"
                                     "\n" +
                                     stamped("IEEE802   **** Unknown CCB Event ****") +
                                     "Minor Code = 20\n"
                                     "Data=  10\n"
                                     "\n" +
                                     stamped("IEEE802   **** Unknown CCB Event ****") +
                                     "Minor Code = 05\n"
                                     "Data= \n"
                                     "\n");
}

}  // namespace
}  // namespace zolk::test
