// Time-stamp resolution for the three layouts, with the look-ahead for records without a time.
#include "reader/time_stamp.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "reader/char_class.h"

namespace zolk {
namespace {

// The numbers of one layout's time step. Positions count in the time token and in lookahead_text,
// columns in a line read ahead, all from 0.
struct LayoutRow {
    // The record has its own time when the token begins with own_prefix and, unless own_dot_at
    // is none, has no '.' at own_dot_at.
    std::string_view own_prefix;
    std::size_t own_dot_at;
    std::size_t value_at;      // the time value in the token and in lookahead_text; "99.99" goes here
    std::size_t own_count;     // own time: this many characters from value_at of the token
    std::size_t usable_at;     // a held value is usable when lookahead_text has no '.' here
    std::size_t held_count;    // held value: this many characters from value_at of lookahead_text
    std::string_view mark;     // a line read ahead holds a time with this text ...
    std::size_t mark_column;   // ... at this column;
    std::size_t found_column;  // from this column ...
    std::size_t found_count;   // ... this many characters are copied ...
    std::size_t found_at;      // ... to this position of lookahead_text
    std::size_t first_limit;   // line limits: of the first read,
    std::size_t pass_limit;    // of the first read of each search pass (0: no passes),
    std::size_t limit;         // of every other read
};

constexpr std::size_t none = ~std::size_t{0};

constexpr std::array<LayoutRow, 3> layout_rows = {{
    //  own time      value own  usable held  line with a time         line limits
    //  prefix  dot   at    n    at     n     mark     col  from n  to  first pass other
    {   "",     0,    0,    6,   1,     6,    "TIME:", 68,  74,  6, 0,  80,   0,   80},  // EVENT#
    {   "TS=",  none, 3,    6,   4,     6,    "TS=",   53,  57,  5, 3,  81,   0,   80},  // MAJ=
    {   "",     7,    6,    6,   7,     5,    "Time",  53,  58, 11, 0,  80,   81,  80},  // Process
}};
static_assert(static_cast<std::size_t>(Layout::event) == 0 && static_cast<std::size_t>(Layout::maj) == 1 &&
              static_cast<std::size_t>(Layout::process) == 2);
static_assert([] {
    for (const LayoutRow& row : layout_rows)
        if (row.limit != TimeResolver::piece_size || row.first_limit < row.limit || row.found_count > 11) return false;
    return true;
}(), "every look-ahead reads pieces of piece_size after its first, and keeps copies of at most 11");

constexpr const LayoutRow& row_of(Layout layout) { return layout_rows[static_cast<std::size_t>(layout)]; }

// In a line with a time, the column of the record's own time token, whose value (from the row's
// value_at on) gives the seconds: "TIME: 12.3104" at 74, "TS=12.3104" at 53, "Stamp=12.31" at
// 58. Apart from the rows, which the path of every record reads.
constexpr std::array<std::size_t, 3> token_columns = {74, 53, 58};
constexpr std::size_t token_column_of(const LayoutRow& row)
{
    return token_columns[static_cast<std::size_t>(&row - layout_rows.data())];
}

bool has_own_time(const LayoutRow& row, const Token& t)
{
    return t.begins_with(row.own_prefix) && (row.own_dot_at == none || t.at(row.own_dot_at) != '.');
}

constexpr std::string_view no_time_below = "99.99";

void set_true_time(CarriedState& run, std::optional<double> seconds)
{
    run.timed = seconds.has_value();
    run.seconds = seconds.value_or(0);
}

using LookaheadText = decltype(CarriedState::lookahead_text);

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
    // Any limit from piece_size on gives this piece here.
    bool whole() const { return ends_line && size <= TimeResolver::piece_size; }
    // A read with limit piece_size gives this piece here.
    bool as_read_by_piece_size() const { return limit == TimeResolver::piece_size || whole(); }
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
// a line start read whole, or a piece as a read of piece_size gives it, leads to the same pieces
// and tests whichever look-ahead reaches it. The line starts one look-ahead tested form an
// unbroken stretch (reads stop at line ends), kept as a Walk. In a line longer than piece_size,
// look-aheads that start at different places cut it into different pieces; the pieces a
// look-ahead tested in the line where it started are kept as Runs, one per offset in a stretch of
// piece_size, so that the look-aheads that start in such a line read each part of it at most
// about once per offset, however many they are.
//
// The layout's row says where a look-ahead writes into lookahead_text: every copy from a line at
// found_at (found_count characters), "99.99" at value_at.
class Search {
public:
    Search(ListingInput& in, LookaheadText& look, TimeResolver::Remembered& memory, bool remember, bool true_time,
           unsigned long& lines, const LayoutRow& row)
        : in_(in), look_(look), memory_(memory), remember_(remember), true_time_(true_time), lines_(lines), row_(row)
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
            // A pass reads a line start by a longer limit: only a line that fits either way is joined there.
            if (row_.pass_limit > row_.limit && !line.whole()) return false;
            return joins_walk();
        }
        if (!line.as_read_by_piece_size()) return false;
        if (in_first_line_) note_piece();
        // A Run is kept by its place in a stretch of piece_size, so one that holds line.start has it as a piece.
        const TimeResolver::Run& r = memory_.runs[line.start % TimeResolver::piece_size];
        if (line.start < r.from || line.start >= r.to) return false;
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
        out_.copy_text = copy_of(look_, row_.found_at, row_.found_count);
    }

    void found()
    {
        out_.last = line.start;
        out_.found = true;
        out_.found_text = copy_of(look_, row_.found_at, row_.found_count);
        if (true_time_) read_seconds_found();
        keep();
    }

    void ended()
    {
        look_.write(row_.value_at, no_time_below);
        out_.last = end_of_input;
        out_.found = false;
        keep();
    }

    // How the look-ahead ended: found, and the seconds then, or not.
    const TimeResolver::Outcome& outcome() const { return out_; }

    Line line;

private:
    // The seconds of the token that stands at token_column of the line found, as the reader
    // would take the token there (its first Token::max_size characters): one that runs past the
    // piece read goes on in the input, which stands right after the piece. Kept out of the
    // search's own path.
    [[gnu::noinline]] void read_seconds_found()
    {
        std::array<char, Token::max_size> token;
        std::size_t n = 0;
        const std::size_t column = token_column_of(row_);
        for (std::size_t col = column; col < line.size && n < Token::max_size && !is_space(line.text[col]);
             ++col)
            token[n++] = line.text[col];
        if (n > 0 && column + n == line.size && !line.ends_line) {
            const std::uint64_t at = in_.tell();
            Token rest;
            if (in_.read_token(rest) && rest.start == at)
                for (std::size_t i = 0; i < rest.size && n < Token::max_size; ++i) token[n++] = rest.text[i];
        }
        const std::optional<double> seconds = seconds_of(chars_from(std::string_view(token.data(), n), row_.value_at));
        out_.found_timed = seconds.has_value();
        out_.found_seconds = seconds.value_or(0);
    }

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

    // The piece continues the current run of pieces piece_size apart, or begins a new one.
    void note_piece()
    {
        if (piece_runs_ > 0 && pieces_[piece_runs_ - 1].to - 1 + TimeResolver::piece_size == line.start) {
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
            restore(look_, row_.found_at, o.found_text, row_.found_count);
        } else {
            if (copy_stands) restore(look_, row_.found_at, o.copy_text, row_.found_count);
            look_.write(row_.value_at, no_time_below);
        }
        out_.last = o.last;
        out_.found = o.found;
        out_.found_text = o.found_text;
        out_.found_seconds = o.found_seconds;
        out_.found_timed = o.found_timed;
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
        memory_.true_time = true_time_;
        // A look-ahead that never reached a line start leaves the Walk before in place.
        if (walk_.valid) memory_.walk = {true, walk_.first, out_};
        for (std::size_t i = 0; i < piece_runs_; ++i) {
            const Pieces& p = pieces_[i];
            memory_.runs[p.from % TimeResolver::piece_size] = {p.from, p.to, out_};
        }
    }

    ListingInput& in_;
    LookaheadText& look_;
    TimeResolver::Remembered& memory_;
    bool remember_;
    bool true_time_;
    unsigned long& lines_;
    const LayoutRow& row_;
    TimeResolver::Walk walk_;
    TimeResolver::Outcome out_;
    bool in_first_line_ = true;
    std::size_t piece_runs_ = 0;
    std::array<Pieces, TimeResolver::piece_size> pieces_;
};

void copy_found(LookaheadText& look, const Line& line, const LayoutRow& row)
{
    look.copy_n(row.found_at, line.from(row.found_column), row.found_count);
}

void search_event_layout(Search& search, LookaheadText& look, const LayoutRow& row)
{
    Line& line = search.line;
    bool got = search.read(row.first_limit);
    for (;;) {
        if (got && search.takes_remembered_outcome()) return;
        if (!got) return search.ended();
        if (!line.has(row.mark_column, row.mark)) {
            got = search.read(row.limit);
            continue;
        }
        if (!line.has_char(row.found_column, '.')) {
            copy_found(look, line, row);
            return search.found();
        }
        // A dotted time: the line after it is copied too, and the search goes on from it.
        got = search.read(row.limit);
        if (!got) return search.ended();
        copy_found(look, line, row);
        search.copied(line.start);  // before this line is tested
    }
}

void search_maj_layout(Search& search, LookaheadText& look, const LayoutRow& row)
{
    Line& line = search.line;
    bool got = search.read(row.first_limit);
    for (;;) {
        if (got && search.takes_remembered_outcome()) return;
        if (!got) return search.ended();
        if (line.has(row.mark_column, row.mark)) {
            copy_found(look, line, row);
            return search.found();
        }
        got = search.read(row.limit);
    }
}

void search_process_layout(Search& search, LookaheadText& look, const LayoutRow& row)
{
    Line& line = search.line;
    bool got = search.read(row.first_limit);  // the rest of the time token's line, not examined
    // The copy from a line with the mark holds a time when it is "Stamp=" and a value that is usable.
    while (got && !(look.view().starts_with("Stamp=") && look.at(row.usable_at) != '.')) {
        got = search.read(row.pass_limit);
        for (;;) {
            if (got && search.takes_remembered_outcome()) return;
            if (!got || line.has(row.mark_column, row.mark)) break;
            got = search.read(row.limit);
        }
        if (!got) return search.ended();
        copy_found(look, line, row);
        search.copied(line.start + 1);  // after this line was tested
    }
    if (got) search.found();
}

void report_error(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", what, std::strerror(errno));
}

}  // namespace

void TimeResolver::take_own_seconds(Layout layout, const Token& time_token)
{
    set_true_time(store_.run, seconds_of_token(time_token, row_of(layout).value_at));
}

std::optional<double> seconds_of_token(const Token& token, std::size_t from)
{
    const std::size_t n = from < token.size ? token.size - from : 0;
    if constexpr (std::endian::native == std::endian::little) {
        // At most eight characters, as the listings write their times: all eight read as one
        // word, those past the value made '0' until they are shifted out.
        if (n >= 1 && n <= 8 && from + 8 <= token.text.size()) {
            constexpr std::uint64_t ones = 0x0101010101010101ull, zeros = ones * '0';
            std::uint64_t x;
            std::memcpy(&x, token.text.data() + from, 8);
            const std::uint64_t kept = n == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * n)) - 1;
            x = (x & kept) | (zeros & ~kept);
            // The first point, dropped: the characters after it move down one, a '0' comes in on top.
            std::size_t digits = n, after_point = 0;
            const std::uint64_t not_point = x ^ (ones * '.');
            const std::uint64_t points = (not_point - ones) & ~not_point & (ones * 0x80);
            if (points != 0) {
                const auto k = static_cast<std::size_t>(std::countr_zero(points) / 8);
                const std::uint64_t below = (std::uint64_t{1} << (8 * k)) - 1;
                x = (x & below) | ((x >> 8) & ~below) | (std::uint64_t{'0'} << 56);
                digits = n - 1;
                after_point = n - 1 - k;
            }
            // Eight digits now, or no number (a second point, any other character).
            const std::uint64_t high = ones * 0xF0;
            if (((x & high) | (((x + ones * 6) & high) >> 4)) != ones * 0x33 || digits == 0) return std::nullopt;
            // Leading zeros in place of those past the digits; then the eight digits' value, the
            // first digit the highest.
            if (digits < 8) x = (x << (8 * (8 - digits))) | (zeros >> (8 * digits));
            x -= zeros;
            x = x * 10 + (x >> 8);
            x = ((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32)) +
                 ((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32))) >> 32;
            static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
            return static_cast<double>(static_cast<std::uint32_t>(x)) / powers_of_ten[after_point];
        }
    }
    return seconds_of(chars_from(token.view(), from));
}

std::optional<double> seconds_of(std::string_view value)
{
    // Up to 15 digits, and 22 after the point, the quotient of two doubles that hold them
    // exactly: one division, rounded once, gives the nearest double. More digits are rare.
    static constexpr double powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* p = value.data();
    const char* const end = p + value.size();
    std::uint64_t mantissa = 0;  // wraps past 19 digits, and is then not used
    const auto digits = [&] {
        const char* const from = p;
        for (unsigned d; p < end && (d = static_cast<unsigned char>(*p) - unsigned{'0'}) < 10; ++p)
            mantissa = mantissa * 10 + d;
        return static_cast<std::size_t>(p - from);
    };
    std::size_t count = digits(), after_point = 0;
    if (p < end && *p == '.') {
        ++p;
        after_point = digits();
        count += after_point;
    }
    if (p != end || count == 0) return std::nullopt;
    if (count <= 15 && after_point < std::size(powers_of_ten))
        return static_cast<double>(static_cast<std::int64_t>(mantissa)) / powers_of_ten[after_point];
    double v = 0;
    const auto [stop, ec] = std::from_chars(value.data(), end, v, std::chars_format::fixed);
    if (ec != std::errc() || stop != end) return std::nullopt;
    return v;
}

TimeSource TimeResolver::resolve(Layout layout, const Token& time_token)
{
    RunState& run = store_.run;
    TraceRecord& rec = store_.record;
    const LayoutRow& row = row_of(layout);

    if (has_own_time(row, time_token)) {
        if (run.time_lookahead_active) {
            run.time_lookahead_active = false;
            run.lookahead_text.fill('.');
        }
        run.time_text.copy_n(0, chars_from(time_token.view(), row.value_at), row.own_count);
        return TimeSource::own;
    }
    if (run.time_lookahead_active) {
        if (run.lookahead_text.at(row.usable_at) != '.')
            run.time_text.copy_n(0, run.lookahead_text.view_from(row.value_at), row.held_count);
        return TimeSource::held;
    }

    ++lookaheads_;
    rec.saved_position = in_.tell();
    run.lookahead_text.copy_n(0, time_token.view(), time_token.size + 1);
    Search search(in_, run.lookahead_text, remembered_[static_cast<std::size_t>(layout)], remember_walks_, true_time_,
                  lines_read_, row);
    switch (layout) {
    case Layout::event: search_event_layout(search, run.lookahead_text, row); break;
    case Layout::maj: search_maj_layout(search, run.lookahead_text, row); break;
    case Layout::process: search_process_layout(search, run.lookahead_text, row); break;
    }
    run.time_text.copy_n(0, run.lookahead_text.view_from(row.value_at), row.held_count);
    const Outcome& found = search.outcome();
    if (true_time_)
        set_true_time(run, found.found && found.found_timed ? std::optional<double>(found.found_seconds) : std::nullopt);
    if (!in_.seek(rec.saved_position)) report_error("fsetpos error");
    run.time_lookahead_active = true;
    return TimeSource::lookahead;
}

}  // namespace zolk
