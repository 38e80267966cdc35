// Record starts, the three layouts, data collection and the return before the token that ended a record.
#include "reader/record_reader.h"

#include <algorithm>

#include "reader/char_class.h"

namespace zolk {
namespace {

// The value of characters i to j of a token, read as an unsigned hexadecimal number
// (a leading 0x accepted); leaves field as it was when they do not begin with one.
void take_hex_field(std::uint16_t& field, const Token& t, std::size_t i, std::size_t j)
{
    if (i >= t.size) return;
    const char* s = t.text.data() + i;
    std::size_t size = std::min<std::size_t>(j - i + 1, t.size - i);
    if (size > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2]) >= 0) {
        s += 2;
        size -= 2;
    }
    unsigned value = 0;
    std::size_t n = 0;
    for (int d; n < size && (d = hex_digit(s[n])) >= 0; ++n) value = value * 16 + static_cast<unsigned>(d);
    if (n > 0) field = static_cast<std::uint16_t>(value);
}

// A token that starts a record of its own ends the record being read.
bool starts_record(const Token& t)
{
    switch (t.at(0)) {
    case 'E': return t.begins_with("EVENT#");
    case 'M': return t.begins_with("MAJ=");
    case 'P': return t.is("Process");
    default: return false;
    }
}

}  // namespace

// Reads the next token of the record being read into t. False at the end of the input (which then
// is marked) and at a token that starts the next record (which is kept for the next call); once
// false, false for the rest of the record, without reading. Nothing before the token is returned
// to, unless the caller holds a position (hold).
bool RecordReader::next_token(Token& t, bool hold)
{
    if (ended_) return false;
    if (!in_.read_token(t, !hold)) {
        store_.record.set_end_of_input();
        facts_.cut_off = !stored_data_;
        ended_ = true;
        return false;
    }
    if (starts_record(t)) {
        std::swap(next_start_, t);
        has_next_start_ = true;
        t.clear();
        ended_ = true;
        return false;
    }
    return true;
}

// Reads on, starting with the current token, until the current token begins with prefix.
bool RecordReader::scan(std::string_view prefix)
{
    while (!cur_.begins_with(prefix))
        if (!advance()) return false;
    return true;
}

// Stores the run of data tokens that begins with the current token, from the store's position
// `from` up to its limit; the input stays right after the last one stored.
std::size_t RecordReader::store_data_run(std::size_t from, std::uint16_t* count)
{
    auto& data = store_.record.record_data;
    if (from >= stored_bytes || !cur_.is_data()) return from;
    data[from] = cur_.data_value();
    stored_data_ = true;
    bool ended = false;
    // After the record's end (a record start the time step met) nothing more is the record's.
    std::size_t n = from + 1;
    if (!ended_) n += in_.read_data_run(&data[n], stored_bytes - n, ended);
    if (count) *count = static_cast<std::uint16_t>(*count + (n - from));
    if (ended) store_.record.set_end_of_input();
    stored_end_ = std::max(stored_end_, n);
    return n;
}

bool RecordReader::read_next_record(RecordCodes& codes)
{
    in_.release(in_.tell());
    // Words past those the record before stored read 0 already.
    std::fill_n(store_.record.record_data.begin(), stored_end_, 0);
    stored_end_ = 0;
    codes.data_count = 0;
    for (;;) {
        if (has_next_start_) {
            std::swap(cur_, next_start_);
            has_next_start_ = false;
        } else if (!in_.read_token(cur_, true)) {  // tokens passed over here are not returned to
            store_.record.set_end_of_input();
            return false;
        }
        Layout layout;
        if (cur_.begins_with("EVENT#"))
            layout = Layout::event;
        else if (cur_.begins_with("MAJ="))
            layout = Layout::maj;
        else if (cur_.is("Process") || cur_.is("Time") || cur_.begins_with("Data="))
            layout = Layout::process;
        else {
            ++passed_over_;
            continue;
        }
        facts_ = {layout, cur_.start, TimeSource::kept, false};
        stored_data_ = false;
        ended_ = false;
        switch (layout) {
        case Layout::event: read_event_layout(codes); break;
        case Layout::maj: read_maj_layout(codes); break;
        case Layout::process: read_process_layout(codes); break;
        }
        return true;
    }
}

void RecordReader::read_event_layout(RecordCodes& codes)
{
    if (!advance()) return;  // the listing's own event number
    if (!advance()) return;
    if (cur_.begins_with("PID")) {
        if (!advance()) return;
        store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 1), 4);
    }
    if (!scan("MAJOR") || !advance()) return;
    take_hex_field(codes.major, cur_, 1, 2);
    if (!scan("MINOR") || !advance()) return;
    take_hex_field(codes.minor, cur_, 1, 4);
    if (!scan("LENGTH") || !advance()) return;
    take_hex_field(codes.data_count, cur_, 1, 4);
    if (!scan("TIME:")) return;
    if (next_token(time_token_)) facts_.time_source = time_.resolve_event_layout_time(time_token_);

    // LENGTH decides only whether data is sought; the run stored is what follows the time value.
    if (codes.data_count == 0) return;
    while (!cur_.is_data())
        if (!advance()) return;
    store_data_run(0, nullptr);
}

void RecordReader::read_maj_layout(RecordCodes& codes)
{
    take_hex_field(codes.major, cur_, 4, 5);
    if (!scan("MIN=")) return;
    take_hex_field(codes.minor, cur_, 4, 7);
    if (!scan("PID=")) return;
    store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 4), 4);
    if (!advance()) return;

    // The token after this one is the time token, or a data byte, which is put back. Data is
    // sought from this one on, whatever the time step read.
    const std::uint64_t after_first = in_.tell();
    if (next_token(time_token_, true)) {
        if (time_token_.is_data())
            in_.seek(after_first);
        else
            facts_.time_source = time_.resolve_maj_layout_time(time_token_);
    }

    // Data lines may have other tokens between them; a record start ends the record.
    std::size_t n = 0;
    for (;;) {
        while (!cur_.is_data())
            if (!advance()) return;
        n = store_data_run(n, &codes.data_count);
        if (n >= stored_bytes || store_.record.end_of_input() || !advance()) return;
    }
}

void RecordReader::read_process_layout(RecordCodes& codes)
{
    if (cur_.is("Process")) {
        if (!advance()) return;
        store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 3), 5);
        if (!scan("Time")) return;
    }
    // The scan for "Major" starts at "Time": the time token is the time step's, whatever it says.
    if (cur_.is("Time") && next_token(time_token_))
        facts_.time_source = time_.resolve_process_layout_time(time_token_);
    if (!scan("Major") || !scan("Code=")) return;
    take_hex_field(codes.major, cur_, 5, 6);
    if (!scan("Minor") || !scan("Code=")) return;
    take_hex_field(codes.minor, cur_, 7, 8);
    if (!scan("Data")) return;
    cur_.drop_front(5);
    store_data_run(0, &codes.data_count);
}

}  // namespace zolk
