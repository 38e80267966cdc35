// Field output: for each shown record, one line of the values of the fields asked for, instead
// of its block. Tab-separated by default; --csv quotes as RFC 4180 does.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "output/field_access.h"
#include "output/field_registry.h"
#include "report/output_stage.h"

namespace zolk {

struct FieldOutput {
    std::vector<FieldId> fields;  // in the order asked
    std::string separator = "\t";
    bool csv = false;     // quoted as RFC 4180 says, lines ending in CR LF
    bool header = false;  // a first line of the fields' names
};

// Appends a value as field output shows it: an unsigned value in decimal, or in hexadecimal after
// "0x" as the report shows it; a boolean as true or false; seconds with all their digits; bytes
// as hexadecimal digits; a text with every control byte, every byte from 0x7F up, the backslash
// and the separator's first character as \t \n \r \\ or \xHH, so that no line is broken; with
// csv, quoted when it holds the separator or a double quote. An absent value appends nothing.
void append_field_value(std::string& out, const FieldValue& value, const FieldDef& def, const FieldOutput& format);

// The line of the fields' names.
std::string field_header(const FieldOutput& format);

class FieldStage final : public OutputStage {
public:
    // plainly: every value through field_of, the plain twin of the writers of the commonest.
    FieldStage(const FieldOutput& format, OutputStage& next, bool plainly = false);
    void begin(std::string_view) override;
    bool record(const RecordView& r) override;
    void end(const InputTotals& totals) override { next_.end(totals); }
    int error() const override { return next_.error(); }

private:
    // How a field's value is written: the record's own commonest fields straight from the view,
    // the rest through field_of.
    enum class Writer : std::uint8_t { any, record, family, name, pid, time };

    const FieldOutput& format_;
    OutputStage& next_;
    const char separator_;  // the first character of the separator, which a text escapes
    const bool plainly_;
    std::vector<Writer> writers_;
    std::array<bool, 256> plain_{};  // the bytes a text shows as they are
    std::string line_, scratch_;
};

}  // namespace zolk
