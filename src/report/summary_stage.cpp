/*
 * Counts the records of a run and at the end writes the counts as text tables or as one JSON
 * object. A record can be offered to record_unformatted first; when that gives nothing, the same
 * record must come next to record, formatted, because pending_ carries its key from one call to
 * the other. A table of facts keeps, by key, the failures and the name's row that a formatted
 * record gave, so that later records with that key can be counted without formatting. Both paths
 * count through count_read and count_shown, whose counters end turns into tables.
 */
#include "report/summary_stage.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/hex.h"
#include "output/failure_texts.h"
#include "output/text_buffer.h"
#include "report/json_stage.h"
#include "report/summary_tables.h"
#include "report/table.h"

namespace zolk {
namespace {

// The time of a look-ahead that found none; the look-ahead area's dots may follow it.
constexpr std::string_view default_time = "99.99";

// Only spaces are cut, not tabs. The result is a view into the same text, empty when that held
// nothing but spaces.
std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Calls f with each line of a block, without its line end, until f returns true.
template <class F>
void each_line(std::string_view block, F f)
{
    // A line end that closes the block gives no empty last line, and a last line without one is
    // still passed whole, since substr takes npos as the rest.
    while (!block.empty()) {
        const std::size_t nl = block.find('\n');
        if (f(block.substr(0, nl)) || nl == std::string_view::npos) return;
        block.remove_prefix(nl + 1);
    }
}

// The text of a stamped line before its time stamp; nothing when the line carries none.
std::optional<std::string_view> before_stamp(std::string_view line, std::string_view time)
{
    // The time and " secs" must close the line. With the time 12.345, "Open 12.345 secs" gives
    // "Open " with its space, while "Open 12.345" gives nothing.
    if (!line.ends_with(" secs")) return std::nullopt;
    line.remove_suffix(5);
    if (!line.ends_with(time)) return std::nullopt;
    line.remove_suffix(time.size());
    return line;
}

// Appends the words of a text that are not fields (no '=' in them) to name, one space apart.
void append_plain_words(std::string& name, std::string_view text)
{
    // The rest is trimmed before each word, so runs of spaces collapse: "Open  PID=01A4 File"
    // appends "Open File".
    while (!(text = trim(text)).empty()) {
        const std::size_t sp = text.find(' ');
        const std::string_view word = text.substr(0, sp);
        text.remove_prefix(sp == std::string_view::npos ? text.size() : sp);
        if (word.find('=') != std::string_view::npos) continue;
        if (!name.empty()) name += ' ';
        name += word;
    }
}

// The frame name of an arrow line: between the arrow ("=== ", "<== ", "--- ") and " rsp=".
std::string_view frame_name(std::string_view block)
{
    for (std::size_t rsp = block.find("rsp="); rsp != std::string_view::npos; rsp = block.find("rsp=", rsp + 4)) {
        // An rsp= within a longer word is passed over. The test also keeps the length below from
        // wrapping: at the start of a line the character before is a line end, not a space, so rsp
        // - 1 cannot lie before the line's start.
        if (rsp == 0 || block[rsp - 1] != ' ') continue;
        const std::size_t line = block.rfind('\n', rsp);
        const std::string_view before = block.substr(line == std::string_view::npos ? 0 : line + 1).substr(
            0, rsp - 1 - (line == std::string_view::npos ? 0 : line + 1));
        std::size_t from = std::string_view::npos;
        // Each arrow is four characters long, hence at + 4, and the one furthest to the right
        // wins: in "=== <== Read rsp=" the name is "Read".
        for (std::string_view arrow : {"=== ", "<== ", "--- "}) {
            const std::size_t at = before.rfind(arrow);
            if (at != std::string_view::npos && (from == std::string_view::npos || at + 4 > from)) from = at + 4;
        }
        // A line without an arrow does not end the search; the next rsp= is tried.
        if (from != std::string_view::npos) return trim(before.substr(from));
    }
    return {};
}

// The NCB command after "Cmd:", up to two spaces.
std::string_view command_name(std::string_view block)
{
    std::string_view command;
    each_line(block, [&](std::string_view line) {
        // The first line with Cmd: settles the result. In "Cmd: Send Data  Num: 01" the single
        // space belongs to the command and the double one ends it, which gives "Send Data".
        const std::size_t at = line.find("Cmd:");
        if (at == std::string_view::npos) return false;
        const std::string_view rest = line.substr(at + 4);
        command = trim(rest.substr(0, rest.find("  ")));
        return true;
    });
    return command;
}

void name_from_block(const RecordView& r, std::string& name)
{
    // Here the name is what follows the pid on the first line that starts with "Minor Code=", less
    // a closing time stamp. If that line lacks the pid, the name stays empty.
    if (r.family == Family::pops) {
        each_line(r.block, [&](std::string_view line) {
            if (!line.starts_with("Minor Code=")) return false;
            const std::size_t pid = line.find(r.pid);
            if (pid == std::string_view::npos) return true;
            std::string_view rest = line.substr(pid + r.pid.size());
            if (auto text = before_stamp(rest, r.time)) rest = *text;
            name = trim(rest);
            return true;
        });
        return;
    }
    each_line(r.block, [&](std::string_view line) {
        const auto text = before_stamp(line, r.time);
        if (!text) return false;
        std::string_view principal = *text;
        constexpr std::string_view header = "Trace Event# [NNNN]";
        // Only the first 14 characters, up to the bracket, are searched for, because what fills
        // NNNN varies. The cut then takes the full length of the header and all before it; min
        // covers a line that ends inside the header, where remove_prefix past the size would be
        // undefined.
        if (const std::size_t at = principal.find(header.substr(0, 14)); at != std::string_view::npos)
            principal.remove_prefix(std::min(principal.size(), at + header.size()));
        append_plain_words(name, principal);
        return true;
    });
    // The command is only a fallback, while a frame is added whenever there is one: "Send" with
    // the frame "Read" becomes "Send (Read)", and no name at all becomes "(Read)".
    if (name.empty()) name = command_name(r.block);
    if (const std::string_view frame = frame_name(r.block); !frame.empty()) {
        if (!name.empty()) name += ' ';
        name += '(';
        name += frame;
        name += ')';
    }
}

// Whether the name of a family's records follows from the minor code alone.
bool named_by_minor(Family f) { return f != Family::jetb && f != Family::netb; }

}  // namespace

// The name is written into the caller's string, so that row_of can use name_ again for record
// after record.
void summary_name(const RecordView& r, std::string& name)
{
    name.clear();
    switch (r.family) {
    case Family::ndis:
    case Family::bravkel:
    case Family::velm: name = r.name; return;
    default: name_from_block(r, name); return;
    }
}

std::string summary_name(const RecordView& r)
{
    std::string name;
    summary_name(r, name);
    return name;
}

namespace {

// Every bit of the key reaches the low bits, which pick the slot.
std::size_t fact_hash(FactKey k)
{
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDu;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
}

}  // namespace

int plain_pid(std::string_view pid)
{
    // "PID=01A4" gives 1 * 256 + 10 * 16 + 4 = 420. Texts that give -1 are counted by their text
    // in odd_pids_.
    if (pid.size() != 8 || !pid.starts_with("PID=")) return -1;
    const auto digit = [&](std::size_t i) -> int { return hex::value(pid[i]); };
    const int a = digit(4), b = digit(5), c = digit(6), d = digit(7);
    // One test covers all four digits, as a negative value among them leaves the sign bit set in
    // the result.
    if ((a | b | c | d) < 0) return -1;
    return a << 12 | b << 8 | c << 4 | d;
}

bool is_plain_time(std::string_view time)
{
    // An empty text passes too, since all_of is true for no characters.
    return std::all_of(time.begin(), time.end(), [](char ch) { return (ch >= '0' && ch <= '9') || ch == '.'; });
}

// majors_ and pids_ have 65536 slots, one for each 16-bit value, and are indexed without a search.
// facts_ starts with 4096 and must stay a power of two, because its size less one serves as the
// mask.
SummaryStage::SummaryStage(const Selection& selection, ReportWriter& out, FactKeyOf fact_key, std::size_t max_facts,
                           SummaryForm form)
    : selection_(selection), out_(out), fact_key_(fact_key), form_(form), majors_(std::size_t{1} << 16), facts_(std::size_t{1} << 12),
      max_facts_(max_facts), pids_(std::size_t{1} << 16)
{
    if (form_.interval) intervals_.emplace(form_.interval);
}

SummaryStage::Fact* SummaryStage::find_fact(FactKey key)
{
    const std::size_t mask = facts_.size() - 1;
    // The search wraps round at the end of the table and stops at key 0, which marks a free slot,
    // so a record's key must not be 0. It ends only because remember leaves free slots.
    for (std::size_t i = fact_hash(key) & mask;; i = (i + 1) & mask) {
        Fact& f = facts_[i];
        if (f.key == key) return &f;
        if (f.key == 0) return nullptr;
    }
}

void SummaryStage::remember(FactKey key, std::uint32_t row, FailureSet failures)
{
    // A full table costs time, not correctness: a key that is not remembered just has its records
    // formatted again.
    if (facts_used_ >= max_facts_) return;
    // With 4096 slots, the 2049th fact (2 * 2049 = 4098) doubles the table. A slot depends on the
    // mask, so the old facts are placed anew, and the count restarts at 0 because the calls below
    // count them again.
    if (2 * (facts_used_ + 1) > facts_.size()) {  // at most half full
        std::vector<Fact> old(facts_.size() * 2);
        old.swap(facts_);
        facts_used_ = 0;
        for (const Fact& f : old)
            if (f.key) remember(f.key, f.row, f.failures);
    }
    const std::size_t mask = facts_.size() - 1;
    std::size_t i = fact_hash(key) & mask;
    while (facts_[i].key) i = (i + 1) & mask;
    facts_[i] = Fact{key, row, failures};
    ++facts_used_;
}

// Every record read, shown or not.
void SummaryStage::count_read(const RecordView& r)
{
    // This must run once for a record. record_unformatted therefore leaves it out when it gives
    // nothing, as record will do it.
    ++read_;
    ++majors_[r.major];
    ++layouts_[static_cast<std::size_t>(r.layout)];
    if (r.cut_off) ++cut_off_;
    if (r.formatted) ++formatted_;
}

std::optional<bool> SummaryStage::record_unformatted(const RecordView& r)
{
    // A key left by an earlier record must not be tied to this one's result.
    pending_.reset();
    if (!r.formatted) return record(r);
    const int pid = plain_pid(r.pid);
    // Without a key, a record that may be shown is formatted each time and leaves no fact.
    const std::optional<FactKey> key = fact_key_ && pid >= 0 && is_plain_time(r.time) ? fact_key_(r) : std::nullopt;
    const Fact* fact = key ? find_fact(*key) : nullptr;
    if (!fact && selection_.errors) {  // the selection reads the failures
        pending_ = key;
        return std::nullopt;
    }
    const FailureSet failures = fact ? fact->failures : 0;
    bool shown = false;
    // This record carries no failures of its own yet, so --errors is decided on a copy marked with
    // the remembered ones.
    if (selection_.errors) {
        RecordView marked = r;
        marked.failures = failures;
        shown = selection_.passes(marked);
    } else {
        shown = selection_.passes(r);
    }
    if (!shown) {
        count_read(r);
        return true;
    }
    // A fact with no_row comes from a record that was formatted but not shown. Its failures are
    // known but its name is not, so this record has to be formatted to find the row.
    if (fact && fact->row != no_row) {
        count_read(r);
        return count_shown(r, pid, fact->row, failures);
    }
    pending_ = key;
    return std::nullopt;
}

bool SummaryStage::record(const RecordView& r)
{
    // The key is taken and cleared first, so that it serves this one record only.
    const std::optional<FactKey> key = pending_;
    pending_.reset();
    count_read(r);
    if (!selection_.passes(r)) {
        // The failures are worth keeping even without a row: with --errors, later records of this
        // key can be turned down unformatted.
        if (key && !find_fact(*key)) remember(*key, no_row, r.failures);
        return true;
    }
    const std::uint32_t row = row_of(r);
    if (key) {
        // A fact already there lacked only its row; its failures stay as they are.
        if (Fact* f = find_fact(*key)) f->row = row;
        else remember(*key, row, r.failures);
    }
    return count_shown(r, plain_pid(r.pid), row, r.failures);
}

// The row of a shown record's name.
std::uint32_t SummaryStage::row_of(const RecordView& r)
{
    // Family value 3 with minor 0x2B gives 0x0003002B; end takes the two apart again by shift and
    // mask.
    const std::uint32_t family_minor = static_cast<std::uint32_t>(r.family) << 16 | r.minor;
    std::vector<std::uint32_t>& rows = rows_by_minor_[family_minor];
    // For these families the first record's name stands for the minor code, and later records skip
    // building one. The others can have several rows for a minor, told apart by name.
    if (!rows.empty() && named_by_minor(r.family)) return rows.front();
    summary_name(r, name_);
    for (std::uint32_t i : rows)
        if (rows_[i].name == name_) return i;
    rows.push_back(static_cast<std::uint32_t>(rows_.size()));
    rows_.push_back(Row{family_minor, name_, {}});
    return rows.back();
}

bool SummaryStage::count_shown(const RecordView& r, int pid, std::uint32_t row, FailureSet failures)
{
    ++shown_;
    rows_[row].span.add(r.record);
    // A plain pid is counted by number and any other by its text less "PID=", so "PID=12345" is
    // kept under "12345".
    Span& by_pid = pid >= 0 ? pids_[static_cast<std::size_t>(pid)]
                            : odd_pids_[std::string(r.pid.starts_with("PID=") ? r.pid.substr(4) : r.pid)];
    by_pid.add(r.record);
    if (shown_ == 1) first_time_ = r.time;
    last_time_.assign(r.time);  // short: no allocation
    if (r.timed) {
        // Not every shown record need be timed, so this one may come after the record that set
        // first_time_.
        if (timed_++ == 0) first_seconds_ = r.seconds;
        last_seconds_ = r.seconds;
    }
    ++time_sources_[static_cast<std::size_t>(r.time_source)];
    if (intervals_) intervals_->add(r.timed ? std::optional<double>(r.seconds) : std::nullopt, r.family, failures != 0);
    // A record's own time of 99.99 is a real time and is not counted here.
    if (r.time_source != TimeSource::own && r.time.starts_with(default_time)) ++default_times_;
    if (failures) {
        ++failed_;
        ++family_failures_[static_cast<std::size_t>(r.family)];
        ++by_pid.failed;
        // f &= f - 1 clears the lowest set bit: failures of binary 1010 count texts 1 and 3. A
        // record thus adds one to failed_ but one to each of its texts.
        for (FailureSet f = failures; f; f &= f - 1) ++failures_[static_cast<std::size_t>(std::countr_zero(f))];
    }
    // With a count of 5, the fifth shown record is still counted and gives false. A record that is
    // not shown never does.
    return selection_.count == 0 || shown_ < selection_.count;
}


void SummaryStage::end(const InputTotals& totals)
{
    using namespace summary;
    const std::uint64_t top = form_.top;

    Fixed records{"records", "records", "records", {}};
    records.add("read", "read", decimal(read_));
    records.add("formatted", "formatted", decimal(formatted_));
    records.add("shown", "shown", decimal(shown_));
    records.add("failures", "failures", decimal(failed_));

    Ranked majors{"majors", "majors", {{"major", false}, {"records", true}}, {}, "major", "majors"};
    {
        // The two lists run in step: the row function gets an index into counts and looks up the
        // code at the same place.
        std::vector<std::uint16_t> codes;
        std::vector<std::uint64_t> counts;
        for (std::size_t major = 0; major < majors_.size(); ++major)
            if (majors_[major]) {
                codes.push_back(static_cast<std::uint16_t>(major));
                counts.push_back(majors_[major]);
            }
        rank(majors, counts, top, [&](std::size_t i) {
            return std::vector<std::string>{hex_text(codes[i], 2), decimal(counts[i])};
        });
    }

    // By family name, minor code and name.
    Ranked events{"families and minors", "families",
                  {{"family", false}, {"minor", false}, {"records", true}, {"first", true}, {"last", true}, {"name", false}},
                  {}, "minor", "minors"};
    {
        // The indexes are sorted rather than rows_ itself, so k below is a place in order, and
        // order[k] the row.
        std::vector<std::uint32_t> order(rows_.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        const auto family_of = [&](std::uint32_t i) { return family_name(static_cast<Family>(rows_[i].family_minor >> 16)); };
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            const std::string_view fa = family_of(a), fb = family_of(b);
            const auto ma = rows_[a].family_minor & 0xFFFF, mb = rows_[b].family_minor & 0xFFFF;
            return std::tie(fa, ma, rows_[a].name) < std::tie(fb, mb, rows_[b].name);
        });
        std::vector<std::uint64_t> counts;
        for (std::uint32_t i : order) counts.push_back(rows_[i].span.count);
        rank(events, counts, top, [&](std::size_t k) {
            const Row& row = rows_[order[k]];
            return std::vector<std::string>{std::string(family_of(order[k])), hex_text(row.family_minor & 0xFFFF, 4),
                                            decimal(row.span.count), decimal(row.span.first), decimal(row.span.last),
                                            row.name};
        });
    }

    // By pid text.
    std::map<std::string, Span> by_text(odd_pids_.begin(), odd_pids_.end());
    // Pids with no shown record are left out. The rest join the odd ones as four-digit text, and
    // the map puts them all in text order.
    for (std::size_t pid = 0; pid < pids_.size(); ++pid)
        if (pids_[pid].count) by_text.emplace(hex_text(static_cast<unsigned>(pid), 4), pids_[pid]);
    Ranked pids{"process ids", "pids", {{"pid", false}, {"records", true}, {"first", true}, {"last", true}},
                {}, "process id", "process ids"};
    Ranked pid_failures{"failures by process id", "failures_by_pid", {{"pid", false}, {"records", true}},
                        {}, "process id", "process ids"};
    {
        // These pointers hold because by_text is not changed after this.
        std::vector<const std::pair<const std::string, Span>*> entries, failing;
        std::vector<std::uint64_t> counts, failed;
        for (const auto& e : by_text) {
            entries.push_back(&e);
            counts.push_back(e.second.count);
            if (e.second.failed) {
                failing.push_back(&e);
                failed.push_back(e.second.failed);
            }
        }
        rank(pids, counts, top, [&](std::size_t i) {
            const Span& s = entries[i]->second;
            return std::vector<std::string>{entries[i]->first, decimal(s.count), decimal(s.first), decimal(s.last)};
        });
        rank(pid_failures, failed, top, [&](std::size_t i) {
            return std::vector<std::string>{failing[i]->first, decimal(failed[i])};
        });
    }

    Fixed time{"time", "time", "value", {}};
    // With no record shown, the value is absent rather than an empty text.
    const auto none_shown = [&](std::string text) { return shown_ ? std::optional<std::string>(std::move(text)) : std::nullopt; };
    time.add("first", "first", none_shown(first_time_), false);
    time.add("last", "last", none_shown(last_time_), false);
    time.add("own", "own", decimal(time_sources_[static_cast<std::size_t>(TimeSource::own)]));
    time.add("lookahead", "lookahead", decimal(time_sources_[static_cast<std::size_t>(TimeSource::lookahead)]));
    time.add("held", "held", decimal(time_sources_[static_cast<std::size_t>(TimeSource::held)]));
    time.add("kept", "kept", decimal(time_sources_[static_cast<std::size_t>(TimeSource::kept)]));
    time.add(std::string(default_time), "default", decimal(default_times_));
    // The true times of the first and the last shown record that has one, and the records that
    // have one over the time between them.
    const double span = last_seconds_ > first_seconds_ ? last_seconds_ - first_seconds_ : first_seconds_ - last_seconds_;
    const auto timed = [&](double seconds) { return timed_ ? std::optional<std::string>(seconds_text(seconds)) : std::nullopt; };
    time.add("first seconds", "first_seconds", timed(first_seconds_));
    time.add("last seconds", "last_seconds", timed(last_seconds_));
    time.add("span", "span", timed(span));
    // Rounds to two decimals: 7 records over 3 seconds go from 2.333 through 233 to 2.33. With a
    // span of 0 the quotient is not used, as the value is left out below.
    const double rate = std::round(static_cast<double>(timed_) / span * 100) / 100;
    time.add("records/s", "records_per_second",
             timed_ && span > 0 ? std::optional<std::string>(seconds_text(rate)) : std::nullopt);

    Ranked failures{"failures", "failures", {{"records", true}, {"text", false}}, {}, "text", "texts"};
    {
        std::vector<std::size_t> texts;
        std::vector<std::uint64_t> counts;
        // The index of a text is also its bit number in a FailureSet, as count_shown counted it.
        for (std::size_t i = 0; i < failure_texts.size(); ++i)
            if (failures_[i]) {
                texts.push_back(i);
                counts.push_back(failures_[i]);
            }
        rank(failures, counts, top, [&](std::size_t i) {
            return std::vector<std::string>{decimal(counts[i]), std::string(trim(failure_texts[texts[i]]))};
        });
    }

    Ranked family_failures{"failures by family", "failures_by_family", {{"family", false}, {"records", true}},
                           {}, "family", "families"};
    {
        std::vector<std::string_view> names;
        std::vector<std::uint64_t> counts;
        std::vector<std::size_t> order;
        for (std::size_t f = 0; f < family_count; ++f)
            if (family_failures_[f]) order.push_back(f);
        // Sorted by the names shown, not by the order of the enumeration.
        std::sort(order.begin(), order.end(), [](std::size_t a, std::size_t b) {
            return family_name(static_cast<Family>(a)) < family_name(static_cast<Family>(b));
        });
        for (std::size_t f : order) {
            names.push_back(family_name(static_cast<Family>(f)));
            counts.push_back(family_failures_[f]);
        }
        rank(family_failures, counts, top, [&](std::size_t i) {
            return std::vector<std::string>{std::string(names[i]), decimal(counts[i])};
        });
    }

    Fixed input{"input", "input", "value", {}};
    input.add("bytes", "bytes", decimal(totals.bytes));
    input.add("lines", "lines", decimal(totals.lines));
    // The layouts, like the records cut off, come from count_read and so include records not
    // shown.
    input.add("layout EVENT#", "layout_event", decimal(layouts_[static_cast<std::size_t>(Layout::event)]));
    input.add("layout MAJ=", "layout_maj", decimal(layouts_[static_cast<std::size_t>(Layout::maj)]));
    input.add("layout Process", "layout_process", decimal(layouts_[static_cast<std::size_t>(Layout::process)]));
    input.add("tokens passed over", "tokens_passed_over", decimal(totals.tokens_passed_over));
    input.add("records cut off", "records_cut_off", decimal(cut_off_));

    if (!form_.json) {
        write_text(out_, records);
        write_text(out_, majors);
        write_text(out_, events);
        write_text(out_, pids);
        write_text(out_, time);
        if (intervals_) write_text(out_, interval_table(*intervals_));
        write_text(out_, failures);
        write_text(out_, family_failures);
        write_text(out_, pid_failures);
        write_text(out_, input);
        return;
    }
    TextBuffer b;
    b.push_back('{');
    write_json(b, records);
    const auto next = [&] { b.append(", "); };
    next(), write_json(b, majors);
    next(), write_json(b, events);
    next(), write_json(b, pids);
    next(), write_json(b, time);
    // The comma operator keeps both calls under the if. As two statements, the second would also
    // run without intervals and read an empty optional.
    if (intervals_) next(), write_json(b, interval_table(*intervals_));
    next(), write_json(b, failures);
    next(), write_json(b, family_failures);
    next(), write_json(b, pid_failures);
    next(), write_json(b, input);
    b.append("}\n");
    // The object is built whole in the buffer and handed over in one write.
    out_.write(b.view());
}

}  // namespace zolk
