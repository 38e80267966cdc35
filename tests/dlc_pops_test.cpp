// CCB trace events: command, receive, minor-code and application-id lines by minor code.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

#include "dlc/pops.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// Gives the formatter's own lines only; the event header and the data dump come from run control
// and are checked in PopsRun.
std::string format(std::uint16_t minor, const Bytes& data) { return formatted_by(format_pops_event, minor, data); }

// The minor code picks the form. Command events print a command line, then a minor-code line if
// the minor has a name, and 0x40, 0x43 and 0x50 add the appl id. An unknown command loses only its
// command line. 0xB6 and 0xB7 cut that line to a bare "IEEE802", and 0x12, 0x44 and 0x4F put
// everything on one stamped line. 0x4C and 0x4D describe a received frame.
TEST(PopsEvent, TreatmentByMinorCode)
{
    // bytes_with() takes the record's length and the bytes to set by offset. In command events
    // byte 0 is the adapter, 1 the command, 2 the return code and 20 the appl id. In receive
    // events bytes 4-5 and 6-7 are the two lengths, high byte first (0x01, 0x23 print as 0123),
    // 12-13 the station id, 14 the options, 15 the frame type and 19 the adapter. Fields past the
    // end of a short record print as zero, as the four-byte 0x4C case shows.
    const MinorCase cases[] = {
        {"command event, known command, appl id", 0x40, bytes_with(21, {{0, 0x01}, {1, 0x0A}, {2, 0x00}, {20, 0x7F}}),
         stamped("IEEE802  Adapter=01 CCB Cmd=TRANSMIT.DIR.FRAME      rc=00") +
             "Minor Code=40      PID=0012             CCB Received Entrance\n"
             "              ccb_appl_id=7F\n"},
        {"command event, unknown command drops the command line only", 0x43,
         bytes_with(21, {{0, 0x01}, {1, 0x05}, {20, 0x33}}),
         "Minor Code=43      PID=0012             CCB Complete Append With Info Table\n"
         "              ccb_appl_id=33\n"},
        {"0x50 has an appl id", 0x50, bytes_with(21, {{0, 0x03}, {1, 0x31}, {20, 0x09}}),
         stamped("IEEE802  Adapter=03 CCB Cmd=READ      rc=00") +
             "Minor Code=50      PID=0012             CCB Received Frame\n"
             "              ccb_appl_id=09\n"},
        {"command event without a name: command line only", 0x3C, bytes_with(3, {{0, 0x02}, {1, 0x28}, {2, 0xFF}}),
         stamped("IEEE802  Adapter=02 CCB Cmd=RECEIVE      rc=FF")},
        {"command event without a name, unknown command: nothing", 0x3A, bytes_with(3, {{1, 0x05}}), ""},
        {"0x37 is an ordinary command; longest line; badrc", 0x51, bytes_with(21, {{0, 0x02}, {1, 0x37}, {2, 0x01}, {20, 0x44}}),
         "IEEE802  Adapter=02 CCB Cmd=*** UNKNOWN CCB COMMAND ***   badrc=01  12.345 secs\n"
         "Minor Code=51      PID=0012             DLR CCB Received\n"},
        {"return code EE is good", 0xB2, bytes_with(3, {{1, 0x0B}, {2, 0xEE}}),
         stamped("IEEE802  Adapter=00 CCB Cmd=TRANSMIT.I.FRAME      rc=EE") +
             "Minor Code=B2      PID=0012             Issued\n"},
        {"return code EF is bad", 0xB8, bytes_with(3, {{0, 0x0A}, {1, 0x00}, {2, 0xEF}}),
         stamped("IEEE802  Adapter=0A CCB Cmd=DIR.INTERRUPT   badrc=EF") +
             "Minor Code=B8      PID=0012             OA NBParms\n"},
        {"0xB7 short form", 0xB7, bytes_with(3, {{0, 0x05}, {1, 0x0B}, {2, 0x01}}),
         stamped("IEEE802 ") + "Minor Code=B7      PID=0012             Complete Parm Table\n"},
        {"0xB6 short form, unknown command", 0xB6, bytes_with(3, {{1, 0x05}}),
         "Minor Code=B6      PID=0012             Issued Parm Table\n"},
        {"stamped minor-code line, no command line", 0x44, bytes_with(21, {{0, 0x01}, {1, 0x0A}, {20, 0x7F}}),
         stamped("Minor Code=44   PID=0012  CCB Parm Table ")},
        {"stamped form at the first POPS minor", 0x12, {},
         stamped("Minor Code=12   PID=0012  Receive Lookahead Entrance ")},
        {"stamped form right after the receive events", 0x4F, bytes_with(16, {{15, 0x10}}),
         stamped("Minor Code=4F   PID=0012  CCB Data Transmit Only Last ")},
        {"no name: nothing", 0x1C, bytes_with(3, {{1, 0x0A}}), ""},
        {"0x4C with a short record", 0x4C, {0x01, 0x02, 0x03, 0x04},
         stamped("IEEE802 Adapter=00 Station ID=0000  ") +
             "RCV_len=0000   Length in buffer=0000     \n"
             "Minor Code=4C      PID=0012             CCB Data Receive First Middle\n"},
        {"0x4D with every receive field", 0x4D,
         bytes_with(21, {{1, 0x0A}, {4, 0x01}, {5, 0x23}, {6, 0x00}, {7, 0x40}, {12, 0x04}, {13, 0x01}, {14, 0xE0},
                   {15, 0x10}, {19, 0x02}, {20, 0x55}}),
         stamped("IEEE802 Adapter=02 Station ID=0401  TEST Response-final bit") +
             "Options=Contiguous MAC  RCV_len=0123   Length in buffer=0040     \n"
             "Minor Code=4D      PID=0012             CCB Data Receive Only Last\n"},
    };
    for (const MinorCase& t : cases) EXPECT_EQ(format(t.minor, t.data), t.expected) << t.what;
}

// Minor 0x19 takes the one-line stamped form, which shows no data byte, so an empty record is
// enough.
TEST(PopsEvent, MacIndicationOffEntranceKeepsItsUnderscore)
{
    // The report keeps the driver's "MAC_Indication Off Entrance" beside "MAC Indication On
    // Entrance"; do not make them alike.
    EXPECT_EQ(format(0x19, {}), stamped("Minor Code=19   PID=0012  MAC_Indication Off Entrance "));
}

// The expected lines of a 0x4C record in which only the options or the frame type is set. Its
// callers pass 16 bytes, too few to reach the adapter at byte 19, so the adapter, station and
// lengths all print as zeros.
std::string receive_report(const std::string& frame_text, const std::string& options_text)
{
    return stamped("IEEE802 Adapter=00 Station ID=0000  " + frame_text) + options_text +
           "RCV_len=0000   Length in buffer=0000     \n"
           "Minor Code=4C      PID=0012             CCB Data Receive First Middle\n";
}

// The bits are tried from the top: 0xE0 has all three set and prints MAC, while 0x7F lacks 0x80
// and prints DATA. With none of the three set, as in 0x1F, the "Options=" label goes too.
TEST(PopsEvent, ReceiveOptionsFirstSetBitWins)
{
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0x80, "Options=Contiguous MAC  "}, {0xE0, "Options=Contiguous MAC  "},
        {0x40, "Options=Contiguous DATA  "}, {0x7F, "Options=Contiguous DATA  "},
        {0x20, "Options=BREAK  "},           {0x3F, "Options=BREAK  "},
        {0x1F, ""},                          {0x00, ""},
    };
    for (const auto& [options, text] : cases)
        EXPECT_EQ(format(0x4C, bytes_with(16, {{14, options}})), receive_report("", text)) << int(options);
}

// Types above 0x14 print the name of 0x14, so 0x15 and 0xFF read alike. Types without a name below
// that, such as 0x03 and 0x13, leave the text blank, but the rest of the line stays.
TEST(PopsEvent, FrameTypeNamesWithClamp)
{
    const std::pair<std::uint8_t, std::string> cases[] = {
        {0x00, ""},
        {0x02, "MAC Frame"},
        {0x03, ""},
        {0x10, "TEST Response-final bit"},
        {0x12, "TEST Response-not-final bit"},
        {0x13, ""},
        {0x14, "OTHER-non-MAC frame only"},
        {0x15, "OTHER-non-MAC frame only"},
        {0xFF, "OTHER-non-MAC frame only"},
    };
    for (const auto& [type, text] : cases)
        EXPECT_EQ(format(0x4C, bytes_with(16, {{15, type}})), receive_report(text, "")) << int(type);
}

// Code 0x37 has an entry whose name happens to read as unknown, so its command line is printed.
// Codes 0x05 and 0x38 have no entry at all, and for such a code the formatter drops the line.
TEST(PopsEvent, CommandNamesSharedWithNetb)
{
    EXPECT_EQ(lookup_code_name(ccb_command_names, 0x37), "*** UNKNOWN CCB COMMAND ***");
    EXPECT_EQ(lookup_code_name(ccb_command_names, 0x36), "PURGE.RESOURCES");
    EXPECT_FALSE(lookup_code_name(ccb_command_names, 0x38));
    EXPECT_FALSE(lookup_code_name(ccb_command_names, 0x05));
}

// Whole runs in each layout: run control's header, this formatter's lines, then the data dump.
TEST(PopsRun, EachLayout)
{
    // Twenty bytes are just enough to hold the adapter at byte 19, and they make the dump run over
    // into a second line of four bytes.
    const Bytes receive = bytes_with(20, {{4, 0x01}, {5, 0x23}, {7, 0x40}, {12, 0x04}, {13, 0x01}, {14, 0x20},
                                          {15, 0x06}, {19, 0x02}});
    // An event without a name still gets its header, its number and its dump, although the
    // formatter prints nothing for it. The Debug MSG case sets no option, so the text dump follows
    // from the record itself.
    const struct {
        const char* what;
        std::string listing, body;
    } cases[] = {
        {"event layout: a command event and an event without a name",
         event_record(0xA4, 0x40, bytes_with(21, {{0, 0x01}, {1, 0x0A}, {20, 0x7F}})) + event_record(0xA4, 0x1C, {0xAB}),
         "POPS Trace Event# [0001]\n" + stamped("IEEE802  Adapter=01 CCB Cmd=TRANSMIT.DIR.FRAME      rc=00") +
             "Minor Code=40      PID=0012             CCB Received Entrance\n"
             "              ccb_appl_id=7F\n"
             "Data=  01 0A 00 00 00 00 00 00  00 00 00 00 00 00 00 00\n"
             "       00 00 00 00 7F\n"
             "\n"
             "POPS Trace Event# [0002]\n"
             "Data=  AB\n"
             "\n"},
        {"maj layout: a receive event", maj_record(0xA5, 0x4D, receive, "12.3456", 0x00AB),
         "POPS Trace Event# [0001]\n" + stamped("IEEE802 Adapter=02 Station ID=0401  UI Frame") +
             "Options=BREAK  RCV_len=0123   Length in buffer=0040     \n"
             "Minor Code=4D      PID=00AB             CCB Data Receive Only Last\n"
             "Data=  00 00 00 00 01 23 00 40  00 00 00 00 04 01 20 06\n"
             "       00 00 00 02\n"
             "\n"},
        {"process layout: a Debug MSG record gets the text dump",
         process_record(0xA4, 0x30, {'H', 'i', ' ', 't', 'h', 'e', 'r', 'e'}, "12.34"),
         "POPS Trace Event# [0001]\n" + stamped("Minor Code=30   PID=0012  Debug MSG ", "12.34") +
             "Data= Hi there\n"
             "\n"},
    };
    for (const auto& k : cases) EXPECT_EQ(run_body(k.listing), k.body) << k.what;
}

}  // namespace
}  // namespace zolk::test
