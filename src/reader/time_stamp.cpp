// Time-stamp resolution for the three layouts, with the look-ahead for records without a time.
#include "reader/time_stamp.h"

#include <algorithm>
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
    std::size_t limit = 0;
    std::uint64_t start = 0;   // input position of its first character
    bool starts_line = false;  // it begins right after a line end
    bool ends_line = false;

    bool read(ListingInput& in, std::size_t n, unsigned long& count)
    {
        starts_line = ends_line;
        start = in.tell();
        limit = n;
        size = in.read_line(text, n);
        ends_line = size > 0 && text[size - 1] == '\n';
        if (size > 0) ++count;
        return size > 0;
    }
    // Any limit from 80 on gives this piece here.
    bool whole() const { return ends_line && size <= 80; }
    // A read with limit 80 gives this piece here.
    bool as_read_by_80() const { return limit == 80 || whole(); }
    std::string_view view() const { return {text, size}; }
    bool has(std::size_t column, std::string_view s) const { return view().substr(std::min(column, size)).starts_with(s); }
    bool has_char(std::size_t column, char c) const { return column < size && text[column] == c; }
    std::string_view from(std::size_t column) const { return chars_from(view(), column); }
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

// The look-ahead of one layout, with what it leaves behind for the next look-aheads.
//
// From a tested line on, a look-ahead is a function of the listing and of how that line was cut:
// a line start read whole, or a piece that a read of 80 gives, leads to the same pieces and tests
// whichever look-ahead reaches it. The line starts one look-ahead tested form an unbroken stretch
// (reads stop at line ends), kept as a Walk. In a line longer than 80 characters, look-aheads that
// start at different places cut it into different pieces; those a look-ahead tested in the line
// where it started are kept as Runs, one per offset in a stretch of 80, so that each such line is
// read at most 80 times over however many look-aheads start in it.
//
// The layout says where a look-ahead writes into lookahead_text: the deciding copy at found_at
// (found_count characters), "99.99" at end_at, and any other copy at 0 (copy_count characters).
class Search {
public:
    Search(ListingInput& in, FixedText<80>& look, TimeResolver::Remembered& memory, bool remember, unsigned long& lines,
           std::size_t found_at, std::size_t found_count, std::size_t end_at, std::size_t copy_count,
           bool line_starts_read_by_81)
        : in_(in), look_(look), memory_(memory), remember_(remember), lines_(lines), found_at_(found_at),
          found_count_(found_count), end_at_(end_at), copy_count_(copy_count),
          line_starts_read_by_81_(line_starts_read_by_81)
    {
    }

    bool read(std::size_t limit) { return line.read(in_, limit, lines_); }

    // Called before a line is tested: true when an earlier look-ahead tested this line as read
    // the same way; its outcome then stands, and this look-ahead is over.
    bool takes_remembered_outcome()
    {
        if (!remember_) return false;
        if (line.starts_line) {
            in_first_line_ = false;
            return line_starts_read_by_81_ && !line.whole() ? false : joins_walk();
        }
        if (!line.as_read_by_80()) return false;
        if (in_first_line_) note_piece();
        const TimeResolver::Run& r = memory_.runs[line.start % 80];
        if (line.start < r.from || line.start >= r.to) return false;  // kept by line.start % 80: on its piece
        if (in_first_line_) pieces_[piece_runs_ - 1].to = std::max(pieces_[piece_runs_ - 1].to, r.to);
        take(r.outcome);
        return true;
    }

    // A copy into lookahead_text that the end of input would leave standing; it stands for
    // look-aheads that join before `at`.
    void copied(std::uint64_t at)
    {
        if (!remember_) return;
        out_.copied = true;
        out_.copy_at = at;
        out_.copy_text = copy_of(look_, 0, copy_count_);
    }

    void found()
    {
        out_.last = line.start;
        out_.found = true;
        out_.found_text = copy_of(look_, found_at_, found_count_);
        keep();
    }

    void ended()
    {
        look_.write(end_at_, "99.99");
        out_.last = end_of_input;
        out_.found = false;
        keep();
    }

    Line line;

private:
    struct Pieces {
        std::uint64_t from, to;
    };

    bool joins_walk()
    {
        if (!walk_.valid) {
            walk_.valid = true;
            walk_.first = line.start;
        }
        const TimeResolver::Walk& w = memory_.walk;
        if (!w.valid || line.start < w.first || line.start > w.outcome.last) return false;
        take(w.outcome);
        return true;
    }

    // The piece is one of the current run of pieces 80 apart, or begins a new one.
    void note_piece()
    {
        if (piece_runs_ > 0 && pieces_[piece_runs_ - 1].to == line.start - 80 + 1) {
            pieces_[piece_runs_ - 1].to = line.start + 1;
        } else if (piece_runs_ < pieces_.size()) {
            pieces_[piece_runs_++] = {line.start, line.start + 1};
        } else {
            in_first_line_ = false;  // enough kept; the rest is read again by the look-aheads that meet it
        }
    }

    // The outcome of an earlier look-ahead from the current line on becomes this one's.
    void take(const TimeResolver::Outcome& o)
    {
        const bool copy_stands = o.copied && o.copy_at > line.start;
        if (o.found) {
            restore(look_, found_at_, o.found_text, found_count_);
        } else {
            if (copy_stands) restore(look_, 0, o.copy_text, copy_count_);
            look_.write(end_at_, "99.99");
        }
        out_.last = o.last;
        out_.found = o.found;
        out_.found_text = o.found_text;
        if (copy_stands) {
            out_.copied = true;
            out_.copy_at = o.copy_at;
            out_.copy_text = o.copy_text;
        }
        keep();
    }

    void keep()
    {
        if (!remember_) return;
        // A look-ahead that never reached a line start leaves the Walk before in place.
        if (walk_.valid) memory_.walk = {true, walk_.first, out_};
        for (std::size_t i = 0; i < piece_runs_; ++i) {
            const Pieces& p = pieces_[i];
            memory_.runs[p.from % 80] = {p.from, p.to, out_};
        }
    }

    ListingInput& in_;
    FixedText<80>& look_;
    TimeResolver::Remembered& memory_;
    bool remember_;
    unsigned long& lines_;
    std::size_t found_at_, found_count_, end_at_, copy_count_;
    bool line_starts_read_by_81_;
    TimeResolver::Walk walk_;
    TimeResolver::Outcome out_;
    bool in_first_line_ = true;
    std::size_t piece_runs_ = 0;
    std::array<Pieces, 80> pieces_;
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
        run.time_text.copy_n(0, chars_from(time_token.view(), p.own_from), 6);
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
    Search search(in_, look, remembered_[0], remember_walks_, lines_read_, 0, 6, 0, 6, false);
    Line& line = search.line;
    bool got = search.read(80);
    for (;;) {
        if (got && search.takes_remembered_outcome()) return;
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
        search.copied(line.start);  // before this line is tested
    }
}

void TimeResolver::search_maj_layout()
{
    auto& look = store_.record.lookahead_text;
    Search search(in_, look, remembered_[1], remember_walks_, lines_read_, 3, 5, 3, 0, false);
    Line& line = search.line;
    bool got = search.read(81);
    for (;;) {
        if (got && search.takes_remembered_outcome()) return;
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
    Search search(in_, look, remembered_[2], remember_walks_, lines_read_, 0, 11, 6, 11, true);
    Line& line = search.line;
    bool got = search.read(80);  // the rest of the time token's line, not examined
    while (got && !(look.view().starts_with("Stamp=") && look.at(7) != '.')) {
        got = search.read(81);
        for (;;) {
            if (got && search.takes_remembered_outcome()) return;
            if (!got || line.has(53, "Time")) break;
            got = search.read(80);
        }
        if (!got) return search.ended();
        look.copy_n(0, line.from(58), 11);
        search.copied(line.start + 1);  // after this line was tested
    }
    if (got) search.found();
}

}  // namespace zolk
