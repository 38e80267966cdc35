// Turns each record into one line of JSON and hands that on as the record's block; no banner.
//
// {"record": 17, "line": 203, "event": "0011", "family": "jetb", "major": "A4", "minor": "0061",
//  "pid": "0012", "time": "12.345", "seconds": 12.3456, "time_source": "own", "data_count": 48,
//  "data": "2C00FFEF...",
//  "report": ["Xmit UI Frame  rc=0000 PID=0012 ...", ...]}
//
// Strings hold printable ASCII only: '"' and '\' are escaped with a backslash, every other byte
// outside 0x20-0x7E as \u00XX, so that mapping each escape back to its byte gives the report's
// bytes exactly.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "report/output_stage.h"
#include "output/text_buffer.h"

namespace zolk {

// Appends text to out as the inside of a JSON string; the plain twin goes byte by byte. Wide:
// 32 bytes at a time where the processor has AVX2, else 16 (the lines' own choice is wide).
void append_json_text(TextBuffer& out, std::string_view text, bool wide = true);
void append_json_text_plainly(TextBuffer& out, std::string_view text);
// Appends a block's lines as JSON strings, ", " apart (the inside of the "report" array).
void append_json_lines(TextBuffer& out, std::string_view block, bool wide = true);
void append_json_lines_plainly(TextBuffer& out, std::string_view block);
// Appends the values the formatter set, typed as the "fields" object holds them, then what the
// pairing found (pair may be none): each after ", ", without the braces.
void append_json_field_items(TextBuffer& out, const FieldValues* fields, const PairFacts* pair);
// Appends the record's whole line, its line end included; the plain twin escapes byte by byte and
// writes every hexadecimal digit on its own.
void append_json_record(TextBuffer& out, const RecordView& r);
void append_json_record_plainly(TextBuffer& out, const RecordView& r);
// The same line without its record and line numbers, from ", \"event\"" on, as a thread that
// formats records ahead of their numbers makes it (RecordView::json_rest): the offsets in it of
// the event numbers' digits, the record's and those of the block at block_marks (offsets in the
// block, rising), are added to landed.
void append_json_record_rest(TextBuffer& out, const RecordView& r, std::span<const std::size_t> block_marks,
                             std::vector<std::size_t>& landed);

class JsonStage final : public OutputStage {
public:
    explicit JsonStage(OutputStage& next) : next_(next), writer_(next.plain_writer()) {}
    void begin(std::string_view) override { next_.begin({}); }
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    OutputStage& next_;
    ReportWriter* const writer_;  // where each line is written in place, when the next stage only writes it
    TextBuffer line_;
};

}  // namespace zolk
