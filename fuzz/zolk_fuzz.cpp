// libFuzzer target, the fast one: the whole in-process run over the input held in memory, with
// the option set that the input's first byte chooses. An input whose look-aheads read more than
// a fixed number of characters per input byte fails: work that is not linear is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "output/report_writer.h"
#include "reader/listing_input.h"
#include "run/options.h"
#include "run/progress.h"
#include "run/plan.h"
#include "run/run.h"

namespace {

// With remembered walks the look-aheads of a whole listing read each line about once per layout
// (fewer than 4 characters per byte on every input seen): far below this.
constexpr std::uint64_t characters_per_byte = 16;
constexpr std::uint64_t characters_allowed_at_least = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    zolk::Options options;
    options.show_name_queries = (data[0] & 1) == 0;
    options.translate_ascii = (data[0] & 2) != 0;
    const std::string_view listing(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::string report;
    zolk::ListingInput in(listing);
    {
        zolk::ReportWriter out(report);
        zolk::Progress progress(-1, false);
        zolk::run_one_thread(in, zolk::plan_run(options), out, progress);
    }
    // Every report starts with the banner, whatever the input.
    if (!report.starts_with("\t****")) std::abort();
    const std::uint64_t allowed = characters_allowed_at_least + characters_per_byte * listing.size();
    if (in.line_characters_read() > allowed) {
        std::fprintf(stderr, "zolk_fuzz: %llu characters read ahead for %zu bytes (at most %llu allowed)\n",
                     static_cast<unsigned long long>(in.line_characters_read()), listing.size(),
                     static_cast<unsigned long long>(allowed));
        std::abort();
    }
    return 0;
}
