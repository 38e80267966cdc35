// Time-stamp resolution for the three layouts, with the look-ahead for records without a time.
#include "reader/time_stamp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zolk {
namespace {

struct LayoutTime {
    std::size_t own_from;    // own time: 6 characters from here of the token
    std::size_t usable_at;   // a held value is usable when this lookahead position is not '.'
    std::size_t held_from;   // copied from lookahead_text into time_text ...
    std::size_t held_count;  // ... this many characters
    std::size_t end_at;      // where "99.99" goes at the end of the input
};

constexpr LayoutTime layout_time(Layout layout)
{
    switch (layout) {
    case Layout::event: return {0, 1, 0, 6, 0};
    case Layout::maj: return {3, 4, 3, 6, 3};
    case Layout::process: return {6, 7, 6, 5, 6};
    }
    return {};
}

bool has_own_time(Layout layout, const Token& t)
{
    switch (layout) {
    case Layout::event: return t.at(0) != '.';
    case Layout::maj: return t.begins_with("TS=");
    case Layout::process: return t.at(7) != '.';
    }
    return false;
}

constexpr std::string_view no_time_below = "99.99";

// One line as read with a limit; columns count from 0 and a short line matches nothing past its end.
struct Line {
    char text[82];
    std::size_t size = 0;

    bool read(ListingInput& in, std::size_t limit)
    {
        size = in.read_line(text, limit);
        return size > 0;
    }
    std::string_view view() const { return {text, size}; }
    bool has(std::size_t column, std::string_view s) const { return view().substr(std::min(column, size)).starts_with(s); }
    bool has_char(std::size_t column, char c) const { return column < size && text[column] == c; }
    std::string_view from(std::size_t column) const { return c_text_from(view(), column); }
};

void report_error(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

}  // namespace

void TimeResolver::resolve(Layout layout, const Token& time_token)
{
    RunState& run = store_.run;
    TraceRecord& rec = store_.record;
    const LayoutTime p = layout_time(layout);
    rec.token_buffer = time_token;

    if (has_own_time(layout, time_token)) {
        if (run.time_lookahead_active) {
            run.time_lookahead_active = false;
            rec.lookahead_text.fill('.');
        }
        run.time_text.copy_n(0, c_text_from(time_token.view(), p.own_from), 6);
        return;
    }
    if (run.time_lookahead_active) {
        if (rec.lookahead_text.at(p.usable_at) != '.')
            run.time_text.copy_n(0, rec.lookahead_text.view_from(p.held_from), p.held_count);
        return;
    }

    ++lookaheads_;
    rec.saved_position = in_.tell();
    rec.lookahead_text.copy_n(0, time_token.view(), time_token.size + 1);
    switch (layout) {
    case Layout::event: search_event_layout(); break;
    case Layout::maj: search_maj_layout(); break;
    case Layout::process: search_process_layout(); break;
    }
    run.time_text.copy_n(0, rec.lookahead_text.view_from(p.held_from), p.held_count);
    if (!in_.seek(rec.saved_position)) report_error("fsetpos error");
    run.time_lookahead_active = true;
}

void TimeResolver::search_event_layout()
{
    auto& look = store_.record.lookahead_text;
    Line line;
    bool got = line.read(in_, 80);
    for (;;) {
        while (got && !line.has(68, "TIME:")) got = line.read(in_, 80);
        bool last = true;
        if (got && line.has_char(74, '.')) {
            got = line.read(in_, 80);
            last = false;
        }
        if (!got) {
            look.write(0, no_time_below);
            return;
        }
        look.copy_n(0, line.from(74), 6);
        if (last) return;
    }
}

void TimeResolver::search_maj_layout()
{
    auto& look = store_.record.lookahead_text;
    Line line;
    bool got = line.read(in_, 81);
    while (got && !line.has(53, "TS=")) got = line.read(in_, 80);
    if (!got)
        look.write(3, no_time_below);
    else
        look.copy_n(3, line.from(57), 5);
}

void TimeResolver::search_process_layout()
{
    auto& look = store_.record.lookahead_text;
    Line line;
    bool got = line.read(in_, 80);
    while (got && !(look.view().starts_with("Stamp=") && look.at(7) != '.')) {
        got = line.read(in_, 81);
        while (got && !line.has(53, "Time")) got = line.read(in_, 80);
        if (!got)
            look.write(6, no_time_below);
        else
            look.copy_n(0, line.from(58), 11);
    }
}

}  // namespace zolk
