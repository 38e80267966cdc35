/*
 * Checks the text for NETB trace records, where byte 2 holds the event code and byte 3 a return
 * code or, for NCB events, the kind of event. Depending on the event, the bytes from 16 on are
 * read as a frame header or as an NCB, so one record builder serves both. Most tests compare the
 * whole text; print_detail is checked too, because it tells whether the record was left out.
 */
#include <gtest/gtest.h>

#include <utility>

#include "netbios/netb.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// A NETB record: marker, event code and return code, CCB 5678:1234, and a frame header at 16
// with xmit=0201 rsp=0403 and sessions 05, 06.
Bytes netb(std::uint8_t marker, std::uint8_t event, std::uint8_t rc, ByteSet more = {})
{
    // The CCB address is two words, low byte first, offset before segment: 34 12 78 56 prints as
    // 5678:1234. Correlators and sessions lie 8 to 13 bytes into the header, hence 24 to 29 here.
    Bytes b = bytes_with(32, {{0, marker}, {2, event}, {3, rc}, {12, 0x34}, {13, 0x12}, {14, 0x78}, {15, 0x56},
                              {24, 0x01}, {25, 0x02}, {26, 0x03}, {27, 0x04}, {28, 0x05}, {29, 0x06}});
    set_bytes(b, more);
    return b;
}

constexpr std::string_view head_aa = "NetBIOS Adapter=AA ccb=5678:1234 ";
// Only the offset half of the CCB address appears in the line's tail, while the head shows both
// halves.
const std::string tail_aa = " ad=AA ccb=1234 ";

std::string line(std::string_view text) { return stamped(std::string(head_aa) + std::string(text)); }

// Has no minor code, unlike MinorCase, as the cases all run under 0x20.
struct NetbCase {
    const char* name;
    Bytes data;
    std::string expected;
};

TEST(NetbEvent, EachEventCode)
{
    // Data1 appears when byte 20 holds a data frame code, 15 or 16 here, and byte 21 gives the
    // flags: 0C prints AI AWD, 02 prints NA and 0F prints all four. UI frames show up to four
    // characters of the name at 28, stopping at a zero byte; an empty name becomes four blanks,
    // but AB is not filled up. For 802.2 commands a return code of FF means issued and prints no
    // rc field, while other values mean returned.
    const NetbCase cases[] = {
        {"xmit I frame, data flags", netb(0xAA, 0x0B, 0x00, {{20, 0x16}, {21, 0x0C}}),
         line("Xmit I Frame rc=00") + "PID=0012 Data1 = AI AWD\n" + "06  === Data Only Last rsp=0403 xmit=0201" +
             tail_aa + "==> 05  \n"},
        {"xmit I frame, bad rc", netb(0xAA, 0x0B, 0x12, {{20, 0x14}}),
         line("Xmit I Frame badrc=12") + "PID=0012\n" + "06  === Data Ack rsp=0403 xmit=0201" + tail_aa + "==> 05  \n"},
        {"xmit UI frame", netb(0xAA, 0x0D, 0xFF, {{20, 0x08}, {28, 'S'}, {29, 'E'}, {30, 'R'}, {31, 'V'}}),
         line("Xmit UI Frame rc=FF") + "PID=0012\n" + "    === Datagram rsp=0403 xmit=0201" + tail_aa + "==> SERV\n"},
        {"xmit UI frame, bad rc, name starts with zero", netb(0xAA, 0x0D, 0x01, {{20, 0x09}, {28, 0}, {29, 'X'}}),
         line("Xmit UI Frame badrc=01") + "PID=0012\n" + "    === Datagram Broadcast rsp=0403 xmit=0201" + tail_aa +
             "==>     \n"},
        {"receive processed, all flags", netb(0xAA, 0x28, 0x00, {{20, 0x15}, {21, 0x0F}}),
         line("Data Received/Processed") + "PID=0012 Data1 = AI AWD NA RC\n" +
             "05  <== Data First Middle rsp=0403 xmit=0201" + tail_aa + "=== 06  \n"},
        {"receive not processed, short name", netb(0xAA, 0x28, 0x01, {{20, 0x08}, {28, 'A'}, {29, 'B'}, {30, 0}}),
         line("Data Received/Not Processed") + "PID=0012\n" + "AB<== Datagram rsp=0403 xmit=0201" + tail_aa +
             "===     \n"},
        {"status indication", netb(0xAA, 0xEE, 0x00), line("Status Indicator") + "PID=0012\n"},
        {"ncb received", netb(0xAA, 0xFF, 0x00, {{16, 0x14}, {17, 0x00}}),
         line("NCB Received") + "PID=0012\n" + "   Wait Cmd: " + pad_to("NCB.SEND - WAIT", 30) + "  " + tail_aa +
             " rc=0\n"},
        {"ncb returned final", netb(0xAA, 0xFF, 0x02, {{16, 0x94}, {17, 0xFF}}),
         line("NCB Returned - Final") + "PID=0012\n" + " NoWait Cmd: " + pad_to("NCB.SEND - NOWAIT", 30) + "  " +
             tail_aa + " rc=FF\n"},
        {"ncb event kind 7, data flags from the NCB",
         netb(0xAA, 0xFF, 0x07, {{16, 0xB0}, {17, 0xEE}, {20, 0x15}, {21, 0x02}}),
         line("*** Unknown NCB Event ***") + "PID=0012 Data1 = NA\n" + " NoWait Cmd: " +
             pad_to("NCB.ADD.NAME - NOWAIT", 30) + "  " + tail_aa + " badrc=EE\n"},
        {"802.2 command issued", netb(0xAA, 0x0C, 0xFF),
         line("IEEE 802.2 Command Issued") + "PID=0012\n" + "\tcmd: GATHER.TRANSMIT.I.FRAME     " + tail_aa + "\n"},
        {"802.2 command returned", netb(0xAA, 0x0C, 0x00),
         line("IEEE 802.2 Command Returned") + "PID=0012\n" + "\tcmd: GATHER.TRANSMIT.I.FRAME     " + tail_aa +
             " rc=00\n"},
        {"802.2 command returned bad", netb(0xAA, 0x0C, 0x0D),
         line("IEEE 802.2 Command Returned") + "PID=0012\n" + "\tcmd: GATHER.TRANSMIT.I.FRAME     " + tail_aa +
             " badrc=0D\n"},
        {"802.2 command not in the table", netb(0xAA, 0x05, 0x00),
         line("IEEE 802.2 Command Returned") + "PID=0012\n" + "\tcmd: *** UNKNOWN CCB COMMAND ***     " + tail_aa +
             " rc=00\n"},
        {"other markers", netb(0xBB, 0x03, 0xFF),
         stamped("NetBIOS Adapter=BB ccb=5678:1234 IEEE 802.2 Command Issued") + "PID=0012\n" +
             "\tcmd: DIR.OPEN.ADAPTER      ad=BB ccb=1234 \n"},
        {"marker FF", netb(0xFF, 0xEE, 0x00),
         stamped("NetBIOS Adapter=FF ccb=5678:1234 Status Indicator") + "PID=0012\n"},
    };
    for (const NetbCase& k : cases) {
        SCOPED_TRACE(k.name);
        Harness h(k.data);
        format_netb_event(h.c, 0x20);
        EXPECT_EQ(h.take(), k.expected);
        // Checked for each case, since name queries are shown unless the run flag is turned off.
        EXPECT_TRUE(h.c.run.print_detail);
    }
}

TEST(NetbEvent, NameQueriesUnderSnq)
{
    const Bytes query = netb(0xAA, 0x28, 0x00, {{20, 0x0A}, {28, 'S'}, {29, 'E'}, {30, 'R'}, {31, 'V'}});
    Harness h(query);
    h.c.run.show_name_queries = false;
    format_netb_event(h.c, 0x20);
    // The lone line end is needed because run control has left its NETB header line open.
    EXPECT_EQ(h.take(), "\n");
    EXPECT_FALSE(h.c.run.print_detail);

    // Transmitted Name Queries are always shown; run control sets print_detail again for each record.
    h.c.record.record_data[2] = 0x0D;
    h.c.run.print_detail = true;
    format_netb_event(h.c, 0x20);
    EXPECT_EQ(h.take(), line("Xmit UI Frame rc=00") + "PID=0012\n" + "    === Name Query rsp=0403 xmit=0201" + tail_aa +
                            "==> SERV\n");
    EXPECT_TRUE(h.c.run.print_detail);
}

TEST(NetbEvent, Data1LineWithoutDataFrame)
{
    // Code 14 is not a data frame, so the flags 0F in byte 21 must not be printed.
    Harness h(netb(0xAA, 0x0B, 0x00, {{20, 0x14}, {21, 0x0F}}));
    print_data1_line(h.c);
    EXPECT_EQ(h.take(), "PID=0012\n");
    h.c.run.print_detail = false;
    // With detail off and no data frame there is nothing to print, not even the PID.
    print_data1_line(h.c);
    EXPECT_EQ(h.take(), "");
    // From here on print_detail is still off, yet a data frame prints its line all the same.
    h.c.record.record_data[20] = 0x16;
    print_data1_line(h.c);
    EXPECT_EQ(h.take(), "PID=0012 Data1 = AI AWD NA RC\n");
    // A data frame with no flag set keeps the label with nothing after it.
    h.c.record.record_data[21] = 0x00;
    print_data1_line(h.c);
    EXPECT_EQ(h.take(), "PID=0012 Data1 =\n");
}

}  // namespace
}  // namespace zolk::test
