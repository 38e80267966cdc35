// The browser's screen and keys (ncursesw): the record list, the current record's block, the
// status line, and the keys that move, search, filter and turn the order.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include <curses.h>

#include "base/io.h"
#include "browse/browser.h"
#include "browse/index.h"
#include "browse/text.h"
#include "output/family.h"
#include "report/filter.h"

namespace zolk::browse {

bool built_with_screen() { return true; }

namespace {

// The handler does no more than store the number; the key loop and the searches look at it and end
// by themselves.
volatile std::sig_atomic_t signalled = 0;
extern "C" void on_signal(int sig) { signalled = sig; }

// The listing as a regular file: fd itself, or a temporary copy of what it gives; -1 with errno.
int regular_file(int fd)
{
    struct stat st {};
    // The index makes several inputs over one descriptor and seeks in them, which a pipe cannot
    // serve; such a listing is copied to its end before the screen opens.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
    const int tmp = io::make_temp_file("browse");
    if (tmp < 0) return -1;
    std::vector<char> buf(1 << 16);
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t n = io::read_some(fd, buf.data(), buf.size());
        if (n < 0) return -1;
        if (n == 0) break;
        if (int err = io::pwrite_all(tmp, buf.data(), static_cast<std::size_t>(n), at)) {
            ::close(tmp);
            // close() may change errno, so the write's error is put back for the caller's message.
            errno = err;
            return -1;
        }
        at += static_cast<std::uint64_t>(n);
    }
    return tmp;
}

// The shortest decimal that reads back as the seconds.
std::string seconds_text(double s)
{
    char buf[64];
    // Takes the first of 0 to 9 decimals that parses back to the same double: 1.5 prints as 2 at
    // first, which differs, then as 1.5. A value that needs more keeps nine.
    for (int p = 0; p <= 9; ++p) {
        std::snprintf(buf, sizeof buf, "%.*f", p, s);
        if (std::strtod(buf, nullptr) == s) return buf;
    }
    return buf;
}

// A newline ends a line and does not open another: "a\nb\n" gives two lines, not three. Empty
// lines between others are kept, so the block keeps its shape.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> lines;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        lines.emplace_back(text.substr(0, nl));
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

constexpr const char* help_lines[] = {
    "Keys",
    "  Up, Down          the record before or after",
    "  Page Up, Page Down  a screen of records",
    "  Home, End         the first or the last record",
    "  g                 go to a record by its number",
    "  /                 search the blocks for a text; n the next, N the one before",
    "  f                 the filter (an expression as --where takes it; empty: none)",
    "  e, E              the next or the previous record with a failure",
    "  o                 newest first (the listing's order) or oldest first",
    "  t                 translate the data bytes as /t does, or not",
    "  J, K              scroll the block down or up",
    "  h                 this help; any key closes it",
    "  q                 quit",
};

// Keeps the view's state and alternates between draw() and key(). Records are held by their index
// from 0 and shown to the user from 1. Directions come in two kinds: a display direction, where 1
// is down the screen, and an index direction, where 1 is towards higher records; down() turns one
// into the other. The index may grow between any two calls, so its size is asked for anew.
class Browser {
public:
    Browser(Index& index, std::string name, std::uint64_t bytes, bool utf8)
        : ix_(index), name_(std::move(name)), bytes_(bytes), utf8_(utf8)
    {
    }
    // The key loop; false when a signal ended it.
    bool run();

private:
    enum class Prompt { none, go, search, filter };
    int down() const { return oldest_first_ ? -1 : 1; }
    std::optional<std::uint64_t> next_shown(std::uint64_t from, int d) const;
    std::optional<std::uint64_t> first_shown(int d) const;
    // Half of what the column titles, the block's heading and the status line leave: 24 lines give
    // (24 - 3) / 2 = 10 rows. A very low terminal still counts as 3.
    std::uint64_t list_rows() const { return static_cast<std::uint64_t>(std::max(3, (LINES - 3) / 2)); }
    void ensure_visible();
    void move(std::int64_t steps);
    void draw();
    void draw_line(int y, const std::wstring& text, attr_t attr);
    const std::string& row_text(std::uint64_t i);
    void fill_rows(const std::vector<std::uint64_t>& records);
    const std::vector<std::string>& block();
    void key(wint_t ch, bool function_key);
    void prompt_key(wint_t ch, bool function_key);
    void commit_prompt();
    void search(int display_dir);
    void failure(int display_dir);
    void go_to(const std::string& text);
    void set_filter(const std::string& text);
    void reset_caches()
    {
        rows_.clear();
        block_for_.reset();
    }

    Index& ix_;
    std::string name_;
    std::uint64_t bytes_;
    bool utf8_;
    // The highlighted record and the one in the first list row; both are empty until a record is
    // known to be shown, and again after a new filter.
    std::optional<std::uint64_t> cur_, top_;
    bool oldest_first_ = false;
    bool translate_ = false;
    bool help_ = false;
    bool quit_ = false;
    std::size_t block_top_ = 0;
    std::string message_;
    std::string filter_text_;
    std::string search_text_;
    Prompt prompt_ = Prompt::none;
    std::string prompt_text_;
    // Finished list rows by record index. They depend on translate_, so a change of it must go
    // through reset_caches().
    std::unordered_map<std::uint64_t, std::string> rows_;
    // The record that block_ was made for; emptying it makes block() format again.
    std::optional<std::uint64_t> block_for_;
    std::vector<std::string> block_;
    std::uint64_t block_line_ = 0;
};

// Looks strictly beyond `from`, stepping over hidden records one at a time, so a filter that few
// records pass makes it slow. The size is read once, and records indexed meanwhile wait for the
// next call.
std::optional<std::uint64_t> Browser::next_shown(std::uint64_t from, int d) const
{
    const std::uint64_t n = ix_.size();
    for (std::uint64_t i = from; d > 0 ? i + 1 < n : i > 0;) {
        i = d > 0 ? i + 1 : i - 1;
        if (i >= n) break;
        if (ix_.shown(i)) return i;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> Browser::first_shown(int d) const
{
    const std::uint64_t n = ix_.size();
    if (n == 0) return std::nullopt;
    // While the indexing still runs, the far end is the last record read so far, not the listing's
    // last.
    const std::uint64_t start = d > 0 ? 0 : n - 1;
    if (ix_.shown(start)) return start;
    return next_shown(start, d);
}

void Browser::ensure_visible()
{
    if (!cur_) return;
    const int d = down();
    // The current record lies above the first row, so it becomes the first row itself.
    if (!top_ || (d > 0 ? *cur_ < *top_ : *cur_ > *top_)) {
        top_ = cur_;
        return;
    }
    // Walks back from the current record by at most one row less than the list has. Meeting top_
    // means that the record is in view and nothing scrolls; otherwise it becomes the last row.
    // With 10 rows, top_ 0 and record 10 current, nine steps back end at 1, the new top_.
    std::uint64_t t = *cur_;
    for (std::uint64_t k = 0; k + 1 < list_rows() && t != *top_; ++k) {
        const auto prev = next_shown(t, -d);
        if (!prev) break;
        t = *prev;
    }
    if (t != *top_) top_ = t;
}

void Browser::move(std::int64_t steps)
{
    if (!cur_) return;
    const int d = steps > 0 ? down() : -down();
    // Steps count shown records and stop at the last one found, so a page down near the end still
    // lands on the final row.
    for (std::int64_t k = 0; k < (steps > 0 ? steps : -steps); ++k) {
        const auto n = next_shown(*cur_, d);
        if (!n) break;
        cur_ = n;
    }
    block_top_ = 0;
}

void Browser::fill_rows(const std::vector<std::uint64_t>& records)
{
    std::vector<std::uint64_t> missing;
    for (std::uint64_t i : records)
        if (!rows_.count(i)) missing.push_back(i);
    // Ascending whichever way the list is turned, because format() runs only forwards.
    std::sort(missing.begin(), missing.end());
    if (rows_.size() > 4096) rows_.clear();
    for (std::size_t k = 0; k < missing.size();) {
        // One run of the record loop for the records of one stretch between checkpoints.
        const std::uint64_t first = missing[k];
        // Gathers records less than one checkpoint interval from the first: 5, 6, 900 and 3000
        // with 1024 make two runs, 5 to 900 and 3000 alone.
        std::size_t j = k;
        while (j + 1 < missing.size() && missing[j + 1] - first < ix_.checkpoint_every()) ++j;
        const std::uint64_t last = missing[j];
        ix_.format(first, last, translate_, [&](const RecordView& v, std::uint64_t i) {
            // A run also passes the records between the missing ones; the shown ones among them
            // are cached too, ready for scrolling.
            if (!ix_.shown(i)) return true;
            std::string pid(v.pid);
            if (pid.starts_with("PID=")) pid.erase(0, 4);
            char buf[512];
            // The lengths go in as precisions, since a string view need not end in a null. A name
            // is cut at 60 bytes, and one longer than 40 pushes the pid to the right.
            std::snprintf(buf, sizeof buf, " %10llu  %-12s  %-7.*s  %-40.*s  %-6s %s",
                          static_cast<unsigned long long>(i + 1), v.timed ? seconds_text(v.seconds).c_str() : "",
                          static_cast<int>(family_name(v.family).size()), family_name(v.family).data(),
                          static_cast<int>(std::min<std::size_t>(v.name.size(), 60)), v.name.data(), pid.c_str(),
                          v.failures != 0 ? "!" : "");
            rows_[i] = buf;
            return true;
        });
        k = j + 1;
    }
}

// Gives an empty text for a record without a cached row. The reference points into the cache, so
// it must not be kept across fill_rows() or reset_caches().
const std::string& Browser::row_text(std::uint64_t i)
{
    static const std::string none;
    const auto it = rows_.find(i);
    return it == rows_.end() ? none : it->second;
}

const std::vector<std::string>& Browser::block()
{
    // draw() asks at each pass, several times a second, so the record is formatted only when it
    // has changed or the cache was reset.
    if (cur_ && block_for_ != cur_) {
        block_.clear();
        ix_.format(*cur_, *cur_, translate_, [&](const RecordView& v, std::uint64_t) {
            block_ = lines_of(v.block);
            return false;
        });
        block_line_ = ix_.at(*cur_).line;
        block_for_ = cur_;
    }
    return block_;
}

void Browser::draw_line(int y, const std::wstring& text, attr_t attr)
{
    ::move(y, 0);
    attrset(attr);
    int cols = 0;
    for (wchar_t w : text) {
        // wcwidth() gives 0 or -1 for characters that take no column or cannot be printed; each
        // still counts as one, so the sum always grows.
        const int width = std::max(1, ::wcwidth(w));
        // A wide character that would cross the edge is left out: at column 79 of 80, a width of 2
        // makes 81.
        if (cols + width > COLS) break;
        addnwstr(&w, 1);
        cols += width;
    }
    // Blanks up to the edge carry the attribute on, so a reversed row is a full bar.
    for (; cols < COLS; ++cols) addch(' ');
    attrset(A_NORMAL);
}

void Browser::draw()
{
    // The counts first: the list below then holds every record they count.
    const std::uint64_t shown_now = ix_.shown_count(), read_now = ix_.size();
    erase();
    const std::uint64_t rows = list_rows();
    if (!cur_) {
        // Also picks the record again after a new filter has emptied cur_, as soon as one is known
        // to pass.
        cur_ = first_shown(down());
        top_ = cur_;
    }
    ensure_visible();
    std::vector<std::uint64_t> visible;
    if (top_) {
        std::optional<std::uint64_t> r = top_;
        while (r && visible.size() < rows) {
            visible.push_back(*r);
            r = next_shown(*r, down());
        }
    }
    fill_rows(visible);
    draw_line(0, screen_text("     record  time          family   event                                     pid", utf8_),
              A_BOLD);
    for (std::size_t k = 0; k < visible.size(); ++k)
        draw_line(static_cast<int>(k + 1), screen_text(row_text(visible[k]), utf8_),
                  visible[k] == cur_ ? A_REVERSE : A_NORMAL);

    const int pane = static_cast<int>(rows) + 1;
    std::string heading;
    if (help_) {
        heading = "-- help ";
    } else if (cur_) {
        heading = "-- record " + std::to_string(*cur_ + 1) + ", listing line " + std::to_string(ix_.at(*cur_).line) +
                  (translate_ ? " (/t) " : " ");
    }
    // Fills up with dashes to the terminal's width; the maximum keeps resize() from cutting a
    // longer heading, which draw_line() cuts by columns instead.
    heading.resize(std::max<std::size_t>(heading.size(), static_cast<std::size_t>(COLS)), '-');
    draw_line(pane, screen_text(heading, utf8_), A_BOLD);
    std::vector<std::string> help;
    if (help_) help.assign(std::begin(help_lines), std::end(help_lines));
    const std::vector<std::string>& text = help_ ? help : block();
    for (int y = pane + 1, k = static_cast<int>(help_ ? 0 : block_top_); y < LINES - 1 && k < static_cast<int>(text.size());
         ++y, ++k)
        draw_line(y, screen_text(text[static_cast<std::size_t>(k)], utf8_), A_NORMAL);

    std::string status;
    if (prompt_ != Prompt::none) {
        status = (prompt_ == Prompt::go ? "record: " : prompt_ == Prompt::search ? "/" : "filter: ") + prompt_text_;
    } else if (!message_.empty()) {
        status = message_;
    } else {
        status = std::to_string(shown_now) + "/" + std::to_string(read_now) + " shown/read";
        // The share of bytes read stays at 99 or less until the index is complete, and is 0 when
        // the size is unknown or 0, which also avoids dividing by it. Position 500 of 2000 shows
        // 25%.
        if (!ix_.complete())
            status += ", indexing " +
                      std::to_string(bytes_ ? std::min<std::uint64_t>(99, ix_.position() * 100 / bytes_) : 0) + "%";
        if (ix_.filtering()) status += std::string(ix_.filter_complete() ? "" : ", filtering") + " | filter: " + filter_text_;
        if (cur_) status += " | record " + std::to_string(*cur_ + 1);
        status += oldest_first_ ? " | oldest first" : " | newest first";
        status += " | h: help, q: quit";
    }
    draw_line(LINES - 1, screen_text(status, utf8_), A_REVERSE);
    if (prompt_ != Prompt::none) {
        curs_set(1);
        ::move(LINES - 1, std::min(COLS - 1, static_cast<int>(screen_text(status, utf8_).size())));
    } else {
        curs_set(0);
    }
    refresh();
}

void Browser::failure(int display_dir)
{
    if (!cur_) return;
    // Oldest first, E asks for -1, and down() is -1 as well: the product 1 walks towards higher
    // records, which are then the ones above.
    const int d = display_dir * down();
    for (auto i = next_shown(*cur_, d); i; i = next_shown(*i, d))
        if (ix_.at(*i).facts & entry_failed) {
            cur_ = i;
            block_top_ = 0;
            return;
        }
    // Only what has been indexed, and filtered, so far was looked at; the same key may find one
    // later.
    message_ = display_dir > 0 ? "no failure after this record" : "no failure before this record";
}

void Browser::search(int display_dir)
{
    if (!cur_ || search_text_.empty()) return;
    message_ = "searching for " + search_text_ + " ...";
    // Formatting blocks the key loop until the search ends, so the notice has to be drawn
    // beforehand.
    draw();
    message_.clear();
    const int d = display_dir * down();
    std::optional<std::uint64_t> found;
    // Compares bytes exactly, upper and lower case apart, in the block as translate_ now shapes
    // it. Hidden records do not count as hits.
    const auto hit = [&](const RecordView& v, std::uint64_t i) {
        return ix_.shown(i) && v.block.find(search_text_) != std::string_view::npos;
    };
    if (d > 0) {
        if (*cur_ + 1 < ix_.size())
            ix_.format(*cur_ + 1, ix_.size() - 1, translate_, [&](const RecordView& v, std::uint64_t i) {
                if (hit(v, i)) found = i;
                // The first hit going forwards is the nearest, so the run ends there; a signal
                // ends it too.
                return !found && !signalled;
            });
    } else if (*cur_ > 0) {
        // format() cannot run backwards, so the search takes one checkpoint stretch after another,
        // nearest first. From record 2500 with 1024 it reads 2048 to 2499, then 1024 to 2047, then
        // 0 to 1023.
        for (std::uint64_t hi = *cur_ - 1; !found && !signalled;) {
            const std::uint64_t lo = hi / ix_.checkpoint_every() * ix_.checkpoint_every();
            ix_.format(lo, hi, translate_, [&](const RecordView& v, std::uint64_t i) {
                if (hit(v, i)) found = i;
                // Goes on after a hit, because the last one in the stretch is the nearest to the
                // current record.
                return true;
            });
            // Must come before the subtraction, which would wrap round below 0.
            if (lo == 0) break;
            hi = lo - 1;
        }
    }
    if (found) {
        cur_ = found;
        block_top_ = 0;
    } else {
        message_ = "not found: " + search_text_;
    }
}

void Browser::go_to(const std::string& text)
{
    char* end = nullptr;
    // strtoull() reports overflow through errno and does not clear it on success.
    errno = 0;
    const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
    // strtoull() takes "-5" and wraps it into a huge number, hence the look at the sign; *end
    // catches text after the digits, as in "12x".
    if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-' || n == 0) {
        message_ = "not a record number: " + text;
        return;
    }
    if (n > ix_.size()) {
        message_ = "record " + text + " is not read (" + std::to_string(ix_.size()) + " read)";
        return;
    }
    const std::uint64_t i = n - 1;
    if (ix_.shown(i)) {
        cur_ = i;
    } else if (auto next = next_shown(i, 1)) {
        // Next means the next higher number here, whichever way the list is turned. Where there is
        // none, the current record stays.
        cur_ = next;
        message_ = "record " + text + " is not shown: the next one shown";
    } else {
        message_ = "record " + text + " is not shown";
    }
    block_top_ = 0;
}

void Browser::set_filter(const std::string& text)
{
    if (text.find_first_not_of(" \t") == std::string::npos) {
        ix_.set_filter(nullptr);
        filter_text_.clear();
    } else {
        std::string error;
        std::unique_ptr<Filter> f = Filter::compile(text, error);
        if (!f) {
            // The status line has room for one line of the error. Returning here leaves the old
            // filter and the current record as they were.
            message_ = error.substr(0, error.find('\n'));
            return;
        }
        ix_.set_filter(std::move(f));
        filter_text_ = text;
    }
    // The current record may not pass the new filter, so draw() chooses again from the start of
    // the list.
    cur_.reset();
    top_.reset();
    reset_caches();
    block_top_ = 0;
}

void Browser::commit_prompt()
{
    const Prompt p = prompt_;
    // Closed before the action runs: draw() prefers an open prompt to a message, so the notice
    // that search() draws would not be seen.
    prompt_ = Prompt::none;
    if (p == Prompt::go) go_to(prompt_text_);
    if (p == Prompt::filter) set_filter(prompt_text_);
    if (p == Prompt::search) {
        // Kept apart from the prompt's text, so that n and N can repeat the search after other
        // prompts were used.
        search_text_ = prompt_text_;
        search(1);
    }
}

void Browser::prompt_key(wint_t ch, bool function_key)
{
    if (!function_key && (ch == L'\n' || ch == L'\r')) return commit_prompt();
    if (!function_key && ch == 27) {
        prompt_ = Prompt::none;
        return;
    }
    // Terminals send the erase key in different ways: as a key code, as 127 or as 8.
    if ((function_key && ch == KEY_BACKSPACE) || (!function_key && (ch == 127 || ch == 8))) {
        // Back over one character: its continuation bytes too.
        while (!prompt_text_.empty() && (static_cast<unsigned char>(prompt_text_.back()) & 0xC0) == 0x80)
            prompt_text_.pop_back();
        // Removes the lead byte, or a plain ASCII character. For C3 A9 the loop above has dropped
        // A9, and C3 goes here.
        if (!prompt_text_.empty()) prompt_text_.pop_back();
        return;
    }
    if (function_key || ch < 0x20 || ch == 0x7F || prompt_text_.size() > 4096) return;
    char mb[8];
    std::mbstate_t st{};
    // Stored in the locale's encoding, which browse() has set; a character that it cannot express
    // is ignored.
    const std::size_t n = std::wcrtomb(mb, static_cast<wchar_t>(ch), &st);
    if (n != static_cast<std::size_t>(-1)) prompt_text_.append(mb, n);
}

void Browser::key(wint_t ch, bool function_key)
{
    if (prompt_ != Prompt::none) return prompt_key(ch, function_key);
    // A message thus stays over the timed redraws until the next key.
    message_.clear();
    // The key that closes the help is used up and does nothing else.
    if (help_) {
        help_ = false;
        return;
    }
    const std::int64_t page = static_cast<std::int64_t>(list_rows());
    if (function_key) {
        switch (ch) {
        case KEY_DOWN: move(1); break;
        case KEY_UP: move(-1); break;
        case KEY_NPAGE: move(page); break;
        case KEY_PPAGE: move(-page); break;
        case KEY_HOME: cur_ = first_shown(down()); block_top_ = 0; break;
        case KEY_END: cur_ = first_shown(-down()); block_top_ = 0; break;
        default: break;
        }
        return;
    }
    switch (ch) {
    case L'q': quit_ = true; break;
    case L'h': help_ = true; break;
    case L'g': prompt_ = Prompt::go; prompt_text_.clear(); break;
    case L'/': prompt_ = Prompt::search; prompt_text_.clear(); break;
    // Opens with the filter in force, so that it can be edited; clearing the text and pressing
    // Enter removes it.
    case L'f': prompt_ = Prompt::filter; prompt_text_ = filter_text_; break;
    case L'n': search(1); break;
    case L'N': search(-1); break;
    case L'e': failure(1); break;
    case L'E': failure(-1); break;
    // With the order turned, the old top row may lie on the wrong side of the current record, so
    // that record starts the list.
    case L'o': oldest_first_ = !oldest_first_; top_ = cur_; break;
    // Rows and block were formatted with the other setting, so both are made again.
    case L't': translate_ = !translate_; reset_caches(); break;
    // Stops when the block's last line is at the top of its pane: 20 lines scroll to 19 at most.
    case L'J': if (block_top_ + 1 < block_.size()) ++block_top_; break;
    case L'K': if (block_top_ > 0) --block_top_; break;
    default: break;
    }
}

bool Browser::run()
{
    while (!quit_ && !signalled) {
        draw();
        // Soon again while nothing is shown yet: the first records come within milliseconds.
        timeout(cur_ ? 100 : 5);
        wint_t ch;
        const int got = wget_wch(stdscr, &ch);
        // No key came within the timeout; going round again draws the new counts and records that
        // the threads have added.
        if (got == ERR) continue;
        // The next draw() takes up the new size. Passed on to key(), a resize would close the help
        // or clear a message.
        if (got == KEY_CODE_YES && ch == KEY_RESIZE) continue;
        key(ch, got == KEY_CODE_YES);
    }
    return !signalled;
}

}  // namespace

// Makes the listing seekable, starts the index, opens the terminal and runs the key loop. On the
// way out the terminal is restored first, then the threads are stopped, and a signal is passed on
// last.
int browse(int fd, const Options& options, const std::string& name)
{
    const int file = regular_file(fd);
    if (file < 0) {
        std::fprintf(stderr, "zolk: %s: %s\n", name.c_str(), std::strerror(errno));
        return 1;
    }
    struct stat st {};
    const std::uint64_t bytes = fstat(file, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    // The keys come from the terminal itself, since standard input may be the listing.
    FILE* tty = std::fopen("/dev/tty", "r+e");
    if (!tty) {
        std::fprintf(stderr, "zolk: --browse: no terminal: %s\n", std::strerror(errno));
        return 1;
    }
    Index index([file] { return std::make_unique<ListingInput>(file, ListingInput::default_memory_limit, 256 << 10); },
                options);
    index.start();

    // Has to come before curses starts and before CODESET is asked for: both go by the locale, as
    // do wcwidth() and wcrtomb() later.
    std::setlocale(LC_ALL, "");
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // The signals end the browser where its loop sees them, once the terminal is restored.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    SCREEN* screen = newterm(nullptr, tty, tty);
    if (!screen) {
        index.stop();
        std::fprintf(stderr, "zolk: --browse: the terminal cannot be used (TERM)\n");
        return 1;
    }
    set_term(screen);
    cbreak();
    noecho();
    // Enter then arrives as a carriage return, which prompt_key() takes like a newline.
    nonl();
    keypad(stdscr, TRUE);
    // With keypad on, curses waits after Escape for the rest of a function key; 25 ms keep leaving
    // a prompt quick.
    set_escdelay(25);
    timeout(100);
    Browser browser(index, name, bytes, utf8);
    const bool quit = browser.run();
    endwin();
    delscreen(screen);
    std::fclose(tty);
    // Before the signal is raised below, since a process ended by it runs no destructors.
    index.stop();
    if (!quit) {
        const int sig = signalled;
        // With the default action back, the raise ends the process by the signal itself, and its
        // parent can tell. The return counts only if it lives on: SIGINT, 2, gives 130.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return 128 + sig;
    }
    return 0;
}

}  // namespace zolk::browse
