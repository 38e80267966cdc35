// Adapter and CCB field texts shared by the NetBIOS formatters.
#include "output/fields.h"

#include <cstring>

namespace zolk {

// Tells the two record layouts apart by a marker byte and builds short field texts by writing
// characters straight into a FieldText, then growing it by exactly the number written.
bool is_adapter_marker(std::uint8_t b) { return b == 0xAA || b == 0xBB || b == 0xFF; }

FieldText make_adapter_field(const Context& c, std::size_t k)
{
    const std::uint8_t b = data_byte(c, k);
    FieldText field;  // " ad=%.2X "
    char* o = field.end();
    std::memcpy(o, " ad=", 4);
    format_detail::hex2(o + 4, is_adapter_marker(b) ? b : data_byte(c, k + 1));
    o[6] = ' ';
    field.grow(7);
    return field;
}

FieldText make_ccb_field(const Context& c)
{
    const std::size_t at = is_adapter_marker(data_byte(c, 0)) ? 12 : 10;
    FieldText field;  // "ccb=%.2X%.2X "
    char* o = field.end();
    std::memcpy(o, "ccb=", 4);
    // The word is stored low byte first, so the byte at + 1 is printed first: 0x34 0x12 gives
    // "ccb=1234 ".
    format_detail::hex2(o + 4, data_byte(c, at + 1));
    format_detail::hex2(o + 6, data_byte(c, at));
    o[8] = ' ';
    field.grow(9);
    return field;
}

}  // namespace zolk
