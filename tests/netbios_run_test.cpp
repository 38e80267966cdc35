// Whole runs: run control's headers and dumps around the NetBIOS formatters, and "/snq".
#include <gtest/gtest.h>

#include "test_support.h"

namespace zolk::test {
namespace {

// NETB status indication: marker AA, event EE, CCB 5678:1234.
const Bytes netb_status = {0xAA, 0x00, 0xEE, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x00, 0x00, 0x34, 0x12, 0x78, 0x56};

// A NETB frame event with a Name Query header at 16 and destination name "SERV".
Bytes netb_name_query(std::uint8_t event)
{
    Bytes b = netb_status;
    // The return code in byte 3 stays 0, so event 28 reads as processed and event 0D as a good
    // transmit.
    b[2] = event;
    const Bytes header = {0x2C, 0x00, 0xFF, 0xEF, 0x0A, 0x00, 0x00, 0x00,
                          0x01, 0x02, 0x03, 0x04, 'S', 'E', 'R', 'V'};
    // The status record is 16 bytes long, so the header starts at 16, the function code falls on
    // 20 and the name on 28, where the formatter looks for them.
    b.insert(b.end(), header.begin(), header.end());
    return b;
}

// A received UI Name Query from WKSTA1 to PAYROLL, adapter AA at 44.
Bytes receive_name_query()
{
    Bytes b = {0x2C, 0x00, 0xFF, 0xEF, 0x0A, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04};
    // Destination first, then source, each filled with blanks to 16 characters; together with the
    // 12 header bytes this puts the adapter at 44.
    for (char ch : pad_to("PAYROLL", 16) + pad_to("WKSTA1", 16)) b.push_back(static_cast<std::uint8_t>(ch));
    b.push_back(0xAA);
    b.push_back(0x00);
    return b;
}

TEST(NetbiosRun, NetbHeaderSharesTheLineAndPushesTheStamp)
{
    const std::string body = run_body(event_record(0xA4, 0x20, netb_status, "12.3456"));
    EXPECT_EQ(body, "NETB Trace Event# [0001]" + stamped("NetBIOS Adapter=AA ccb=5678:1234 Status Indicator") +
                        "PID=0012\n"
                        "Data=  AA 00 EE 00 00 00 00 00  00 00 00 00 34 12 78 56\n\n");
    // The header takes 24 characters but is not counted when the event text is padded, so the
    // stamp starts 68 columns after the header. The time 12.3456 is cut to three decimals, not
    // rounded.
    EXPECT_EQ(body.find("12.345"), 24u + 68u);
}

TEST(NetbiosRun, JetbUiNameQueriesVanishUnderSnq)
{
    Bytes xmit_query = receive_name_query();
    xmit_query.push_back(0x00);  // Xmit UI Frame: rc at 44-45, adapter at 46
    // The two UI name queries stand between records that are shown, so the test also sees that
    // print_detail comes back on for the next record. The last record has major code A5 and is
    // still reported as JETB.
    const std::string listing = maj_record(0xA4, 0x70, {0x01, 0x02}) + maj_record(0xA4, 0x64, receive_name_query()) +
                                maj_record(0xA4, 0x61, xmit_query) +
                                maj_record(0xA4, 0x60, {0x2C, 0x00, 0xFF, 0xEF, 0x0A}) +
                                maj_record(0xA5, 0x65, {0x80, 0x01, 0x00, 0x02});
    const std::string before = "JETB Trace Event# [0001]\n" + stamped("Minor_code= 70  ") + "Data=  01 02\n\n";
    // The record has only five bytes. Fields beyond them read as zero, hence rc=0000 and ad=00,
    // while the dump shows just the five bytes that were given.
    const std::string i_frame = "JETB Trace Event# [0004]\n" + stamped("Xmit I Frame  rc=0000 PID=0012") +
                                "=== Name Query rsp=0000 xmit=0000 ad=00 ==> \n"
                                "Data=  2C 00 FF EF 0A\n\n";
    const std::string after = "JETB Trace Event# [0005]\n" +
                              stamped("Adapter=0002 Network Status   Minor_code=0065 Status_Bit=8001 ") +
                              "PID=0012\n"
                              "Data=  80 01 00 02\n\n";

    // Events 2 and 3 keep their header lines and their numbers, so event 4 does not move up; only
    // their text and dump are missing.
    EXPECT_EQ(run_body(listing, true),
              before + "JETB Trace Event# [0002]\n" + "JETB Trace Event# [0003]\n" + i_frame + after);

    const std::string shown = run_body(listing, false);
    // The end texts 50 and 57 are the first letters of the names, P and W, in hexadecimal.
    const std::string receive = "JETB Trace Event# [0002]\n" + stamped("Receive UI Frame  PID=0012") +
                                "  DST Name=PAYROLL            SRC Name=WKSTA1          \n"
                                "50  <== Name Query rsp=0403 xmit=0201 ad=AA === 57  \n"
                                "Data=  2C 00 FF EF 0A 00 00 00  01 02 03 04 50 41 59 52\n"
                                "       4F 4C 4C 20 20 20 20 20  20 20 20 20 57 4B 53 54\n"
                                "       41 31 20 20 20 20 20 20  20 20 20 20 AA 00\n\n";
    // The transmit layout reads the return code at 44 and 45, where this record holds AA 00. The
    // rest of event 3 is not compared; the check of the ending takes up again at event 4.
    EXPECT_TRUE(shown.starts_with(before + receive + "JETB Trace Event# [0003]\n" +
                                  stamped("Xmit UI Frame  rc=AA00 PID=0012")))
        << shown;
    EXPECT_TRUE(shown.ends_with(i_frame + after)) << shown;
}

TEST(NetbiosRun, NetbReceivedNameQueryEndsTheHeaderLineUnderSnq)
{
    // The last record uses major code A5 with minor 90 and must take the same NETB path as A4 with
    // 20. It is a transmitted name query, which stays visible under the switch.
    const std::string listing = process_record(0xA4, 0x20, netb_status) +
                                process_record(0xA4, 0x20, netb_name_query(0x28)) +
                                process_record(0xA5, 0x90, netb_name_query(0x0D));
    const std::string before = "NETB Trace Event# [0001]" +
                               stamped("NetBIOS Adapter=AA ccb=5678:1234 Status Indicator", "12.34") +
                               "PID=0012\n"
                               "Data=  AA 00 EE 00 00 00 00 00  00 00 00 00 34 12 78 56\n\n";
    const std::string after = "NETB Trace Event# [0003]" +
                              stamped("NetBIOS Adapter=AA ccb=5678:1234 Xmit UI Frame rc=00", "12.34") +
                              "PID=0012\n"
                              "    === Name Query rsp=0403 xmit=0201 ad=AA ccb=1234 ==> SERV\n"
                              "Data=  AA 00 0D 00 00 00 00 00  00 00 00 00 34 12 78 56\n"
                              "       2C 00 FF EF 0A 00 00 00  01 02 03 04 53 45 52 56\n\n";

    // JETB headers end their own line, but here the line end after [0002] comes from the event
    // formatter. Without it the header of event 3 would run on in the same line.
    EXPECT_EQ(run_body(listing, true), before + "NETB Trace Event# [0002]\n" + after);
    EXPECT_EQ(run_body(listing, false),
              before + "NETB Trace Event# [0002]" +
                  stamped("NetBIOS Adapter=AA ccb=5678:1234 Data Received/Processed", "12.34") +
                  "PID=0012\n"
                  "SERV<== Name Query rsp=0403 xmit=0201 ad=AA ccb=1234 ===     \n"
                  "Data=  AA 00 28 00 00 00 00 00  00 00 00 00 34 12 78 56\n"
                  "       2C 00 FF EF 0A 00 00 00  01 02 03 04 53 45 52 56\n\n" +
                  after);
}

}  // namespace
}  // namespace zolk::test
