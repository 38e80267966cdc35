// Counts instead of writing: the summary of a listing, written at the end as tables.
//
// Of every record read: the records read, formatted and shown, the majors, the layouts, the
// records cut off, with the input's bytes, lines and tokens passed over. Of the records the
// selection shows (all formatted records without one): families and minor codes with their
// names, process ids, times with the span of their true times, and failures, by text, family
// and process id. The tables that grow with the listing are sorted by count, largest first, and
// cut after their largest rows with a line that counts what was left out. Asked for, the
// shown records and failures per interval of true time, by family.
//
// Formatting is what a summary costs most: a record whose facts (fact_key) match those of a
// record formatted before is counted with that record's name and failure marks, unformatted.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "output/report_writer.h"
#include "report/interval_counts.h"
#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

// The name a summary gives a shown record's event: the name its formatter took from a table of
// names (NDIS and ODI headers, VELM trace points), else read from the block: the CCB event name
// after the pid on the POPS "Minor Code=" line; for the other families the words of the principal
// (stamped) line that are not fields (no '='), with the NCB command after "Cmd:" when that line
// has none, and the frame name of an arrow line in brackets.
std::string summary_name(const RecordView& r);
void summary_name(const RecordView& r, std::string& name);

// The facts of a record that its summary name and its failure marks follow from, with its
// family and minor code, in one number (never 0): two records with the same key get the same
// name and the same marks. Asked only of a record whose pid and time texts are plain (plain_pid,
// is_plain_time): a text of another form could become part of the name, or hide the stamped
// line. None for a record whose data shown as characters (NetBIOS names) could reach the name: it
// is formatted and read. Run control, which knows the formatters, gives the stage the function.
using FactKey = std::uint64_t;
using FactKeyOf = std::optional<FactKey> (*)(const RecordView& r);

// The process id of "PID=" and four hex digits, the pid text that the "process ids" table counts
// by value; -1 for any other.
int plain_pid(std::string_view pid);
// Digits and dots: a time, the look-ahead's dots, or both.
bool is_plain_time(std::string_view time);

// How the summary is written.
struct SummaryForm {
    std::uint64_t top = 20;  // the rows kept of each table that grows with the listing (0: all)
    bool json = false;       // one JSON object on one line instead of the tables
    std::uint64_t interval = 0;  // the intervals' length, in nanoseconds (0: no such table)
};

class SummaryStage final : public OutputStage {
public:
    // Without fact_key, every record is formatted and read.
    SummaryStage(const Selection& selection, ReportWriter& out, FactKeyOf fact_key = nullptr,
                 std::size_t max_facts = default_max_facts, SummaryForm form = {});
    void begin(std::string_view) override {}
    // Counts a record from its facts when a record with the same facts was formatted before.
    std::optional<bool> record_unformatted(const RecordView& r) override;
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;

    // Facts remembered at most, so that a listing of ever new facts keeps a bounded table.
    static constexpr std::size_t default_max_facts = std::size_t{1} << 17;

private:
    struct Span {
        std::uint64_t count = 0, first = 0, last = 0;
        std::uint64_t failed = 0;  // of them, records with a failure (counted for process ids)
        void add(std::uint64_t record)
        {
            if (count++ == 0) first = record;
            last = record;
        }
    };

    // A line of "families and minors".
    struct Row {
        std::uint32_t family_minor;
        std::string name;
        Span span;
    };

    static constexpr std::uint32_t no_row = ~std::uint32_t{0};  // a record the selection left out

    // What a formatted record with the key gave: its row and its failure marks.
    struct Fact {
        FactKey key = 0;  // 0: free
        std::uint32_t row = 0;
        FailureSet failures = 0;
    };

    void count_read(const RecordView& r);
    // pid: the process id of a plain pid text, else -1.
    bool count_shown(const RecordView& r, int pid, std::uint32_t row, FailureSet failures);
    std::uint32_t row_of(const RecordView& r);
    Fact* find_fact(FactKey key);
    void remember(FactKey key, std::uint32_t row, FailureSet failures);

    const Selection& selection_;
    ReportWriter& out_;
    const FactKeyOf fact_key_;
    const SummaryForm form_;
    std::uint64_t read_ = 0, formatted_ = 0, shown_ = 0, failed_ = 0, cut_off_ = 0;
    std::vector<std::uint64_t> majors_;  // by major code
    std::array<std::uint64_t, 3> layouts_{};
    std::vector<Row> rows_;
    // By family and minor code: the rows of the names met.
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> rows_by_minor_;
    std::vector<Fact> facts_;  // open addressing, a power of two long
    std::size_t facts_used_ = 0, max_facts_;
    std::optional<FactKey> pending_;  // the key of the record record_unformatted handed back
    std::vector<Span> pids_;               // by process id, for "PID=" and four hex digits
    std::map<std::string, Span> odd_pids_; // any other pid text
    std::string name_;  // the name of the record at hand
    std::string first_time_, last_time_;
    std::uint64_t timed_ = 0;  // shown records with a true time, the first's and the last's seconds
    double first_seconds_ = 0, last_seconds_ = 0;
    std::array<std::uint64_t, family_count> family_failures_{};
    std::array<std::uint64_t, 4> time_sources_{};
    std::uint64_t default_times_ = 0;
    std::array<std::uint64_t, failure_texts.size()> failures_{};
    std::optional<IntervalCounts> intervals_;
};

}  // namespace zolk
