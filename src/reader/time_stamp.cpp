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
    std::uint64_t start = 0;        // input position of its first character
    bool starts_line = false;       // it begins right after a line end
    bool ends_line = false;

    bool read(ListingInput& in, std::size_t limit, unsigned long& count)
    {
        starts_line = ends_line;
        start = in.tell();
        size = in.read_line(text, limit);
        ends_line = size > 0 && text[size - 1] == '\n';
        if (size > 0) ++count;
        return size > 0;
    }
    std::string_view view() const { return {text, size}; }
    bool has(std::size_t column, std::string_view s) const { return view().substr(std::min(column, size)).starts_with(s); }
    bool has_char(std::size_t column, char c) const { return column < size && text[column] == c; }
    std::string_view from(std::size_t column) const { return c_text_from(view(), column); }
};

constexpr std::uint64_t end_of_input = ~std::uint64_t{0};

template <std::size_t N>
std::array<char, 11> copy_of(const FixedText<N>& look, std::size_t pos, std::size_t n)
{
    std::array<char, 11> t{};
    for (std::size_t i = 0; i < n; ++i) t[i] = look.at(pos + i);
    return t;
}

template <std::size_t N>
void restore(FixedText<N>& look, std::size_t pos, const std::array<char, 11>& t, std::size_t n)
{
    look.write(pos, std::string_view(t.data(), n));
}

// The look-ahead of one layout, with the walk it leaves behind for the next look-ahead.
// The layout says where a walk writes into lookahead_text: the deciding copy at found_at
// (found_count characters), "99.99" at end_at, and any other copy at 0 (copy_count characters).
class Search {
public:
    Search(ListingInput& in, FixedText<80>& look, TimeResolver::Walk& previous, bool remember, unsigned long& lines,
           std::size_t found_at, std::size_t found_count, std::size_t end_at, std::size_t copy_count)
        : in_(in), look_(look), previous_(previous), remember_(remember), lines_(lines), found_at_(found_at),
          found_count_(found_count), end_at_(end_at), copy_count_(copy_count)
    {
    }

    bool read(std::size_t limit) { return line.read(in_, limit, lines_); }

    // Called before a line is tested. At a line start the walk is a function of the listing
    // alone from there on; when the previous walk passed this line, its outcome stands.
    bool join(bool limit_free = true)
    {
        if (!remember_ || !line.starts_line || !limit_free) return false;
        if (!walk_.valid) {
            walk_.valid = true;
            walk_.first = line.start;
        }
        const TimeResolver::Walk& w = previous_;
        if (!w.valid || line.start < w.first || line.start > w.last) return false;
        if (w.found) {
            restore(look_, found_at_, w.found_text, found_count_);
        } else {
            if (w.copied && w.copy_at > line.start) restore(look_, 0, w.copy_text, copy_count_);
            look_.write(end_at_, "99.99");
        }
        // The walk from here on is the previous one: the two together form the new one.
        walk_.last = w.last;
        walk_.found = w.found;
        walk_.found_text = w.found_text;
        if (w.copied && w.copy_at > line.start) {
            walk_.copied = true;
            walk_.copy_at = w.copy_at;
            walk_.copy_text = w.copy_text;
        }
        keep();
        return true;
    }

    // A copy into lookahead_text that the end of input would leave standing.
    void copied()
    {
        if (!walk_.valid) return;
        walk_.copied = true;
        walk_.copy_at = line.start;
        walk_.copy_text = copy_of(look_, 0, copy_count_);
    }

    void found()
    {
        walk_.last = line.start;
        walk_.found = true;
        walk_.found_text = copy_of(look_, found_at_, found_count_);
        keep();
    }

    void ended()
    {
        look_.write(end_at_, "99.99");
        walk_.last = end_of_input;
        walk_.found = false;
        keep();
    }

    Line line;

private:
    // A walk that never reached a line start leaves the previous one in place.
    void keep()
    {
        if (walk_.valid) previous_ = walk_;
    }

    ListingInput& in_;
    FixedText<80>& look_;
    TimeResolver::Walk& previous_;
    TimeResolver::Walk walk_;
    bool remember_;
    unsigned long& lines_;
    std::size_t found_at_, found_count_, end_at_, copy_count_;
};

void report_error(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

}  // namespace

TimeSource TimeResolver::resolve(Layout layout, const Token& time_token)
{
    RunState& run = store_.run;
    TraceRecord& rec = store_.record;
    const LayoutTime p = layout_time(layout);

    if (has_own_time(layout, time_token)) {
        if (run.time_lookahead_active) {
            run.time_lookahead_active = false;
            rec.lookahead_text.fill('.');
        }
        run.time_text.copy_n(0, c_text_from(time_token.view(), p.own_from), 6);
        return TimeSource::own;
    }
    if (run.time_lookahead_active) {
        if (rec.lookahead_text.at(p.usable_at) != '.')
            run.time_text.copy_n(0, rec.lookahead_text.view_from(p.held_from), p.held_count);
        return TimeSource::held;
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
    return TimeSource::lookahead;
}

void TimeResolver::search_event_layout()
{
    auto& look = store_.record.lookahead_text;
    Search search(in_, look, walks_[0], remember_walks_, lines_read_, 0, 6, 0, 6);
    Line& line = search.line;
    bool got = search.read(80);
    for (;;) {
        if (got && search.join()) return;
        if (!got) return search.ended();
        if (!line.has(68, "TIME:")) {
            got = search.read(80);
            continue;
        }
        if (!line.has_char(74, '.')) {
            look.copy_n(0, line.from(74), 6);
            return search.found();
        }
        // A dotted time: the line after it is copied too, and the search goes on from it.
        got = search.read(80);
        if (!got) return search.ended();
        look.copy_n(0, line.from(74), 6);
        search.copied();
    }
}

void TimeResolver::search_maj_layout()
{
    auto& look = store_.record.lookahead_text;
    Search search(in_, look, walks_[1], remember_walks_, lines_read_, 3, 5, 3, 0);
    Line& line = search.line;
    bool got = search.read(81);
    for (;;) {
        if (got && search.join()) return;
        if (!got) return search.ended();
        if (line.has(53, "TS=")) {
            look.copy_n(3, line.from(57), 5);
            return search.found();
        }
        got = search.read(80);
    }
}

void TimeResolver::search_process_layout()
{
    auto& look = store_.record.lookahead_text;
    Search search(in_, look, walks_[2], remember_walks_, lines_read_, 0, 11, 6, 11);
    Line& line = search.line;
    bool got = search.read(80);  // the rest of the time token's line, not examined
    while (got && !(look.view().starts_with("Stamp=") && look.at(7) != '.')) {
        got = search.read(81);
        for (;;) {
            // Passes begin with a longer read: only a line that fits either way can be joined.
            if (got && search.join(line.ends_line && line.size <= 80)) return;
            if (!got || line.has(53, "Time")) break;
            got = search.read(80);
        }
        if (!got) return search.ended();
        look.copy_n(0, line.from(58), 11);
        search.copied();
    }
    if (got) search.found();
}

}  // namespace zolk
