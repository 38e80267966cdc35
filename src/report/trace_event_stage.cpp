/*
 * Turns the records passing through into JSON events of a timeline, and hands each on to the next
 * stage, without its pair facts when those are to stay hidden. The calls must come as begin,
 * records, end: begin opens the event array, a record with a time adds its events, and end closes
 * the array with two counts. A record's events are gathered in one buffer, reused from record to
 * record, and go out in one write. Without a file the stage only forwards.
 */
#include "report/trace_event_stage.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/hex.h"
#include "report/json_stage.h"
#include "report/selection.h"

namespace zolk {
namespace {

// A family's place among the families, from 1; a record of none (never shown) after them.
int process_of(Family f) { return f == Family::none ? static_cast<int>(family_count) : static_cast<int>(f); }

std::string_view process_name(Family f) { return f == Family::none ? std::string_view("other") : family_name(f); }

void append_decimal(TextBuffer& out, std::uint64_t v)
{
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so the conversion cannot run
    // out of room.
    char* p = out.reserve(20);
    out.commit(std::to_chars(p, p + 20, v).ptr);
}

void append_text(TextBuffer& out, std::string_view text)
{
    out.push_back('"');
    append_json_text(out, text);
    out.push_back('"');
}

// Seconds as microseconds, to the nanosecond the listing's digits give at most ("20150000",
// "0.05"): whole nanoseconds first, so that 20.15 s is 20150000 and not its binary fraction.
void append_microseconds(TextBuffer& out, double seconds)
{
    char* p = out.reserve(40);
    if (seconds < 0) {
        *p++ = '-';
        seconds = -seconds;
    }
    // 9e9 s is 9e18 ns, just under the 9.22e18 that the signed result of llround holds.
    if (seconds >= 9e9) {  // past the nanoseconds a 64-bit count holds: as the double gives it
        out.commit(std::to_chars(p, p + 32, seconds * 1e6).ptr);
        return;
    }
    const auto ns = static_cast<std::uint64_t>(std::llround(seconds * 1e9));
    p = std::to_chars(p, p + 20, ns / 1000).ptr;
    if (unsigned frac = static_cast<unsigned>(ns % 1000)) {
        *p++ = '.';
        // Digits from the hundreds down, stopping when nothing is left, so no trailing zeros: 1500
        // ns gives "1.5", 1005 ns "1.005". The remainder by unit 1 is 0, so the loop ends before
        // unit could divide as 0.
        for (unsigned unit = 100; frac; unit /= 10) {
            *p++ = static_cast<char>('0' + frac / unit);
            frac %= unit;
        }
    }
    out.commit(p);
}

}  // namespace

void TraceEventStage::begin(std::string_view banner)
{
    if (file_) file_->write("{\"traceEvents\": [");
    next_.begin(banner);
}

void TraceEventStage::start_event()
{
    // The separator goes before an event, not after it, so the array does not end in a comma.
    event_.append(first_event_ ? std::string_view("\n{") : ",\n{");
    first_event_ = false;
}

void TraceEventStage::put_track(int process, std::uint32_t thread)
{
    event_.append(", \"pid\": ");
    append_decimal(event_, static_cast<std::uint64_t>(process));
    event_.append(", \"tid\": ");
    append_decimal(event_, thread);
}

// The metadata events of the record's process and thread, the first time each is met.
void TraceEventStage::name_tracks(int process, std::uint32_t thread, const RecordView& r)
{
    // The mask has 32 bits, so a process number must stay below 32.
    if (!(processes_named_ & (1u << process))) {
        processes_named_ |= 1u << process;
        start_event();
        event_.append("\"ph\": \"M\", \"name\": \"process_name\"");
        put_track(process, 0);
        event_.append(", \"ts\": 0, \"args\": {\"name\": ");
        append_text(event_, process_name(r.family));
        event_.append("}}");
    }
    // The process is part of the key, so one id under two families is named in both: process 2,
    // thread 18 is 0x200000012.
    if (!threads_named_.insert(static_cast<std::uint64_t>(process) << 32 | thread).second) return;
    start_event();
    event_.append("\"ph\": \"M\", \"name\": \"thread_name\"");
    put_track(process, thread);
    event_.append(", \"ts\": 0, \"args\": {\"name\": ");
    append_text(event_, r.pid.empty() ? std::string_view("no PID") : r.pid);
    event_.append("}}");
}

// The record's instant, and its span when it is a request answered; metadata before them.
void TraceEventStage::write_events(const RecordView& r)
{
    // JSON has no number for infinity or NaN.
    if (!r.timed || !std::isfinite(r.seconds)) {
        ++untimed_;
        return;
    }
    const int process = process_of(r.family);
    const std::uint32_t thread = pid_value(r.pid).value_or(0);
    event_.clear();
    // Appends to the same buffer, so it must come after the clear.
    name_tracks(process, thread, r);

    start_event();
    event_.append("\"ph\": \"i\", \"s\": \"t\", \"name\": \"");
    if (!r.name.empty()) {
        append_json_text(event_, r.name);
    } else {
        append_json_text(event_, process_name(r.family));
        event_.push_back(' ');
        char* p = event_.reserve(4);
        hex::put4(p, r.minor);
        event_.commit(p + 4);
    }
    event_.append("\", \"cat\": ");
    append_text(event_, process_name(r.family));
    put_track(process, thread);
    event_.append(", \"ts\": ");
    append_microseconds(event_, r.seconds);
    event_.append(", \"args\": {\"record\": ");
    append_decimal(event_, r.record);
    if (r.line) {
        event_.append(", \"line\": ");
        append_decimal(event_, r.line);
    }
    append_json_field_items(event_, r.fields, nullptr);
    event_.append("}}");

    // The request's facts are final when it is handed on: its answer was read before it.
    const PairFacts* pair = r.pair;
    // Asked of the request alone, so that a pair gives one span, not two.
    if (pair && pair->request && pair->has_with && pair->has_time) {
        // An answer stamped before its request would give a span of negative length: it is counted
        // instead, and the instant above stays.
        if (pair->time < 0) {
            ++negative_pairs_;
        } else {
            start_event();
            event_.append("\"ph\": \"X\", \"name\": ");
            append_text(event_, pair->rule);
            event_.append(", \"cat\": \"pair\"");
            put_track(process, thread);
            event_.append(", \"ts\": ");
            append_microseconds(event_, r.seconds);
            event_.append(", \"dur\": ");
            append_microseconds(event_, pair->time);
            event_.append(", \"args\": {\"request\": ");
            append_decimal(event_, r.record);
            event_.append(", \"answer\": ");
            append_decimal(event_, pair->with);
            event_.append("}}");
        }
    }
    file_->write(event_.view());
}

bool TraceEventStage::record(const RecordView& r)
{
    // Comes before the pair facts are dropped, as the span is made from them.
    if (file_) write_events(r);
    if (!pairs_hidden_) return next_.record(r);
    // A copy, so that the caller's record keeps its facts.
    RecordView v = r;
    v.pair = nullptr;
    return next_.record(v);
}

bool TraceEventStage::left_out(const RecordView& r)
{
    if (!pairs_hidden_) return next_.left_out(r);
    RecordView v = r;
    v.pair = nullptr;
    return next_.left_out(v);
}

void TraceEventStage::end(const InputTotals& totals)
{
    next_.end(totals);
    if (!file_) return;
    // The buffer still holds the last events written, which would otherwise go out twice.
    event_.clear();
    event_.append("\n],\n\"displayTimeUnit\": \"ms\", \"otherData\": {\"records_without_time\": ");
    append_decimal(event_, untimed_);
    event_.append(", \"pairs_answered_before_request\": ");
    append_decimal(event_, negative_pairs_);
    event_.append("}}\n");
    file_->write(event_.view());
    file_->flush();
}

}  // namespace zolk
