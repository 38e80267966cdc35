// libFuzzer target: the whole in-process run over the input, with every combination of options.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "run/options.h"
#include "run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view listing(reinterpret_cast<const char*>(data), size);
    for (int k = 0; k < 4; ++k) {
        zolk::Options options;
        options.show_name_queries = (k & 1) == 0;
        options.translate_ascii = (k & 2) != 0;
        const std::string report = zolk::format_listing(listing, options);
        // Every report starts with the banner, whatever the input.
        if (!report.starts_with("\t****")) std::abort();
    }
    return 0;
}
