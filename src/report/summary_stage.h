// Counts instead of writing: the summary of a listing, written at the end as tables.
//
// Of every record read: the records read, formatted and shown, the majors, the layouts, the
// records cut off, with the input's bytes, lines and tokens passed over. Of the records the
// selection shows (all formatted records without one): families and minor codes with their
// names, process ids, times and failures.
#pragma once

#include <array>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "report/selection.h"

namespace zolk {

// The name a summary gives a shown record's event: from the family's table where one is
// exported (NDIS and ODI headers, VELM trace points), else read from the block: the CCB event
// name after the pid on the POPS "Minor Code=" line; for the other families the words of the
// principal (stamped) line that are not fields (no '='), with the NCB command after "Cmd:" when
// that line has none, and the frame name of an arrow line in brackets.
std::string summary_name(const RecordView& r);
void summary_name(const RecordView& r, std::string& name);

class SummaryStage final : public OutputStage {
public:
    SummaryStage(const Selection& selection, ReportWriter& out);
    void begin(std::string_view) override {}
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override;

private:
    struct Span {
        std::uint64_t count = 0, first = 0, last = 0;
        void add(std::uint64_t record)
        {
            if (count++ == 0) first = record;
            last = record;
        }
    };

    struct NamedSpan {
        std::string name;
        Span span;
    };

    const Selection& selection_;
    ReportWriter& out_;
    std::uint64_t read_ = 0, formatted_ = 0, shown_ = 0, failed_ = 0, cut_off_ = 0;
    std::vector<std::uint64_t> majors_;  // by major code
    std::array<std::uint64_t, 3> layouts_{};
    // By family and minor code (family << 16 | minor): the names met, each with its records.
    std::unordered_map<std::uint32_t, std::vector<NamedSpan>> events_;
    std::vector<Span> pids_;               // by process id, for "PID=" and four hex digits
    std::map<std::string, Span> odd_pids_; // any other pid text
    std::string name_;  // the name of the record at hand
    std::string first_time_, last_time_;
    std::array<std::uint64_t, 4> time_sources_{};
    std::uint64_t default_times_ = 0;
    std::array<std::uint64_t, failure_texts.size()> failures_{};
};

}  // namespace zolk
