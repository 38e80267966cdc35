#include "report/number_stage.h"

#include <charconv>

namespace zolk {
namespace {

void append_decimal(std::string& s, std::uint64_t v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    s.append(digits, end);
}

}  // namespace

bool NumberStage::record(const RecordView& r)
{
    numbered_.assign("# record ");
    append_decimal(numbered_, r.record);
    numbered_.append(", listing line ");
    append_decimal(numbered_, r.line);
    numbered_.push_back('\n');
    numbered_.append(r.block);
    RecordView v = r;
    v.block = numbered_;
    return next_.record(v);
}

}  // namespace zolk
