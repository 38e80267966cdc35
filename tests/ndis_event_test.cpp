/*
 * Checks the text printed for NDIS trace events, both from the formatter alone and through a whole
 * run. The table tests hand a minor code and raw record bytes to the formatter and compare its
 * complete output, blank lines included. The run tests build listing records, pass them through
 * run control and look at the body within the report. Together they fix the byte order of the
 * fields, the opcode names that belong to a minor code, and the zeros shown for bytes a record
 * does not have.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ndis/ndis_event.h"
#include "test_support.h"

namespace zolk::test {
namespace {

std::string format(std::uint16_t minor, const Bytes& data) { return formatted_by(format_ndis_event, minor, data); }

void check(const MinorCase& t)
{
    // The cases of a table share one EXPECT_EQ, so this label is what tells which of them failed.
    SCOPED_TRACE(t.what);
    EXPECT_EQ(format(t.minor, t.data), t.expected);
}

TEST(NdisEvent, EachMinorCodePrintsItsFields)
{
    // Fields are 16-bit words with the low byte first: 0x34, 0x12 prints as 0x1234. Opcodes print
    // in decimal, so 0xE8, 0x03 gives 1000. Bytes beyond the fields of a minor code leave no trace
    // in the text, as with the third byte of Indication Off; Transfer Data prints just a blank
    // line whatever its bytes.
    const MinorCase cases[] = {
        {"General Request", 0xC0, {0x07, 0x00, 0x34, 0x12, 0xCD, 0xAB},
         "Opcode: 7   [Set Packet Filter]\nProtocol ID: 0x1234\nMAC DS: 0xABCD\n\n"},
        {"Status Indication", 0xC1, {0x05, 0x00, 0x02, 0x01, 0x04, 0x03},
         "Opcode: 5   [End Reset]\nMAC ID: 0x0102\nProtocol DS: 0x0304\n\n"},
        {"System Request", 0xC2, {0x02, 0x00, 0xFE, 0xCA}, "Opcode: 2   [Bind]\nTarget DS: 0xCAFE\n\n"},
        {"ProtMan Primitives", 0xC3, {0x0A, 0x00}, "Opcode: 10   [Register Status]\n\n"},
        {"Transmit Chain", 0xC4, {0x11, 0x22, 0x34, 0x12, 0x44, 0x33},
         "Protocol ID: 0x2211\nRequest Handle: 0x1234\nMAC DS: 0x3344\n\n"},
        {"Transmit Confirm", 0xC5, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x0D, 0xF0},
         "Protocol ID: 0x0001\nRequest Handle: 0x0002\nMAC DS: 0x0003\nStatus: 0xF00D\n\n"},
        {"Receive Lookahead", 0xC6, {0xAA, 0x0B, 0xE8, 0x03, 0x10, 0x00},
         "MAC ID: 0x0BAA\nFrame Size: 0x03E8\nBytes Available: 0x0010\n\n"},
        {"Transfer Data", 0xC7, {0x01, 0x02, 0x03, 0x04}, "\n"},
        {"Indication Complete", 0xC8, {0x01, 0x02, 0x03, 0x04}, "MAC ID: 0x0201\nProtocol DS: 0x0403\n\n"},
        {"Receive Chain", 0xC9, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
         "MAC ID: 0x0201\nFrame Size: 0x0403\nRequest Handle: 0x0605\nProtocol DS: 0x0807\n\n"},
        {"Receive Release", 0xCA, {0x01, 0x02, 0x03, 0x04}, "MAC DS: 0x0201\nRequest Handle: 0x0403\n\n"},
        {"Indication Off", 0xCB, {0x34, 0x12, 0x56}, "MAC DS: 0x1234\n\n"},
        {"Indication On", 0xCC, {0x78, 0x56}, "MAC DS: 0x5678\n\n"},
        {"Request Confirm: opcode in decimal, the rest in hex", 0xCD,
         {0x01, 0x02, 0xE8, 0x03, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A},
         "MAC DS: 0x0201\nOpcode: 1000\nStatus: 0x0403\nRequest Handle: 0x0605\nMAC ID: 0x0807\n"
         "Protocol ID: 0x0A09\n\n"},
        {"no event", 0xCE, {0x01, 0x02}, "*** Invalid minor code ***\n\n"},
        {"Post Trace", 0xCF, {0xC0, 0x00, 0xFF, 0x00, 0x07, 0x00},
         "Minor Code: 0x00C0   [General Request]\nReturn Code: 0x00FF   [General Failure]\n\n"},
    };
    for (const MinorCase& t : cases) check(t);
}

TEST(NdisEvent, OpcodesOutsideTheirMinorCodesListAreUnknown)
{
    // The name depends on the minor code as well as the opcode, and the whole word is looked up:
    // 0x01, 0x01 is 257, not opcode 1. The records stop early, so the fields after the opcode
    // print as zero.
    const MinorCase cases[] = {
        {"opcode 0", 0xC0, {0x00, 0x00}, "Opcode: 0   [*** Unknown Opcode ***]\nProtocol ID: 0x0000\nMAC DS: 0x0000\n\n"},
        {"opcode 257: the high byte counts", 0xC0, {0x01, 0x01},
         "Opcode: 257   [*** Unknown Opcode ***]\nProtocol ID: 0x0000\nMAC DS: 0x0000\n\n"},
        {"last General Request opcode", 0xC0, {0x0E, 0x00}, "Opcode: 14   [Set Lookahead]\nProtocol ID: 0x0000\nMAC DS: 0x0000\n\n"},
        {"opcode 6 is a General Request but no Status Indication", 0xC1, {0x06, 0x00},
         "Opcode: 6   [*** Unknown Opcode ***]\nMAC ID: 0x0000\nProtocol DS: 0x0000\n\n"},
        {"opcode 6 of a System Request", 0xC2, {0x06, 0x00}, "Opcode: 6   [*** Unknown Opcode ***]\nTarget DS: 0x0000\n\n"},
        {"opcode 11 of a ProtMan primitive", 0xC3, {0x0B, 0x00}, "Opcode: 11   [*** Unknown Opcode ***]\n\n"},
    };
    for (const MinorCase& t : cases) check(t);
}

TEST(NdisEvent, PostTraceNamesTheTracedCallAndItsReturnCode)
{
    // The first word is the minor code of the traced call, the second its return code. Both are
    // matched as full words: 0x01C0 is invalid although 0x00C0 has a name, and 0x0105 is unused
    // although 0x0005 is Forward Frame. An empty record reads as two zeros, and return code 0 is
    // Success.
    const MinorCase cases[] = {
        {"last nameable call", 0xCF, {0xCD, 0x00, 0x05, 0x00},
         "Minor Code: 0x00CD   [Request Confirm]\nReturn Code: 0x0005   [Forward Frame]\n\n"},
        {"0xCE names no call; 0x000E no return code", 0xCF, {0xCE, 0x00, 0x0E, 0x00},
         "Minor Code: 0x00CE   [<invalid>]\nReturn Code: 0x000E   [<unused>]\n\n"},
        {"Post Trace itself", 0xCF, {0xCF, 0x00, 0x2F, 0x00},
         "Minor Code: 0x00CF   [<invalid>]\nReturn Code: 0x002F   [Info Not Found]\n\n"},
        {"below the range", 0xCF, {0xBF, 0x00, 0x20, 0x00},
         "Minor Code: 0x00BF   [<invalid>]\nReturn Code: 0x0020   [Already Started]\n\n"},
        {"high bytes count in both words", 0xCF, {0xC0, 0x01, 0x05, 0x01},
         "Minor Code: 0x01C0   [<invalid>]\nReturn Code: 0x0105   [<unused>]\n\n"},
        {"empty record", 0xCF, {}, "Minor Code: 0x0000   [<invalid>]\nReturn Code: 0x0000   [Success]\n\n"},
    };
    for (const MinorCase& t : cases) check(t);
}

TEST(NdisEvent, FieldsPastAShortRecordReadZero)
{
    // A word cut in half keeps its low byte: the lone 0x03 becomes 0x0003, and the two words after
    // it are zero.
    check({"Transmit Confirm of 3 bytes", 0xC5, {0x01, 0x02, 0x03},
           "Protocol ID: 0x0201\nRequest Handle: 0x0003\nMAC DS: 0x0000\nStatus: 0x0000\n\n"});
}

TEST(NdisRun, BodyFollowsTheHeaderWithoutADataDump)
{
    // The bytes 0x99 and 0x98 lie past the opcode, the one field of this minor code. They would
    // show up if run control added its own dump after the body.
    const std::string report = run_body(event_record(0xA5, 0xC3, {0x02, 0x00, 0x99, 0x98}));
    EXPECT_TRUE(report.ends_with("Opcode: 2   [Register Module]\n\n")) << report;
    EXPECT_EQ(report.find("Data="), std::string::npos) << report;
}

TEST(NdisRun, ShortRecordAfterALongOneShowsZeros)
{
    // The short record comes second and in another layout, so bytes left over from the long one
    // would appear as 0x2222 and up where zeros are expected.
    const std::string listing = event_record(0xA4, 0xC5, {0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 0x44, 0x44}) +
                                maj_record(0xA4, 0xC5, {0x01, 0x00});
    const std::string report = run_body(listing);
    EXPECT_TRUE(report.ends_with("Protocol ID: 0x0001\nRequest Handle: 0x0000\nMAC DS: 0x0000\nStatus: 0x0000\n\n"))
        << report;
    // The long record must have printed its own values, or the zeros above would prove nothing
    // about leftovers.
    EXPECT_NE(report.find("Protocol ID: 0x1111\nRequest Handle: 0x2222\nMAC DS: 0x3333\nStatus: 0x4444\n\n"),
              std::string::npos)
        << report;
}

}  // namespace
}  // namespace zolk::test
