// Record starts, the three layouts, data collection and the return before the token that ended a record.
#include "reader/record_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "reader/char_class.h"

namespace zolk {
namespace {

// The value of characters i to j of a token, read as an unsigned hexadecimal number
// (a leading 0x accepted); leaves field as it was when they do not begin with one.
[[gnu::always_inline]] inline void take_hex_field(std::uint16_t& field, std::string_view t, std::size_t i, std::size_t j)
{
    if (i >= t.size()) return;
    const char* s = t.data() + i;
    std::size_t size = std::min<std::size_t>(j - i + 1, t.size() - i);
    if (size > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2]) >= 0) {
        s += 2;
        size -= 2;
    }
    unsigned value = 0;
    std::size_t n = 0;
    for (int d; n < size && (d = hex_digit(s[n])) >= 0; ++n) value = value * 16 + static_cast<unsigned>(d);
    if (n > 0) field = static_cast<std::uint16_t>(value);
}

// The next n tokens of a record's fixed part, found at once among the 128 characters read in
// from the read position on, as reading them one at a time would find them; not found when
// fewer end there or the reader takes every token one at a time. Their places are kept with the
// whitespace that gave them: the next record with the same whitespace up to the last of them (a
// listing writes its fields in the same columns) takes them from there.
template <std::size_t n>
class TokensAhead {
public:
    TokensAhead(const ListingInput& in, TokenPlaces<n>& places) : in_(in), w_(in.buffered()), p_(places)
    {
        if (w_.size() < 128 || in.plain()) return;
        using Bits = typename TokenPlaces<n>::Bits;
        const Bits space = Bits{space_bits(w_.data())} | Bits{space_bits(w_.data() + 64)} << 64;
        if (((space ^ places.space) & places.seen) == 0) {
            found_ = places.found;
            return;
        }
        places.space = space;
        places.seen = ~Bits{0};
        places.found = false;
        const Bits text = ~space;
        Bits starts = text & ~(text << 1);
        Bits ends = space & (text << 1);
        const auto lowest = [](Bits b) {
            const auto low = static_cast<std::uint64_t>(b);
            const auto high = static_cast<std::uint64_t>(b >> 64);
            return static_cast<std::uint8_t>(low ? __builtin_ctzll(low) : 64 + __builtin_ctzll(high));
        };
        for (std::size_t k = 0; k < n; ++k) {
            if (ends == 0) return;
            places.start[k] = lowest(starts);
            places.end[k] = lowest(ends);
            starts &= starts - 1;
            ends &= ends - 1;
        }
        found_ = places.found = true;
        // The places depend on the characters up to the whitespace after the last token only.
        places.seen = (Bits{2} << places.end[n - 1]) - 1;
    }

    bool found() const { return found_; }
    std::string_view operator[](std::size_t k) const
    {
        return {w_.data() + p_.start[k], static_cast<std::size_t>(p_.end[k] - p_.start[k])};
    }
    // Compared as fixed-size blocks, without a call.
    template <std::size_t size>
    bool is(std::size_t k, const char (&word)[size]) const
    {
        return (*this)[k].size() == size - 1 && std::memcmp(w_.data() + p_.start[k], word, size - 1) == 0;
    }
    template <std::size_t size>
    bool begins_with(std::size_t k, const char (&word)[size]) const
    {
        return (*this)[k].size() >= size - 1 && std::memcmp(w_.data() + p_.start[k], word, size - 1) == 0;
    }
    // Token k is kept whole by a Token and starts no record.
    bool plain_token(std::size_t k) const { return (*this)[k].size() <= Token::max_size && !starts_record((*this)[k]); }
    // Token k as the reader's token, with its first `drop` characters dropped (and its start after them).
    void copy(std::size_t k, Token& t, std::size_t drop = 0) const
    {
        const std::string_view v = (*this)[k].substr(std::min(drop, (*this)[k].size()));
        std::memcpy(t.text.data(), v.data(), v.size());
        t.text[v.size()] = '\0';
        t.size = static_cast<std::uint8_t>(v.size());
        t.start = in_.tell() + p_.start[k] + ((*this)[k].size() - v.size());
    }
    // Characters from the read position through token k.
    std::size_t through(std::size_t k) const { return p_.end[k]; }

private:
    const ListingInput& in_;
    std::string_view w_;
    const TokenPlaces<n>& p_;
    bool found_ = false;
};

// The time step's token, token k, read into time_token as next_token reads it: what lies
// before it let go.
template <std::size_t n>
void take_time_token(ListingInput& in, Token& time_token, const TokensAhead<n>& t, std::size_t k)
{
    t.copy(k, time_token);
    in.skip(t.through(k - 1));
    in.release(in.tell());
    in.skip(t.through(k) - t.through(k - 1));
}

// Between records, a record starts at any token that begins one of the layouts: besides the
// tokens that end a record (starts_record), a Process record's "Time" and "Data=" lines, whose
// "Process" line the record before took or the listing lost.
bool first_token_layout(const Token& t, Layout& layout)
{
    if (t.begins_with("EVENT#")) layout = Layout::event;
    else if (t.begins_with("MAJ=")) layout = Layout::maj;
    else if (t.is("Process") || t.is("Time") || t.begins_with("Data=")) layout = Layout::process;
    else return false;
    return true;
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
    if (starts_record(t.view())) {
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
    stored_data_ = true;
    bool ended = false;
    std::size_t n = from;
    if (ended_) {
        // After the record's end (a record start the time step met) nothing more is the record's.
        data[n++] = cur_.data_value();
    } else {
        // The run is read from the current token on when it is still in memory, whole lines at once.
        const bool again = !in_.plain() && in_.tell() == cur_.start + 2 && in_.back_to(cur_.start);
        if (!again) data[n++] = cur_.data_value();
        n += in_.read_data_run(&data[n], stored_bytes - n, ended);
    }
    if (count) *count = static_cast<std::uint16_t>(*count + (n - from));
    if (ended) store_.record.set_end_of_input();
    stored_end_ = std::max(stored_end_, n);
    return n;
}

// Stores, from the store's position `from`, the run of data tokens that follows the current
// token at once, without reading its first token alone; returns from when none follows (the
// steps then read on) or the record has ended.
std::size_t RecordReader::store_data_after(std::size_t from, std::uint16_t* count)
{
    if (ended_ || from >= stored_bytes || in_.plain()) return from;
    bool ended = false;
    const std::size_t got = in_.read_data_run(&store_.record.record_data[from], stored_bytes - from, ended);
    if (got == 0) return from;
    stored_data_ = true;
    if (count) *count = static_cast<std::uint16_t>(*count + got);
    if (ended) store_.record.set_end_of_input();
    stored_end_ = std::max(stored_end_, from + got);
    return from + got;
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
        if (!first_token_layout(cur_, layout)) {
            ++passed_over_;
            continue;
        }
        facts_ = {layout, cur_.start, TimeSource::kept, false};
        // Reading the record lets go of what lies behind it: the input keeps this line for line_at.
        if (counts_lines_) in_.keep_line_of(cur_.start);
        stored_data_ = false;
        ended_ = false;
        switch (layout) {
        case Layout::event: read_event_layout(codes); break;
        case Layout::maj: read_maj_layout(codes); break;
        case Layout::process: read_process_layout(codes); break;
        }
        if (time_.true_time()) take_true_time();
        return true;
    }
}

// A look-ahead left the seconds in the run state, as a record that takes no time of its own
// keeps them there. Apart from the path of a run that does not read them.
void RecordReader::take_true_time()
{
    if (facts_.time_source == TimeSource::own) time_.take_own_seconds(facts_.layout, time_token_);
    facts_.seconds = store_.run.seconds;
    facts_.timed = store_.run.timed;
}

// The quick paths below read a layout's fixed part in the form the listing writes it, all
// in what is read in, as the steps after them would read it; in any other form they read
// nothing and set nothing, and the steps read it.

// The event number, "PID" and its value, "MAJOR", "MINOR" and "LENGTH" each with a value that
// begins with '=', "TIME:", and the time step's token.
bool RecordReader::event_fields_at_once(RecordCodes& codes)
{
    const TokensAhead<11> t(in_, event_places_);
    // A value: kept whole by a Token, and starting with '=', it starts no record.
    const auto value = [&](std::size_t k) { return t[k][0] == '=' && t[k].size() <= Token::max_size; };
    if (!t.found() || !t.plain_token(0) || !t.is(1, "PID") || !value(2) || !t.is(3, "MAJOR") || !value(4) ||
        !t.is(5, "MINOR") || !value(6) || !t.is(7, "LENGTH") || !value(8) || !t.is(9, "TIME:") ||
        !t.plain_token(10))
        return false;
    store_.run.pid_text.copy_n(4, chars_from(t[2], 1), 4);
    take_hex_field(codes.major, t[4], 1, 2);
    take_hex_field(codes.minor, t[6], 1, 4);
    take_hex_field(codes.data_count, t[8], 1, 4);
    take_time_token(in_, time_token_, t, 10);
    return true;
}

// After "MAJ=": "MIN=" and "PID=" with their values, the token after them, which becomes the
// current one (the input after it is at after_first), and the token after that, the time
// step's, read as next_token reads it while holding the position.
bool RecordReader::maj_fields_at_once(RecordCodes& codes, std::uint64_t& after_first)
{
    const TokensAhead<4> t(in_, maj_places_);
    if (!t.found() || !t.begins_with(0, "MIN=") || !t.begins_with(1, "PID=") || !t.plain_token(2) ||
        !t.plain_token(3))
        return false;
    take_hex_field(codes.major, cur_.view(), 4, 5);
    take_hex_field(codes.minor, t[0], 4, 7);
    store_.run.pid_text.copy_n(4, chars_from(t[1], 4), 4);
    t.copy(2, cur_);
    t.copy(3, time_token_);
    after_first = in_.tell() + t.through(2);
    in_.skip(t.through(3));
    return true;
}

// After "Process": the process id, "Time", which becomes the current token, and the time
// step's token.
bool RecordReader::process_id_at_once()
{
    const TokensAhead<3> t(in_, process_id_places_);
    if (!t.found() || !t.plain_token(0) || t.begins_with(0, "Time") || !t.is(1, "Time") || !t.plain_token(2))
        return false;
    store_.run.pid_text.copy_n(4, chars_from(t[0], 3), 5);
    t.copy(1, cur_);
    take_time_token(in_, time_token_, t, 2);
    return true;
}

// After the time token: "Major", "Code=" and its value, "Minor", "Code=" and its value, one
// token more, and the token that begins with "Data", which becomes the current one from its
// sixth character on.
bool RecordReader::process_codes_at_once(RecordCodes& codes)
{
    const TokensAhead<6> t(in_, process_code_places_);
    if (!t.found() || !t.begins_with(0, "Major") || !t.begins_with(1, "Code=") || !t.begins_with(2, "Minor") ||
        !t.begins_with(3, "Code=") || !t.plain_token(4) || t.begins_with(4, "Data") || !t.begins_with(5, "Data") ||
        !t.plain_token(5))
        return false;
    take_hex_field(codes.major, t[1], 5, 6);
    take_hex_field(codes.minor, t[3], 7, 8);
    t.copy(5, cur_, 5);
    in_.skip(t.through(5));
    return true;
}

void RecordReader::read_event_layout(RecordCodes& codes)
{
    bool timed = event_fields_at_once(codes);
    if (!timed) {
        if (!advance()) return;  // the listing's own event number
        if (!advance()) return;
        if (cur_.begins_with("PID")) {
            if (!advance()) return;
            store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 1), 4);
        }
        if (!scan("MAJOR") || !advance()) return;
        take_hex_field(codes.major, cur_.view(), 1, 2);
        if (!scan("MINOR") || !advance()) return;
        take_hex_field(codes.minor, cur_.view(), 1, 4);
        if (!scan("LENGTH") || !advance()) return;
        take_hex_field(codes.data_count, cur_.view(), 1, 4);
        if (!scan("TIME:")) return;
        timed = next_token(time_token_);
    }
    if (timed) facts_.time_source = time_.resolve_event_layout_time(time_token_);

    // LENGTH decides only whether data is sought; the run stored is what follows the time value.
    if (codes.data_count == 0 || store_data_after(0, nullptr) > 0) return;
    while (!cur_.is_data())
        if (!advance()) return;
    store_data_run(0, nullptr);
}

void RecordReader::read_maj_layout(RecordCodes& codes)
{
    // The token after the one after PID= is the time token, or a data byte, which is put back.
    // Data is sought from the one after PID= on, whatever the time step read.
    std::uint64_t after_first = 0;
    bool timed = maj_fields_at_once(codes, after_first);
    if (!timed) {
        take_hex_field(codes.major, cur_.view(), 4, 5);
        if (!scan("MIN=")) return;
        take_hex_field(codes.minor, cur_.view(), 4, 7);
        if (!scan("PID=")) return;
        store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 4), 4);
        if (!advance()) return;
        after_first = in_.tell();
        timed = next_token(time_token_, true);
    }
    if (timed) {
        if (time_token_.is_data())
            in_.seek(after_first);
        else
            facts_.time_source = time_.resolve_maj_layout_time(time_token_);
    }

    // Data lines may have other tokens between them; a record start ends the record.
    std::size_t n = cur_.is_data() ? 0 : store_data_after(0, &codes.data_count);
    if (n > 0 && (n >= stored_bytes || store_.record.end_of_input() || !advance())) return;
    for (;;) {
        while (!cur_.is_data())
            if (!advance()) return;
        n = store_data_run(n, &codes.data_count);
        if (n >= stored_bytes || store_.record.end_of_input() || !advance()) return;
    }
}

void RecordReader::read_process_layout(RecordCodes& codes)
{
    bool timed = cur_.is("Process") && process_id_at_once();
    if (!timed) {
        if (cur_.is("Process")) {
            if (!advance()) return;
            store_.run.pid_text.copy_n(4, chars_from(cur_.view(), 3), 5);
            if (!scan("Time")) return;
        }
        // The scan for "Major" starts at "Time": the time token is the time step's, whatever it says.
        timed = cur_.is("Time") && next_token(time_token_);
    }
    if (timed) facts_.time_source = time_.resolve_process_layout_time(time_token_);
    if (!timed || !process_codes_at_once(codes)) {
        if (!scan("Major") || !scan("Code=")) return;
        take_hex_field(codes.major, cur_.view(), 5, 6);
        if (!scan("Minor") || !scan("Code=")) return;
        take_hex_field(codes.minor, cur_.view(), 7, 8);
        if (!scan("Data")) return;
        cur_.drop_front(5);
    }
    store_data_run(0, &codes.data_count);
}

}  // namespace zolk
