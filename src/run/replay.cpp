// --oldest-first's spool of records to format again, and their replay, last first.
#include "run/replay.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/context.h"
#include "reader/record_reader.h"
#include "report/json_stage.h"
#include "report/number_stage.h"
#include "run/ordered_work.h"
#include "run/run.h"

namespace zolk {
namespace {

// What is needed to format a record again: the view's facts, its texts and its stored bytes,
// packed. A block depends on nothing else: the formatters carry no state from record to record
// (print_detail is set before each record, line_buffer is set before it is read).
//   record, line: LEB128; event, families, major, minor, data_count: two bytes each;
//   family, time source, layout, cut off: a byte each; pid and time texts: a length byte and the
//   characters; the stored data bytes up to the last one not 0: a length byte and the bytes.
std::uint64_t take_number(const char*& p)
{
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(*p++);
        v |= std::uint64_t{b & 0x7Fu} << shift;
        if (!(b & 0x80)) return v;
    }
}

// As FixedText<N>(the text) would hold it.
template <std::size_t N>
void take_text(const char*& p, FixedText<N>& text)
{
    const std::size_t n = static_cast<unsigned char>(*p++);
    text.copy_n(0, std::string_view(p, n), N - 1);
    text.chars[N - 1] = '\0';
    p += n;
}

// The stored bytes, one to a word, as characters and back.
void narrow(const std::uint16_t* __restrict words, std::size_t n, char* __restrict out)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(words[i]);
}
void widen(const char* __restrict bytes, std::size_t n, std::uint16_t* __restrict out)
{
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(bytes[i]);
}

// At most: two numbers of ten bytes, five words, four bytes, two texts and the data.
constexpr std::size_t unit_room = 20 + 10 + 4 + 2 * (1 + decltype(RunState::pid_text){}.chars.size()) + 1 + stored_bytes;

// The view's unit, its texts and stored data taken from the view.
std::string_view encode(std::array<char, unit_room>& unit, const RecordView& v)
{
    static_assert(decltype(RunState::pid_text){}.chars.size() == decltype(RunState::time_text){}.chars.size());
    constexpr std::size_t text_room = decltype(RunState::pid_text){}.chars.size();
    std::size_t n = v.data.empty() ? std::min(v.data_bytes.size(), stored_bytes) : std::min(v.data.size(), stored_bytes);
    if (!v.data.empty())
        while (n > 0 && v.data[n - 1] == 0) --n;
    char* p = unit.data();
    for (std::uint64_t x : {v.record, v.line}) {
        do {
            *p++ = static_cast<char>((x & 0x7F) | (x > 0x7F ? 0x80 : 0));
            x >>= 7;
        } while (x);
    }
    for (std::uint16_t w : {v.event, v.families, v.major, v.minor, v.data_count}) {
        *p++ = static_cast<char>(w & 0xFF);
        *p++ = static_cast<char>(w >> 8);
    }
    for (auto b : {static_cast<unsigned>(v.family), static_cast<unsigned>(v.time_source),
                   static_cast<unsigned>(v.layout), static_cast<unsigned>(v.cut_off)})
        *p++ = static_cast<char>(b);
    for (std::string_view text : {v.pid, v.time}) {
        const std::size_t size = std::min(text.size(), text_room);
        *p++ = static_cast<char>(size);
        std::memcpy(p, text.data(), size);
        p += size;
    }
    *p++ = static_cast<char>(n);
    if (v.data.empty())
        std::copy_n(v.data_bytes.data(), n, p);
    else
        narrow(v.data.data(), n, p);
    return {unit.data(), static_cast<std::size_t>(p + n - unit.data())};
}

// Puts a record back into the store and the run state; returns its view (without its block).
// `filled`: the words of record_data that may not read 0, kept from one call to the next.
RecordView decode(std::string_view unit, Context& c, RecordCodes& codes, std::size_t& filled)
{
    const char* p = unit.data();
    RecordView v;
    v.record = take_number(p);
    v.line = take_number(p);
    std::uint16_t w[5];
    for (std::uint16_t& x : w) {
        x = static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1]) << 8);
        p += 2;
    }
    v.event = w[0];
    v.families = w[1];
    v.major = codes.major = w[2];
    v.minor = codes.minor = w[3];
    v.data_count = codes.data_count = w[4];
    v.family = static_cast<Family>(*p++);
    v.time_source = static_cast<TimeSource>(*p++);
    v.layout = static_cast<Layout>(*p++);
    v.cut_off = *p++ != 0;
    take_text(p, c.run.pid_text);
    take_text(p, c.run.time_text);
    c.run.event_number = v.event;
    const std::size_t n = static_cast<unsigned char>(*p++);
    std::uint16_t* data = c.record.record_data.data();
    widen(p, n, data);
    if (filled > n) std::fill(data + n, data + filled, 0);
    filled = n;
    return v;
}

// A unit formatted into c's report, as the plain run formats its record, with the number line
// before it under --number.
void replay_unit(Context& c, std::string_view unit, RecordCodes& codes, std::size_t& filled, bool number,
                 std::string& number_line)
{
    const RecordView view = decode(unit, c, codes, filled);
    if (number) {
        number_line.clear();
        append_number_line(number_line, view.record, view.line);
        c.out.write(number_line);
    }
    format_staged_record(c, codes, std::min<int>(codes.data_count, static_cast<int>(record_words)), Dump::always);
}

// A unit formatted again into c, whose writer is block_writer (flushing into overflow): its
// view, with the block as the JSON lines read it.
RecordView replay_block(Context& c, ReportWriter& block_writer, std::string& overflow, std::string_view unit,
                        RecordCodes& codes, std::size_t& filled)
{
    RecordView view = decode(unit, c, codes, filled);
    format_staged_record(c, codes, std::min<int>(codes.data_count, static_cast<int>(record_words)), Dump::always);
    view.pid = c.run.pid_text.view();
    view.time = c.run.time_text.view();
    view.data = std::span<const std::uint16_t>(c.record.record_data.data(), stored_bytes);
    view.block = take_block(block_writer, overflow);
    return view;
}

// The spool is read back 64 KiB at a time: what a thread formats at once. The 2N areas in flight
// with their texts stay within a few MiB (with 256 KiB, 8 threads took 17 MiB more on 1 GB).
constexpr std::size_t replay_area = std::size_t{64} << 10;

}  // namespace

ReplayStage::ReplayStage(const Options& options, ReportWriter& out, const StageTuning& tuning)
    : options_(options), out_(out), tuning_(tuning), tail_(options, out, tuning, true),
      spool_(tuning.spool_memory ? tuning.spool_memory : ReverseSpool::default_memory_limit,
             tuning.spool_window ? tuning.spool_window : replay_area)
{
}

ReplayStage::~ReplayStage() = default;

void ReplayStage::begin(std::string_view banner) { tail_.head().begin(banner); }

bool ReplayStage::record(const RecordView& r)
{
    std::array<char, unit_room> unit;
    return spool_.push(encode(unit, r));
}

void ReplayStage::end(const InputTotals& totals)
{
    OutputStage& next = tail_.head();
    RecordCodes codes;
    std::size_t filled = stored_bytes;
    if (tuning_.replay_jobs > 1 && spool_.spooled() > 0) {
        replay_by_threads();
    } else if (options_.json) {
        std::string overflow;
        ReportWriter block_writer(overflow);
        Context c(block_writer);
        start_context(c, options_);
        spool_.take_reversed([&](std::string_view u) {
            const bool go_on = next.record(replay_block(c, block_writer, overflow, u, codes, filled));
            drop_block(block_writer, overflow);
            return go_on && !out_.failed();
        });
    } else {
        // Straight into the report, as the plain run writes it, with the number line before.
        Context direct(out_);
        start_context(direct, options_);
        std::string number_line;
        spool_.take_reversed([&](std::string_view u) {
            replay_unit(direct, u, codes, filled, options_.number, number_line);
            return !out_.failed();
        });
    }
    next.end(totals);
}

// A spool past its memory: its areas, last first, formatted by threads of their own as one
// thread formats them (and their JSON lines made as the JSON stage makes them), and written in
// order.
void ReplayStage::replay_by_threads()
{
    const Options& options = options_;
    OrderedWork work(tuning_.replay_jobs, out_, [&options](std::string_view area, ReportWriter& w) {
        RecordCodes codes;
        std::size_t filled = stored_bytes;
        if (options.json) {
            std::string overflow;
            ReportWriter block_writer(overflow);
            Context c(block_writer);
            start_context(c, options);
            TextBuffer line;
            ReverseSpool::each_in_area(area, [&](std::string_view u) {
                line.clear();
                append_json_record(line, replay_block(c, block_writer, overflow, u, codes, filled));
                drop_block(block_writer, overflow);
                w.write(line.view());
                return true;
            });
            return;
        }
        Context direct(w);
        start_context(direct, options);
        std::string number_line;
        ReverseSpool::each_in_area(area, [&](std::string_view u) {
            replay_unit(direct, u, codes, filled, options.number, number_line);
            return true;
        });
    });
    spool_.take_reversed_areas([&](std::string& area) { return work.hand(area); });
    work.finish();
}

int ReplayStage::error() const { return spool_.error() ? spool_.error() : tail_.head().error(); }

}  // namespace zolk
