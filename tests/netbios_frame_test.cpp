// The NetBIOS frame header: function-code names and the two session-frame rules.
#include <gtest/gtest.h>

#include "netbios/frame.h"
#include "test_support.h"

namespace zolk::test {
namespace {

TEST(NetbiosFrame, FunctionCodeNames)
{
    const std::pair<std::uint8_t, std::string_view> cases[] = {
        {0x00, "Add Group Name Query"}, {0x04, ""}, {0x0A, "Name Query"}, {0x13, "Terminate Trace"},
        {0x14, "Data Ack"}, {0x1D, ""}, {0x1F, "Session Alive"}, {0x20, "*** Unknown NCB Frame ***"},
        {0x21, "*** Unknown NCB Frame ***"}, {0xFF, "*** Unknown NCB Frame ***"},
    };
    for (const auto& [code, name] : cases) EXPECT_EQ(netbios_frame_name(code), name) << int(code);
}

TEST(NetbiosFrame, AddNameQyeryIsSpeltAsTheDriverSpellsIt)
{
    // The report keeps the driver's spelling "Qyery"; do not correct it.
    EXPECT_EQ(netbios_frame_name(0x01), "Add Name Qyery");
}

// The end texts take every code above the datagram codes for a session frame; the NDIS frame
// header calls only 0x14 to 0x1F an I frame.
TEST(NetbiosFrame, TwoSessionFrameRules)
{
    const struct {
        std::uint8_t code;
        bool above_datagrams, session;
    } cases[] = {
        {0x00, false, false}, {0x13, false, false}, {0x14, true, true},
        {0x1F, true, true},   {0x20, true, false},  {0xFF, true, false},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(is_above_datagram_codes(k.code), k.above_datagrams) << int(k.code);
        EXPECT_EQ(is_session_frame_code(k.code), k.session) << int(k.code);
    }
}

}  // namespace
}  // namespace zolk::test
