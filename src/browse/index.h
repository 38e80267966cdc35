// The browser's index of a listing: one small entry per record (where it starts and a few facts),
// built by a thread of its own while the screen already shows the first records, and the records
// formatted again from there when they are shown.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/record_view.h"
#include "reader/listing_input.h"
#include "reader/trace_record.h"
#include "report/filter.h"
#include "run/options.h"

namespace zolk::browse {

// What the index keeps of a record: 16 bytes.
struct IndexEntry {
    std::uint64_t offset = 0;     // input position of the record's first token
    std::uint32_t line = 0;       // its listing line, from 1 (saturated)
    std::uint8_t family = 0;      // Family
    std::uint8_t facts = 0;       // failed | formatted
    std::atomic<std::uint8_t> shown{0};  // it passes the filter (valid below Index::filtered())
    std::uint8_t spare = 0;
};
static_assert(sizeof(IndexEntry) == 16);
inline constexpr std::uint8_t entry_failed = 1;     // its formatter marked a failure
inline constexpr std::uint8_t entry_formatted = 2;  // of a major handed to a formatter: the report shows it

// Makes a new input over the listing, each time one is asked for.
using InputMaker = std::function<std::unique_ptr<ListingInput>()>;

class Index {
public:
    // Every `checkpoint_every` records the state a record starts from is kept (about 150 bytes), so
    // that any record can be formatted again from at most that many records before it.
    Index(InputMaker make_input, Options options, std::size_t checkpoint_every = 1024);
    ~Index();
    Index(const Index&) = delete;
    Index& operator=(const Index&) = delete;

    // Starts the indexing thread.
    void start();
    // Stops the threads (index and filter) and waits for them.
    void stop();

    // Records indexed so far; entries below it are final.
    std::uint64_t size() const { return size_.load(std::memory_order_acquire); }
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    // How far the indexing has read, in bytes.
    std::uint64_t position() const { return position_.load(std::memory_order_relaxed); }
    const IndexEntry& at(std::uint64_t i) const { return chunks_[i >> chunk_bits][i & chunk_mask]; }
    int read_error() const { return read_error_.load(); }

    // The filter: records from 0 below filtered() have their `shown` set; none clears it (every
    // record shown). The filter is evaluated by a thread of its own, behind the index.
    void set_filter(std::shared_ptr<const Filter> filter);
    bool filtering() const { return filter_ != nullptr; }
    std::uint64_t filtered() const { return filtered_.load(std::memory_order_acquire); }
    std::uint64_t filtered_shown() const { return filtered_shown_.load(std::memory_order_acquire); }
    bool filter_complete() const { return filter_complete_.load(std::memory_order_acquire); }
    // Whether record i is known to be shown.
    bool shown(std::uint64_t i) const
    {
        if (i >= size()) return false;
        if (!filter_) return (at(i).facts & entry_formatted) != 0;
        return i < filtered() && at(i).shown.load(std::memory_order_relaxed) != 0;
    }
    // Records known to be shown; read before the records are, it counts none that shown() denies.
    std::uint64_t shown_count() const { return filter_ ? filtered_shown() : formatted_.load(std::memory_order_acquire); }

    // Formats records first .. last (from 0, at most size() - 1) again, as the report formats
    // them, with /t as `translate` says, handing each view to `each` with its index; `each`
    // returns false to stop. The views carry the block, the name and the true time.
    void format(std::uint64_t first, std::uint64_t last, bool translate,
                const std::function<bool(const RecordView&, std::uint64_t)>& each) const;

    std::size_t checkpoint_every() const { return every_; }

private:
    static constexpr unsigned chunk_bits = 16;
    static constexpr std::uint64_t chunk_size = std::uint64_t{1} << chunk_bits;
    static constexpr std::uint64_t chunk_mask = chunk_size - 1;
    static constexpr std::size_t max_chunks = std::size_t{1} << 16;

    struct Checkpoint {
        std::uint64_t offset = 0;
        std::uint16_t event_number = 0;
        CarriedState state;
    };
    class IndexStage;
    class FilterStage;

    void index_all();
    void filter_all(std::shared_ptr<const Filter> filter);
    Checkpoint checkpoint(std::uint64_t n) const;
    void stop_filter();

    InputMaker make_input_;
    Options options_;
    std::size_t every_;
    std::unique_ptr<std::unique_ptr<IndexEntry[]>[]> chunks_;
    std::atomic<std::uint64_t> size_{0};
    std::atomic<std::uint64_t> formatted_{0};
    std::atomic<std::uint64_t> position_{0};
    std::atomic<bool> complete_{false};
    std::atomic<int> read_error_{0};
    std::atomic<bool> stopping_{false};
    mutable std::mutex checkpoints_mutex_;
    std::vector<Checkpoint> checkpoints_;
    std::thread indexer_;

    std::shared_ptr<const Filter> filter_;
    std::thread filterer_;
    std::atomic<bool> filter_stop_{false};
    std::atomic<std::uint64_t> filtered_{0};
    std::atomic<std::uint64_t> filtered_shown_{0};
    std::atomic<bool> filter_complete_{false};
};

}  // namespace zolk::browse
