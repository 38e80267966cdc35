// Adapter and CCB field texts shared by the NetBIOS formatters.
#include "output/fields.h"

namespace zolk {

bool is_adapter_marker(std::uint8_t b) { return b == 0xAA || b == 0xBB || b == 0xFF; }

ShortText make_adapter_field(const Context& c, std::size_t k)
{
    const std::uint8_t b = data_byte(c, k);
    ShortText field;
    field.appendf(" ad=%.2X "_fmt, is_adapter_marker(b) ? b : data_byte(c, k + 1));
    return field;
}

ShortText make_ccb_field(const Context& c)
{
    const std::size_t at = is_adapter_marker(data_byte(c, 0)) ? 12 : 10;
    ShortText field;
    field.appendf("ccb=%.2X%.2X "_fmt, data_byte(c, at + 1), data_byte(c, at));
    return field;
}

}  // namespace zolk
