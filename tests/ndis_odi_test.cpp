/*
 * Checks the text printed for ODI trace events, calling the formatter directly and also running
 * whole listings. The direct tests load a record's bytes into a harness, pass a minor code and a
 * data count, and compare the complete output. Most of these events end in a hex dump that starts
 * where their fixed fields stop, so the tests cover both the field offsets and the length of the
 * dump. The run tests add the event header line, the listing layouts and the limit on stored data.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ndis/odi_event.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// The count is separate from the bytes because the two do different work: fields are read from the
// stored bytes, while the count decides how far the dump goes.
struct OdiCase {
    const char* what;
    std::uint16_t minor;
    Bytes data;
    int count;  // the data count passed in; -1 for the size of data
    std::string expected;
};

void check(const OdiCase& t)
{
    SCOPED_TRACE(t.what);
    // A new harness for each case keeps the bytes and output of one from reaching the next.
    Harness h(t.data);
    format_odi_event(h.c, t.minor, t.count < 0 ? static_cast<int>(t.data.size()) : t.count);
    EXPECT_EQ(h.take(), t.expected);
}

TEST(OdiEvent, EachMinorCodePrintsItsFields)
{
    // The adapter number is one byte, so the words after it start at odd offsets, low byte first.
    // In Send Request, byte 0 is the adapter, bytes 1-2 give 0x1234, 3-4 give 0x0103 (259), 5-10
    // are the address, 11-12 the fragment count, 13-14 the length, and the dump starts at 15. MLID
    // and LSL opcodes are a single byte; the byte after it is skipped and the dump starts at 2.
    // "Data Length" has a colon in Receive Complete but none in Send Request.
    const OdiCase cases[] = {
        {"Send Request", 0xD0,
         {0x02, 0x34, 0x12, 0x03, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x0A, 0x00, 0x05, 0x01, 0xAA, 0xBB,
          0xCC},
         -1,
         "Adapter Number: 2\n"
         "ECB Buffer Offset: 0x1234\n"
         "ODI Board Number: 259\n"
         "Destination Address:  10 20 30 40 50 60\n\n"
         "Fragment Count: 10\n"
         "Data Length 0x0105\n"
         "Data=  AA BB CC\n\n"
         "\n"},
        {"Send Complete", 0xD1, {0x01, 0x00, 0x01, 0x02, 0x00, 0x0C, 0x01, 0xDE, 0xAD}, -1,
         "Adapter Number: 1\nECB Buffer Offset: 0x0100\nODI Board Number: 2\nStatus Code: 268\nData=  DE AD\n\n\n"},
        {"Receive Chain Request", 0xD2, {0x03, 0xDC, 0x05, 0x40, 0x00, 0x01, 0x02, 0x03}, -1,
         "Adapter Number: 3\nTotal Frame Size: 1500\nFirst Fragment Size: 64\nData=  01 02 03\n\n\n"},
        {"Receive Lookahead Request", 0xD3, {0xFF, 0x00, 0x01, 0x80, 0x00, 0x7F}, -1,
         "Adapter Number: 255\nTotal Frame Size: 256\nLookahead Bytes Available: 128\nData=  7F\n\n\n"},
        {"Receive Complete", 0xD4,
         {0x01, 0xCD, 0xAB, 0x00, 0x00, 0x08, 0x00, 0x5A, 0x01, 0x02, 0x03, 0x01, 0x00, 0x10, 0x00, 0x99}, -1,
         "Adapter Number: 1\n"
         "ECB Buffer Offset: 0xABCD\n"
         "ODI Board Number: 0\n"
         "Source Address:  08 00 5A 01 02 03\n\n"
         "Fragment Count: 1\n"
         "Data Length: 0x0010\n"
         "Data=  99\n\n"
         "\n"},
        {"Ring Status: no dump although data follow", 0xD5, {0x00, 0x10, 0x27, 0x01, 0x02}, -1,
         "Adapter Number: 0\nRing Status Code: 10000\n\n"},
        {"MLID Control Request", 0xD6, {0x09, 0xEE, 0x11, 0x22}, -1,
         "MLIDCtl Opcode:  0x0009   [SetLookAheadSize]\nData=  11 22\n\n\n"},
        {"MLID Control Complete", 0xD7, {0x00, 0x00, 0x33}, -1,
         "MLIDCtl Opcode:  0x0000   [Get MLID Configuration]\nData=  33\n\n\n"},
        {"LSL Request", 0xD8, {0x10, 0x00, 0x44}, -1, "LSL Opcode:  0x0010   [Post Alert]\nData=  44\n\n\n"},
        {"LSL Complete", 0xD9, {0x00, 0x01}, -1, "LSL Opcode:  0x0000   [Get ECB]\nData= \n\n\n"},
        {"Exception", 0xDA, {0x01, 0x05, 0x01, 0xFF}, -1, "Adapter Number: 1\nLocation ID: 261\nData=  FF\n\n\n"},
        {"0xDB names no event", 0xDB, {0x01, 0x02}, -1, "*** Invalid minor code ***\n\n"},
        {"0xDC names no event", 0xDC, {}, -1, "*** Invalid minor code ***\n\n"},
        {"0xDF names no event", 0xDF, {0x01}, -1, "*** Invalid minor code ***\n\n"},
    };
    for (const OdiCase& t : cases) check(t);
}

TEST(OdiEvent, OpcodesAreClampedToTheLastName)
{
    // The clamp changes the printed number as well as the name: MLID opcodes 12 and 255 both show
    // 0x000A, and LSL opcode 32 shows 0x0011. MLID opcode 4 lies inside the table, so it keeps its
    // own number although its name is also Unknown Opcode.
    const OdiCase cases[] = {
        {"MLID opcode 4 is named Unknown", 0xD6, {0x04}, -1, "MLIDCtl Opcode:  0x0004   [Unknown Opcode]\nData= \n\n\n"},
        {"MLID opcode 10", 0xD7, {0x0A}, -1, "MLIDCtl Opcode:  0x000A   [Unknown Opcode]\nData= \n\n\n"},
        {"MLID opcode 12", 0xD6, {0x0C}, -1, "MLIDCtl Opcode:  0x000A   [Unknown Opcode]\nData= \n\n\n"},
        {"MLID opcode 255", 0xD7, {0xFF}, -1, "MLIDCtl Opcode:  0x000A   [Unknown Opcode]\nData= \n\n\n"},
        {"LSL opcode 16", 0xD9, {0x10}, -1, "LSL Opcode:  0x0010   [Post Alert]\nData= \n\n\n"},
        {"LSL opcode 17", 0xD8, {0x11}, -1, "LSL Opcode:  0x0011   [Unknown Opcode]\nData= \n\n\n"},
        {"LSL opcode 32", 0xD8, {0x20}, -1, "LSL Opcode:  0x0011   [Unknown Opcode]\nData= \n\n\n"},
        {"the byte after the opcode is not part of it", 0xD8, {0x01, 0x01}, -1,
         "LSL Opcode:  0x0001   [Return ECB]\nData= \n\n\n"},
    };
    for (const OdiCase& t : cases) check(t);
}

TEST(OdiEvent, ShortRecordsPrintZerosAndAnEmptyDump)
{
    // Fields past the end read as zero, even within an address: three bytes present give AA BB CC
    // 00 00 00. A Send Request of 15 bytes ends exactly where its dump would start, and one of 8
    // ends before it; both print "Data= " with its trailing space and no bytes.
    const OdiCase cases[] = {
        {"Send Request of 15 bytes", 0xD0,
         {0x01, 0x02, 0x00, 0x03, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x04, 0x00, 0x00, 0x02}, -1,
         "Adapter Number: 1\n"
         "ECB Buffer Offset: 0x0002\n"
         "ODI Board Number: 3\n"
         "Destination Address:  0A 0B 0C 0D 0E 0F\n\n"
         "Fragment Count: 4\n"
         "Data Length 0x0200\n"
         "Data= \n\n"
         "\n"},
        {"Send Request of 8 bytes", 0xD0, {0x01, 0x02, 0x00, 0x03, 0x00, 0xAA, 0xBB, 0xCC}, -1,
         "Adapter Number: 1\n"
         "ECB Buffer Offset: 0x0002\n"
         "ODI Board Number: 3\n"
         "Destination Address:  AA BB CC 00 00 00\n\n"
         "Fragment Count: 0\n"
         "Data Length 0x0000\n"
         "Data= \n\n"
         "\n"},
        {"Receive Complete of no bytes", 0xD4, {}, -1,
         "Adapter Number: 0\n"
         "ECB Buffer Offset: 0x0000\n"
         "ODI Board Number: 0\n"
         "Source Address:  00 00 00 00 00 00\n\n"
         "Fragment Count: 0\n"
         "Data Length: 0x0000\n"
         "Data= \n\n"
         "\n"},
        {"Send Complete of 6 bytes", 0xD1, {0x01, 0x02, 0x00, 0x03, 0x00, 0x04}, -1,
         "Adapter Number: 1\nECB Buffer Offset: 0x0002\nODI Board Number: 3\nStatus Code: 4\nData= \n\n\n"},
        {"Exception of 1 byte", 0xDA, {0x07}, -1, "Adapter Number: 7\nLocation ID: 0\nData= \n\n\n"},
        {"MLID control of 1 byte", 0xD6, {0x01}, -1, "MLIDCtl Opcode:  0x0001   [Get MLID Statistics]\nData= \n\n\n"},
    };
    for (const OdiCase& t : cases) check(t);
}

TEST(OdiEvent, DumpTakesTheDataCountNotTheStoredBytes)
{
    // The dump of this event starts at offset 5, so a count of 4 leaves nothing to print although
    // three more bytes are stored.
    check({"count 4 of a Receive Chain Request holding 8 bytes", 0xD2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03},
           4, "Adapter Number: 0\nTotal Frame Size: 0\nFirst Fragment Size: 0\nData= \n\n\n"});
    // Here the count runs past the bytes given: 7 - 5 = 2 bytes are dumped, and both read as zero.
    check({"count 7 of a Receive Chain Request holding 5", 0xD2, {0x00, 0x00, 0x00, 0x00, 0x00}, 7,
           "Adapter Number: 0\nTotal Frame Size: 0\nFirst Fragment Size: 0\nData=  00 00\n\n\n"});
}

// One ODI record in each listing layout, numbered 1 to 3 by run control.
TEST(OdiRun, EachLayoutGetsTheOdiLineAndItsBody)
{
    const std::string ring = "ODI  Trace Event# [0001]\nAdapter Number: 2\nRing Status Code: 258\n\n";
    const std::string lsl = "ODI  Trace Event# [0002]\nLSL Opcode:  0x000E   [Send Complete]\nData=  AB CD\n\n\n";
    const std::string exception = "ODI  Trace Event# [0003]\nAdapter Number: 1\nLocation ID: 2\nData=  09\n\n\n";
    // The major code differs as well as the layout: 0xA4 and 0xA5 must both lead to the ODI header
    // line.
    const std::string listing = event_record(0xA4, 0xD5, {0x02, 0x02, 0x01}) +
                                maj_record(0xA5, 0xD8, {0x0E, 0x00, 0xAB, 0xCD}) +
                                process_record(0xA4, 0xDA, {0x01, 0x02, 0x00, 0x09});
    const std::string report = run_body(listing);
    const std::size_t at_ring = report.find(ring);
    const std::size_t at_lsl = report.find(lsl);
    ASSERT_NE(at_ring, std::string::npos) << report;
    ASSERT_NE(at_lsl, std::string::npos) << report;
    // The first two bodies are located by position to prove their order; the third is pinned by
    // being the end of the report.
    EXPECT_LT(at_ring, at_lsl);
    EXPECT_TRUE(report.ends_with(exception)) << report;
}

TEST(OdiRun, LengthBeyondTheStoreDumpsUpToTheLastWord)
{
    // LENGTH 0x200 is cut to the 384 words of the store: the dump from 15 holds 369 bytes.
    const Bytes data = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A};
    // The first 15 bytes fill the fixed fields of Send Request, which makes 0x5A the first byte of
    // the dump. The rest of the dump comes from the stated length, not from bytes in the listing.
    const std::string report = run_body(event_record(0xA4, 0xD0, data, "12.3456", 0x12, 0x200));
    const std::size_t at = report.find("Data=  5A 00");
    ASSERT_NE(at, std::string::npos) << report;
    const std::string dump = report.substr(at);
    std::size_t bytes = 0;
    // A dumped byte begins where a space is followed by something other than a space or newline.
    // In a run of padding just the last space qualifies, so "Data=  5A" counts once. The bound
    // keeps dump[i + 1] inside the string.
    for (std::size_t i = 0; i + 2 < dump.size(); ++i)
        if (dump[i] == ' ' && dump[i + 1] != ' ' && dump[i + 1] != '\n') ++bytes;
    EXPECT_EQ(bytes, 369u);
    // The last row holds a single byte under the indent, followed by the closing blank lines, so
    // nothing may come after the dump.
    EXPECT_TRUE(dump.ends_with("\n       00\n\n\n")) << dump;
}

}  // namespace
}  // namespace zolk::test
