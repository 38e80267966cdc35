/*
 * Checks the text written for JETB trace records by comparing it whole with the expected string,
 * so blanks, line ends and embedded zero bytes all count. A test builds the record as raw bytes,
 * puts it in a Harness, calls the formatter with a minor code and takes the text back. The run
 * flag print_detail is checked as well, since the formatter clears it when it leaves a record out.
 */
#include <gtest/gtest.h>

#include <utility>

#include "netbios/jetb.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// Writes no terminator, so zero bytes already in b end a short name; at() throws if the text would
// run past the end of b.
void put_text(Bytes& b, std::size_t k, std::string_view text)
{
    for (char ch : text) b.at(k++) = static_cast<std::uint8_t>(ch);
}

// A frame header: function code at 4, correlators xmit=0201 rsp=0403, sessions 05 and 06.
Bytes frame(std::uint8_t function_code, ByteSet more)
{
    // Correlators are stored low byte first: 01 02 at 8 prints as 0201. The 48 bytes leave room
    // for two 16-byte names, at 12 and 28, and the adapter bytes after them.
    Bytes b = bytes_with(48, {{0, 0x2C}, {2, 0xFF}, {3, 0xEF}, {4, function_code}, {8, 0x01}, {9, 0x02},
                               {10, 0x03}, {11, 0x04}, {12, 0x05}, {13, 0x06}});
    // Applied last so that a case can replace the defaults, such as the session bytes at 12 and
    // 13, where UI frames hold a name.
    set_bytes(b, more);
    return b;
}

std::string formatted(std::uint16_t minor, const Bytes& data, bool show_name_queries = true)
{
    Harness h(data);
    h.c.run.show_name_queries = show_name_queries;
    format_jetb_event(h.c, minor);
    EXPECT_EQ(h.c.run.print_detail, true);
    return h.take();
}

TEST(JetbEvent, FramesStatusAndOtherMinorCodes)
{
    Bytes xmit_ui = frame(0x08, {{44, 0x00}, {45, 0x09}, {46, 0xAA}});
    put_text(xmit_ui, 12, "SERVER01        ");
    put_text(xmit_ui, 28, "WKSTA");  // the rest of the name is zero bytes

    const MinorCase cases[] = {
        {"xmit I frame, marker at 16", 0x60, frame(0x16, {{14, 0x00}, {15, 0x07}, {16, 0xBB}, {17, 0x01}}),
         stamped("Xmit I Frame  rc=0007 PID=0012") + "06  === Data Only Last rsp=0403 xmit=0201 ad=BB ==> 05  \n"},
        {"xmit I frame, unknown function code", 0x60, frame(0xFF, {{16, 0x01}, {17, 0x02}}),
         stamped("Xmit I Frame  rc=0000 PID=0012") +
             "06  === *** Unknown NCB Frame *** rsp=0403 xmit=0201 ad=02 ==> 05  \n"},
        {"transmit complete, adapter from 15", 0x62, frame(0x14, {{14, 0x01}, {15, 0x02}}),
         stamped("Transmit Complete  PID=0012") + "06  --- Data Ack rsp=0403 xmit=0201 ad=02 --> 05  \n"},
        {"transmit complete, empty name", 0x62, frame(0x1D, {{14, 0xFF}}),
         stamped("Transmit Complete  PID=0012") + "06  ---  rsp=0403 xmit=0201 ad=FF --> 05  \n"},
        {"receive I frame, datagram code: no end texts", 0x63, frame(0x13, {{14, 0xFF}}),
         stamped("Receive I Frame  PID=0012") + "<== Terminate Trace rsp=0403 xmit=0201 ad=FF === \n"},
        {"receive I frame", 0x63, frame(0x20, {{14, 0xAA}}),
         stamped("Receive I Frame  PID=0012") +
             "05  <== *** Unknown NCB Frame *** rsp=0403 xmit=0201 ad=AA === 06  \n"},
        {"xmit UI frame", 0x61, xmit_ui,
         stamped("Xmit UI Frame  rc=0009 PID=0012") + "  DST Name=SERVER01           SRC Name=WKSTA" +
             std::string(11, '\0') + "\n" + "57  === Datagram rsp=0403 xmit=0201 ad=AA ==> 53  \n"},
        {"receive UI frame, session code: no end texts", 0x64,
         frame(0x1F, {{12, 'N'}, {13, 0}, {28, 'M'}, {44, 0x00}, {45, 0x03}}),
         stamped("Receive UI Frame  PID=0012") + "  DST Name=N" + std::string(15, '\0') + "   SRC Name=M" +
             std::string(15, '\0') + "\n" + "<== Session Alive rsp=0403 xmit=0201 ad=03 === \n"},
        {"network status", 0x65, bytes_with(4, {{0, 0x80}, {1, 0x01}, {2, 0x00}, {3, 0x02}}),
         stamped("Adapter=0002 Network Status   Minor_code=0065 Status_Bit=8001 ") + "PID=0012\n"},
        {"adapter check", 0x66, bytes_with(4, {{0, 0x80}, {1, 0x01}, {2, 0x00}, {3, 0x02}}),
         stamped("Adapter=0002 Adapter Check  Minor_code=0066 Reason_Code=8001 ") + "PID=0012\n"},
        {"ncb event", 0x68, bytes_with(68, {{0, 0x10}, {3, 0x05}, {48, 0x01}, {49, 0xFF}, {64, 0x34}, {65, 0x12},
                                             {66, 0x78}, {67, 0x56}}),
         stamped("Adapter=01  PID=0012  NCB_NUM=05   NCB_CMD_CMPL=FF ") +
             "NCB Address = 5678:1234     Minor_code=68 \n" +
             "Wait Cmd:" + pad_to("NCB.CALL - WAIT", 30) + " rc=0-Successful Completion\n"},
        {"ncb event, high minor", 0xA2, bytes_with(68, {{0, 0xB1}, {1, 0x15}, {48, 0x00}, {49, 0x00}}),
         stamped("Adapter=00  PID=0012  NCB_NUM=00   NCB_CMD_CMPL=00 ") +
             "NCB Address = 0000:0000     Minor_code=A2 \n" +
             "NoWait Cmd:" + pad_to("NCB.DELETE.NAME - NOWAIT", 30) + " badrc=15-Name Not Found\n"},
        {"other minor code", 0x70, bytes_with(2, {{0, 0x01}}), stamped("Minor_code= 70  ")},
    };
    for (const MinorCase& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(formatted(k.minor, k.data), k.expected);
    }
}

TEST(JetbEvent, DlcStatusLinePushesTheStamp)
{
    const Bytes data = bytes_with(18, {{0, 0x00}, {1, 0x01}, {2, 0x02}, {3, 0x03}, {4, 0x04}, {5, 0x05}, {12, 0x10},
                                        {13, 0x00}, {14, 0x5A}, {15, 0x11}, {16, 0x22}, {17, 0x33}});
    const std::string report = formatted(0x67, data);
    EXPECT_EQ(report,
              "Adapter=0001  DLC Status=0405 StationID=0203  Remote_Node_Addr=10005A112233  12.345 secs\n"
              "PID=0012\n");
    // The text before the stamp is 77 characters with its closing blanks, already past column 68,
    // so no padding is added.
    EXPECT_EQ(report.find("12.345"), 77u);
}

TEST(JetbEvent, NameQueriesOnlyOfUiFramesAreLeftOutUnderSnq)
{
    for (std::uint16_t minor : {0x61, 0x64}) {
        SCOPED_TRACE(minor);
        Harness h(frame(0x0A, {}));
        h.c.run.show_name_queries = false;
        format_jetb_event(h.c, minor);
        // Not even a line end may be written, and print_detail must be off so that the dump is
        // left out too.
        EXPECT_EQ(h.take(), "");
        EXPECT_FALSE(h.c.run.print_detail);

        // Any other datagram is shown; run control sets print_detail again for each record.
        h.c.record.record_data[4] = 0x08;
        h.c.run.print_detail = true;
        format_jetb_event(h.c, minor);
        EXPECT_NE(h.take(), "");
        EXPECT_TRUE(h.c.run.print_detail);
    }
    EXPECT_EQ(formatted(0x60, frame(0x0A, {}), false),
              stamped("Xmit I Frame  rc=0000 PID=0012") + "=== Name Query rsp=0403 xmit=0201 ad=00 ==> \n");
}

}  // namespace
}  // namespace zolk::test
