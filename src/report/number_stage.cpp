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

void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line)
{
    text.append("# record ");
    append_decimal(text, record);
    text.append(", listing line ");
    append_decimal(text, line);
    text.push_back('\n');
}

bool NumberStage::record(const RecordView& r)
{
    numbered_.clear();
    append_number_line(numbered_, r.record, r.line);
    numbered_.append(r.block);
    RecordView v = r;
    v.block = numbered_;
    return next_.record(v);
}

}  // namespace zolk
