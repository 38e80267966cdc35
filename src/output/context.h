// What every formatter receives: the record store, the run state, the line buffer and the report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/failure_texts.h"
#include "output/field_values.h"
#include "output/format.h"
#include "output/report_writer.h"
#include "output/stamped_line.h"
#include "reader/trace_record.h"

namespace zolk {

// Where the event numbers' four digits stand in a report held in a string, so that a piece
// formatted before its earlier pieces were counted can have its numbers put right.
struct EventMarks {
    const std::string* sink = nullptr;  // what the writer flushes into; none when it holds all
    std::vector<std::size_t> at;        // offsets of the digits in the text

    // Where the text of a writer that flushes into sink stands.
    std::size_t offset(const ReportWriter& w) const { return (sink ? sink->size() : 0) + w.buffered().size(); }
};

// A record header whose one conversion, "%.4X" first in it, is the event number: its four
// digits stand at a known place, which a format of another form fails to compile.
struct EventHeader {
    FormatString<std::uint16_t> format;

    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval EventHeader(const S& s) : format(s)
    {
        const format_detail::Piece& p = format.pieces[0];
        if (p.conversion != 'X' || p.precision != 4 || p.width != 0)
            format_detail::bad_format("the event number first, as %.4X");
    }
};

struct Context : TraceStore {
    explicit Context(ReportWriter& writer) : out(writer) {}

    ReportWriter& out;
    LineBuffer line_buffer;
    EventMarks* event_marks = nullptr;
    // The failure texts the record's block shows (bit i: failure_texts[i]), marked by the
    // formatters where they print one; run control clears it before each record.
    FailureSet failures = 0;
    // The event's name, where its formatter takes it from a table of names; run control clears it
    // before each record. It names the record in the summary.
    std::string_view event_name;
    // Where the formatters set the values they print, when a stage asks for fields (else none);
    // run control clears it before each record.
    FieldValues* fields = nullptr;
};

// Sets a field's value where the formatter prints it: one test when no stage asked for fields.
inline void set_field(Context& c, FieldId id, std::uint64_t value)
{
    if (c.fields) [[unlikely]]
        c.fields->set_number(id, value);
}
inline void set_field_text(Context& c, FieldId id, std::string_view text)
{
    if (c.fields) [[unlikely]]
        c.fields->set_text(id, text);
}

// Names the record's event (a constant of a name table: it outlives the record).
inline void name_event(Context& c, std::string_view name) { c.event_name = name; }

// Prints a record header with the event number.
inline void print_event_header(Context& c, const EventHeader& h)
{
    if (EventMarks* m = c.event_marks)
        m->at.push_back(m->offset(c.out) + h.format.pieces[0].literal_end);
    c.out.printf(h.format, c.run.event_number);
}

// The same for a format expanded at compile time, where the place of the number is known.
template <FormatLiteral F>
inline void print_event_header(Context& c, Fmt<F> fmt)
{
    constexpr format_detail::Piece p = format_detail::Compiled<F, std::uint16_t>::format.pieces[0];
    static_assert(p.conversion == 'X' && p.precision == 4 && p.width == 0, "the event number first, as %.4X");
    if (EventMarks* m = c.event_marks) m->at.push_back(m->offset(c.out) + p.literal_end);
    c.out.printf(fmt, c.run.event_number);
}

}  // namespace zolk
