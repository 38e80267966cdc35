// Run control: the banner and the loop that hands each record to its formatter.
#include "run/run.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "output/context.h"
#include "reader/record_reader.h"
#include "report/number_stage.h"
#include "report/reverse_spool.h"
#include "report/stages.h"
#include "run/dispatch.h"
#include "run/ordered_work.h"
#include "stack/velm.h"

namespace zolk {
namespace {

constexpr std::string_view banner =
    "\t*********************************************************\n"
    "\t*  LAN Transport Protocol Trace Formatter 3.0  -  ZOLK  *\n"
    "\t*                                                       *\n"
    "\t*      Oldest records are at the bottom of trace.       *\n"
    "\t*********************************************************\n"
    "\n";

// Formats the record just read; returns its families (0 for a major passed over).
FamilySet dispatch_record(Context& c, const RecordCodes& codes, int data_count)
{
    c.failures = 0;
    if (codes.major == major_lan_a4 || codes.major == major_lan_a5) {
        c.run.print_detail = true;
        return dispatch_lan_record(c, codes.minor, data_count);
    }
    if (codes.major == major_velm) {
        format_velm_event(c, codes.minor, data_count);
        return family_bit(Family::velm);
    }
    return 0;
}

// The same, with dispatch_lan_record's two rows run here: the dump is left out as dump says.
// Apart from dispatch_record, which the report runs, so that the report's loop stays as it was.
[[gnu::noinline]] FamilySet dispatch_leaving_dump(Context& c, const RecordCodes& codes, int data_count, Dump dump)
{
    if (codes.major != major_lan_a4 && codes.major != major_lan_a5) return dispatch_record(c, codes, data_count);
    c.failures = 0;
    c.run.print_detail = true;
    FamilySet families = run_row(c, matching_row(first_dispatch_rows(), c, codes.minor), codes.minor, data_count);
    const std::span<const DispatchRow> second = second_dispatch_rows();
    const DispatchRow& row = matching_row(second, c, codes.minor);
    if (&row != &second.back() || (dump == Dump::if_marked && c.failures))
        families |= run_row(c, row, codes.minor, data_count);
    return families;
}

// A family the record has, where it has one (the first dispatch table gives every record of
// majors 0xA4 and 0xA5 one): as the families_of it tells only whether there is one.
FamilySet has_family(const RecordCodes& codes)
{
    if (codes.major == major_lan_a4 || codes.major == major_lan_a5) return family_bit(Family::ieee802);
    return codes.major == major_velm ? family_bit(Family::velm) : 0;
}

}  // namespace

bool is_formatted_major(std::uint16_t major)
{
    return major == major_lan_a4 || major == major_lan_a5 || major == major_velm;
}

void count_record(const RecordCodes& codes, Progress& progress, RunResult& result)
{
    if (is_formatted_major(codes.major)) progress.show(result.formatted++);
}

FamilySet families_of(const Context& c, const RecordCodes& codes)
{
    if (codes.major != major_lan_a4 && codes.major != major_lan_a5) return has_family(codes);
    FamilySet families = 0;
    for (const auto table : {first_dispatch_rows(), second_dispatch_rows()}) {
        const Family f = matching_row(table, c, codes.minor).family;
        if (f != Family::none) families |= family_bit(f);
    }
    return families;
}

Family first_family(FamilySet families)
{
    for (std::size_t f = 1; f < family_count; ++f)
        if (families & family_bit(static_cast<Family>(f))) return static_cast<Family>(f);
    return Family::none;
}

Dump stage_dump(const Options& options, const StageTuning& tuning)
{
    // Under --errors the select stage leaves out every record without a failure marked.
    if (tuning.drop_unmarked && !options.summary && options.selection.errors) return Dump::if_marked;
    if (tuning.summary_without_dumps && options.summary && !options.translate_ascii &&
        options.selection.matches.empty())
        return Dump::never;
    return Dump::always;
}

FamilySet format_staged_record(Context& c, const RecordCodes& codes, int data_count, Dump dump)
{
    return dump == Dump::always ? dispatch_record(c, codes, data_count)
                                : dispatch_leaving_dump(c, codes, data_count, dump);
}

namespace {

// Reads the next record, numbers and counts it; gives its data count, cut to the store (a LENGTH
// beyond it), or -1 when no record was read or a read error cut it (its bytes were not read).
int next_record(RecordReader& reader, ListingInput& in, Context& c, RecordCodes& codes, Progress& progress,
                RunResult& result)
{
    if (!reader.read_next_record(codes) || in.error() != 0) return -1;
    ++c.run.event_number;
    ++result.records;
    count_record(codes, progress, result);
    return std::min<int>(codes.data_count, static_cast<int>(record_words));
}

// A record's block: still in the writer's buffer, unless it outgrew it into the string.
std::string_view take_block(ReportWriter& writer, std::string& overflow)
{
    if (overflow.empty()) return writer.buffered();
    writer.flush();
    return overflow;
}

void drop_block(ReportWriter& writer, std::string& overflow)
{
    writer.discard_buffered();
    overflow.clear();
}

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

// `stored`: the words of record_data that the reader may have filled; those past it read 0.
std::string_view encode(std::array<char, unit_room>& unit, const RecordView& v, const Context& c, std::size_t stored)
{
    static_assert(decltype(RunState::pid_text){}.chars.size() == decltype(RunState::time_text){}.chars.size());
    const std::uint16_t* data = c.record.record_data.data();
    std::size_t n = std::min(stored, stored_bytes);
    while (n > 0 && data[n - 1] == 0) --n;
    const std::string_view pid = c.run.pid_text.view(), time = c.run.time_text.view();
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
    for (std::string_view text : {pid, time}) {
        *p++ = static_cast<char>(text.size());
        std::memcpy(p, text.data(), text.size());
        p += text.size();
    }
    *p++ = static_cast<char>(n);
    narrow(data, n, p);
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

void fill_view(RecordView& view, const Context& c, const RecordReader& reader, ListingInput& in,
               const Options& options, std::uint64_t record, const RecordCodes& codes, FamilySet families)
{
    const RecordFacts& facts = reader.facts();
    view.record = record;
    view.position = facts.start;
    if (options.needs_record_lines()) view.line = in.line_at(facts.start);
    view.time_source = facts.time_source;
    view.layout = facts.layout;
    view.cut_off = facts.cut_off;
    view.event = c.run.event_number;
    view.families = families;
    view.family = first_family(families & ~family_bit(Family::odi));
    view.major = codes.major;
    view.minor = codes.minor;
    view.data_count = codes.data_count;
}

void finish_view(RecordView& view, const Context& c)
{
    view.pid = c.run.pid_text.view();
    view.time = c.run.time_text.view();
    view.data = std::span<const std::uint16_t>(c.record.record_data.data(), stored_bytes);
}

InputTotals input_totals(ListingInput& in, const Options& options, const RecordReader& reader)
{
    InputTotals totals;
    totals.bytes = in.tell();
    if (options.needs_lines()) totals.lines = in.line_at(totals.bytes) - 1;
    totals.tokens_passed_over = reader.tokens_passed_over();
    return totals;
}

// --oldest-first, fast: the shown records are selected as they are read (formatted then only when
// a condition reads the block), kept as snapshots in a spool, and formatted at the end, last
// first, for the stages after the selection.
// The record store and run state as a run with these options starts them.
void start_context(Context& c, const Options& options)
{
    c.run.show_name_queries = options.show_name_queries;
    c.run.translate_ascii = options.translate_ascii;
    c.record.lookahead_text.fill('.');
}

// The end of a run: the count ended, the report written out, what the input and the look-aheads
// came to.
void finish_run(RunResult& result, ReportWriter& out, Progress& progress, const ListingInput& in,
                const RecordReader& reader)
{
    progress.finish();
    result.write_failed = !out.flush();
    result.read_error = in.error();
    result.lookaheads = reader.time_resolver().lookaheads();
}

// A unit of the replay formatted into c's report, as the plain run formats its record, with the
// number line before it under --number.
void replay_unit(Context& c, std::string_view unit, RecordCodes& codes, std::size_t& filled, bool number,
                 std::string& number_line)
{
    const RecordView view = decode(unit, c, codes, filled);
    if (number) {
        number_line.clear();
        append_number_line(number_line, view.record, view.line);
        c.out.write(number_line);
    }
    dispatch_record(c, codes, std::min<int>(codes.data_count, static_cast<int>(record_words)));
}

// Units handed to a thread of the replay at once.
constexpr std::size_t replay_batch = std::size_t{128} << 10;

RunResult replay_reversed(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                          const StageTuning& tuning)
{
    RunResult result;
    std::string overflow;
    ReportWriter block_writer(overflow);
    Context c(block_writer);
    start_context(c, options);
    OutputStages tail(options, out, tuning, true);
    OutputStage& next = tail.head();
    next.begin(banner);
    progress.start();

    RecordReader reader(in, c);
    ReverseSpool spool(tuning.spool_memory ? tuning.spool_memory : ReverseSpool::default_memory_limit,
                       tuning.spool_window ? tuning.spool_window : ReverseSpool::default_window);
    const Selection& selection = options.selection;
    const bool format_now = selection.needs_block();
    // A record's families reach the report only through a selection by family and the JSON
    // lines; otherwise what the selection reads of them, whether the record has a family at
    // all, follows from its major.
    const bool needs_families = options.json || selection.families != 0;
    std::uint64_t shown = 0;
    std::array<char, unit_room> unit;
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input()) {
        codes.data_count = 0;
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        const FamilySet families = format_now       ? dispatch_record(c, codes, data_count)
                                   : needs_families ? families_of(c, codes)
                                                    : has_family(codes);
        fill_view(view, c, reader, in, options, result.records, codes, families);
        finish_view(view, c);
        if (format_now) {
            view.block = take_block(block_writer, overflow);
            view.failures = c.failures;
        }
        const bool show = selection.passes(view);
        drop_block(block_writer, overflow);
        if (!show) continue;
        if (!spool.push(encode(unit, view, c, reader.stored_words()))) break;
        if (selection.count && ++shown >= selection.count) break;
    }
    const InputTotals totals = input_totals(in, options, reader);

    std::size_t filled = stored_bytes;
    if (options.json) {
        spool.take_reversed([&](std::string_view u) {
            RecordView view = decode(u, c, codes, filled);
            dispatch_record(c, codes, std::min<int>(codes.data_count, static_cast<int>(record_words)));
            finish_view(view, c);
            view.block = take_block(block_writer, overflow);
            const bool go_on = next.record(view);
            drop_block(block_writer, overflow);
            return go_on && !out.failed();
        });
    } else if (tuning.replay_jobs > 1 && spool.spooled() > 0) {
        // A spool past its memory: batches of units, last first, formatted by threads of their own
        // as the one-thread replay formats them, and written in order.
        const RunState run = c.run;
        const bool number = options.number;
        OrderedWork work(tuning.replay_jobs, out, [&run, number](std::string_view batch, ReportWriter& w) {
            Context direct(w);
            direct.run = run;
            RecordCodes batch_codes;
            std::size_t batch_filled = stored_bytes;
            std::string number_line;
            for (std::size_t p = 0; p < batch.size();) {
                std::uint32_t n;
                std::memcpy(&n, batch.data() + p, sizeof n);
                p += sizeof n;
                replay_unit(direct, batch.substr(p, n), batch_codes, batch_filled, number, number_line);
                p += n;
            }
        });
        const std::size_t batch_size = tuning.replay_batch ? tuning.replay_batch : replay_batch;
        std::string batch;
        spool.take_reversed([&](std::string_view u) {
            const auto n = static_cast<std::uint32_t>(u.size());
            batch.append(reinterpret_cast<const char*>(&n), sizeof n).append(u);
            return batch.size() < batch_size || work.hand(batch);
        });
        if (!batch.empty()) work.hand(batch);
        work.finish();
    } else {
        // Straight into the report, as the plain run writes it, with the number line before.
        Context direct(out);
        direct.run = c.run;
        std::string number_line;
        spool.take_reversed([&](std::string_view u) {
            replay_unit(direct, u, codes, filled, options.number, number_line);
            return !out.failed();
        });
    }
    next.end(totals);
    result.stage_error = spool.error() ? spool.error() : next.error();
    finish_run(result, out, progress, in, reader);
    return result;
}

RunResult format_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage, const Selection* preselect, bool drop_unmarked = false,
                         Dump dump = Dump::always);

// The summary without data dumps: each record is offered to the stage before it is formatted,
// and formatted only when the stage asks for its block. A loop of its own, so that the report's
// loop stays as it was.
RunResult summarize_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                            OutputStage& stage)
{
    RunResult result;
    std::string block;
    ReportWriter block_writer(block);
    Context c(block_writer);
    start_context(c, options);
    stage.begin(banner);
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input() && !out.failed()) {
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        fill_view(view, c, reader, in, options, result.records, codes, families_of(c, codes));
        finish_view(view, c);
        view.block = {};
        view.failures = 0;
        std::optional<bool> go_on = stage.record_unformatted(view);
        if (!go_on) {
            dispatch_leaving_dump(c, codes, data_count, Dump::never);
            view.failures = c.failures;
            view.block = take_block(block_writer, block);
            go_on = stage.record(view);
            drop_block(block_writer, block);
        }
        if (!*go_on) break;
    }
    stage.end(input_totals(in, options, reader));
    result.stage_error = stage.error();
    finish_run(result, out, progress, in, reader);
    return result;
}

}  // namespace

std::string_view report_banner() { return banner; }

FamilySet format_record(Context& c, const RecordCodes& codes, int data_count, Progress& progress,
                        RunResult& result, const Selection* only)
{
    count_record(codes, progress, result);
    if (only) {
        // What the selection reads of a record before it is formatted (never its number).
        RecordView view;
        view.families = families_of(c, codes);
        view.family = first_family(view.families & ~family_bit(Family::odi));
        view.major = codes.major;
        view.minor = codes.minor;
        finish_view(view, c);
        if (!only->passes_facts(view)) return view.families;
        if (only->needs_block()) {
            // The record's text is held until its block and failures are known.
            EventMarks* marks = c.event_marks;
            const std::size_t marked = marks ? marks->at.size() : 0;
            c.out.hold();
            // Under --errors a record without a failure marked is left out: its dump is not needed.
            const FamilySet families = only->errors ? dispatch_leaving_dump(c, codes, data_count, Dump::if_marked)
                                                    : dispatch_record(c, codes, data_count);
            if (!only->passes_block(c.out.held(), c.failures)) {
                c.out.drop_held();
                if (marks) marks->at.resize(marked);
            }
            c.out.release();
            return families;
        }
    }
    return dispatch_record(c, codes, data_count);
}

RunResult format_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage)
{
    return format_records(in, options, out, progress, stage, nullptr);
}

RunResult run_listing(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                      const StageTuning& tuning)
{
    if (!options.uses_stages()) return format_listing(in, options, out, progress);
    if (options.needs_lines()) in.count_lines();
    if (options.oldest_first && !options.summary && tuning.replay_reversed)
        return replay_reversed(in, options, out, progress, tuning);
    OutputStages stages(options, out, tuning);
    // Without a condition on the block, the records left out need no formatting: a block depends
    // only on its own record. The summary reads every record's block and marks. Without any
    // condition, only the records of majors passed over are left out, and they print nothing.
    const bool preselect = tuning.skip_unshown && !options.summary && !options.selection.needs_block() &&
                           options.selection.any();
    // Under --errors the select stage leaves out every record without a failure marked: run control
    // drops those itself, without making their view.
    const Dump dump = stage_dump(options, tuning);
    const bool drop_unmarked = dump == Dump::if_marked;
    // The summary counts what it can from the record's facts, before it is formatted.
    if (tuning.summary_from_facts && dump == Dump::never)
        return summarize_records(in, options, out, progress, stages.head());
    return format_records(in, options, out, progress, &stages.head(), preselect ? &options.selection : nullptr,
                          drop_unmarked, dump);
}

namespace {

RunResult format_records(ListingInput& in, const Options& options, ReportWriter& out, Progress& progress,
                         OutputStage* stage, const Selection* preselect, bool drop_unmarked, Dump dump)
{
    RunResult result;
    std::string block;
    ReportWriter block_writer(block);
    Context c(stage ? block_writer : out);
    start_context(c, options);
    if (stage)
        stage->begin(banner);
    else
        c.out.write(banner);
    progress.start();

    RecordReader reader(in, c);
    RecordCodes codes;
    RecordView view;
    while (!c.record.end_of_input() && !out.failed()) {
        const int data_count = next_record(reader, in, c, codes, progress, result);
        if (data_count < 0) break;
        if (preselect) {
            // A record the selection leaves out is not formatted at all; families_of gives the
            // families that formatting it gives.
            fill_view(view, c, reader, in, options, result.records, codes, families_of(c, codes));
            finish_view(view, c);
            if (!preselect->passes(view)) continue;
        }
        // Written out here, not through format_staged_record: the report's loop keeps dispatch_record inline.
        const FamilySet families =
            dump == Dump::always ? dispatch_record(c, codes, data_count) : dispatch_leaving_dump(c, codes, data_count, dump);
        if (!stage) continue;
        if (drop_unmarked && c.failures == 0) {
            drop_block(block_writer, block);
            continue;
        }
        view.failures = c.failures;

        if (!preselect) {
            fill_view(view, c, reader, in, options, result.records, codes, families);
            finish_view(view, c);
        }
        view.block = take_block(block_writer, block);
        const bool go_on = stage->record(view);
        drop_block(block_writer, block);
        if (!go_on) break;
    }
    if (stage) {
        stage->end(input_totals(in, options, reader));
        result.stage_error = stage->error();
    }
    finish_run(result, out, progress, in, reader);
    return result;
}

}  // namespace

std::string format_listing(std::string_view listing, const Options& options, const StageTuning& tuning)
{
    std::string report;
    {
        ListingInput in(listing);
        ReportWriter out(report);
        Progress progress(-1, false);
        run_listing(in, options, out, progress, tuning);
    }
    return report;
}

}  // namespace zolk
