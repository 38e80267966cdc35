// Which records a report shows: the conditions of the selection options, and their values'
// syntax. A record is shown when it passes every kind of condition given; the values of one
// kind are alternatives.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/failure_texts.h"
#include "output/record_view.h"
#include "report/filter.h"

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
    std::shared_ptr<const Filter> where;           // --where
    std::uint64_t count = 0;                       // --count; 0: no limit

    // Whether any condition is given (the count is none).
    bool any() const
    {
        return families || !majors.empty() || !minors.empty() || !pids.empty() || !records.empty() ||
               !times.empty() || !matches.empty() || errors || where;
    }
    // Whether --where is decided from what the reader found, before the record is formatted, or
    // from what formatting it gives (its name, failures, the formatters' fields).
    bool where_before_formatting() const { return where && !where->needs_formatting(); }
    bool where_after_formatting() const { return where && where->needs_formatting(); }
    // Whether --where reads what only the records counted in order give (the record number,
    // line, event number): with threads, it is decided where the pieces are placed.
    bool where_in_order() const { return where && where->needs_numbering(); }
    // Whether a condition reads what the reader found beyond the record's major.
    bool needs_facts() const
    {
        return families || !majors.empty() || !minors.empty() || !pids.empty() || !records.empty() ||
               !times.empty() || where_before_formatting();
    }
    // Whether a condition reads what formatting the record gives: its block, the failures its
    // formatter marked, or a field it gives (the others read only what the reader found).
    bool needs_block() const { return !matches.empty() || errors || where_after_formatting(); }
    // Whether the record is shown. A record of a major passed over (no block) never is.
    bool passes(const RecordView& r) const
    {
        return passes_facts(r) && passes_block(r.block, r.failures) && passes_formatted(r);
    }
    // The conditions on what the reader found, those on the block and its failures, and --where
    // when it reads what formatting gives (r: the formatted record, its fields set).
    bool passes_facts(const RecordView& r) const;
    bool passes_block(std::string_view block, FailureSet failures) const;
    bool passes_formatted(const RecordView& r) const { return !where_after_formatting() || where->matches(r); }
    // The condition on the record's number alone.
    bool passes_record_number(std::uint64_t record) const;
    // The conditions decided where the records are counted in order: the record numbers, and
    // --where when it reads them.
    bool passes_in_order(const RecordView& r) const
    {
        return passes_record_number(r.record) && (!where_in_order() || where->matches(r));
    }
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
        if (where_in_order()) s.where.reset();
        return s;
    }
    // Only the record numbers and the count, and --where when it reads the numbers.
    Selection numbers_and_count() const
    {
        Selection s;
        s.records = records;
        s.count = count;
        if (where_in_order()) s.where = where;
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
// --where: on a fault, the message's three lines (Filter::compile).
std::optional<std::string> add_where(Selection& s, std::string_view value);
std::optional<std::string> set_count(Selection& s, std::string_view value);

}  // namespace zolk
