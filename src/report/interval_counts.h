// Records and failures per interval of true time, by family: a listing's traffic over time, as
// the summary's interval table and a graph of it show it.
//
// Intervals are whole nanoseconds long and start at multiples of their length, so that counts
// with the same length line up. Times are placed as the decimals of their listing tokens, not as
// their binary fractions: 12.30 with intervals of 0.01 s falls in the one starting at 12.30.
// Memory stays bounded: at most max_intervals intervals are counted, in a map by index; a span
// of time that needs more keeps only its first and last.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "output/family.h"

namespace zolk {

class IntervalCounts {
public:
    // The rows a table of intervals has at most, from the first interval to the last.
    static constexpr std::uint64_t max_intervals = 100000;
    // Listing times at or past this are not placed (their nanoseconds leave 63 bits).
    static constexpr double max_seconds = 9e9;

    // length: nanoseconds, at least 1.
    explicit IntervalCounts(std::uint64_t length);

    // A shown record: its true time when it has one, its family, whether it shows a failure.
    void add(std::optional<double> seconds, Family family, bool failed);

    struct Interval {
        std::uint64_t start = 0;  // nanoseconds
        std::uint64_t records = 0, failures = 0;
        std::array<std::uint64_t, family_count> families{};  // records by family
    };

    std::uint64_t length() const { return length_; }
    // Whether any record was placed; the starts of the first and the last interval, and the
    // intervals from one to the other (the rows a table of them needs).
    bool any() const { return placed_ > 0; }
    std::uint64_t first_start() const { return first_ * length_; }
    std::uint64_t last_start() const { return last_ * length_; }
    std::uint64_t span() const { return placed_ ? last_ - first_ + 1 : 0; }
    bool too_many() const { return span() > max_intervals; }
    // Every interval from the first to the last, oldest first, the empty ones with zeros; none
    // when there are too many.
    std::vector<Interval> intervals() const;
    // The families with a record placed, in the order of their codes.
    std::vector<Family> families() const;

    std::uint64_t placed() const { return placed_; }
    std::uint64_t untimed() const { return untimed_; }      // records without a true time
    std::uint64_t unplaced() const { return unplaced_; }    // times at or past max_seconds

    // A listing time in whole nanoseconds: the decimal the double was read from, to as many
    // places (up to nine) as its precision tells apart; none at or past max_seconds, or for a
    // time that is negative or not a number.
    static std::optional<std::uint64_t> nanoseconds(double seconds);

private:
    const std::uint64_t length_;
    std::map<std::uint64_t, Interval> counted_;  // by index; empty once too_many()
    std::uint64_t first_ = 0, last_ = 0;         // indexes
    std::uint64_t placed_ = 0, untimed_ = 0, unplaced_ = 0;
    std::array<std::uint64_t, family_count> family_totals_{};
    Interval* recent_ = nullptr;  // the interval of the record before: the next is often in it too
    std::uint64_t recent_index_ = 0;
};

}  // namespace zolk
