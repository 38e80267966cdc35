#include "report/pair_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "output/field_access.h"
#include "output/record_unit.h"
#include "report/table.h"

namespace zolk {
namespace {

static_assert(std::is_trivially_copyable_v<PairFacts>);

// What a key in the table takes of memory besides its answers, roughly: its node, its bucket, and
// its text where that is too long to stand in the node.
std::size_t key_size(const std::string& key) { return 72 + (key.size() > 15 ? key.size() + 1 : 0); }

void append_number(std::string& key, std::uint64_t v)
{
    // Seven bits a byte, the last without its high bit: most keys fit in a string's own room.
    while (v >= 0x80) {
        key += static_cast<char>(0x80 | (v & 0x7F));
        v >>= 7;
    }
    key += static_cast<char>(v);
}

}  // namespace

PairStage::PairStage(const PairOptions& options, ReportWriter& out, OutputStage& next)
    : options_(options), out_(out), next_(next), stats_(pair_rules().size()),
      held_(options.spool_memory ? options.spool_memory : FifoSpool::default_memory_limit)
{
    if (options_.spool_notice) held_.on_memory_fallback(options_.spool_notice);
}

// The rule, then each key field's value (a number in base 128, a text's length and bytes), and
// the process id where the rule wants it; false when the record lacks a key field.
bool PairStage::key_of(const RecordView& r, const PairRule& rule, bool request, std::string& key)
{
    key.clear();
    key += static_cast<char>(&rule - pair_rules().data());
    const auto& fields = request ? rule.request_key : rule.answer_key;
    for (std::uint8_t i = 0; i < rule.key_fields; ++i) {
        const FieldValue v = pair_field_value(r, fields[i], scratch_);
        if (!v.present) return false;
        if (v.type == FieldType::text || v.type == FieldType::bytes) {
            append_number(key, v.text.size());
            key.append(v.text);
        } else {
            append_number(key, v.number);
        }
    }
    if (rule.same_pid) key.append(r.pid);
    return true;
}

bool PairStage::take(const RecordView& r, bool shown)
{
    if (error_) return false;
    facts_ = {};
    const PairRole role = pair_role_of(r, scratch_);
    const bool paired = role.rule != no_rule && key_of(r, pair_rules()[role.rule], role.request, key_);
    if (paired) {
        facts_.rule = pair_rules()[role.rule].name;
        facts_.request = role.request;
        if (role.request) request(r, role, facts_);
        else facts_.pending = options_.hold;
    }
    if (!options_.hold) {
        if (paired && !role.request) answer(r, role, FifoSpool::Place{});
        RecordView v = r;
        v.pair = &facts_;
        return shown ? next_.record(v) : next_.left_out(v);
    }
    FifoSpool::Place place;
    if (!hold(r, shown, place)) return false;
    if (paired && !role.request) answer(r, role, place);
    return drain();
}

void PairStage::answer(const RecordView& r, const PairRole& role, const FifoSpool::Place& place)
{
    const auto [found, added] = keys_.try_emplace(key_, none);
    Index i;
    if (free_.empty()) {
        i = static_cast<Index>(pool_.size());
        pool_.emplace_back();
    } else {
        i = free_.back();
        free_.pop_back();
    }
    Waiting& w = pool_[i];
    w = Waiting{};
    w.record = r.record;
    w.seconds = r.seconds;
    w.timed = r.timed;
    w.rule = role.rule;
    w.answer = role.answer;
    w.place = place;
    w.key = &*found;
    w.older = found->second;
    if (w.older != none) pool_[w.older].newer = i;
    found->second = i;
    w.before = last_;
    if (last_ != none) pool_[last_].after = i;
    else first_ = i;
    last_ = i;
    ++waiting_count_;
    waiting_bytes_ += sizeof(Waiting) + (added ? key_size(key_) : 0);
    keep_bound();
}

// Takes the answer out of both its lists, and its key out of the table with its last answer.
void PairStage::remove(Index i)
{
    Waiting& w = pool_[i];
    if (w.newer != none) pool_[w.newer].older = w.older;
    else w.key->second = w.older;
    if (w.older != none) pool_[w.older].newer = w.newer;
    if (w.before != none) pool_[w.before].after = w.after;
    else first_ = w.after;
    if (w.after != none) pool_[w.after].before = w.before;
    else last_ = w.before;
    waiting_bytes_ -= sizeof(Waiting);
    --waiting_count_;
    if (w.key->second == none) {
        waiting_bytes_ -= key_size(w.key->first);
        keys_.erase(keys_.find(w.key->first));
    }
    w.key = nullptr;
    free_.push_back(i);
}

void PairStage::request(const RecordView& r, const PairRole& role, PairFacts& facts)
{
    Stats& s = stats_[role.rule];
    ++s.requests;
    const auto found = keys_.find(key_);
    const Index newest = found == keys_.end() ? none : found->second;
    // The nearest answer waiting: read last. With immediate_then_final, the nearest of each kind,
    // the final one answering.
    const auto nearest = [&](int kind) {
        for (Index i = newest; i != none; i = pool_[i].older)
            if (kind < 0 || pool_[i].answer == kind) return i;
        return none;
    };
    Index first = none, second = none;
    if (pair_rules()[role.rule].choice == PairChoice::immediate_then_final) {
        first = nearest(0);
        second = nearest(1);
    } else {
        first = nearest(-1);
    }
    if (first == none && second == none) {
        facts.unanswered = true;
        ++s.unanswered;
        return;
    }
    ++s.answered;
    const Waiting& answering = pool_[second != none ? second : first];
    facts.has_with = true;
    facts.with = answering.record;
    facts.has_time = r.timed && answering.timed;
    if (facts.has_time) {
        // To the nanosecond: the difference of two listing times without the rounding of their
        // binary fractions, so that 10.30 - 10.25 is 0.05 wherever it is shown or compared.
        facts.time = std::round((answering.seconds - r.seconds) * 1e9) / 1e9;
        count_time(s, facts.time);
    }
    for (const Index i : {first, second}) {
        if (i == none) continue;
        settle(pool_[i], r.record, facts.has_time, facts.time);
        remove(i);
    }
}

void PairStage::count_time(Stats& s, double time)
{
    if (time < 0) {
        ++s.negative;  // an answer before its request: shown as it is, counted apart
        return;
    }
    s.min = s.timed == 0 ? time : std::min(s.min, time);
    s.max = s.timed == 0 ? time : std::max(s.max, time);
    s.total_ns += std::llround(time * 1e9);
    ++s.timed;
    if (s.samples.size() < options_.max_samples) {
        s.samples.push_back(time);
        return;
    }
    // Past the samples kept, each time takes a place with the chance that keeps them uniform.
    const std::uint64_t at = std::uniform_int_distribution<std::uint64_t>(0, s.timed - 1)(sampler_);
    if (at < s.samples.size()) s.samples[static_cast<std::size_t>(at)] = time;
}

void PairStage::rewrite(const Waiting& w, const PairFacts& facts)
{
    if (!options_.hold) return;
    if (!held_.overwrite(w.place, 0, std::string_view(reinterpret_cast<const char*>(&facts), sizeof facts)))
        error_ = held_.error() ? held_.error() : EIO;
}

void PairStage::settle(const Waiting& w, std::uint64_t partner, bool has_time, double time)
{
    PairFacts facts;
    facts.rule = pair_rules()[w.rule].name;
    facts.has_with = true;
    facts.with = partner;
    facts.has_time = has_time;
    facts.time = time;
    rewrite(w, facts);
}

void PairStage::orphan(const Waiting& w, bool dropped)
{
    Stats& s = stats_[w.rule];
    ++s.orphans;
    if (dropped) ++s.dropped;
    PairFacts facts;
    facts.rule = pair_rules()[w.rule].name;
    facts.orphan = true;
    rewrite(w, facts);
}

// Past its bounds the table lets its oldest answers go, as orphans.
void PairStage::keep_bound()
{
    while ((waiting_count_ > options_.max_waiting || waiting_bytes_ > options_.max_waiting_bytes) && first_ != none) {
        const Index i = first_;
        orphan(pool_[i], true);
        remove(i);
    }
}

// A record held: its facts, whether it is shown, its unit and its field values.
bool PairStage::hold(const RecordView& r, bool shown, FifoSpool::Place& place)
{
    unit_.clear();
    unit_.append(reinterpret_cast<const char*>(&facts_), sizeof facts_);
    unit_ += shown ? '\1' : '\0';
    put_whole_unit(unit_, unit_.size(), r, {}, field_bytes_);
    if (!held_.push(unit_, &place)) {
        error_ = held_.error();
        return false;
    }
    return true;
}

// Hands on the held records whose facts are known, oldest first; false when a stage ends the run.
bool PairStage::drain()
{
    while (!held_.empty()) {
        const std::string_view front = held_.front();
        if (front.empty()) {
            error_ = held_.error() ? held_.error() : EIO;
            return false;
        }
        PairFacts facts;
        std::memcpy(&facts, front.data(), sizeof facts);
        if (facts.pending) return true;
        const bool shown = front[sizeof facts] != 0;
        RecordView v;
        UnitExtras extras;
        take_unit(front.data() + sizeof facts + 1, v, extras);
        if (!extras.fields.empty()) {
            fields_.take_from(extras.fields.data());
            v.fields = &fields_;
        }
        words_.into(v);
        v.pair = &facts;
        const bool go_on = shown ? next_.record(v) : next_.left_out(v);
        held_.pop();
        if (!go_on) return false;
    }
    return true;
}

void PairStage::end(const InputTotals& totals)
{
    // The answers still waiting: their requests never came.
    while (first_ != none) {
        const Index i = first_;
        orphan(pool_[i], false);
        remove(i);
    }
    if (!error_) drain();
    next_.end(totals);
    if (options_.table) write_table();
}

namespace {

// The value at the rank p (nearest rank) of the samples, which it sorts.
double rank(std::vector<double>& samples, double p)
{
    const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(samples.size())));
    const std::size_t k = at == 0 ? 0 : at - 1;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(k), samples.end());
    return samples[k];
}

}  // namespace

void PairStage::write_table()
{
    Table table("pairs", {"rule", "requests", "answered", "unanswered", "orphans", "negative", "dropped", "min",
                          "median", "p95", "max", "total"});
    for (std::size_t i = 0; i < stats_.size(); ++i) {
        Stats& s = stats_[i];
        const bool any = s.timed > 0;
        const bool sampled = s.timed > s.samples.size();
        const std::string median = any ? (sampled ? "~" : "") + seconds_text(rank(s.samples, 0.5)) : "-";
        const std::string p95 = any ? (sampled ? "~" : "") + seconds_text(rank(s.samples, 0.95)) : "-";
        const std::string name(pair_rules()[i].name);
        if (options_.json) {
            const auto number = [&](bool present, const std::string& text) { return present ? text : "null"; };
            out_.write("{\"rule\": \"" + name + "\", \"requests\": " + decimal(s.requests) + ", \"answered\": " +
                       decimal(s.answered) + ", \"unanswered\": " + decimal(s.unanswered) +
                       ", \"orphans\": " + decimal(s.orphans) + ", \"min\": " + number(any, seconds_text(s.min)) +
                       ", \"median\": " + number(any, median.substr(sampled ? 1 : 0)) +
                       ", \"p95\": " + number(any, p95.substr(sampled ? 1 : 0)) +
                       ", \"max\": " + number(any, seconds_text(s.max)) +
                       ", \"total\": " + number(any, seconds_text(static_cast<double>(s.total_ns) / 1e9)) +
                       ", \"negative\": " +
                       decimal(s.negative) + ", \"dropped\": " + decimal(s.dropped) + "}\n");
            continue;
        }
        table.row({name, decimal(s.requests), decimal(s.answered), decimal(s.unanswered), decimal(s.orphans),
                   decimal(s.negative), decimal(s.dropped), any ? seconds_text(s.min) : "-", median, p95,
                   any ? seconds_text(s.max) : "-", any ? seconds_text(static_cast<double>(s.total_ns) / 1e9) : "-"});
    }
    if (!options_.json) table.write(out_);
}

}  // namespace zolk
