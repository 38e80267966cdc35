#include "report/summary_stage.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "dlc/family_header.h"
#include "output/code_name.h"
#include "stack/velm_names.h"

namespace zolk {
namespace {

// The time of a look-ahead that found none; the look-ahead area's dots may follow it.
constexpr std::string_view default_time = "99.99";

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
    while (!block.empty()) {
        const std::size_t nl = block.find('\n');
        if (f(block.substr(0, nl)) || nl == std::string_view::npos) return;
        block.remove_prefix(nl + 1);
    }
}

// The text of a stamped line before its time stamp; nothing when the line carries none.
std::optional<std::string_view> before_stamp(std::string_view line, std::string_view time)
{
    if (!line.ends_with(" secs")) return std::nullopt;
    line.remove_suffix(5);
    if (!line.ends_with(time)) return std::nullopt;
    line.remove_suffix(time.size());
    return line;
}

// Appends the words of a text that are not fields (no '=' in them) to name, one space apart.
void append_plain_words(std::string& name, std::string_view text)
{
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
        if (rsp == 0 || block[rsp - 1] != ' ') continue;
        const std::size_t line = block.rfind('\n', rsp);
        const std::string_view before = block.substr(line == std::string_view::npos ? 0 : line + 1).substr(
            0, rsp - 1 - (line == std::string_view::npos ? 0 : line + 1));
        std::size_t from = std::string_view::npos;
        for (std::string_view arrow : {"=== ", "<== ", "--- "}) {
            const std::size_t at = before.rfind(arrow);
            if (at != std::string_view::npos && (from == std::string_view::npos || at + 4 > from)) from = at + 4;
        }
        if (from != std::string_view::npos) return trim(before.substr(from));
    }
    return {};
}

// The NCB command after "Cmd:", up to two spaces.
std::string_view command_name(std::string_view block)
{
    std::string_view command;
    each_line(block, [&](std::string_view line) {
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
        if (const std::size_t at = principal.find(header.substr(0, 14)); at != std::string_view::npos)
            principal.remove_prefix(std::min(principal.size(), at + header.size()));
        append_plain_words(name, principal);
        return true;
    });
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

void summary_name(const RecordView& r, std::string& name)
{
    name.clear();
    switch (r.family) {
    case Family::ndis:
    case Family::bravkel:
        if (r.minor >= 0xC0 && r.minor <= 0xDF) name = ndis_odi_event_names[r.minor - 0xC0];
        return;
    case Family::velm: name = lookup_code_name(velm_event_names, r.minor & 0xFF).value_or(""); return;
    default: name_from_block(r, name); return;
    }
}

std::string summary_name(const RecordView& r)
{
    std::string name;
    summary_name(r, name);
    return name;
}

SummaryStage::SummaryStage(const Selection& selection, ReportWriter& out)
    : selection_(selection), out_(out), majors_(std::size_t{1} << 16), pids_(std::size_t{1} << 16)
{
}

bool SummaryStage::record(const RecordView& r)
{
    ++read_;
    ++majors_[r.major];
    ++layouts_[static_cast<std::size_t>(r.layout)];
    if (r.cut_off) ++cut_off_;
    if (r.family != Family::none) ++formatted_;
    if (!selection_.passes(r)) return true;

    ++shown_;
    std::vector<NamedSpan>& names = events_[static_cast<std::uint32_t>(r.family) << 16 | r.minor];
    if (names.empty() || !named_by_minor(r.family)) {
        summary_name(r, name_);
        auto it = std::find_if(names.begin(), names.end(), [&](const NamedSpan& n) { return n.name == name_; });
        if (it == names.end()) it = names.insert(names.end(), NamedSpan{name_, {}});
        it->span.add(r.record);
    } else {
        names.front().span.add(r.record);
    }
    if (const auto pid = pid_value(r.pid); pid && r.pid.size() == 8)  // "PID=" and four digits
        pids_[*pid].add(r.record);
    else
        odd_pids_[std::string(r.pid.starts_with("PID=") ? r.pid.substr(4) : r.pid)].add(r.record);
    if (shown_ == 1) first_time_ = r.time;
    last_time_ = r.time;
    ++time_sources_[static_cast<std::size_t>(r.time_source)];
    if (r.time_source != TimeSource::own && r.time.starts_with(default_time)) ++default_times_;
    if (const FailureSet f = r.failures) {
        ++failed_;
        for (std::size_t i = 0; i < failure_texts.size(); ++i)
            if (f & (FailureSet{1} << i)) ++failures_[i];
    }
    return selection_.count == 0 || shown_ < selection_.count;
}

namespace {

std::string decimal(std::uint64_t v)
{
    char digits[24];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    return std::string(digits, end);
}

std::string hex(unsigned v, int width)
{
    static constexpr char d[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), d[v & 0xF]);
        v >>= 4;
    } while (v);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), '0');
    return s;
}

// One section: its title, then the column headings and the rows, each column as wide as its
// widest cell and two spaces apart; the last column is not padded.
class Table {
public:
    Table(std::string_view title, std::vector<std::string> headings) : title_(title) { rows_.push_back(std::move(headings)); }
    void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void write(ReportWriter& out) const
    {
        std::vector<std::size_t> width(rows_[0].size(), 0);
        for (const auto& r : rows_)
            for (std::size_t i = 0; i < r.size(); ++i) width[i] = std::max(width[i], r[i].size());
        out.write("# ");
        out.write(title_);
        out.put('\n');
        for (const auto& r : rows_) {
            for (std::size_t i = 0; i < r.size(); ++i) {
                out.write(r[i]);
                if (i + 1 < r.size()) out.fill(' ', width[i] - r[i].size() + 2);
            }
            out.put('\n');
        }
        out.put('\n');
    }

private:
    std::string_view title_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace

void SummaryStage::end(const InputTotals& totals)
{
    Table records("records", {"what", "records"});
    records.row({"read", decimal(read_)});
    records.row({"formatted", decimal(formatted_)});
    records.row({"shown", decimal(shown_)});
    records.row({"failures", decimal(failed_)});
    records.write(out_);

    Table majors("majors", {"major", "records"});
    for (std::size_t major = 0; major < majors_.size(); ++major)
        if (majors_[major]) majors.row({hex(static_cast<unsigned>(major), 2), decimal(majors_[major])});
    majors.write(out_);

    // By family name, minor code and name.
    std::vector<std::tuple<std::string_view, std::uint16_t, std::string_view, Span>> rows;
    for (const auto& [key, names] : events_)
        for (const NamedSpan& n : names)
            rows.emplace_back(family_name(static_cast<Family>(key >> 16)), static_cast<std::uint16_t>(key & 0xFFFF),
                              n.name, n.span);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a), std::get<2>(a)) <
               std::tie(std::get<0>(b), std::get<1>(b), std::get<2>(b));
    });
    Table events("families and minors", {"family", "minor", "records", "first", "last", "name"});
    for (const auto& [family, minor, name, s] : rows)
        events.row({std::string(family), hex(minor, 4), decimal(s.count), decimal(s.first), decimal(s.last),
                    std::string(name)});
    events.write(out_);

    Table pids("process ids", {"pid", "records", "first", "last"});
    std::map<std::string, Span> by_text(odd_pids_.begin(), odd_pids_.end());
    for (std::size_t pid = 0; pid < pids_.size(); ++pid)
        if (pids_[pid].count) by_text.emplace(hex(static_cast<unsigned>(pid), 4), pids_[pid]);
    for (const auto& [pid, s] : by_text) pids.row({pid, decimal(s.count), decimal(s.first), decimal(s.last)});
    pids.write(out_);

    Table time("time", {"what", "value"});
    time.row({"first", shown_ ? first_time_ : "-"});
    time.row({"last", shown_ ? last_time_ : "-"});
    time.row({"own", decimal(time_sources_[static_cast<std::size_t>(TimeSource::own)])});
    time.row({"lookahead", decimal(time_sources_[static_cast<std::size_t>(TimeSource::lookahead)])});
    time.row({"held", decimal(time_sources_[static_cast<std::size_t>(TimeSource::held)])});
    time.row({"kept", decimal(time_sources_[static_cast<std::size_t>(TimeSource::kept)])});
    time.row({std::string(default_time), decimal(default_times_)});
    time.write(out_);

    Table failures("failures", {"records", "text"});
    for (std::size_t i = 0; i < failure_texts.size(); ++i)
        if (failures_[i]) failures.row({decimal(failures_[i]), std::string(trim(failure_texts[i]))});
    failures.write(out_);

    Table input("input", {"what", "value"});
    input.row({"bytes", decimal(totals.bytes)});
    input.row({"lines", decimal(totals.lines)});
    input.row({"layout EVENT#", decimal(layouts_[static_cast<std::size_t>(Layout::event)])});
    input.row({"layout MAJ=", decimal(layouts_[static_cast<std::size_t>(Layout::maj)])});
    input.row({"layout Process", decimal(layouts_[static_cast<std::size_t>(Layout::process)])});
    input.row({"tokens passed over", decimal(totals.tokens_passed_over)});
    input.row({"records cut off", decimal(cut_off_)});
    input.write(out_);
}

}  // namespace zolk
