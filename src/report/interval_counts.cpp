/*
 * Counts records in time intervals of equal length, with a total for each family. add() turns a
 * time into whole nanoseconds and divides by the length; intervals() then lays the counts out as
 * consecutive rows, including those without records. Once the span is too wide, the counts are
 * dropped and just the totals go on.
 */
#include "report/interval_counts.h"

#include <cmath>
#include <limits>

namespace zolk {

// A length of 0 becomes 1, since add() divides by it.
IntervalCounts::IntervalCounts(std::uint64_t length) : length_(length ? length : 1) {}

std::optional<std::uint64_t> IntervalCounts::nanoseconds(double seconds)
{
    if (!(seconds >= 0) || !(seconds < max_seconds)) return std::nullopt;  // also NaN
    // The token's decimal has d places when the double carries them: with a quarter of a unit
    // in the last place times 10^d, the product's error stays under a half and rounds away.
    const double ulp = std::nextafter(seconds, std::numeric_limits<double>::infinity()) - seconds;
    static constexpr double powers_of_ten[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // Near 1.7e9 seconds the ulp is about 2.4e-7: times 1e6 that is 0.24, so six places are kept,
    // and the units are then multiplied by 1000 to give nanoseconds.
    int places = 9;
    while (places > 0 && ulp * powers_of_ten[places] > 0.25) --places;
    const auto units = static_cast<std::uint64_t>(std::llround(seconds * powers_of_ten[places]));
    return units * static_cast<std::uint64_t>(powers_of_ten[9 - places]);
}

void IntervalCounts::add(std::optional<double> seconds, Family family, bool failed)
{
    if (!seconds) {
        ++untimed_;
        return;
    }
    const std::optional<std::uint64_t> ns = nanoseconds(*seconds);
    if (!ns) {
        ++unplaced_;
        return;
    }
    // A time exactly on a boundary belongs to the interval that starts there.
    const std::uint64_t index = *ns / length_;
    if (placed_++ == 0) first_ = last_ = index;
    if (index < first_) first_ = index;
    if (index > last_) last_ = index;
    ++family_totals_[static_cast<std::size_t>(family)];
    if (too_many()) {  // the span only grows: no table will be written
        if (!counted_.empty()) counted_.clear();
        // It points into counted_, which has just been cleared.
        recent_ = nullptr;
        return;
    }
    // Neighbouring records often share an interval; this saves them the lookup.
    if (!recent_ || recent_index_ != index) {
        recent_ = &counted_[index];
        recent_index_ = index;
    }
    ++recent_->records;
    if (failed) ++recent_->failures;
    ++recent_->families[static_cast<std::size_t>(family)];
}

std::vector<IntervalCounts::Interval> IntervalCounts::intervals() const
{
    std::vector<Interval> rows;
    if (!any() || too_many()) return rows;
    rows.resize(static_cast<std::size_t>(span()));
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].start = (first_ + i) * length_;
    for (const auto& [index, counts] : counted_) {
        Interval& row = rows[static_cast<std::size_t>(index - first_)];
        // The assignment below overwrites the whole row, and the counted entries carry no start of
        // their own.
        const std::uint64_t start = row.start;
        row = counts;
        row.start = start;
    }
    return rows;
}

// Uses the totals, so it still answers when the intervals were dropped.
std::vector<Family> IntervalCounts::families() const
{
    std::vector<Family> present;
    for (std::size_t f = 0; f < family_count; ++f)
        if (family_totals_[f]) present.push_back(static_cast<Family>(f));
    return present;
}

}  // namespace zolk
