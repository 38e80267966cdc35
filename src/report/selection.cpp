// Selection conditions and the parsing of their values.
#include "report/selection.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace zolk {
namespace {

// Turns the text of selection options into the conditions of a Selection, and tests records
// against them. Values pass through small parsers that build on each other: each_item cuts a list
// at its commas, range_of cuts an item at its dash, and a number reader takes each end. The add
// and set functions give nullopt when the value was taken and otherwise the message to show; items
// ahead of a refused one stay added. In the tests a condition left unset lets records pass, one
// match within a list is enough, and the different conditions must all hold.
template <class T>
bool any_holds(const std::vector<Range<T>>& ranges, T v)
{
    return std::any_of(ranges.begin(), ranges.end(), [v](const Range<T>& r) { return r.holds(v); });
}

// Calls item for each comma-separated item of value; false at the first empty or refused item.
template <class F>
bool each_item(std::string_view value, F item)
{
    if (value.empty()) return false;
    for (;;) {
        const std::size_t comma = value.find(',');
        if (!item(value.substr(0, comma))) return false;
        if (comma == std::string_view::npos) return true;
        // After "60," the rest is empty and still goes to item, whose number reader refuses it, so
        // a trailing comma is an error.
        value.remove_prefix(comma + 1);
    }
}

std::optional<std::uint32_t> hex_code(std::string_view s)
{
    // Four digits at most keep the value within 0xFFFF; leading zeros count, so "00012" is
    // refused.
    if (s.empty() || s.size() > 4) return std::nullopt;
    std::uint32_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    // from_chars stops at the first character that is no digit, so the end is compared to refuse
    // "1G" instead of reading it as 1.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// A code as a user types it: hexadecimal, "0x" before it or not, at most highest.
std::optional<std::uint32_t> typed_hex_code(std::string_view s, std::uint32_t highest)
{
    // A bare "0x" keeps its prefix and is then refused by hex_code at the x.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) s.remove_prefix(2);
    const auto v = hex_code(s);
    if (!v || *v > highest) return std::nullopt;
    return v;
}

std::optional<std::uint64_t> decimal(std::string_view s)
{
    if (s.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    // A number past 64 bits comes back as out of range and is refused, not wrapped.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

// "A", "A-B", "A-", "-B" read by number; an open end takes the bound given.
template <class T, class Number>
std::optional<Range<T>> range_of(std::string_view item, Number number, T lowest, T highest, bool open_ends)
{
    // Only the first dash cuts: "1-2-3" leaves "2-3" as the upper end, which the number reader
    // refuses. A leading dash is an open lower end, not a sign.
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
        const auto v = number(item);
        if (!v) return std::nullopt;
        return Range<T>{*v, *v};
    }
    const std::string_view a = item.substr(0, dash), b = item.substr(dash + 1);
    if (!open_ends && (a.empty() || b.empty())) return std::nullopt;
    // A dash alone would mean everything, so it is refused even where open ends are allowed.
    if (a.empty() && b.empty()) return std::nullopt;
    const auto low = a.empty() ? std::optional<T>(lowest) : number(a);
    const auto high = b.empty() ? std::optional<T>(highest) : number(b);
    if (!low || !high || *low > *high) return std::nullopt;
    return Range<T>{*low, *high};
}

std::string refused(std::string_view option, std::string_view value, std::string_view what)
{
    return "--" + std::string(option) + ": '" + std::string(value) + "' " + std::string(what);
}

// Codes and ranges of codes up to highest; what says what the value is not, when it is refused.
std::optional<std::string> add_hex_ranges(std::vector<Range<std::uint32_t>>& to, std::string_view option,
                                          std::string_view value, std::uint32_t highest, std::string_view what)
{
    const auto code = [highest](std::string_view s) { return typed_hex_code(s, highest); };
    const bool ok = each_item(value, [&](std::string_view item) {
        const auto r = range_of<std::uint32_t>(item, code, 0, highest, false);
        if (r) to.push_back(*r);
        return r.has_value();
    });
    if (!ok) return refused(option, value, what);
    return std::nullopt;
}

}  // namespace

std::optional<double> time_value(std::string_view text)
{
    // Digits with at most one point; what follows may only be the look-ahead area's filler dots.
    std::size_t n = 0;
    bool digit = false, point = false;
    for (; n < text.size(); ++n) {
        const char ch = text[n];
        if (ch >= '0' && ch <= '9') digit = true;
        else if (ch == '.' && !point) point = true;
        else break;
    }
    // For "2.310." the loop stops at the second point with n = 5; the rest is only dots, so
    // "2.310" is read. "2.3x" is refused, and so is "." for want of a digit.
    if (!digit || text.find_first_not_of('.', n) != std::string_view::npos) return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + n, v, std::chars_format::fixed);
    if (ec != std::errc() || end != text.data() + n) return std::nullopt;
    return v;
}

// Takes the id with or without its "PID=" prefix; an empty or longer text gives nullopt.
std::optional<std::uint32_t> pid_value(std::string_view pid_text)
{
    if (pid_text.starts_with("PID=")) pid_text.remove_prefix(4);
    return hex_code(pid_text);  // as the listing writes it: no "0x"
}

bool Selection::passes_record_number(std::uint64_t record) const
{
    return records.empty() || any_holds<std::uint64_t>(records, record);
}

// The highest record number that can still be selected, 9 for "3-5,9". 0 means there is no such
// bound, which is unambiguous because add_records refuses record number 0.
std::uint64_t Selection::last_record() const
{
    std::uint64_t last = 0;
    for (const Range<std::uint64_t>& r : records) {
        // An open range such as "7-" was stored with this upper end.
        if (r.high == UINT64_MAX) return 0;
        last = std::max(last, r.high);
    }
    return last;
}

bool Selection::passes_facts(const RecordView& r) const
{
    if (!r.formatted) return false;
    // Both are bit sets: sharing one family is enough.
    if (families && !(r.families & families)) return false;
    if (!majors.empty() && !any_holds<std::uint32_t>(majors, r.major)) return false;
    if (!minors.empty() && !any_holds<std::uint32_t>(minors, r.minor)) return false;
    if (!records.empty() && !any_holds<std::uint64_t>(records, r.record)) return false;
    if (!pids.empty()) {
        const auto pid = pid_value(r.pid);
        // With process ids asked for, a record whose id cannot be read is left out.
        if (!pid || !any_holds<std::uint32_t>(pids, *pid)) return false;
    }
    // The true time, not its text: a looked-ahead "2.310." is 12.3104; a record without a time is left out.
    if (!times.empty() && (!r.timed || !any_holds<double>(times, r.seconds))) return false;
    // When the filter cannot be judged yet, the record passes here without it being consulted.
    return !where_before_formatting() || where->matches(r);
}

bool Selection::passes_block(std::string_view block, FailureSet failures) const
{
    // The texts are alternatives, searched as plain, case-sensitive substrings.
    if (!matches.empty() && std::none_of(matches.begin(), matches.end(), [&](const std::string& m) {
            return block.find(m) != std::string_view::npos;
        }))
        return false;
    return !errors || failures != 0;
}

std::optional<std::string> add_families(Selection& s, std::string_view value)
{
    std::string_view bad;
    const bool ok = each_item(value, [&](std::string_view item) {
        std::string name(item);
        // The cast to unsigned char matters: tolower is undefined for negative values other than
        // EOF.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const Family f = family_from_name(name);
        if (f == Family::none) {
            // Still a view into value, so the message shows the name as it was typed.
            bad = item;
            return false;
        }
        s.families |= family_bit(f);
        return true;
    });
    if (ok) return std::nullopt;
    if (bad.empty()) return refused("family", value, "is not a list of families");
    return "--family: unknown family '" + std::string(bad) +
           "' (families: jetb, netb, pops, ieee802, ndis, odi, bravkel, velm)";
}

// A major code is one byte; a minor code and a process id are two.
std::optional<std::string> add_majors(Selection& s, std::string_view value)
{
    return add_hex_ranges(s.majors, "major", value, 0xFF,
                          "is not a list of one-byte hexadecimal codes and ranges (like A4-A5, 0x6E)");
}

std::optional<std::string> add_minors(Selection& s, std::string_view value)
{
    return add_hex_ranges(s.minors, "minor", value, 0xFFFF,
                          "is not a list of hexadecimal codes and ranges (like 60-77,A0)");
}

std::optional<std::string> add_pids(Selection& s, std::string_view value)
{
    // Single ids only: in "12-1F" the dash makes the reader refuse the item. Each is stored as a
    // range with equal ends so that any_holds serves here too.
    const bool ok = each_item(value, [&](std::string_view item) {
        const auto v = typed_hex_code(item, 0xFFFF);
        if (v) s.pids.push_back({*v, *v});
        return v.has_value();
    });
    if (!ok) return refused("pid", value, "is not a list of hexadecimal process ids (like 0012,1F)");
    return std::nullopt;
}

std::optional<std::string> add_records(Selection& s, std::string_view value)
{
    // Set by the reader so that a 0 gets its own message rather than the general one.
    bool zero = false;
    const auto record_number = [&zero](std::string_view text) {
        auto v = decimal(text);
        if (v && *v == 0) {
            zero = true;
            v.reset();
        }
        return v;
    };
    const bool ok = each_item(value, [&](std::string_view item) {
        // "-5" becomes 1 to 5, and "5-" becomes 5 to UINT64_MAX, the value last_record looks for.
        const auto r = range_of<std::uint64_t>(item, record_number, 1, UINT64_MAX, true);
        if (r) s.records.push_back(*r);
        return r.has_value();
    });
    // Tested first, because a zero also makes ok false.
    if (zero) return refused("records", value, "holds record number 0: records count from 1");
    if (!ok) return refused("records", value, "is not a range of record numbers (N, N-M, N- or -M, N <= M)");
    return std::nullopt;
}

std::optional<std::string> add_times(Selection& s, std::string_view value)
{
    const bool ok = each_item(value, [&](std::string_view item) {
        // "12.1-" runs up to 1e300, while "12.1" alone gives a range with both ends at that one
        // value.
        const auto r = range_of<double>(item, time_value, 0.0, 1e300, true);
        if (r) s.times.push_back(*r);
        return r.has_value();
    });
    if (!ok) return refused("time", value, "is not a time range in seconds (FROM-TO, like 12.1-12.35)");
    return std::nullopt;
}

std::optional<std::string> add_match(Selection& s, std::string_view value)
{
    // An empty text is found in every block and would select nothing out.
    if (value.empty()) return std::string("--match: the text is empty");
    s.matches.emplace_back(value);
    return std::nullopt;
}

std::optional<std::string> add_where(Selection& s, std::string_view value)
{
    if (s.where) return std::string("--where: given twice: join the expressions with 'and' or 'or'");
    std::string error;
    std::unique_ptr<Filter> f = Filter::compile(value, error);
    if (!f) return "--where: " + error;
    // Reached only with a compiled filter, so a refused expression leaves the selection's filter
    // unset.
    s.where = std::move(f);
    return std::nullopt;
}

std::optional<std::string> set_count(Selection& s, std::string_view value)
{
    const auto n = decimal(value);
    // 0 is refused because a count of 0 means no limit to SelectStage.
    if (!n || *n == 0) return refused("count", value, "is not a positive number of records");
    s.count = *n;
    return std::nullopt;
}

}  // namespace zolk
