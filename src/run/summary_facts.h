// The summary's key of a record's facts (report/summary_stage.h), from what the formatters read.
#pragma once

#include <optional>

#include "report/summary_stage.h"

namespace zolk {

// For a record whose pid and time texts are plain (FactKeyOf).
std::optional<FactKey> summary_fact_key(const RecordView& r);

}  // namespace zolk
