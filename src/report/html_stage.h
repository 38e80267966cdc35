// --html=FILE: the shown records also as one HTML page that a browser opens from disk, with no
// network and no other file (its style and its graph inline, no script).
//
// The blocks are written as they come, each a <pre id="record-N">, at most max_blocks of them;
// what is only known at the end follows them in the file (the totals, the tables, the graph, the
// failures, the pairs) and the style puts it above them on the page. What the page counts is
// bounded: tables of at most max_rows rows, the failures linked only for the blocks written, the
// graph in at most max_bins bins, merged in pairs when the times reach past them.
//
// Every text from the listing is escaped for HTML; control characters show as '.', as on a
// terminal, and bytes that are no UTF-8 as U+FFFD.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

struct HtmlForm {
    std::string title;    // the listing's name
    std::string command;  // the command that shows the shown records, but for --records and --count
    std::vector<Range<std::uint64_t>> records;  // the run's --records
    std::uint64_t count = 0;                     // and its --count
    std::uint64_t max_blocks = 10000;
    bool pairs = false;  // the pairing's tables (--pairs)
};

// The text with &, <, >, " and ' as references, control characters as '.' and bytes that are
// no UTF-8 as U+FFFD, appended to out.
void append_html_text(std::string& out, std::string_view text);

class HtmlPage {
public:
    HtmlPage(ReportWriter& file, HtmlForm form);

    void begin();
    void record(const RecordView& r);
    // The rest of the page, with the records the run read.
    void finish(std::uint64_t records_read);

    static constexpr std::size_t max_rows = 4096;
    static constexpr std::size_t max_bins = 800;  // merged down to at most 400 at the end

private:
    struct Count {
        std::uint64_t records = 0, failed = 0, first = 0, last = 0;
        void add(std::uint64_t record, bool failure)
        {
            if (records++ == 0) first = record;
            last = record;
            failed += failure;
        }
    };
    struct PidRow {
        Count all;
        std::array<Count, family_count> families{};
    };
    struct Bin {
        std::array<std::uint32_t, family_count> records{};
        std::uint32_t failed = 0;
    };
    struct RuleTimes {
        std::uint64_t requests = 0, answered = 0, unanswered = 0, timed = 0, answers = 0;
        double min = 0, max = 0, total = 0;
    };
    struct Failure {
        std::uint64_t record;
        FailureSet failures;
    };

    void count(const RecordView& r);
    void count_time(double seconds, Family family, bool failed);
    void write_block(const RecordView& r);
    void write_more_line();
    void write_totals(std::uint64_t records_read);
    void write_tables();
    void write_graph();
    void write_failures();
    void write_pairs();
    std::string record_link(std::uint64_t record) const;
    static void merge_pairs(std::map<std::int64_t, Bin>& bins);  // bins 2k and 2k + 1 into k
    void flush_text();

    ReportWriter& file_;
    const HtmlForm form_;
    std::string text_;  // what is being written
    std::uint64_t shown_ = 0, selected_ = 0, failed_ = 0;
    std::uint64_t blocks_ = 0, selected_blocks_ = 0, last_block_ = 0, first_unwritten_ = 0;
    std::array<Count, family_count> families_{};
    std::map<std::pair<std::uint32_t, std::string>, Count> events_;  // by family << 16 | minor, name
    std::map<std::string, PidRow> pids_;
    std::uint64_t events_more_ = 0, pids_more_ = 0;  // records of rows past max_rows
    std::array<std::uint64_t, failure_texts.size()> failure_texts_{};
    std::vector<Failure> failures_;  // of the blocks written
    std::uint64_t timed_ = 0;
    double first_seconds_ = 0, last_seconds_ = 0, min_seconds_ = 0, max_seconds_ = 0;
    // The graph's bins: bin i holds the times from i * bin_width_ nanoseconds on.
    std::map<std::int64_t, Bin> bins_;
    std::int64_t bin_width_ = 100000;
    std::map<std::string, RuleTimes> rules_;
    std::string name_;
};

class HtmlStage final : public OutputStage {
public:
    HtmlStage(HtmlPage* page, OutputStage& next) : page_(page), next_(next) {}

    void begin(std::string_view banner) override
    {
        if (page_) page_->begin();
        next_.begin(banner);
    }
    bool record(const RecordView& r) override
    {
        if (page_) page_->record(r);
        return next_.record(r);
    }
    bool left_out(const RecordView& r) override { return next_.left_out(r); }
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    HtmlPage* const page_;
    OutputStage& next_;
};

}  // namespace zolk
