/*
 * Escapes listing text for HTML and builds the report page in one pass over the records. Each
 * record is first tallied, then written as a block while the block limit allows, so the tallies
 * also cover records that get no block. Output gathers in text_ and goes to the writer piece by
 * piece. begin() leaves the records section open, record() fills it, and finish() closes it and
 * appends what depends on the tallies, so the calls must come in that order.
 */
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
    // Past the end a byte reads as 0, which no continuation range accepts, so a sequence cut off
    // by the end of the text counts as none.
    const auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    const auto cont = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
        const unsigned b = byte(k);
        return b >= lo && b <= hi;
    };
    const unsigned b = byte(0);
    if (b == 0xC2) return cont(1, 0xA0) ? 2 : 0;
    if (b >= 0xC3 && b <= 0xDF) return cont(1) ? 2 : 0;
    // The narrowed second byte refuses overlong forms after E0 and F0, surrogates after ED, and
    // code points above U+10FFFF after F4. C0 and C1 match no case and end at the final 0.
    if (b == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if (b == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b >= 0xE1 && b <= 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b >= 0xF1 && b <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}

// floor(a / b), for bins before zero too.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// The order values take effect because main is a flex container. A new section needs its own value
// here: without one it has order 0 and shows above the totals.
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
    // Each branch moves i on by at least one byte, so malformed input can't stall the loop.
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
            // A C1 control takes both its bytes and gives one '.'; any other bad byte is replaced
            // alone and reading resumes at the next. E2 82 41 gives two U+FFFD, then 'A'.
            out += c1 ? std::string_view(".") : replacement;
            i += c1 ? 2 : 1;
        }
    }
}

// The page keeps a reference to the writer, which must outlive it.
HtmlPage::HtmlPage(ReportWriter& file, HtmlForm form) : file_(file), form_(std::move(form)) {}

// Called after each block, so text_ holds about one block at a time however long the report gets.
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
    // Before the limit is tested, so the totals and the "more" line know of every shown record.
    count(r);
    if (blocks_ < form_.max_blocks) {
        write_block(r);
    } else if (first_unwritten_ == 0) {
        // Keeps the first record without a block; 0 means there is none yet. blocks_ never falls,
        // so after this no later record gets a block, which record_link() and write_more_line()
        // rely on.
        first_unwritten_ = r.record;
    }
}

void HtmlPage::write_block(const RecordView& r)
{
    ++blocks_;
    // Context records get a block but don't use up the run's --count; write_more_line() subtracts
    // this number from it.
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
    // s &= s - 1 clears the lowest set bit. 0b1010 counts texts 1 and 3, so one record can add to
    // several texts while failed_ rises by one.
    for (FailureSet s = r.failures; s; s &= s - 1) ++failure_texts_[static_cast<std::size_t>(std::countr_zero(s))];

    summary_name(r, name_);
    // Rows sort by family, then minor, then name. Family 2 with minor 5 gives 0x20005; the minor
    // must fit in 16 bits or it would run into the family.
    const auto key = std::make_pair(static_cast<std::uint32_t>(f) << 16 | r.minor, name_);
    auto e = events_.find(key);
    // A full table takes no new row, but the rows it has keep counting; a record whose row is
    // missing goes to events_more_.
    if (e == events_.end() && events_.size() < max_rows) e = events_.emplace(key, Count{}).first;
    if (e != events_.end()) e->second.add(r.record, failed);
    else ++events_more_;

    // Without the prefix, "PID=12" and "12" share a row.
    const std::string pid(r.pid.starts_with("PID=") ? r.pid.substr(4) : r.pid);
    auto p = pids_.find(pid);
    if (p == pids_.end() && pids_.size() < max_rows) p = pids_.emplace(pid, PidRow{}).first;
    if (p != pids_.end()) {
        p->second.all.add(r.record, failed);
        p->second.families[f].add(r.record, failed);
    } else {
        ++pids_more_;
    }

    // An infinite time would stick as the minimum or maximum for the rest of the run.
    if (r.timed && std::isfinite(r.seconds)) {
        if (timed_++ == 0) first_seconds_ = min_seconds_ = max_seconds_ = r.seconds;
        last_seconds_ = r.seconds;
        min_seconds_ = std::min(min_seconds_, r.seconds);
        max_seconds_ = std::max(max_seconds_, r.seconds);
        count_time(r.seconds, r.family, failed);
    }

    if (form_.pairs && r.pair && !r.pair->rule.empty()) {
        RuleTimes& t = rules_[std::string(r.pair->rule)];
        // Times are taken from the request's side; an answer adds to the answers and nothing else.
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
    // Times of 9e9 seconds or more, and NaN, have been turned away, so the product stays under
    // 9e18 and fits in 64 bits.
    const std::int64_t ns = std::llround(seconds * 1e9);
    // Reads bin_width_ at each call, so the index follows the width as the loop doubles it.
    const auto index = [&] { return floor_div(ns, bin_width_); };
    // Past the bins' reach: wider bins, each two merged, until the time falls within it.
    for (;;) {
        // With bins of 100000 ns, times 0 and 0.1 s have indexes 0 and 1000, which is past 800
        // bins. One merge makes the width 200000 and the second index 500, and the loop ends.
        const std::int64_t i = index();
        const std::int64_t lo = bins_.empty() ? i : std::min(i, bins_.begin()->first);
        const std::int64_t hi = bins_.empty() ? i : std::max(i, bins_.rbegin()->first);
        if (hi - lo < static_cast<std::int64_t>(max_bins)) break;
        merge_pairs(bins_);
        // Must go with the merge: the bins' keys have meaning only together with the width.
        bin_width_ *= 2;
    }
    // Looked up after the loop, since a merge replaces the whole map.
    Bin& b = bins_[index()];
    ++b.records[static_cast<std::size_t>(family)];
    b.failed += failed;
}

void HtmlPage::merge_pairs(std::map<std::int64_t, Bin>& bins)
{
    std::map<std::int64_t, Bin> merged;
    for (const auto& [k, b] : bins) {
        // Rounding down keeps each merged bin two old bins wide: -2 and -1 go to -1, 0 and 1 to 0.
        // Plain division would put -1, 0 and 1 all into bin 0.
        Bin& m = merged[floor_div(k, 2)];
        for (std::size_t f = 0; f < family_count; ++f) m.records[f] += b.records[f];
        m.failed += b.failed;
    }
    bins.swap(merged);
}

// Gives a link up to the last block written and the plain number beyond it, where there is no
// target. The number must be that of a shown record, or 0 for none.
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
        command += decimal(first_unwritten_);
        command += '-';
    } else {
        // The run's ranges from the first record not written on.
        bool first = true;
        // With ranges 1-50 and 80-, and 30 as the first record not written, this gives 30-50,80-.
        // A range wholly before 30 is skipped ahead of the comma, and a range left with one record
        // is written as a single number.
        for (const Range<std::uint64_t>& r : form_.records) {
            if (r.high < first_unwritten_) continue;
            if (!first) command += ',';
            first = false;
            const std::uint64_t from = std::max(r.low, first_unwritten_);
            command += decimal(from);
            if (r.high == from) continue;
            command += '-';
            if (r.high != UINT64_MAX) command += decimal(r.high);
        }
    }
    // What remains of the count: 100 with 40 selected blocks written gives --count=60.
    if (form_.count) command += " --count=" + decimal(form_.count - selected_blocks_);
    text_ += "<p class=\"more\" id=\"more\">";
    text_ += decimal(more);
    text_ += more == 1 ? " more record, not written here; the report shows it: <code>"
                       : " more records, not written here; the report shows them: <code>";
    // Escaped like listing text, as the command may hold quotes or angle brackets.
    append_html_text(text_, command);
    text_ += "</code></p>\n";
}

void HtmlPage::finish(std::uint64_t records_read)
{
    // Still inside the records section that begin() opened, so the line stands below the last
    // block.
    write_more_line();
    text_ += "</section>\n";
    write_totals(records_read);
    write_tables();
    write_graph();
    write_failures();
    if (form_.pairs) write_pairs();
    text_ += "</main>\n</body>\n</html>\n";
    flush_text();
    // After flush_text(), so that the end of the page has reached the writer before it is flushed.
    file_.flush();
}

}  // namespace zolk
