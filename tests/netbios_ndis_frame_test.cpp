/*
 * Checks the text for NDIS medium frames: a stamped title line, the two addresses, the SAPs and,
 * if a NetBIOS header is found, its frame type and function code. The cases vary whether routing
 * information is present, where the header delimiter FF EF lies and which function code follows
 * it.
 */
#include <gtest/gtest.h>

#include <utility>

#include "netbios/ndis_frame.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// Destination 10005A010203, then the source address from first_source_byte, then set.
Bytes medium_frame(std::uint8_t first_source_byte, ByteSet set)
{
    // Bytes from 14 on stay zero for the case to fill, because what stands there depends on the
    // first source byte.
    Bytes b = bytes_with(40, {{2, 0x10}, {3, 0x00}, {4, 0x5A}, {5, 0x01}, {6, 0x02}, {7, 0x03},
                              {8, first_source_byte}, {9, 0x00}, {10, 0x5A}, {11, 0x04}, {12, 0x05}, {13, 0x06}});
    set_bytes(b, set);
    return b;
}

TEST(NdisFrame, AddressesSapsAndNetbiosHeader)
{
    const std::string unrouted_saps = std::string(21, ' ') + "DSAP=F0  SSAP=F1 \n";
    const MinorCase cases[] = {
        {"routing information, I frame", 0x78,
         medium_frame(0x90, {{14, 0x02}, {15, 0x30}, {16, 0xF0}, {17, 0xF1}, {20, 0xFF}, {21, 0xEF}, {22, 0x14}}),
         stamped("NDIS_RCV_FM    Minor_Code=0078 PID=0012") + " SRC Addr=90005A040506 DST Addr=10005A010203\n" +
             " Routing Info=3002 DSAP=F0  SSAP=F1 \n" + " Netbios I Frame" + std::string(12, ' ') +
             " FunctionCode= Data Ack \n"},
        {"first of two delimiters wins", 0x7B,
         medium_frame(0x7F, {{14, 0xF0}, {15, 0xF1}, {16, 0xFF}, {17, 0xEF}, {18, 0x13}, {20, 0xFF}, {21, 0xEF},
                             {22, 0x14}}),
         stamped("NDIS_XMT_OL    Minor_Code=007B PID=0012") + " SRC Addr=7F005A040506 DST Addr=10005A010203\n" +
             unrouted_saps + " Netbios UI Frame" + std::string(12, ' ') + " FunctionCode= Terminate Trace \n"},
        {"delimiter at 30, code above the table", 0x7A,
         medium_frame(0x00, {{14, 0xF0}, {15, 0xF1}, {30, 0xFF}, {31, 0xEF}, {32, 0x20}}),
         stamped("NDIS_XMT_FM    Minor_Code=007A PID=0012") + " SRC Addr=00005A040506 DST Addr=10005A010203\n" +
             unrouted_saps + " Netbios UI Frame" + std::string(12, ' ') +
             " FunctionCode= *** Unknown NCB Frame *** \n"},
        {"code 0xFF", 0x7A, medium_frame(0x00, {{14, 0xF0}, {15, 0xF1}, {24, 0xFF}, {25, 0xEF}, {26, 0xFF}}),
         stamped("NDIS_XMT_FM    Minor_Code=007A PID=0012") + " SRC Addr=00005A040506 DST Addr=10005A010203\n" +
             unrouted_saps + " Netbios UI Frame" + std::string(12, ' ') +
             " FunctionCode= *** Unknown NCB Frame *** \n"},
        {"last I-frame code", 0x7A, medium_frame(0x00, {{14, 0xF0}, {15, 0xF1}, {24, 0xFF}, {25, 0xEF}, {26, 0x1F}}),
         stamped("NDIS_XMT_FM    Minor_Code=007A PID=0012") + " SRC Addr=00005A040506 DST Addr=10005A010203\n" +
             unrouted_saps + " Netbios I Frame" + std::string(12, ' ') + " FunctionCode= Session Alive \n"},
        {"delimiter at 31 is not searched", 0x79,
         medium_frame(0x00, {{14, 0xF0}, {15, 0xF1}, {31, 0xFF}, {32, 0xEF}, {33, 0x14}}),
         stamped("NDIS_RCV_OL    Minor_Code=0079 PID=0012") + " SRC Addr=00005A040506 DST Addr=10005A010203\n" +
             unrouted_saps},
    };
    for (const MinorCase& k : cases) {
        SCOPED_TRACE(k.what);
        Harness h(k.data);
        format_ndis_frame(h.c, k.minor);
        EXPECT_EQ(h.take(), k.expected);
    }
}

}  // namespace
}  // namespace zolk::test
