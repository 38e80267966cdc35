// Time stamps of records: the record's own time, or the time found by reading ahead.
#pragma once

#include "reader/listing_input.h"
#include "reader/trace_record.h"

namespace zolk {

enum class Layout { event, maj, process };

class TimeResolver {
public:
    TimeResolver(ListingInput& in, TraceStore& store) : in_(in), store_(store) {}

    // Each takes the record's time token, already read; the input stands right after it.
    // The input is back there on return, whatever lines were read ahead.
    void resolve_event_layout_time(const Token& time_token) { resolve(Layout::event, time_token); }
    void resolve_maj_layout_time(const Token& time_token) { resolve(Layout::maj, time_token); }
    void resolve_process_layout_time(const Token& time_token) { resolve(Layout::process, time_token); }

    // Number of look-aheads made so far (each reads lines forward and returns).
    unsigned long lookaheads() const { return lookaheads_; }

private:
    void resolve(Layout layout, const Token& time_token);
    void search_event_layout();
    void search_maj_layout();
    void search_process_layout();

    ListingInput& in_;
    TraceStore& store_;
    unsigned long lookaheads_ = 0;
};

}  // namespace zolk
