/*
 * Runs the record loop over a listing for three purposes: one thread fills the index, a second
 * marks the records that pass a filter, and format() makes views again on its caller's thread.
 * Each run has its own input, plan and writer; they share the chunk table, the checkpoints under a
 * mutex, and atomic counters. An entry is filled before size_ is raised with release order, so a
 * reader that has loaded size() may read the entries below it without a lock. filter_ is a plain
 * pointer, so set_filter() and shown() belong on one thread.
 */
#include "browse/index.h"

#include <chrono>

#include "output/report_writer.h"
#include "report/output_stage.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/record_loop.h"

namespace zolk::browse {

namespace {

// The plan of the browser's runs: every record formatted with its dumps, as the report shows it,
// and handed to the browser's own stage.
RunPlan browse_plan(const Options& options, bool translate, bool lines)
{
    Options o = options;
    o.translate_ascii = translate;
    RunPlan plan = plan_run(o);
    // Set after plan_run(), so that these choices win over what the options led to.
    plan.staged = plan.every_record = plan.needs_families = plan.true_time = true;
    plan.fields = true;
    plan.ask_unformatted = plan.selects = false;
    plan.count_lines = plan.record_lines = lines;
    plan.dump = Dump::always;
    return plan;
}

// The state before each record, for the checkpoints.
struct Before {
    // A reference, so that a stop set by another thread is seen at the next record.
    const std::atomic<bool>& stop;
    CarriedState state;
    std::uint16_t event_number = 0;

    void before_record(RecordLoop& loop)
    {
        state = loop.context().run.carried();
        event_number = loop.context().run.event_number;
    }
    void no_record(RecordLoop&) {}
    bool admit(RecordLoop&) { return !stop.load(std::memory_order_relaxed); }
    bool after_record(RecordLoop&) { return false; }
};

// Hands each record to a function; false from it ends the run.
class CallStage final : public OutputStage {
public:
    explicit CallStage(std::function<bool(const RecordView&)> f) : f_(std::move(f)) {}
    void begin(std::string_view) override {}
    bool record(const RecordView& r) override { return f_(r); }
    bool left_out(const RecordView& r) override { return f_(r); }
    void end(const InputTotals&) override {}

private:
    std::function<bool(const RecordView&)> f_;
};

// A line number above 4294967295 stays at that value instead of wrapping round to a small one.
std::uint32_t saturated(std::uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v); }

}  // namespace

// An interval of 0 becomes 1, because it is used as a divisor. The table of 65536 chunk pointers
// is allocated whole, so it never moves while other threads read it; the chunks themselves come as
// records need them.
Index::Index(InputMaker make_input, Options options, std::size_t checkpoint_every)
    : make_input_(std::move(make_input)),
      options_(std::move(options)),
      every_(checkpoint_every ? checkpoint_every : 1),
      chunks_(std::make_unique<std::unique_ptr<IndexEntry[]>[]>(max_chunks))
{
    options_.selection = {};
}

Index::~Index() { stop(); }

void Index::start()
{
    if (!indexer_.joinable()) indexer_ = std::thread([this] { index_all(); });
}

// Each stop flag is set before its join, or the join would wait for the whole listing. A second
// call, such as the destructor's after an explicit stop, finds nothing left to join.
void Index::stop()
{
    stopping_ = true;
    stop_filter();
    if (indexer_.joinable()) indexer_.join();
}

void Index::index_all()
{
    std::unique_ptr<ListingInput> in = make_input_();
    const RunPlan plan = browse_plan(options_, options_.translate_ascii, true);
    in->count_lines();
    std::string sink;
    ReportWriter out(sink);
    Progress quiet(-1, false);
    Before before{stopping_, {}, 0};
    CallStage stage([&](const RecordView& v) {
        const std::uint64_t n = size_.load(std::memory_order_relaxed);
        // The table holds 65536 chunks of 65536 entries, 2^32 records; the run ends there.
        if (n >= max_chunks * chunk_size) return false;
        // Stored before size_ counts the record, so format() finds the checkpoint for any record
        // below size(). With an interval of 1024, records 0, 1024 and 2048 make checkpoints 0, 1
        // and 2.
        if (n % every_ == 0) {
            std::lock_guard lock(checkpoints_mutex_);
            checkpoints_.push_back({v.position, before.event_number, before.state});
        }
        // Record 65536 opens chunk 1 at slot 0: 65536 >> 16 is 1 and 65536 & 0xFFFF is 0.
        if ((n & chunk_mask) == 0) chunks_[n >> chunk_bits] = std::make_unique<IndexEntry[]>(chunk_size);
        IndexEntry& e = chunks_[n >> chunk_bits][n & chunk_mask];
        e.offset = v.position;
        e.line = saturated(v.line);
        e.family = static_cast<std::uint8_t>(v.family);
        e.facts = static_cast<std::uint8_t>((v.failures != 0 ? entry_failed : 0) | (v.formatted ? entry_formatted : 0));
        position_.store(v.position, std::memory_order_relaxed);
        size_.store(n + 1, std::memory_order_release);
        // Counted once it is there: a count read first never counts a record not yet seen.
        if (v.formatted) formatted_.fetch_add(1, std::memory_order_release);
        return !stopping_.load(std::memory_order_relaxed);
    });
    RecordLoop loop(*in, plan, out, &stage, quiet);
    for_each_record(loop, before);
    read_error_ = in->error();
    position_.store(in->tell(), std::memory_order_relaxed);
    // Set last, so that whoever sees complete() also sees the final size and read error.
    complete_.store(true, std::memory_order_release);
}

Index::Checkpoint Index::checkpoint(std::uint64_t n) const
{
    // The lock covers a copy, since a push_back on the indexing thread may move the elements.
    std::lock_guard lock(checkpoints_mutex_);
    return checkpoints_.at(static_cast<std::size_t>(n));
}

void Index::format(std::uint64_t first, std::uint64_t last, bool translate,
                   const std::function<bool(const RecordView&, std::uint64_t)>& each) const
{
    // A range that reaches past the indexed records is not shortened: nothing is formatted, so
    // callers keep last below size().
    if (first > last || last >= size()) return;
    // For record 2500 and an interval of 1024 this is segment 2: the run starts at record 2048 and
    // passes over 452 records before `each` sees one.
    const std::uint64_t segment = first / every_;
    const Checkpoint cp = checkpoint(segment);
    const std::uint64_t base = segment * every_;
    std::unique_ptr<ListingInput> in = make_input_();
    if (!in->seek(cp.offset)) return;
    const RunPlan plan = browse_plan(options_, translate, false);
    std::string sink;
    ReportWriter out(sink);
    Progress quiet(-1, false);
    CallStage stage([&](const RecordView& v) {
        const std::uint64_t i = base + v.record - 1;
        if (i < first) return true;
        return each(v, i) && i < last;
    });
    RecordLoop loop(*in, plan, out, &stage, quiet);
    Context& c = loop.context();
    // The run begins in the middle of the listing, so what the earlier records left behind must be
    // put in place before the loop starts.
    c.run.carried() = cp.state;
    c.run.event_number = cp.event_number;
    loop.count_from(0, 0);
    WholeListing whole;
    for_each_record(loop, whole);
}

void Index::stop_filter()
{
    filter_stop_ = true;
    if (filterer_.joinable()) filterer_.join();
    // Cleared only after the join; left set, it would end the next filter's thread at its first
    // record.
    filter_stop_ = false;
}

void Index::set_filter(std::shared_ptr<const Filter> filter)
{
    // The old thread must be gone before the counters return to 0, or it could raise them again.
    // Its marks stay in the entries but do not count, as shown() trusts only those below
    // filtered_.
    stop_filter();
    filter_ = std::move(filter);
    filtered_.store(0);
    filtered_shown_.store(0);
    filter_complete_.store(false);
    if (filter_) filterer_ = std::thread([this, f = filter_] { filter_all(f); });
}

void Index::filter_all(std::shared_ptr<const Filter> filter)
{
    std::unique_ptr<ListingInput> in = make_input_();
    const RunPlan plan = browse_plan(options_, options_.translate_ascii, filter->needs_numbering());
    if (plan.count_lines) in->count_lines();
    std::string sink;
    ReportWriter out(sink);
    Progress quiet(-1, false);
    Before before{filter_stop_, {}, 0};
    CallStage stage([&](const RecordView& v) {
        const std::uint64_t i = v.record - 1;
        // The filter runs behind the index: it marks only entries that are there.
        while (i >= size()) {
            if (filter_stop_.load() || complete()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const bool pass = v.formatted && filter->matches(v);
        chunks_[i >> chunk_bits][i & chunk_mask].shown.store(pass ? 1 : 0, std::memory_order_relaxed);
        // Raised before filtered_shown_, so that a count read first includes no record that
        // shown() still denies.
        filtered_.store(i + 1, std::memory_order_release);
        if (pass) filtered_shown_.fetch_add(1, std::memory_order_release);
        return !filter_stop_.load(std::memory_order_relaxed);
    });
    RecordLoop loop(*in, plan, out, &stage, quiet);
    for_each_record(loop, before);
    // A run that was told to stop does not count as complete.
    filter_complete_.store(!filter_stop_.load(), std::memory_order_release);
}

}  // namespace zolk::browse
