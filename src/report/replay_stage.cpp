#include "report/replay_stage.h"

#include <algorithm>
#include <array>
#include <type_traits>
#include <variant>

#include "output/colour.h"
#include "output/context.h"
#include "output/record_unit.h"
#include "report/field_stage.h"
#include "report/json_stage.h"
#include "report/number_stage.h"
#include "report/ordered_work.h"
#include "report/plain_stage.h"

namespace zolk {
namespace {

// The spool is read back 64 KiB at a time: what a thread formats at once. The 2N areas in flight
// with their texts stay within a few MiB.
constexpr std::size_t replay_area = std::size_t{64} << 10;

// Formats kept records again into a writer, as the run formats them: one at a time, in the order
// given. The plain report (and its numbers) is written straight out, or coloured as the colour
// stage colours a block; the JSON lines and field output are made by their stages from the
// record's view.
class Replayer {
public:
    Replayer(const StagePlan& plan, ReportWriter& out)
        : plan_(plan), out_(out), block_writer_(overflow_), c_(wraps() || plan.colour ? block_writer_ : out),
          plain_(out)
    {
        static_cast<RunSwitches&>(c_.run) = plan.switches;
        if (plan.json) wrap_.emplace<JsonStage>(plain_);
        else if (plan.field_lines) wrap_.emplace<FieldStage>(plan.field_output, plain_);
        if (wraps()) c_.fields = &fields_;
    }

    void replay(std::string_view unit)
    {
        RecordView v;
        UnitExtras extras;
        take_unit(unit.data(), v, extras);
        restore_record(v, c_, filled_);
        if (!wraps() && !plan_.colour) {
            if (plan_.number) {
                number_line_.clear();
                append_number_line(number_line_, v.record, v.line);
                out_.write(number_line_);
            }
            plan_.format(c_);
            return;
        }
        v.families = plan_.format(c_);
        if (!wraps()) {
            // Coloured as the colour stage colours a block, after its number line.
            number_line_.clear();
            if (plan_.number) append_number_line(number_line_, v.record, v.line);
            append_coloured(number_line_, block(), c_.failures, v.families, plan_.colour_masks);
            out_.write(number_line_);
            drop_block();
            return;
        }
        v.family = principal_family(v.families);
        v.failures = c_.failures;
        v.name = c_.event_name;
        v.fields = c_.fields;
        v.pid = c_.run.pid_text.view();
        v.time = c_.run.time_text.view();
        v.data = std::span<const std::uint16_t>(c_.record.record_data.data(), stored_bytes);
        v.data_bytes = {};
        v.block = block();
        std::visit(
            [&](auto& stage) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(stage)>, std::monostate>) stage.record(v);
            },
            wrap_);
        drop_block();
    }

private:
    bool wraps() const { return plan_.json || plan_.field_lines; }

    // What the record was formatted into.
    std::string_view block()
    {
        if (!overflow_.empty()) block_writer_.flush();
        return overflow_.empty() ? block_writer_.buffered() : std::string_view(overflow_);
    }
    void drop_block()
    {
        block_writer_.discard_buffered();
        overflow_.clear();
    }

    const StagePlan& plan_;
    ReportWriter& out_;
    std::string overflow_;
    ReportWriter block_writer_;
    Context c_;
    FieldValues fields_;
    PlainStage plain_;
    std::variant<std::monostate, JsonStage, FieldStage> wrap_;
    std::size_t filled_ = stored_bytes;
    std::string number_line_;
};

}  // namespace

ReplayStage::ReplayStage(const StagePlan& plan, ReportWriter& out)
    : plan_(plan), out_(out),
      spool_(plan.spool_memory ? plan.spool_memory : ReverseSpool::default_memory_limit,
             plan.spool_window ? plan.spool_window : replay_area)
{
    if (plan_.spool_notice) spool_.on_memory_fallback(plan_.spool_notice);
}

ReplayStage::~ReplayStage() = default;

void ReplayStage::begin(std::string_view banner)
{
    if (plan_.field_lines) {
        if (plan_.field_output.header) out_.write(field_header(plan_.field_output));
        return;
    }
    if (!plan_.json && !banner.empty()) out_.write(banner);
}

bool ReplayStage::record(const RecordView& r)
{
    std::array<char, unit_head_room> unit;
    RecordView kept = r;
    kept.block = kept.json_rest = {};
    const char* end = put_unit_head(unit.data(), kept, UnitExtras{});
    return spool_.push(std::string_view(unit.data(), static_cast<std::size_t>(end - unit.data())));
}

void ReplayStage::end(const InputTotals&)
{
    if (plan_.replay_jobs > 1 && spool_.spooled() > 0) {
        replay_by_threads();
        return;
    }
    Replayer replayer(plan_, out_);
    std::uint64_t given = 0;
    spool_.take_reversed([&](std::string_view unit) {
        replayer.replay(unit);
        return !out_.failed() && (plan_.count_in_order == 0 || ++given < plan_.count_in_order);
    });
}

// A spool past its memory: its areas, last first, formatted by threads of their own as one
// thread formats them, and written in order.
void ReplayStage::replay_by_threads()
{
    const StagePlan& plan = plan_;
    OrderedWork work(plan_.replay_jobs, out_, [&plan](std::string_view area, ReportWriter& w) {
        Replayer replayer(plan, w);
        ReverseSpool::each_in_area(area, [&](std::string_view unit) {
            replayer.replay(unit);
            return true;
        });
    });
    std::uint64_t left = plan_.count_in_order;
    spool_.take_reversed_areas([&](std::string& area) {
        if (plan_.count_in_order == 0) return work.hand(area);
        left -= ReverseSpool::keep_last(area, left);
        return work.hand(area) && left > 0;
    });
    work.finish();
}

int ReplayStage::error() const { return spool_.error(); }

}  // namespace zolk
