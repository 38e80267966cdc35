/*
 * Checks the two lookups that supply names for VELM output: low bytes of the minor code through
 * lookup_code_name with velm_event_names, and message codes through lookup_velm_message. Both
 * tests compare optional values, so a code without a name must give nullopt, not an empty string.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string_view>

#include "output/code_name.h"
#include "stack/velm_names.h"

namespace zolk::test {
namespace {

using Text = std::optional<std::string_view>;

// A code is ten times the component index plus a kind: 45 is 4 * 10 + 5, PMM_INT_PARM. Kind 10
// makes 50 the last code of PMM, not the first of INET.
TEST(VelmNames, EventNamesFollowComponentAndKind)
{
    struct Case {
        std::uint16_t low;
        Text name;
    } const cases[] = {
        {0, std::nullopt},         {1, "CMM_FUNC_ENTRY"},    {5, "CMM_INT_PARM"},    {6, std::nullopt},
        {9, std::nullopt},         {10, "CMM_CRIT_PATH"},    {12, "NBP_FUNC_EXIT"},  {23, "UN_FUNC_ERROR"},
        {34, "GW_EXT_PARM"},       {45, "PMM_INT_PARM"},     {48, std::nullopt},     {50, "PMM_CRIT_PATH"},
        {51, "INET_FUNC_ENTRY"},   {61, "IFNDIS_FUNC_ENTRY"}, {70, "IFNDIS_CRIT_PATH"}, {71, std::nullopt},
        {80, std::nullopt},        {255, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(lookup_code_name(velm_event_names, k.low), k.name) << "low byte " << k.low;

    // Exactly the codes 10c + 1 .. 10c + 5 and 10c + 10 of the seven components have a name.
    for (unsigned code = 0; code < 256; ++code) {
        // A last digit of 0 stands for kind 10, so 50 is named and 46 is not. The bounds are still
        // needed, because 0 and 80 also end in 0 but have no name.
        const unsigned digit = code % 10;
        const bool named = code >= 1 && code <= 70 && (digit == 0 || digit <= 5);
        EXPECT_EQ(lookup_code_name(velm_event_names, static_cast<std::uint16_t>(code)).has_value(), named) << code;
    }
}

TEST(VelmNames, MessageLookupByRange)
{
    // The rows probe both sides of range edges, such as 115 and 116. Some ranges start on the
    // round number (1000, 5000), others one above it, so 2000 and 2100 have no text. The last two
    // codes would be negative as signed 16-bit values and must still find nothing.
    struct Case {
        std::uint16_t code;
        Text text;
    } const cases[] = {
        {0, "CM_CREATE"},
        {5, "CM_CLOSE"},
        {30, "CM_SO_NEW_CONN"},
        {60, "CM_FIND_ANSAP_TYPE"},
        {61, "CM_MPTNMSVS"},
        {90, "CM_ACCEPTED_E"},
        {115, "CM_SO_MPTN_ENQUEUE"},
        {116, std::nullopt},
        {999, std::nullopt},
        {1000, "NR_RDGM"},
        {1018, "NETRESET"},
        {1049, "NB_REFRESH"},
        {1050, std::nullopt},
        {1099, std::nullopt},
        {1100, "NB_USRREQ"},
        {1117, "NB_USRREQ_D_ATTACH"},
        {1132, "NB_PMM_CONFIG"},
        {1133, std::nullopt},
        {1199, std::nullopt},
        {1200, "NB_NCB_RETCODE"},
        {1201, std::nullopt},
        {1999, std::nullopt},
        {2000, std::nullopt},
        {2001, "TRC_UN_OP_NOT_SUPP"},
        {2100, std::nullopt},
        {2101, "UN_ADDOS2NAME"},
        {2121, "UNP_DISPOSE"},
        {4001, "PMM_ABNORMAL_EXIT"},
        {4002, "PMM_PCBINDEX_ERR"},
        {4101, "PMM_FINDPROTO"},
        {4130, "PMM_REMQUE"},
        {4131, std::nullopt},
        {5000, "IFNDIS_INWAKEUP"},
        {5004, "IFNDIS_TRANSMIT"},
        {5005, std::nullopt},
        {0x8000, std::nullopt},
        {0xFFFF, std::nullopt},
    };
    for (const Case& k : cases) EXPECT_EQ(lookup_velm_message(k.code), k.text) << "message " << k.code;
}

}  // namespace
}  // namespace zolk::test
