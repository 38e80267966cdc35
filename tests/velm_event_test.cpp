#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "stack/velm.h"

#include "test_support.h"

namespace zolk::test {
namespace {

// "VELM Trace Event# [%.4X]", 45 spaces, "%s secs\n".
std::string velm_header(unsigned number, std::string_view time)
{
    // Four digits need 24 characters plus the terminator. Even the eight digits of a full 32-bit
    // number need only 29, so nothing is cut off.
    char head[32];
    std::snprintf(head, sizeof head, "VELM Trace Event# [%04X]", number);
    return std::string(head) + std::string(45, ' ') + std::string(time) + " secs\n";
}

TEST(VelmEvent, HeaderPutsTheTimeInColumn69)
{
    Harness h({}, "12.345");
    h.c.run.event_number = 0x0A1B;
    // High byte 07 prints no body, so the whole output can be compared with the header.
    format_velm_event(h.c, 0x0700, 0);
    const std::string r = h.take();
    EXPECT_EQ(r, velm_header(0x0A1B, "12.345"));
    // The zero-based offset is 19 for the text up to the bracket, 4 digits, 1 closing bracket and
    // 45 spaces.
    EXPECT_EQ(r.find("12.345"), 69u);
}

struct Case {
    const char* what;
    // The low byte is printed in hex but the name table counts in decimal: in 0x0314 it is 0x14,
    // or 20, which names NBP_CRIT_PATH.
    std::uint16_t minor;
    // Words are stored low byte first, so E8 03 34 12 is message 03E8 (decimal 1000) with value
    // 1234. A missing word prints as 0000.
    Bytes data;
    std::string body;  // what follows the header
    // Adds the bracketed character column to the dump. It starts at offset 56 however few bytes
    // there are: 6 + 50 with no data, 12 + 44 with two bytes.
    bool translate = false;
};

TEST(VelmEvent, EachHighByteRow)
{
    // An unnamed low byte ends the body with a one-line message, and the high byte decides which:
    // 0x0247 reports low byte 47, while 0x2047 reports high byte 20. High bytes 07 to 1A report
    // nothing, even for an unnamed low byte. An unnamed message, such as 0x0074 (116), leaves the
    // Minor line alone, without the blank line that follows a named one.
    const Case cases[] = {
        // H 0x00, 0x03..0x06, 0x1F: dump when there is data, else an empty line.
        {"H 00 with data", 0x0001, {0xAB, 0xCD}, "Minor  0001  =  CMM_FUNC_ENTRY\nData=  AB CD\n\n"},
        {"H 03 with data", 0x0314, {0xFF}, "Minor  0314  =  NBP_CRIT_PATH\nData=  FF\n\n"},
        {"H 06 with data", 0x0615, {0x00, 0x7F, 0x10}, "Minor  0615  =  UN_FUNC_ENTRY\nData=  00 7F 10\n\n"},
        {"H 05 without data", 0x0529, {}, "Minor  0529  =  PMM_FUNC_ENTRY\n\n"},
        {"H 1F without data", 0x1F0A, {}, "Minor  1F0A  =  CMM_CRIT_PATH\n\n"},
        {"H 00 low 0", 0x0000, {0x01}, "Invalid VELM low byte value = 0\n"},
        {"H 00 low 30", 0x0030, {0x01}, "Invalid VELM low byte value = 30\n"},
        {"H 1F low 47", 0x1F47, {}, "Invalid VELM low byte value = 47\n"},

        // H 0x01: message line.
        {"H 01 message", 0x0101, {0x05, 0x00}, "Minor  0101  =  CMM_FUNC_ENTRY\nMessage 0005 =  CM_CLOSE \n\n"},
        {"H 01 no data is message 0", 0x0101, {}, "Minor  0101  =  CMM_FUNC_ENTRY\nMessage 0000 =  CM_CREATE \n\n"},
        {"H 01 unnamed message", 0x0101, {0x74, 0x00}, "Minor  0101  =  CMM_FUNC_ENTRY\n"},
        {"H 01 message of table 4", 0x0129, {0x8C, 0x13, 0x99, 0x99},
         "Minor  0129  =  PMM_FUNC_ENTRY\nMessage 138C =  IFNDIS_TRANSMIT \n\n"},
        {"H 01 low 16", 0x0110, {0x05, 0x00}, "Invalid VELM low byte value = 10\n"},

        // H 0x02: message line with value.
        {"H 02 message and value", 0x0233, {0xE8, 0x03, 0x34, 0x12},
         "Minor  0233  =  INET_FUNC_ENTRY\nMessage 03E8 =  NR_RDGM  1234 \n\n"},
        {"H 02 value missing", 0x0246, {0xB0, 0x04}, "Minor  0246  =  IFNDIS_CRIT_PATH\nMessage 04B0 =  NB_NCB_RETCODE  0000 \n\n"},
        {"H 02 unnamed message", 0x0233, {0x00, 0x80, 0x34, 0x12}, "Minor  0233  =  INET_FUNC_ENTRY\n"},
        {"H 02 low 47", 0x0247, {0xE8, 0x03}, "Invalid VELM low byte value = 47\n"},

        // H 0x07..0x1A: the header alone, whatever the low byte.
        {"H 07 named low", 0x0701, {0x05, 0x00}, ""},
        {"H 10 unnamed low", 0x1000, {0x05}, ""},
        {"H 1A named low", 0x1A46, {0x05}, ""},

        // H 0x1B..0x1E, 0x20..0xFF: dump, even without data.
        {"H 1B unnamed low", 0x1B00, {0x01}, "Invalid VELM high byte value = 1B\n"},
        {"H 20 unnamed low", 0x2047, {}, "Invalid VELM high byte value = 20\n"},
        {"H 1E without data", 0x1E0A, {}, "Minor  1E0A  =  CMM_CRIT_PATH\nData= \n\n"},
        {"H 1E without data, /t", 0x1E0A, {}, "Minor  1E0A  =  CMM_CRIT_PATH\nData= " + std::string(50, ' ') + "[]\n\n",
         true},
        {"H FF with data", 0xFF46, {0x01, 0x02, 0x03}, "Minor  FF46  =  IFNDIS_CRIT_PATH\nData=  01 02 03\n\n"},
        {"H 1B with data", 0x1B14, {0x41, 0x42}, "Minor  1B14  =  NBP_CRIT_PATH\nData=  41 42\n\n"},
        {"H 1B with data, /t", 0x1B14, {0x41, 0x42},
         "Minor  1B14  =  NBP_CRIT_PATH\nData=  41 42" + std::string(44, ' ') + "[AB]\n\n", true},
    };
    for (const Case& k : cases) {
        Harness h(k.data, "12.345");
        h.c.run.event_number = 7;
        h.c.run.translate_ascii = k.translate;
        // The length is passed apart from the data, so it must match what the Harness was given.
        format_velm_event(h.c, k.minor, static_cast<int>(k.data.size()));
        EXPECT_EQ(h.take(), velm_header(7, "12.345") + k.body) << k.what;
    }
}

// Every data byte of a long record is dumped, sixteen to a line.
TEST(VelmEvent, DumpsAllDataBytes)
{
    Bytes data;
    for (unsigned i = 0; i < 18; ++i) data.push_back(static_cast<std::uint8_t>(i));
    Harness h(data, "1.5");
    format_velm_event(h.c, 0x0003, static_cast<int>(data.size()));
    // Eighteen bytes give one full row and a row of two. A wider gap follows the eighth byte, and
    // the second row is indented by seven spaces to line up under the first byte. The event number
    // was not set, so the header shows 0.
    EXPECT_EQ(h.take(), velm_header(0, "1.5") +
                            "Minor  0003  =  CMM_FUNC_ERROR\n"
                            "Data=  00 01 02 03 04 05 06 07  08 09 0A 0B 0C 0D 0E 0F\n"
                            "       10 11\n\n");
}

// Whole runs in each layout: run control hands every record of major 0x6E to this formatter.
TEST(VelmRun, EachLayout)
{
    const struct {
        const char* layout;
        std::string listing, body;
    } cases[] = {
        {"event",
         event_record(0x6E, 0x0101, {0x05, 0x00}, "12.3456") + event_record(0x6E, 0x1E0A, {}, "11.0000"),
         velm_header(1, "12.345") +
             "Minor  0101  =  CMM_FUNC_ENTRY\n"
             "Message 0005 =  CM_CLOSE \n\n" +
             velm_header(2, "11.000") +
             "Minor  1E0A  =  CMM_CRIT_PATH\n"
             "Data= \n\n"},
        {"maj",
         maj_record(0x6E, 0x0233, {0xE8, 0x03, 0x34, 0x12}, "3.5000") + maj_record(0x6E, 0x0810, {0x01}, "3.4000") +
             maj_record(0x6E, 0x2100, {0x01}, "3.3000"),
         velm_header(1, "3.5000") +
             "Minor  0233  =  INET_FUNC_ENTRY\n"
             "Message 03E8 =  NR_RDGM  1234 \n\n" +
             velm_header(2, "3.4000") + velm_header(3, "3.3000") + "Invalid VELM high byte value = 21\n"},
        // This layout's reader keeps only the low byte of the minor code, so the high byte is 0.
        {"process", process_record(0x6E, 0x0133, {0x05, 0x00}, "45.67") + process_record(0x6E, 0x0146, {}, "45.60"),
         velm_header(1, "45.67") +
             "Minor  0033  =  INET_FUNC_ENTRY\n"
             "Data=  05 00\n\n" +
             velm_header(2, "45.60") + "Minor  0046  =  IFNDIS_CRIT_PATH\n\n"},
    };
    for (const auto& k : cases) EXPECT_EQ(run_body(k.listing), k.body) << k.layout;
}

}  // namespace
}  // namespace zolk::test
