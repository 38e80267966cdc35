/*
 * Puts a line with the record and listing line numbers before each block, then hands a changed
 * copy of the view to the next stage.
 */
#include "report/number_stage.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace zolk {

void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line)
{
    // Put together in place, and appended at once.
    constexpr std::string_view head = "# record ", middle = ", listing line ";
    // 20 digits hold the largest 64-bit value, 18446744073709551615; the last char is the line
    // end.
    char buffer[head.size() + middle.size() + 2 * 20 + 1];
    char* p = std::copy(head.begin(), head.end(), buffer);
    p = std::to_chars(p, p + 20, record).ptr;
    p = std::copy(middle.begin(), middle.end(), p);
    p = std::to_chars(p, p + 20, line).ptr;
    *p++ = '\n';
    text.append(buffer, static_cast<std::size_t>(p - buffer));
}

bool NumberStage::record(const RecordView& r)
{
    // The block handed on points into numbered_, so it holds only until this clear.
    numbered_.clear();
    append_number_line(numbered_, r.record, r.line);
    numbered_.append(r.block);
    RecordView v = r;
    v.block = numbered_;
    return next_.record(v);
}

}  // namespace zolk
