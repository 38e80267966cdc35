/*
 * Checks the line printed for a NetBIOS command and its return code, and the name lookup behind
 * it. Each case is a small record with a minor code. The minor code decides whether command and
 * return code are read from bytes 0 and 1, the JETB form, or from 16 and 17, the NETB form, and
 * with that the layout of the line.
 */
#include <gtest/gtest.h>

#include <utility>

#include "netbios/ncb.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// A record of 32 bytes, zero but for the given positions.
Bytes record_with(ByteSet set) { return bytes_with(32, set); }

// The lookup returns names filled with blanks to 30 characters, so the expected texts need the
// same width.
std::string cmd(std::string_view text) { return pad_to(std::string(text), 30); }

// EE is a good return code in the JETB form and a bad one in the NETB form. JETB lines add the
// meaning of the code; NETB lines add the adapter and the CCB offset, 0A 0B giving 0B0A, and print
// these even after an unknown command. Command 00 is expected as NoWait although its high bit is
// clear, so that bit alone cannot choose the label.
TEST(NcbCommand, PrintsTheCommandLineInBothForms)
{
    // NETB records: marker at 0, CCB offset 0x0B0A at 12, the NCB at 16.
    const MinorCase cases[] = {
        {"jetb wait good", 0x68, record_with({{0, 0x10}, {1, 0x00}}),
         "Wait Cmd:" + cmd("NCB.CALL - WAIT") + " rc=0-Successful Completion\n"},
        {"jetb 0xEE is good", 0x6E, record_with({{0, 0x32}, {1, 0xEE}}),
         "Wait Cmd:" + cmd("NCB.RESET - WAIT") + " rc=EE-NCB Issued To Net\n"},
        {"jetb nowait bad", 0xA0, record_with({{0, 0x00}, {1, 0x14}}),
         "NoWait Cmd:" + cmd("NCB.RESET - NOWAIT") + " badrc=14-No Answer To Name Query\n"},
        {"jetb nowait pending", 0xA4, record_with({{0, 0x95}, {1, 0xFF}}),
         "NoWait Cmd:" + cmd("NCB.RECEIVE - NOWAIT") + " rc=FF-Command Pending\n"},
        {"jetb last return code", 0x69, record_with({{0, 0x57}, {1, 0xFE}}),
         "Wait Cmd:" + cmd("NCB.SBLISTEN - WAIT") + " badrc=FE-NetBIOS Not Operational\n"},
        {"jetb unknown return code", 0x69, record_with({{0, 0x14}, {1, 0x42}}),
         "Wait Cmd:" + cmd("NCB.SEND - WAIT") + " badrc=42-*** Unknown Return Code ***\n"},
        {"jetb unknown command", 0x6A, record_with({{0, 0x99}, {1, 0x03}}), "Unknown NCB command=99\n"},
        {"netb wait, 0xEE is bad", 0x20, record_with({{0, 0xAA}, {12, 0x0A}, {13, 0x0B}, {16, 0x10}, {17, 0xEE}}),
         "   Wait Cmd: " + cmd("NCB.CALL - WAIT") + "   ad=AA ccb=0B0A  badrc=EE\n"},
        {"netb wait good", 0x20, record_with({{0, 0xFF}, {12, 0x0A}, {13, 0x0B}, {16, 0x79}, {17, 0x00}}),
         "   Wait Cmd: " + cmd("NCB.TRACE - WAIT") + "   ad=FF ccb=0B0A  rc=0\n"},
        {"netb nowait, full-width text", 0x20,
         record_with({{0, 0xBB}, {12, 0x0A}, {13, 0x0B}, {16, 0xA3}, {17, 0xFF}}),
         " NoWait Cmd: NCB.RECEIVE.BROADCAST.DATAGRAM   ad=BB ccb=0B0A  rc=FF\n"},
        {"netb nowait bad", 0x00, record_with({{0, 0xAA}, {16, 0xC2}, {17, 0x0B}}),
         " NoWait Cmd: NCB.SCATTER.RECEIVE.ANY NOWAIT   ad=AA ccb=0000  badrc=B\n"},
        {"netb unknown command", 0x20, record_with({{0, 0xFF}, {12, 0x0A}, {13, 0x0B}, {16, 0x99}, {17, 0x03}}),
         "Unknown NCB command=99\n ad=FF ccb=0B0A  badrc=3\n"},
        {"netb unknown command, good rc", 0x20, record_with({{0, 0xAA}, {16, 0x99}, {17, 0xFF}}),
         "Unknown NCB command=99\n ad=AA ccb=0000  rc=FF\n"},
        // 0xA5 takes the JETB form even in a NETB record: the command is the marker byte.
        {"minor 0xA5 reads byte 0", 0xA5, record_with({{0, 0xAA}, {16, 0x10}}), "Unknown NCB command=AA\n"},
    };
    for (const MinorCase& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h(k.data);
        format_ncb_command(h.c, k.minor);
        EXPECT_EQ(h.take(), k.expected);
    }
}

TEST(NcbCommand, InvalidLanaNumberKeepsItsUnderscore)
{
    // The report keeps the driver's "Invalid_LANA Number"; do not correct it.
    Harness h(record_with({{0, 0x10}, {1, 0x23}}));
    format_ncb_command(h.c, 0x68);
    EXPECT_EQ(h.take(), "Wait Cmd:" + cmd("NCB.CALL - WAIT") + " badrc=23-Invalid_LANA Number\n");
}

TEST(NcbCommand, LooksUpEachTableOnItsOwn)
{
    // The flag picks one table and nothing falls back to the other: 00 is found with true but not
    // with false. Adding the high bit to a known code need not give a known one either, as 32 has
    // a name and B2 has none.
    EXPECT_EQ(lookup_ncb_command(false, 0x32), cmd("NCB.RESET - WAIT"));
    EXPECT_EQ(lookup_ncb_command(true, 0x00), cmd("NCB.RESET - NOWAIT"));
    EXPECT_EQ(lookup_ncb_command(false, 0x00), std::nullopt);
    EXPECT_EQ(lookup_ncb_command(true, 0x10), std::nullopt);
    EXPECT_EQ(lookup_ncb_command(true, 0xB2), std::nullopt);
}

}  // namespace
}  // namespace zolk::test
