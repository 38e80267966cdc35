/*
 * Builds the "# record N, listing line L" line and puts it in front of each record's block.
 * NumberStage copies line and block into numbered_, points a copy of the view at that text and
 * hands it to the next stage, whose result it returns.
 */
#include "report/number_stage.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "report/table.h"

namespace zolk {

void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line)
{
    // Put together in place, and appended at once.
    constexpr std::string_view head = "# record ", middle = ", listing line ";
    // Twenty digits hold the largest 64-bit number, 18446744073709551615, so neither to_chars can
    // run out of room: 9 + 15 + 40 + 1 = 65 bytes at most.
    char buffer[head.size() + middle.size() + 2 * 20 + 1];
    char* p = std::copy(head.begin(), head.end(), buffer);
    p = std::to_chars(p, p + 20, record).ptr;
    p = std::copy(middle.begin(), middle.end(), p);
    p = std::to_chars(p, p + 20, line).ptr;
    *p++ = '\n';
    text.append(buffer, static_cast<std::size_t>(p - buffer));
}

void append_number_line(std::string& text, std::uint64_t record, std::uint64_t line, const PairFacts* pair)
{
    // An unanswered request or an orphan has no partner to name and keeps the short line.
    if (!pair || pair->rule.empty() || !pair->has_with) {
        append_number_line(text, record, line);
        return;
    }
    append_number_line(text, record, line);
    text.pop_back();  // the line end, after what the pairing found
    text += pair->request ? ", answered by record " : ", answers record ";
    text += decimal(pair->with);
    if (pair->request && pair->has_time) text += " after " + seconds_text(pair->time) + " s";
    text += '\n';
}

bool NumberStage::record(const RecordView& r)
{
    numbered_.clear();
    append_number_line(numbered_, r.record, r.line, pairs_ ? r.pair : nullptr);
    numbered_.append(r.block);
    RecordView v = r;
    // The view borrows numbered_, which the next record overwrites.
    v.block = numbered_;
    return next_.record(v);
}

}  // namespace zolk
