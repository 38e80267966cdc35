/*
 * Passes matches on with their surrounding context. Each formatted record takes a place in
 * sequence; one not selected is shown at once while context is owed after a match, and otherwise
 * kept in a ring. A match empties the ring, oldest first, before it is shown itself.
 */
#include "report/context_stage.h"

#include <algorithm>

#include "output/record_unit.h"

namespace zolk {

ContextStage::ContextStage(const Selection& selection, std::size_t records, OutputStage& next,
                           OutputStage* separators)
    : selection_(selection), records_(records), next_(next), separators_(separators)
{
}

bool ContextStage::record(const RecordView& r)
{
    ++seen_;
    if (counted_out_ || !selection_.passes_record_number(r.record)) return not_selected(r);
    for (std::size_t i = 0; i < held_; ++i) {
        const Kept& k = before_[(first_ + i) % records_];
        RecordView v;
        UnitExtras extras;
        take_unit(k.unit.data(), v, extras);
        words_.into(v);
        if (!extras.fields.empty()) {
            kept_fields_.take_from(extras.fields.data());
            v.fields = &kept_fields_;
        }
        if (!show(v, k.at, true)) return false;
    }
    // Slots stay allocated for reuse; first_ must be 0 again because keep() fills from slot held_.
    held_ = first_ = 0;
    if (!show(r, seen_, false)) return false;
    after_ = records_;
    if (selection_.count != 0 && ++matched_ == selection_.count) {
        counted_out_ = true;
        // With records_ 0 no context is owed, so the last counted match ends the run.
        return after_ != 0;
    }
    return true;
}

bool ContextStage::left_out(const RecordView& r)
{
    if (!r.formatted) return true;
    ++seen_;
    return not_selected(r);
}

bool ContextStage::not_selected(const RecordView& r)
{
    if (after_ == 0) {
        keep(r);
        return true;
    }
    --after_;
    return show(r, seen_, true) && !(counted_out_ && after_ == 0);
}

bool ContextStage::show(const RecordView& r, std::uint64_t at, bool context)
{
    // With records_ 1, matches at 5 and 9 leave 6 followed by 8, hence a line; matches at 5 and 8
    // show 4 to 8 unbroken.
    if (separators_ && last_shown_ != 0 && at != last_shown_ + 1) {
        RecordView line;
        line.block = "--\n";
        if (!separators_->record(line)) return false;
    }
    last_shown_ = at;
    if (!context) return next_.record(r);
    RecordView v = r;
    v.context = true;
    return next_.record(v);
}

// Into the ring, over the oldest once it holds records_.
void ContextStage::keep(const RecordView& r)
{
    if (records_ == 0) return;
    std::size_t slot = held_;  // while the ring fills, it starts at 0
    // When full with records_ 3 and first_ 1, slot 1 is overwritten and slot 2 becomes the oldest.
    if (held_ == records_) {
        slot = first_;
        first_ = (first_ + 1) % records_;
    } else {
        ++held_;
        if (slot == before_.size()) before_.emplace_back();
    }
    Kept& k = before_[slot];
    k.at = seen_;
    put_whole_unit(k.unit, 0, r, {}, field_bytes_);
}

}  // namespace zolk
