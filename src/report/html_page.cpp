// The page's parts that are known only when the run ends: the totals, the tables, the graph,
// the failures and the pairs, after the blocks in the file.
#include "report/html_stage.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "report/table.h"

namespace zolk {
namespace {

// The colour of a family's bars and its legend.
constexpr std::array<std::string_view, family_count> family_colours = {
    "#888888", "#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#ff7f0e", "#e377c2", "#17becf", "#bcbd22",
};

// Index 0 gets its label here and is not passed to family_name.
std::string_view family_label(std::size_t f) { return f == 0 ? std::string_view("other") : family_name(static_cast<Family>(f)); }

// Nanoseconds to seconds before formatting: 1500000000 becomes 1.5.
std::string seconds_of(std::int64_t ns) { return seconds_text(static_cast<double>(ns) / 1e9); }

std::string records_text(std::uint64_t n) { return decimal(n) + (n == 1 ? " record" : " records"); }

// Strips spaces at both ends and no other white space. The result is a view into the same
// characters, and a text of spaces alone gives an empty one.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string escaped(std::string_view text)
{
    std::string s;
    append_html_text(s, text);
    return s;
}

// A cell: its text already HTML, and whether it is a number (aligned right).
struct Cell {
    // append_table writes this as it is, so text from outside must go through text_cell or escaped
    // first; links and spans are put in directly.
    std::string html;
    bool number = false;
};

Cell text_cell(std::string_view text) { return {escaped(text), false}; }
Cell number_cell(std::uint64_t v) { return {decimal(v), true}; }

// Appends one section with a heading and either a table or the word None. id, title, headings and
// after go out unescaped, so they must already be valid HTML. Each row needs as many cells as
// there are headings, which is not checked here.
void append_table(std::string& out, std::string_view id, std::string_view title, const std::vector<std::string_view>& headings,
                  const std::vector<std::vector<Cell>>& rows, std::string_view after = {})
{
    out += "<section id=\"";
    out += id;
    out += "\">\n<h2>";
    out += title;
    out += "</h2>\n";
    if (rows.empty()) {
        out += "<p class=\"none\">None.</p>\n";
    } else {
        out += "<table>\n<thead><tr>";
        for (std::string_view h : headings) {
            out += "<th>";
            out += h;
            out += "</th>";
        }
        out += "</tr></thead>\n<tbody>\n";
        for (const auto& row : rows) {
            out += "<tr>";
            for (const Cell& c : row) {
                out += c.number ? "<td class=\"n\">" : "<td>";
                out += c.html;
                out += "</td>";
            }
            out += "</tr>\n";
        }
        out += "</tbody>\n</table>\n";
    }
    // Written for an empty table too, since it stands outside the branch.
    out += after;
    out += "</section>\n";
}

// Rows by their count, largest first, ties in the order given (a sort with the place as its
// tie-break: stable_sort's temporary buffer is a mismatched free to ASan).
template <class T, class Count>
void by_count(std::vector<T>& rows, Count count)
{
    // Pairs of count and original place. Counts 5, 9, 5 give the places 1, 0, 2: the larger first,
    // then the two equal ones in their old order.
    std::vector<std::pair<std::uint64_t, std::size_t>> keys;
    for (std::size_t i = 0; i < rows.size(); ++i) keys.emplace_back(count(rows[i]), i);
    std::sort(keys.begin(), keys.end(),
              [](const auto& a, const auto& b) { return a.first > b.first || (a.first == b.first && a.second < b.second); });
    std::vector<T> sorted;
    sorted.reserve(rows.size());
    for (const auto& k : keys) sorted.push_back(rows[k.second]);
    rows.swap(sorted);
}

std::string seconds_cell(double s) { return seconds_text(s); }

}  // namespace

// Appends the table of totals to text_ and leaves it there; unlike write_tables it does not call
// flush_text itself.
void HtmlPage::write_totals(std::uint64_t records_read)
{
    std::vector<std::vector<Cell>> rows{
        {text_cell("listing"), text_cell(form_.title)},
        {text_cell("records read"), number_cell(records_read)},
        {text_cell("records shown"), number_cell(shown_)},
        {text_cell("blocks written"), number_cell(blocks_)},
        {text_cell("failures"), number_cell(failed_)},
    };
    // Replaces the cell of the failures row by position, so the 4 must follow if rows are added or
    // moved above it. The link leads to the section that write_failures opens.
    rows[4][1].html = failed_ ? "<a href=\"#failures\" class=\"fail\">" + decimal(failed_) + "</a>" : "0";
    append_table(text_, "totals", "totals", {"what", "value"}, rows);
}

// Appends six tables to text_ and flushes once at the end. They share one pattern: collect indices
// or pointers, sort them with by_count where the order is by size, then build the rows.
void HtmlPage::write_tables()
{
    {
        // Sorting indices keeps the tie with families_ and the labels; families without records
        // are left out.
        std::vector<std::size_t> order;
        for (std::size_t f = 0; f < family_count; ++f)
            if (families_[f].records) order.push_back(f);
        by_count(order, [&](std::size_t f) { return families_[f].records; });
        std::vector<std::vector<Cell>> rows;
        for (std::size_t f : order) {
            const Count& c = families_[f];
            // The links are markup already, so they are placed in cells directly and not through
            // text_cell, which would escape them.
            rows.push_back({text_cell(family_label(f)), number_cell(c.records), number_cell(c.failed),
                            {record_link(c.first), true}, {record_link(c.last), true}});
        }
        append_table(text_, "families", "families", {"family", "records", "failures", "first", "last"}, rows);
    }
    // Gives an empty string when nothing was left out, so append_table adds no line.
    const auto more_line = [](std::uint64_t more) {
        return more ? "<p class=\"more\">" + decimal(more) + " more records, of rows past the first " +
                          decimal(max_rows) + "</p>\n"
                    : std::string();
    };
    {
        // Pointers into events_ save copying the names. They stay valid because events_ is not
        // changed while the table is built.
        std::vector<const std::pair<const std::pair<std::uint32_t, std::string>, Count>*> order;
        for (const auto& e : events_) order.push_back(&e);
        by_count(order, [](const auto* e) { return e->second.records; });
        std::vector<std::vector<Cell>> rows;
        for (const auto* e : order) {
            const Count& c = e->second;
            // The key packs two numbers: the family above bit 16 and the minor in the low 16 bits.
            // 0x00020003 is family 2, minor 3.
            rows.push_back({text_cell(family_label(e->first.first >> 16)), text_cell(hex_text(e->first.first & 0xFFFF, 4)),
                            text_cell(e->first.second), number_cell(c.records), number_cell(c.failed),
                            {record_link(c.first), true}, {record_link(c.last), true}});
        }
        append_table(text_, "events", "families and minors",
                     {"family", "minor", "name", "records", "failures", "first", "last"}, rows, more_line(events_more_));
    }
    // Sorted once and used by the next two tables, so their rows come in the same order.
    std::vector<const std::pair<const std::string, PidRow>*> pids;
    for (const auto& p : pids_) pids.push_back(&p);
    by_count(pids, [](const auto* p) { return p->second.all.records; });
    {
        std::vector<std::vector<Cell>> rows;
        for (const auto* p : pids) {
            const Count& c = p->second.all;
            rows.push_back({text_cell(p->first.empty() ? "(none)" : p->first), number_cell(c.records),
                            number_cell(c.failed), {record_link(c.first), true}, {record_link(c.last), true}});
        }
        append_table(text_, "pids", "process ids", {"pid", "records", "failures", "first", "last"}, rows,
                     more_line(pids_more_));
    }
    {
        // A column for each family met; a cell "records (failures)".
        std::vector<std::size_t> columns;
        // Columns follow the family index, not the counts, and the headings and cells below both
        // run over this list, which keeps them aligned.
        for (std::size_t f = 0; f < family_count; ++f)
            if (families_[f].records) columns.push_back(f);
        std::vector<std::string_view> headings{"pid"};
        for (std::size_t f : columns) headings.push_back(family_label(f));
        std::vector<std::vector<Cell>> rows;
        for (const auto* p : pids) {
            std::vector<Cell> row{text_cell(p->first.empty() ? "(none)" : p->first)};
            for (std::size_t f : columns) {
                const Count& c = p->second.families[f];
                // A family without records for this process leaves its cell blank instead of
                // showing 0.
                Cell cell{c.records ? decimal(c.records) : std::string(), true};
                if (c.failed) cell.html += " <span class=\"fail\">(" + decimal(c.failed) + ")</span>";
                row.push_back(std::move(cell));
            }
            rows.push_back(std::move(row));
        }
        append_table(text_, "pid-families", "process ids by family (failures in brackets)", headings, rows,
                     more_line(pids_more_));
    }
    {
        // Two names differ by an underscore: failure_texts holds the wording and failure_texts_
        // the count for the same index.
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < failure_texts.size(); ++i)
            if (failure_texts_[i]) order.push_back(i);
        by_count(order, [&](std::size_t i) { return failure_texts_[i]; });
        std::vector<std::vector<Cell>> rows;
        for (std::size_t i : order) rows.push_back({number_cell(failure_texts_[i]), text_cell(trim(failure_texts[i]))});
        append_table(text_, "failure-texts", "failures by text", {"records", "text"}, rows);
    }
    {
        std::vector<std::vector<Cell>> rows{{text_cell("records with a time"), number_cell(timed_)}};
        // With no timed record the table has its first row alone, as there are no times to show.
        if (timed_) {
            // Latest minus earliest, not last minus first, so times out of order do not make it
            // negative: 5, 9, 7 span 4.
            const double span = max_seconds_ - min_seconds_;
            rows.push_back({text_cell("first seconds"), {seconds_cell(first_seconds_), true}});
            rows.push_back({text_cell("last seconds"), {seconds_cell(last_seconds_), true}});
            rows.push_back({text_cell("earliest"), {seconds_cell(min_seconds_), true}});
            rows.push_back({text_cell("latest"), {seconds_cell(max_seconds_), true}});
            rows.push_back({text_cell("span"), {seconds_cell(span), true}});
        }
        append_table(text_, "time", "time", {"what", "value"}, rows);
    }
    flush_text();
}

// Draws the bins as an SVG of stacked bars, one colour for each family. It works in three passes:
// merge the bins until they fit, find the tallest for the scale, then draw.
void HtmlPage::write_graph()
{
    text_ += "<section id=\"graph\">\n<h2>records over time</h2>\n";
    if (bins_.empty()) {
        text_ += "<p class=\"none\">No record with a time.</p>\n</section>\n";
        return;
    }
    // At most 400 bars, each two merged.
    auto bins = bins_;
    // Must double whenever bins are merged, because a bin's start time is worked out as its key
    // times the width.
    std::int64_t width = bin_width_;
    // Compares the range of keys, not the number of bins, since gaps take up room as well. Keys 0
    // to 999 are merged to 0 to 499 and then 0 to 249: 250 intervals, each four times as wide. The
    // early return above keeps begin and rbegin valid.
    while (bins.rbegin()->first - bins.begin()->first >= 400) {
        merge_pairs(bins);
        width *= 2;
    }
    const std::int64_t lo = bins.begin()->first;
    // Counts empty intervals too: bins at keys 3 and 7 make 5 intervals.
    const auto count = static_cast<std::size_t>(bins.rbegin()->first - lo + 1);
    // Starts at 1, so the division for the heights below cannot be by zero.
    std::uint64_t tallest = 1;
    for (const auto& [k, b] : bins) {
        std::uint64_t n = 0;
        for (std::uint32_t v : b.records) n += v;
        tallest = std::max(tallest, n);
    }
    // The margins frame the plot: the height is 14 + 200 + 24 = 238, and the right edge at 50 +
    // 1000 = 1050 stays inside the width of 1060.
    constexpr double plot_width = 1000, plot_height = 200, top = 14, left = 50, bottom = 24;
    const double bar = plot_width / static_cast<double>(count);
    const auto number = [](double v) {
        char buf[32];
        const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
        return std::string(buf, static_cast<std::size_t>(n));
    };
    text_ += "<p>" + decimal(count) + " intervals of " + seconds_of(width) + " s; the tallest bar " +
             records_text(tallest) + "; a red mark over a bar: failures in it.</p>\n";
    text_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1060\" height=\"" +
             number(top + plot_height + bottom) + "\" viewBox=\"0 0 1060 " + number(top + plot_height + bottom) +
             "\" role=\"img\" aria-label=\"records per interval by family\">\n";
    text_ += "<line x1=\"" + number(left) + "\" y1=\"" + number(top + plot_height) + "\" x2=\"" +
             number(left + plot_width) + "\" y2=\"" + number(top + plot_height) + "\" stroke=\"#444\"/>\n";
    text_ += "<text x=\"" + number(left - 4) + "\" y=\"" + number(top + 4) + "\" font-size=\"10\" text-anchor=\"end\">" +
             decimal(tallest) + "</text>\n";
    text_ += "<text x=\"" + number(left - 4) + "\" y=\"" + number(top + plot_height) +
             "\" font-size=\"10\" text-anchor=\"end\">0</text>\n";
    // The right label is the end of the last interval, not its start: lo 3 with 5 intervals runs
    // from 3 to 8 widths.
    const std::string t0 = seconds_of(lo * width), t1 = seconds_of((lo + static_cast<std::int64_t>(count)) * width);
    text_ += "<text x=\"" + number(left) + "\" y=\"" + number(top + plot_height + 16) + "\" font-size=\"10\">" +
             t0 + " s</text>\n";
    text_ += "<text x=\"" + number(left + plot_width) + "\" y=\"" + number(top + plot_height + 16) +
             "\" font-size=\"10\" text-anchor=\"end\">" + t1 + " s</text>\n";
    for (const auto& [k, b] : bins) {
        // Placed by distance from the first key, so a missing key leaves a gap of one bar's width.
        const double x = left + static_cast<double>(k - lo) * bar;
        std::uint64_t total = 0;
        for (std::uint32_t v : b.records) total += v;
        text_ += "<g><title>" + seconds_of(k * width) + " s: " + records_text(total);
        if (b.failed) text_ += ", " + decimal(b.failed) + " failed";
        text_ += "</title>";
        // SVG's y grows downwards, so the stack starts at the base line, 214, and y moves up by
        // each part's height. With a tallest bar of 50, 10 records are 40 high and reach from 214
        // to 174.
        double y = top + plot_height;
        for (std::size_t f = 0; f < family_count; ++f) {
            if (!b.records[f]) continue;
            const double h = plot_height * static_cast<double>(b.records[f]) / static_cast<double>(tallest);
            y -= h;
            // Half a unit is left free between bars: at 400 intervals a bar has 2.5 units and is
            // drawn 2 wide.
            text_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(std::max(bar - 0.5, 0.5)) +
                     "\" height=\"" + number(h) + "\" fill=\"" + std::string(family_colours[f]) + "\"/>";
        }
        // y is now the top of the stack. The mark sits 6 above it and is 4 high, leaving a gap of
        // 2; over the tallest bar it starts at 8, within the top margin of 14.
        if (b.failed)
            text_ += "<rect class=\"failure-mark\" x=\"" + number(x) + "\" y=\"" + number(std::max(y - 6, 0.0)) +
                     "\" width=\"" + number(std::max(bar - 0.5, 2.0)) + "\" height=\"4\" fill=\"#d62728\"/>";
        text_ += "</g>\n";
    }
    text_ += "</svg>\n<p class=\"legend\">";
    // The legend goes by the totals in families_, with the same index into family_colours as the
    // bars.
    for (std::size_t f = 0; f < family_count; ++f)
        if (families_[f].records)
            text_ += "<span><span class=\"swatch\" style=\"background:" + std::string(family_colours[f]) + "\"></span>" +
                     std::string(family_label(f)) + "</span>";
    text_ += "</p>\n</section>\n";
    flush_text();
}

// Lists the records in failures_ with links to their blocks. failed_ may be larger than that list,
// and the difference is given as a closing line.
void HtmlPage::write_failures()
{
    text_ += "<section id=\"failures\">\n<h2>failures</h2>\n";
    if (failures_.empty()) {
        // An empty list has two meanings: failures that lie outside the blocks written, or no
        // failures at all.
        text_ += failed_ ? "<p class=\"none\">None among the blocks written.</p>\n" : "<p class=\"none\">None.</p>\n";
    } else {
        text_ += "<ul>\n";
        for (const Failure& f : failures_) {
            text_ += "<li><a href=\"#record-" + decimal(f.record) + "\">record " + decimal(f.record) + "</a>:";
            // Walks the set bits from the lowest up: s & (s - 1) clears the lowest one and
            // countr_zero gives its index. A set of binary 1010 prints texts 1 and 3.
            for (FailureSet s = f.failures; s; s &= s - 1) {
                text_ += ' ';
                append_html_text(text_, trim(failure_texts[static_cast<std::size_t>(std::countr_zero(s))]));
            }
            text_ += "</li>\n";
        }
        text_ += "</ul>\n";
    }
    // The comparison also guards the unsigned subtraction, which would wrap if the list were the
    // longer one.
    if (failed_ > failures_.size())
        text_ += "<p class=\"more\">" + decimal(failed_ - failures_.size()) + " more, past the blocks written.</p>\n";
    text_ += "</section>\n";
    flush_text();
}

// Appends one row for each entry of rules_, in the order rules_ gives them and not by count. Like
// write_totals it leaves flushing to others.
void HtmlPage::write_pairs()
{
    std::vector<std::vector<Cell>> rows;
    for (const auto& [rule, t] : rules_) {
        std::vector<Cell> row{text_cell(rule), number_cell(t.requests), number_cell(t.answered), number_cell(t.unanswered),
                              number_cell(t.answers), number_cell(t.timed)};
        // The mean divides by timed, so a rule without timed answers takes the other branch.
        if (t.timed) {
            row.push_back({seconds_text(t.min), true});
            row.push_back({seconds_text(t.total / static_cast<double>(t.timed)), true});
            row.push_back({seconds_text(t.max), true});
        } else {
            // Three dashes stand in for min, mean and max, keeping the row at the nine cells the
            // headings call for.
            row.insert(row.end(), 3, Cell{"-", true});
        }
        rows.push_back(std::move(row));
    }
    append_table(text_, "pairs", "response times by rule (of the shown records)",
                 {"rule", "requests", "answered", "unanswered", "answers", "timed", "min s", "mean s", "max s"}, rows);
}

}  // namespace zolk
