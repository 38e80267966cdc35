// Which records a report shows: the conditions of the selection options, and their values'
// syntax. A record is shown when it passes every kind of condition given; the values of one
// kind are alternatives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/failure_texts.h"
#include "output/record_view.h"

namespace zolk {

template <class T>
struct Range {
    T low, high;  // inclusive
    bool holds(T v) const { return v >= low && v <= high; }
};

struct Selection {
    FamilySet families = 0;                        // --family; 0: any
    std::vector<Range<std::uint32_t>> majors;      // --major
    std::vector<Range<std::uint32_t>> minors;      // --minor
    std::vector<Range<std::uint32_t>> pids;        // --pid
    std::vector<Range<std::uint64_t>> records;     // --records
    std::vector<Range<double>> times;              // --time, on RecordView::seconds
    std::vector<std::string> matches;              // --match
    bool errors = false;                           // --errors: a failure text marked
    std::uint64_t count = 0;                       // --count; 0: no limit

    // Whether any condition is given (the count is none).
    bool any() const
    {
        return families || !majors.empty() || !minors.empty() || !pids.empty() || !records.empty() ||
               !times.empty() || !matches.empty() || errors;
    }
    // Whether a condition reads what the reader found beyond the record's major.
    bool needs_facts() const
    {
        return families || !majors.empty() || !minors.empty() || !pids.empty() || !records.empty() || !times.empty();
    }
    // Whether a condition reads what formatting the record gives: its block, or the failures its
    // formatter marked (the others read only what the reader found).
    bool needs_block() const { return !matches.empty() || errors; }
    // Whether the record is shown. A record of a major passed over (no block) never is.
    bool passes(const RecordView& r) const { return passes_facts(r) && passes_block(r.block, r.failures); }
    // The conditions on what the reader found, and those on the block and its failures.
    bool passes_facts(const RecordView& r) const;
    bool passes_block(std::string_view block, FailureSet failures) const;
    // The condition on the record's number alone.
    bool passes_record_number(std::uint64_t record) const;
    // The last record number the selection can show: none (0) without --records or with a range
    // open at its end.
    std::uint64_t last_record() const;

    // The conditions without the count, and without the record numbers: what is decided where
    // a record's number is not known yet.
    Selection without_count() const
    {
        Selection s = *this;
        s.count = 0;
        return s;
    }
    Selection without_numbers() const
    {
        Selection s = without_count();
        s.records.clear();
        return s;
    }
    // Only the record numbers and the count.
    Selection numbers_and_count() const
    {
        Selection s;
        s.records = records;
        s.count = count;
        return s;
    }
};

// The value of a time as --time takes it, when it is a decimal number ("12.345", "99.99"),
// possibly followed by dots ("99.99." counts as 99.99; "....." has none).
std::optional<double> time_value(std::string_view text);

// The process id that pid_text shows after "PID=", when it is hexadecimal.
std::optional<std::uint32_t> pid_value(std::string_view pid_text);

// Each adds the option's values to the selection, or gives a one-line message naming the option.
std::optional<std::string> add_families(Selection& s, std::string_view value);
std::optional<std::string> add_majors(Selection& s, std::string_view value);
std::optional<std::string> add_minors(Selection& s, std::string_view value);
std::optional<std::string> add_pids(Selection& s, std::string_view value);
std::optional<std::string> add_records(Selection& s, std::string_view value);
std::optional<std::string> add_times(Selection& s, std::string_view value);
std::optional<std::string> add_match(Selection& s, std::string_view value);
std::optional<std::string> set_count(Selection& s, std::string_view value);

}  // namespace zolk
