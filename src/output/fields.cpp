// Adapter and CCB field texts shared by the NetBIOS formatters.
#include "output/fields.h"

namespace zolk {
namespace {

struct FieldSink {
    FieldText& f;
    void write(const char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n && f.size < sizeof f.text; ++i) f.text[f.size++] = p[i];
    }
    void fill(char c, std::size_t n)
    {
        for (std::size_t i = 0; i < n && f.size < sizeof f.text; ++i) f.text[f.size++] = c;
    }
};

template <class... Args>
FieldText make_field(FormatString<std::type_identity_t<Args>...> fmt, const Args&... args)
{
    FieldText f{{}, 0};
    FieldSink sink{f};
    format_to<FieldSink, Args...>(sink, fmt, args...);
    return f;
}

}  // namespace

bool is_adapter_marker(std::uint8_t b) { return b == 0xAA || b == 0xBB || b == 0xFF; }

FieldText make_adapter_field(const Context& c, std::size_t k)
{
    std::uint8_t b = data_byte(c, k);
    return make_field(" ad=%.2X ", is_adapter_marker(b) ? b : data_byte(c, k + 1));
}

FieldText make_ccb_field(const Context& c)
{
    std::size_t at = is_adapter_marker(data_byte(c, 0)) ? 12 : 10;
    return make_field("ccb=%.2X%.2X ", data_byte(c, at + 1), data_byte(c, at));
}

}  // namespace zolk
