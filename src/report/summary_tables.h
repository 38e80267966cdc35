// The summary's tables: those that grow with the listing, ranked by count and cut, the small
// ones of fixed rows, and the intervals of true time; each written as text or as JSON.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/report_writer.h"
#include "output/text_buffer.h"
#include "report/interval_counts.h"

namespace zolk::summary {

// A table that grows with the listing: its rows by count, largest first, the first of them kept
// and what the rest count, in the "more" line.
struct Column {
    std::string_view heading;  // also the row object's key in JSON
    bool number;               // a JSON number; else a string
};

struct Ranked {
    std::string_view title, key;  // as text, in JSON
    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;  // the rows kept
    std::string_view one, many;  // what a row is, in the "more" line
    std::uint64_t more_rows = 0, more_records = 0;
};

// A small table of fixed rows, "what" and a value; in JSON an object of the values by key.
struct Fixed {
    struct Item {
        std::string what;
        std::string_view key;
        std::optional<std::string> value;  // none: "-", null in JSON
        bool number;
    };
    std::string_view title, key, value_heading;
    std::vector<Item> items;
    void add(std::string what, std::string_view key, std::optional<std::string> value, bool number = true)
    {
        items.push_back(Item{std::move(what), key, std::move(value), number});
    }
};

// The rows of counts, given in the order of their codes, that a table keeps: the largest first,
// ties in that order, at most top of them (0: all); cells makes a kept row.
template <class Cells>
void rank(Ranked& t, const std::vector<std::uint64_t>& counts, std::uint64_t top, Cells cells)
{
    std::vector<std::size_t> order(counts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return counts[a] > counts[b] || (counts[a] == counts[b] && a < b); });
    const std::size_t kept = top == 0 ? order.size() : static_cast<std::size_t>(std::min<std::uint64_t>(top, order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i < kept) {
            t.rows.push_back(cells(order[i]));
        } else {
            ++t.more_rows;
            t.more_records += counts[order[i]];
        }
    }
}

// The shown records per interval of true time, oldest first, with a column per family that has a
// record among them; the records without a time and those too late to place on lines of their own.
struct IntervalTable {
    std::string title;
    std::vector<std::string> families;  // the columns after "failures", by name
    std::vector<std::vector<std::string>> rows;
    std::string length;  // seconds
    std::optional<std::uint64_t> too_many;  // the intervals needed, when more than a table shows
    std::string first, last;                 // their first and last start then
    std::uint64_t untimed = 0, unplaced = 0;
};

IntervalTable interval_table(const IntervalCounts& c);

void write_text(ReportWriter& out, const Ranked& t);
void write_text(ReportWriter& out, const Fixed& t);
void write_text(ReportWriter& out, const IntervalTable& t);
void write_json(TextBuffer& b, const Ranked& t);
void write_json(TextBuffer& b, const Fixed& t);
void write_json(TextBuffer& b, const IntervalTable& t);

}  // namespace zolk::summary
