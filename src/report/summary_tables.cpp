/*
 * Turns the summary's finished tables into text, through write_table, or into JSON, appended to a
 * TextBuffer. Cells arrive as strings, so in the ranked and fixed tables a number flag decides
 * whether JSON shows them bare or quoted. The interval table takes one step more: interval_table
 * first builds its cells from the counts, and either writer then reads them by position. Each JSON
 * writer appends a single key and its object, so the caller supplies the enclosing braces and the
 * commas between tables.
 */
#include "report/summary_tables.h"

#include "report/json_stage.h"
#include "report/table.h"

namespace zolk::summary {
namespace {

std::string_view column_name(Family f) { return f == Family::none ? std::string_view("other") : family_name(f); }

// The text never has an exponent and is rounded to the nanosecond: 1500000000 gives "1.5". The
// JSON writer relies on this, as it puts these texts in unquoted.
std::string seconds_of_ns(std::uint64_t ns) { return seconds_text(static_cast<double>(ns) / 1e9); }

void json_string(TextBuffer& b, std::string_view s)
{
    b.push_back('"');
    append_json_text(b, s);
    b.push_back('"');
}

void json_key(TextBuffer& b, std::string_view key)
{
    json_string(b, key);
    b.append(": ");
}

// A value marked as a number goes in as it stands, so its text must already be valid JSON. A
// missing value becomes null whatever the flag says.
void json_value(TextBuffer& b, const std::optional<std::string>& value, bool number)
{
    if (!value) b.append("null");
    else if (number) b.append(*value);
    else json_string(b, *value);
}

}  // namespace

void write_text(ReportWriter& out, const Ranked& t)
{
    std::vector<std::vector<std::string>> rows;
    rows.reserve(t.rows.size() + 1);
    // The headings must be the first row, because write_table takes the number of columns from it.
    rows.emplace_back();
    for (const Column& c : t.columns) rows.back().emplace_back(c.heading);
    rows.insert(rows.end(), t.rows.begin(), t.rows.end());
    std::string more;
    // With 1 row of 5 records cut, this reads "(1 more ", the singular word, then ", 5 records)".
    // With nothing cut, more stays empty and write_table leaves the line out.
    if (t.more_rows) {
        more = "(" + decimal(t.more_rows) + " more " + std::string(t.more_rows == 1 ? t.one : t.many) + ", " +
               decimal(t.more_records) + (t.more_records == 1 ? " record)" : " records)");
    }
    write_table(out, t.title, rows, more);
}

void write_text(ReportWriter& out, const Fixed& t)
{
    std::vector<std::vector<std::string>> rows{{"what", std::string(t.value_heading)}};
    for (const Fixed::Item& i : t.items) rows.push_back({i.what, i.value.value_or("-")});
    write_table(out, t.title, rows);
}

void write_json(TextBuffer& b, const Ranked& t)
{
    json_key(b, t.key);
    b.append("{\"rows\": [");
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        b.append(r ? ", {" : "{");
        // Cells pair with columns by index, so each row needs at least as many cells as there are
        // columns.
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            if (c) b.append(", ");
            json_key(b, t.columns[c].heading);
            json_value(b, t.rows[r][c], t.columns[c].number);
        }
        b.push_back('}');
    }
    b.push_back(']');
    if (t.more_rows) {
        b.append(", \"more\": {\"rows\": ");
        b.append(decimal(t.more_rows));
        b.append(", \"records\": ");
        b.append(decimal(t.more_records));
        b.push_back('}');
    }
    b.push_back('}');
}

void write_json(TextBuffer& b, const Fixed& t)
{
    json_key(b, t.key);
    b.push_back('{');
    for (std::size_t i = 0; i < t.items.size(); ++i) {
        if (i) b.append(", ");
        json_key(b, t.items[i].key);
        json_value(b, t.items[i].value, t.items[i].number);
    }
    b.push_back('}');
}


IntervalTable interval_table(const IntervalCounts& c)
{
    IntervalTable t;
    t.length = seconds_of_ns(c.length());
    // Only exactly 1000000000 ns is singular; half a second reads "0.5 seconds".
    t.title = "intervals of " + t.length + (c.length() == 1000000000 ? " second" : " seconds");
    std::vector<Family> families = c.families();
    // Sorted by the name shown, so Family::none takes its place as "other".
    std::sort(families.begin(), families.end(), [](Family a, Family b) { return column_name(a) < column_name(b); });
    for (Family f : families) t.families.emplace_back(column_name(f));
    // first and last are filled only here; both writers read them only when too_many holds a
    // value.
    if (c.too_many()) {
        t.too_many = c.span();
        t.first = seconds_of_ns(c.first_start());
        t.last = seconds_of_ns(c.last_start());
    }
    for (const IntervalCounts::Interval& i : c.intervals()) {
        // The JSON writer reads these three cells by position, with the family counts after them
        // in the order of t.families.
        std::vector<std::string> row{seconds_of_ns(i.start), decimal(i.records), decimal(i.failures)};
        for (Family f : families) row.push_back(decimal(i.families[static_cast<std::size_t>(f)]));
        t.rows.push_back(std::move(row));
    }
    t.untimed = c.untimed();
    t.unplaced = c.unplaced();
    return t;
}

void write_text(ReportWriter& out, const IntervalTable& t)
{
    std::vector<std::vector<std::string>> rows{{"start", "records", "failures"}};
    rows[0].insert(rows[0].end(), t.families.begin(), t.families.end());
    rows.insert(rows.end(), t.rows.begin(), t.rows.end());
    std::string lines;
    // Puts a line break between notes but none after the last, since write_table ends the line
    // itself.
    const auto line = [&](std::string text) {
        if (!lines.empty()) lines += '\n';
        lines += text;
    };
    if (t.too_many)
        line("(" + t.first + " to " + t.last + ": " + decimal(*t.too_many) + " intervals, more than " +
             decimal(IntervalCounts::max_intervals) + "; a longer --interval shows them)");
    const auto records = [](std::uint64_t n) { return decimal(n) + (n == 1 ? " record" : " records"); };
    if (t.untimed) line("(" + records(t.untimed) + " without a time)");
    if (t.unplaced)
        line("(" + records(t.unplaced) + " with a time past " + seconds_text(IntervalCounts::max_seconds) + " seconds)");
    write_table(out, t.title, rows, lines);
}

void write_json(TextBuffer& b, const IntervalTable& t)
{
    json_key(b, "intervals");
    b.append("{\"seconds\": ");
    b.append(t.length);
    b.append(", \"rows\": [");
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        const std::vector<std::string>& row = t.rows[r];
        b.append(r ? ", {\"start\": " : "{\"start\": ");
        b.append(row[0]);
        b.append(", \"records\": ");
        b.append(row[1]);
        b.append(", \"failures\": ");
        b.append(row[2]);
        b.append(", \"families\": {");
        for (std::size_t f = 0; f < t.families.size(); ++f) {
            if (f) b.append(", ");
            json_key(b, t.families[f]);
            // The family counts start at cell 3, after start, records and failures.
            b.append(row[3 + f]);
        }
        b.append("}}");
    }
    b.push_back(']');
    if (t.too_many) {
        b.append(", \"too_many\": {\"intervals\": ");
        b.append(decimal(*t.too_many));
        b.append(", \"first\": ");
        b.append(t.first);
        b.append(", \"last\": ");
        b.append(t.last);
        b.push_back('}');
    }
    // Written even when zero, unlike the notes in the text form.
    b.append(", \"untimed\": ");
    b.append(decimal(t.untimed));
    b.append(", \"unplaced\": ");
    b.append(decimal(t.unplaced));
    b.push_back('}');
}

}  // namespace zolk::summary
