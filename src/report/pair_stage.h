// Requests and their answers (--pairs): the records that a rule of report/pair_rules.h takes are
// paired by their keys, as the listing is read. The listing is newest first, so an answer is read
// before its request: it waits, in a table keyed by rule and key, and a request takes the nearest
// answer waiting with its key (the one read last). A request that finds none is unanswered; an
// answer whose request never comes is an orphan, known at the end of the listing or when the
// table, full, lets its oldest answers go.
//
// The stage sees every record, shown or left out, and hands each on with what the pairing found.
// Where a later stage reads what is known of an answer only when its request comes (its partner,
// its response time, whether it is an orphan), the records are held back in order, in a spool
// that spills to a temporary file, until the oldest is known. At the end the stage writes the
// statistics of each rule after the report, or as JSON objects after the JSON lines.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "output/field_values.h"
#include "output/record_unit.h"
#include "output/report_writer.h"
#include "report/fifo_spool.h"
#include "report/output_stage.h"
#include "report/pair_rules.h"

namespace zolk {

struct PairOptions {
    bool hold = false;   // later stages read what is known of an answer only later
    bool table = true;   // the statistics after the report
    bool json = false;   // as JSON objects
    std::size_t max_waiting = std::size_t{1} << 20;  // answers waiting at most ...
    std::size_t max_waiting_bytes = std::size_t{64} << 20;  // ... and the memory they may take
    std::size_t max_samples = std::size_t{1} << 20;  // response times a rule keeps for its median
    std::size_t spool_memory = 0;  // the held records' memory (0: the default)
    std::function<void(int)> spool_notice;
};

class PairStage final : public OutputStage {
public:
    PairStage(const PairOptions& options, ReportWriter& out, OutputStage& next);

    void begin(std::string_view banner) override { next_.begin(banner); }
    bool record(const RecordView& r) override { return take(r, true); }
    bool left_out(const RecordView& r) override { return take(r, false); }
    void end(const InputTotals& totals) override;
    int error() const override { return error_ ? error_ : next_.error(); }

private:
    using Index = std::uint32_t;
    static constexpr Index none = ~Index{0};
    // The answers waiting with a key, newest (read last) first: the index of the newest.
    using Keys = std::unordered_map<std::string, Index>;
    // An answer waiting for its request, in a pool whose free places are used again. It stands in
    // two lists: those of its key, and all of them in the order they came, oldest first, which the
    // table lets go from the front when it is full.
    struct Waiting {
        std::uint64_t record = 0;
        double seconds = 0;
        FifoSpool::Place place;        // where it is held, when held
        Keys::value_type* key = nullptr;
        Index older = none, newer = none;  // of its key
        Index before = none, after = none; // in the order they came
        PairRuleId rule = no_rule;
        std::uint8_t answer = 0;       // which of the rule's answers
        bool timed = false;
    };
    struct Stats {
        std::uint64_t requests = 0, answered = 0, unanswered = 0, orphans = 0, negative = 0, dropped = 0;
        std::uint64_t timed = 0;
        double min = 0, max = 0;
        std::int64_t total_ns = 0;  // in whole nanoseconds: a sum of many times keeps their digits
        std::vector<double> samples;  // all, or a uniform sample past max_samples
    };

    bool take(const RecordView& r, bool shown);
    bool key_of(const RecordView& r, const PairRule& rule, bool request, std::string& key);
    void answer(const RecordView& r, const PairRole& role, const FifoSpool::Place& place);
    void request(const RecordView& r, const PairRole& role, PairFacts& facts);
    void settle(const Waiting& w, std::uint64_t partner, bool has_time, double time);
    void orphan(const Waiting& w, bool dropped);
    void rewrite(const Waiting& w, const PairFacts& facts);
    void remove(Index i);
    void keep_bound();
    void count_time(Stats& s, double time);
    bool hold(const RecordView& r, bool shown, FifoSpool::Place& place);
    bool drain();
    void write_table();

    const PairOptions options_;
    ReportWriter& out_;
    OutputStage& next_;
    std::vector<Stats> stats_;
    Keys keys_;
    std::deque<Waiting> pool_;
    std::vector<Index> free_;
    Index first_ = none, last_ = none;  // the oldest and newest waiting
    std::size_t waiting_count_ = 0, waiting_bytes_ = 0;
    std::string key_, scratch_;
    PairFacts facts_;
    // Held records: each the PairFacts, then its unit, then its field values.
    FifoSpool held_;
    std::string unit_, field_bytes_;
    FieldValues fields_;
    UnitWords words_;
    std::mt19937_64 sampler_{1};
    int error_ = 0;
};

}  // namespace zolk
