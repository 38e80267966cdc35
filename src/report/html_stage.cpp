#include "report/html_stage.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "report/summary_stage.h"
#include "report/table.h"

namespace zolk {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the UTF-8 sequence at s[i], 0 when it is none (or a C1 control, U+0080-U+009F).
std::size_t utf8_length(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        const unsigned b = byte(k);
        return b >= lo && b <= hi;
    };
    const unsigned b = byte(0);
    if (b == 0xC2) return cont(1, 0xA0) ? 2 : 0;
    if (b >= 0xC3 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// The colour of a family's bars and its legend.
constexpr std::array<std::string_view, family_count> family_colours = {
    "#888888", "#1f77b4", "#2ca02c", "#9467bd", "#8c564b", "#ff7f0e", "#e377c2", "#17becf", "#bcbd22",
};

std::string_view family_label(std::size_t f) { return f == 0 ? std::string_view("other") : family_name(static_cast<Family>(f)); }

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

std::string seconds_of(std::int64_t ns) { return seconds_text(static_cast<double>(ns) / 1e9); }

std::string records_text(std::uint64_t n) { return decimal(n) + (n == 1 ? " record" : " records"); }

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
    std::string html;
    bool number = false;
};

Cell text_cell(std::string_view text) { return {escaped(text), false}; }
Cell number_cell(std::uint64_t v) { return {decimal(v), true}; }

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
    out += after;
    out += "</section>\n";
}

// Rows by their count, largest first, ties in the order given (a sort with the place as its
// tie-break: stable_sort's temporary buffer is a mismatched free to ASan).
template <class T, class Count>
void by_count(std::vector<T>& rows, Count count)
{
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

constexpr std::string_view style =
    "body{font-family:sans-serif;margin:1em 2em;color:#222;background:#fff}\n"
    "main{display:flex;flex-direction:column}\n"
    "#totals{order:1}#graph{order:2}#families{order:3}#failure-texts{order:4}#failures{order:5}#events{order:6}"
    "#pids{order:7}#pid-families{order:8}#time{order:9}#pairs{order:10}#records{order:11}\n"
    "h1{font-size:1.4em}h2{font-size:1.15em;margin-top:1.5em;border-bottom:1px solid #ccc}\n"
    "table{border-collapse:collapse;font-size:.9em}th,td{border:1px solid #ddd;padding:2px 8px;text-align:left}\n"
    "th{background:#f3f3f3}td.n{text-align:right;font-variant-numeric:tabular-nums}\n"
    "pre{background:#f8f8f8;border-left:3px solid #ccc;padding:4px 8px;margin:6px 0;overflow-x:auto}\n"
    "pre.failed{border-left-color:#d62728}pre:target{background:#fff6d5}\n"
    ".fail{color:#d62728}.more{font-style:italic}nav a{margin-right:1em}\n"
    "svg{max-width:100%;height:auto;border:1px solid #ddd}.legend span{display:inline-block;margin-right:1em}\n"
    ".swatch{display:inline-block;width:.8em;height:.8em;margin-right:.3em;vertical-align:middle}\n";

}  // namespace

void append_html_text(std::string& out, std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '\n':
            case '\t': out += static_cast<char>(c); break;
            default: out += c < 0x20 || c == 0x7F ? '.' : static_cast<char>(c); break;
            }
            ++i;
            continue;
        }
        if (const std::size_t n = utf8_length(text, i)) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            // A C1 control (U+0080-U+009F) is a control character too.
            const bool c1 = c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(text[i + 1]) <= 0x9F;
            out += c1 ? std::string_view(".") : replacement;
            i += c1 ? 2 : 1;
        }
    }
}

HtmlPage::HtmlPage(ReportWriter& file, HtmlForm form) : file_(file), form_(std::move(form)) {}

void HtmlPage::flush_text()
{
    file_.write(text_);
    text_.clear();
}

void HtmlPage::begin()
{
    text_ += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
             "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>zolk: ";
    append_html_text(text_, form_.title);
    text_ += "</title>\n<style>\n";
    text_ += style;
    text_ += "</style>\n</head>\n<body>\n<header>\n<h1>zolk report: ";
    append_html_text(text_, form_.title);
    text_ += "</h1>\n<nav><a href=\"#totals\">totals</a><a href=\"#graph\">graph</a><a href=\"#families\">families</a>"
             "<a href=\"#failures\">failures</a><a href=\"#events\">minors</a><a href=\"#pids\">process ids</a>"
             "<a href=\"#time\">time</a>";
    if (form_.pairs) text_ += "<a href=\"#pairs\">pairs</a>";
    text_ += "<a href=\"#records\">records</a></nav>\n</header>\n<main>\n<section id=\"records\">\n<h2>records</h2>\n";
    flush_text();
}

void HtmlPage::record(const RecordView& r)
{
    count(r);
    if (blocks_ < form_.max_blocks) {
        write_block(r);
    } else if (first_unwritten_ == 0) {
        first_unwritten_ = r.record;
    }
}

void HtmlPage::write_block(const RecordView& r)
{
    ++blocks_;
    if (!r.context) ++selected_blocks_;
    last_block_ = r.record;
    if (r.failures && failures_.size() < form_.max_blocks) failures_.push_back({r.record, r.failures});
    text_ += "<pre id=\"record-";
    text_ += decimal(r.record);
    text_ += r.failures ? "\" class=\"failed\">" : "\">";
    std::string_view block = r.block;
    while (block.ends_with('\n')) block.remove_suffix(1);
    append_html_text(text_, block);
    text_ += "</pre>\n";
    flush_text();
}

void HtmlPage::count(const RecordView& r)
{
    ++shown_;
    if (!r.context) ++selected_;
    const bool failed = r.failures != 0;
    failed_ += failed;
    const auto f = static_cast<std::size_t>(r.family);
    families_[f].add(r.record, failed);
    for (FailureSet s = r.failures; s; s &= s - 1) ++failure_texts_[static_cast<std::size_t>(std::countr_zero(s))];

    summary_name(r, name_);
    const auto key = std::make_pair(static_cast<std::uint32_t>(f) << 16 | r.minor, name_);
    auto e = events_.find(key);
    if (e == events_.end() && events_.size() < max_rows) e = events_.emplace(key, Count{}).first;
    if (e != events_.end()) e->second.add(r.record, failed);
    else ++events_more_;

    const std::string pid(r.pid.starts_with("PID=") ? r.pid.substr(4) : r.pid);
    auto p = pids_.find(pid);
    if (p == pids_.end() && pids_.size() < max_rows) p = pids_.emplace(pid, PidRow{}).first;
    if (p != pids_.end()) {
        p->second.all.add(r.record, failed);
        p->second.families[f].add(r.record, failed);
    } else {
        ++pids_more_;
    }

    if (r.timed && std::isfinite(r.seconds)) {
        if (timed_++ == 0) first_seconds_ = min_seconds_ = max_seconds_ = r.seconds;
        last_seconds_ = r.seconds;
        min_seconds_ = std::min(min_seconds_, r.seconds);
        max_seconds_ = std::max(max_seconds_, r.seconds);
        count_time(r.seconds, r.family, failed);
    }

    if (form_.pairs && r.pair && !r.pair->rule.empty()) {
        RuleTimes& t = rules_[std::string(r.pair->rule)];
        if (!r.pair->request) {
            ++t.answers;
        } else {
            ++t.requests;
            if (r.pair->has_with) ++t.answered;
            if (r.pair->unanswered) ++t.unanswered;
            if (r.pair->has_with && r.pair->has_time) {
                const double d = r.pair->time;
                if (t.timed++ == 0) t.min = t.max = d;
                t.min = std::min(t.min, d);
                t.max = std::max(t.max, d);
                t.total += d;
            }
        }
    }
}

void HtmlPage::count_time(double seconds, Family family, bool failed)
{
    // In whole nanoseconds, as the listing's digits give them: bins without binary fractions.
    if (!(std::fabs(seconds) < 9e9)) return;
    const std::int64_t ns = std::llround(seconds * 1e9);
    const auto index = [&] { return floor_div(ns, bin_width_); };
    // Past the bins' reach: wider bins, each two merged, until the time falls within it.
    for (;;) {
        const std::int64_t i = index();
        const std::int64_t lo = bins_.empty() ? i : std::min(i, bins_.begin()->first);
        const std::int64_t hi = bins_.empty() ? i : std::max(i, bins_.rbegin()->first);
        if (hi - lo < static_cast<std::int64_t>(max_bins)) break;
        std::map<std::int64_t, Bin> merged;
        for (const auto& [k, b] : bins_) {
            Bin& m = merged[floor_div(k, 2)];
            for (std::size_t f = 0; f < family_count; ++f) m.records[f] += b.records[f];
            m.failed += b.failed;
        }
        bins_.swap(merged);
        bin_width_ *= 2;
    }
    Bin& b = bins_[index()];
    ++b.records[static_cast<std::size_t>(family)];
    b.failed += failed;
}

std::string HtmlPage::record_link(std::uint64_t record) const
{
    if (record == 0 || record > last_block_) return decimal(record);
    return "<a href=\"#record-" + decimal(record) + "\">" + decimal(record) + "</a>";
}

void HtmlPage::write_more_line()
{
    const std::uint64_t more = shown_ - blocks_;
    if (more == 0) return;
    std::string command = form_.command;
    command += " --records=";
    if (form_.records.empty()) {
        command += decimal(first_unwritten_) + "-";
    } else {
        // The run's ranges from the first record not written on.
        bool first = true;
        for (const Range<std::uint64_t>& r : form_.records) {
            if (r.high < first_unwritten_) continue;
            if (!first) command += ',';
            first = false;
            const std::uint64_t from = std::max(r.low, first_unwritten_);
            command += decimal(from);
            if (r.high != from) command += "-" + (r.high == UINT64_MAX ? std::string() : decimal(r.high));
        }
    }
    if (form_.count) command += " --count=" + decimal(form_.count - selected_blocks_);
    text_ += "<p class=\"more\" id=\"more\">";
    text_ += decimal(more);
    text_ += more == 1 ? " more record, not written here; the report shows it: <code>"
                       : " more records, not written here; the report shows them: <code>";
    append_html_text(text_, command);
    text_ += "</code></p>\n";
}

void HtmlPage::finish(std::uint64_t records_read)
{
    write_more_line();
    text_ += "</section>\n";
    write_totals(records_read);
    write_tables();
    write_graph();
    write_failures();
    if (form_.pairs) write_pairs();
    text_ += "</main>\n</body>\n</html>\n";
    flush_text();
    file_.flush();
}

void HtmlPage::write_totals(std::uint64_t records_read)
{
    std::vector<std::vector<Cell>> rows{
        {text_cell("listing"), text_cell(form_.title)},
        {text_cell("records read"), number_cell(records_read)},
        {text_cell("records shown"), number_cell(shown_)},
        {text_cell("blocks written"), number_cell(blocks_)},
        {text_cell("failures"), number_cell(failed_)},
    };
    rows[4][1].html = failed_ ? "<a href=\"#failures\" class=\"fail\">" + decimal(failed_) + "</a>" : "0";
    append_table(text_, "totals", "totals", {"what", "value"}, rows);
}

void HtmlPage::write_tables()
{
    {
        std::vector<std::size_t> order;
        for (std::size_t f = 0; f < family_count; ++f)
            if (families_[f].records) order.push_back(f);
        by_count(order, [&](std::size_t f) { return families_[f].records; });
        std::vector<std::vector<Cell>> rows;
        for (std::size_t f : order) {
            const Count& c = families_[f];
            rows.push_back({text_cell(family_label(f)), number_cell(c.records), number_cell(c.failed),
                            {record_link(c.first), true}, {record_link(c.last), true}});
        }
        append_table(text_, "families", "families", {"family", "records", "failures", "first", "last"}, rows);
    }
    const auto more_line = [](std::uint64_t more) {
        return more ? "<p class=\"more\">" + decimal(more) + " more records, of rows past the first " +
                          decimal(max_rows) + "</p>\n"
                    : std::string();
    };
    {
        std::vector<const std::pair<const std::pair<std::uint32_t, std::string>, Count>*> order;
        for (const auto& e : events_) order.push_back(&e);
        by_count(order, [](const auto* e) { return e->second.records; });
        std::vector<std::vector<Cell>> rows;
        for (const auto* e : order) {
            const Count& c = e->second;
            rows.push_back({text_cell(family_label(e->first.first >> 16)), text_cell(hex_text(e->first.first & 0xFFFF, 4)),
                            text_cell(e->first.second), number_cell(c.records), number_cell(c.failed),
                            {record_link(c.first), true}, {record_link(c.last), true}});
        }
        append_table(text_, "events", "families and minors",
                     {"family", "minor", "name", "records", "failures", "first", "last"}, rows, more_line(events_more_));
    }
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
        for (std::size_t f = 0; f < family_count; ++f)
            if (families_[f].records) columns.push_back(f);
        std::vector<std::string_view> headings{"pid"};
        for (std::size_t f : columns) headings.push_back(family_label(f));
        std::vector<std::vector<Cell>> rows;
        for (const auto* p : pids) {
            std::vector<Cell> row{text_cell(p->first.empty() ? "(none)" : p->first)};
            for (std::size_t f : columns) {
                const Count& c = p->second.families[f];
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
        if (timed_) {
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

void HtmlPage::write_graph()
{
    text_ += "<section id=\"graph\">\n<h2>records over time</h2>\n";
    if (bins_.empty()) {
        text_ += "<p class=\"none\">No record with a time.</p>\n</section>\n";
        return;
    }
    // At most 400 bars, each two merged.
    auto bins = bins_;
    std::int64_t width = bin_width_;
    while (bins.rbegin()->first - bins.begin()->first >= 400) {
        std::map<std::int64_t, Bin> merged;
        for (const auto& [k, b] : bins) {
            Bin& m = merged[floor_div(k, 2)];
            for (std::size_t f = 0; f < family_count; ++f) m.records[f] += b.records[f];
            m.failed += b.failed;
        }
        bins.swap(merged);
        width *= 2;
    }
    const std::int64_t lo = bins.begin()->first;
    const auto count = static_cast<std::size_t>(bins.rbegin()->first - lo + 1);
    std::uint64_t tallest = 1;
    for (const auto& [k, b] : bins) {
        std::uint64_t n = 0;
        for (std::uint32_t v : b.records) n += v;
        tallest = std::max(tallest, n);
    }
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
    const std::string t0 = seconds_of(lo * width), t1 = seconds_of((lo + static_cast<std::int64_t>(count)) * width);
    text_ += "<text x=\"" + number(left) + "\" y=\"" + number(top + plot_height + 16) + "\" font-size=\"10\">" +
             t0 + " s</text>\n";
    text_ += "<text x=\"" + number(left + plot_width) + "\" y=\"" + number(top + plot_height + 16) +
             "\" font-size=\"10\" text-anchor=\"end\">" + t1 + " s</text>\n";
    for (const auto& [k, b] : bins) {
        const double x = left + static_cast<double>(k - lo) * bar;
        std::uint64_t total = 0;
        for (std::uint32_t v : b.records) total += v;
        text_ += "<g><title>" + seconds_of(k * width) + " s: " + records_text(total);
        if (b.failed) text_ += ", " + decimal(b.failed) + " failed";
        text_ += "</title>";
        double y = top + plot_height;
        for (std::size_t f = 0; f < family_count; ++f) {
            if (!b.records[f]) continue;
            const double h = plot_height * static_cast<double>(b.records[f]) / static_cast<double>(tallest);
            y -= h;
            text_ += "<rect x=\"" + number(x) + "\" y=\"" + number(y) + "\" width=\"" + number(std::max(bar - 0.5, 0.5)) +
                     "\" height=\"" + number(h) + "\" fill=\"" + std::string(family_colours[f]) + "\"/>";
        }
        if (b.failed)
            text_ += "<rect class=\"failure-mark\" x=\"" + number(x) + "\" y=\"" + number(std::max(y - 6, 0.0)) +
                     "\" width=\"" + number(std::max(bar - 0.5, 2.0)) + "\" height=\"4\" fill=\"#d62728\"/>";
        text_ += "</g>\n";
    }
    text_ += "</svg>\n<p class=\"legend\">";
    for (std::size_t f = 0; f < family_count; ++f)
        if (families_[f].records)
            text_ += "<span><span class=\"swatch\" style=\"background:" + std::string(family_colours[f]) + "\"></span>" +
                     std::string(family_label(f)) + "</span>";
    text_ += "</p>\n</section>\n";
    flush_text();
}

void HtmlPage::write_failures()
{
    text_ += "<section id=\"failures\">\n<h2>failures</h2>\n";
    if (failures_.empty()) {
        text_ += failed_ ? "<p class=\"none\">None among the blocks written.</p>\n" : "<p class=\"none\">None.</p>\n";
    } else {
        text_ += "<ul>\n";
        for (const Failure& f : failures_) {
            text_ += "<li><a href=\"#record-" + decimal(f.record) + "\">record " + decimal(f.record) + "</a>:";
            for (FailureSet s = f.failures; s; s &= s - 1) {
                text_ += ' ';
                append_html_text(text_, trim(failure_texts[static_cast<std::size_t>(std::countr_zero(s))]));
            }
            text_ += "</li>\n";
        }
        text_ += "</ul>\n";
    }
    if (failed_ > failures_.size())
        text_ += "<p class=\"more\">" + decimal(failed_ - failures_.size()) + " more, past the blocks written.</p>\n";
    text_ += "</section>\n";
    flush_text();
}

void HtmlPage::write_pairs()
{
    std::vector<std::vector<Cell>> rows;
    for (const auto& [rule, t] : rules_) {
        std::vector<Cell> row{text_cell(rule), number_cell(t.requests), number_cell(t.answered), number_cell(t.unanswered),
                              number_cell(t.answers), number_cell(t.timed)};
        if (t.timed) {
            row.push_back({seconds_text(t.min), true});
            row.push_back({seconds_text(t.total / static_cast<double>(t.timed)), true});
            row.push_back({seconds_text(t.max), true});
        } else {
            row.insert(row.end(), 3, Cell{"-", true});
        }
        rows.push_back(std::move(row));
    }
    append_table(text_, "pairs", "response times by rule (of the shown records)",
                 {"rule", "requests", "answered", "unanswered", "answers", "timed", "min s", "mean s", "max s"}, rows);
}

}  // namespace zolk
