// What every formatter receives: the record store, the run state, the line buffer and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/format.h"
#include "output/report_writer.h"
#include "output/stamped_line.h"
#include "reader/trace_record.h"

namespace zolk {

// Where the event numbers' four digits stand in a report held in a string, so that a piece
// formatted before its earlier pieces were counted can have its numbers put right.
struct EventMarks {
    const std::string* sink = nullptr;  // what the writer flushes into
    std::vector<std::size_t> at;        // offsets of the digits in *sink
    bool lost = false;                  // a number was printed in a form that cannot be patched
};

struct Context : TraceStore {
    explicit Context(ReportWriter& writer) : out(writer) {}

    ReportWriter& out;
    LineBuffer line_buffer;
    EventMarks* event_marks = nullptr;
    // The failure texts the record's block shows (bit i: failure_texts[i]), marked by the
    // formatters where they print one; run control clears it before each record.
    std::uint32_t failures = 0;
};

// Prints a header whose one conversion, "%.4X" first in it, is event_number.
inline void print_event_header(Context& c, const FormatString<std::uint16_t>& fmt)
{
    if (EventMarks* m = c.event_marks) {
        const format_detail::Piece& p = fmt.pieces[0];
        if (p.conversion == 'X' && p.precision == 4 && p.width == 0) {
            m->at.push_back(m->sink->size() + c.out.buffered().size() + p.literal_end);
        } else {
            m->lost = true;
        }
    }
    c.out.printf(fmt, c.run.event_number);
}

// The same for a format expanded at compile time, where the place of the number is known.
template <FormatLiteral F>
inline void print_event_header(Context& c, Fmt<F> fmt)
{
    constexpr format_detail::Piece p = format_detail::Compiled<F, std::uint16_t>::format.pieces[0];
    static_assert(p.conversion == 'X' && p.precision == 4 && p.width == 0, "the event number first, as %.4X");
    if (EventMarks* m = c.event_marks) m->at.push_back(m->sink->size() + c.out.buffered().size() + p.literal_end);
    c.out.printf(fmt, c.run.event_number);
}

}  // namespace zolk
