/*
 * Colours a block in one left-to-right sweep over two ordered span lists: the headers, and the
 * failure texts that were searched for, sorted and merged. Each edge of a span ends a run, and
 * each run is appended with the one style that holds throughout it. Both lists must be in
 * ascending order without overlaps, since the sweep only moves forward through them.
 */
#include "output/colour.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "output/report_writer.h"

namespace zolk {
namespace {

struct Span {
    std::size_t begin, end;
};

// The leading line end ties the match to the start of a line, so the header itself begins one
// character after the match.
constexpr std::string_view odi_header = "\nODI  Trace Event# [";

// The line that starts at `at`, without its line end.
Span line_from(std::string_view block, std::size_t at)
{
    // On a last line without a line end, find gives npos, the largest value, so min picks the
    // block's size.
    return {at, std::min(block.find('\n', at), block.size())};
}

// Where the block holds the failure texts, in order, overlapping ones joined.
void find_failures(std::string_view block, FailureSet failures, std::vector<Span>& found)
{
    // Clears the lowest set bit each round: 0b1010 gives text 1, then 0b1000 gives text 3.
    for (FailureSet f = failures; f != 0; f &= f - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(f));
        if (i >= failure_texts.size()) break;
        const std::string_view t = failure_texts[i];
        for (std::size_t at = block.find(t); at != std::string_view::npos; at = block.find(t, at + t.size()))
            found.push_back({at, at + t.size()});
    }
    std::sort(found.begin(), found.end(), [](Span a, Span b) { return a.begin < b.begin; });
    std::size_t kept = 0;
    for (const Span& s : found) {
        // Touching spans join too: {3,9} and {9,12} become {3,12}.
        if (kept > 0 && s.begin <= found[kept - 1].end)
            found[kept - 1].end = std::max(found[kept - 1].end, s.end);
        else
            found[kept++] = s;
    }
    found.resize(kept);
}

void append_span(std::string& text, std::string_view part, std::string_view style, bool mask)
{
    text += style;
    const std::size_t at = text.size();
    text += part;
    // Only the copied part is masked; the escape sequence before it must keep its ESC.
    if (mask) mask_control_characters(text.data() + at, part.size());
    if (!style.empty()) text += sgr::reset;
}

}  // namespace

void append_coloured(std::string& text, std::string_view block, FailureSet failures, FamilySet families, bool mask)
{
    std::array<Span, 2> headers{};
    std::size_t header_count = 0;
    if (!block.empty()) headers[header_count++] = line_from(block, 0);
    if (families & family_bit(Family::odi))
        if (const std::size_t at = block.find(odi_header); at != std::string_view::npos)
            headers[header_count++] = line_from(block, at + 1);
    std::vector<Span> reds;
    if (failures != 0) find_failures(block, failures, reds);

    // Runs of one style, from one edge of a header or a failure text to the next. Failure texts
    // hold no line end, so a run never crosses one.
    std::size_t h = 0, r = 0;
    for (std::size_t at = 0; at < block.size();) {
        while (h < header_count && headers[h].end <= at) ++h;
        while (r < reds.size() && reds[r].end <= at) ++r;
        const bool bold = h < header_count && headers[h].begin <= at;
        const bool red = r < reds.size() && reds[r].begin <= at;
        // The nearest edge lies beyond at, so each round advances. With a header {0,20} and a
        // failure text {10,16}, the runs are 0-10 bold, 10-16 bold red, 16-20 bold.
        std::size_t next = block.size();
        if (h < header_count) next = std::min(next, bold ? headers[h].end : headers[h].begin);
        if (r < reds.size()) next = std::min(next, red ? reds[r].end : reds[r].begin);
        const std::string_view style = bold && red ? sgr::bold_red : bold ? sgr::bold : red ? sgr::red : "";
        append_span(text, block.substr(at, next - at), style, mask);
        at = next;
    }
}

}  // namespace zolk
