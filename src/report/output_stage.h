// The stage that takes what the record loop hands on after each record: writes it, drops it,
// numbers it, keeps it for reversing, counts it or wraps it.
#pragma once

#include <optional>
#include <string_view>

#include "output/record_view.h"

namespace zolk {

class ReportWriter;

class OutputStage {
public:
    virtual ~OutputStage() = default;
    // Once, before any record: the report's banner.
    virtual void begin(std::string_view banner) = 0;
    // A record shown: its block, when the run formats the records it shows. False ends the run.
    virtual bool record(const RecordView& r) = 0;
    // A record the loop's selection left out, or of a major passed over: its facts, and its block
    // when the loop formatted it before deciding. False ends the run.
    virtual bool left_out(const RecordView&) { return true; }
    // Before a record is formatted, when the loop asks (the view holds no block and no failures
    // yet): what record() gives, when the stage took the record without them; none when the
    // record is to be formatted and handed to record().
    virtual std::optional<bool> record_unformatted(const RecordView&) { return std::nullopt; }
    // Once, after the last record.
    virtual void end(const InputTotals& totals) = 0;
    // errno of a failure of the stage's own (its spool), 0 if none.
    virtual int error() const { return 0; }
    // The writer of a stage that only writes each block as it comes, where the stage before it
    // may write its blocks itself; else none.
    virtual ReportWriter* plain_writer() { return nullptr; }
};

}  // namespace zolk
