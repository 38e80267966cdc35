// Finding the failure texts in a block in one pass.
#include "report/failure_texts.h"

namespace zolk {
namespace {

// Bit c: the failure texts whose first character is c.
constexpr std::array<FailureSet, 256> make_first_chars()
{
    std::array<FailureSet, 256> t{};
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        t[static_cast<unsigned char>(failure_texts[i][0])] |= FailureSet{1} << i;
    return t;
}
constexpr std::array<FailureSet, 256> first_chars = make_first_chars();

}  // namespace

FailureSet find_failures(std::string_view block)
{
    FailureSet found = 0;
    const char* p = block.data();
    const std::size_t n = block.size();
    for (std::size_t i = 0; i < n; ++i) {
        FailureSet candidates = first_chars[static_cast<unsigned char>(p[i])] & ~found;
        while (candidates) {
            const int k = __builtin_ctz(candidates);
            candidates &= candidates - 1;
            const std::string_view text = failure_texts[static_cast<std::size_t>(k)];
            if (n - i >= text.size() && block.compare(i, text.size(), text) == 0) found |= FailureSet{1} << k;
        }
    }
    return found;
}

FailureSet find_failures_plainly(std::string_view block)
{
    FailureSet found = 0;
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        if (block.find(failure_texts[i]) != std::string_view::npos) found |= FailureSet{1} << i;
    return found;
}

}  // namespace zolk
