// Inputs in a ring: the caller fills a slot, a thread writes its text, the caller writes the texts
// out in the order of the slots.
#include "report/ordered_work.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>


namespace zolk {

// A slot belongs to the caller until handed passes it, then to one thread until done is set, then
// to the caller again. The counters only grow, with written <= taken <= handed <= written +
// ring.size(), and a counter modulo the ring's size gives its slot.
struct OrderedWork::Shared {
    struct Slot {
        std::string input;
        MemoryText text;
        bool done = false;  // under mutex
    };

    // The ring keeps two slots even with no jobs, so the modulo never divides by zero; 4 jobs give
    // 8 slots.
    Shared(unsigned n, ReportWriter& o, Work w) : jobs(n), out(o), work(std::move(w)), ring(2 * std::max(n, 1u)) {}

    void run()
    {
        for (;;) {
            Slot* s = nullptr;
            {
                std::unique_lock lock(mutex);
                handed_on.wait(lock, [&] { return stop || taken < handed; });
                // Stop goes before waiting work: inputs handed but not yet taken are dropped.
                if (stop) return;
                s = &ring[taken++ % ring.size()];
            }
            s->text.size = 0;
            {
                // The writer is gone before done is set, so it can't touch the text once the
                // caller may read it.
                ReportWriter w(s->text);
                work(s->input, w);
            }
            {
                std::lock_guard lock(mutex);
                s->done = true;
            }
            worked.notify_all();
        }
    }

    // Writes out the text of the oldest input, once it is there.
    bool write_oldest()
    {
        Slot& s = ring[written % ring.size()];
        {
            std::unique_lock lock(mutex);
            // Another slot finishing first wakes this wait too, but only this slot's done ends it;
            // that keeps the order.
            worked.wait(lock, [&] { return s.done; });
            s.done = false;
        }
        out.write_through(s.text.bytes.data(), s.text.size);
        ++written;
        return !out.failed();
    }

    // Called by finish() and again by the destructor, when no threads are left to join.
    void end()
    {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        handed_on.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }

    const unsigned jobs;
    ReportWriter& out;
    const Work work;
    std::vector<Slot> ring;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable handed_on, worked;
    std::uint64_t handed = 0, taken = 0;  // under mutex
    std::uint64_t written = 0;            // the caller's
    bool stop = false;                    // under mutex
};

OrderedWork::OrderedWork(unsigned jobs, ReportWriter& out, Work work)
    : shared_(std::make_unique<Shared>(jobs, out, std::move(work)))
{
    try {
        for (unsigned i = 0; i < shared_->jobs; ++i) shared_->threads.emplace_back([s = shared_.get()] { s->run(); });
    } catch (const std::system_error&) {
        // Fewer threads do as well; with none, the caller works.
    }
}

OrderedWork::~OrderedWork() { shared_->end(); }

bool OrderedWork::hand(std::string& input)
{
    Shared& s = *shared_;
    if (s.out.failed()) return false;
    if (s.threads.empty()) {
        s.work(input, s.out);
        input.clear();
        return !s.out.failed();
    }
    // Only the caller changes handed, so it reads it here without the lock. With 2 jobs, handed 6
    // and written 2 mean a full ring: slot 2 is written out, then filled again, as 6 % 4 = 2.
    while (s.handed - s.written == s.ring.size())
        if (!s.write_oldest()) return false;
    Shared::Slot& slot = s.ring[s.handed % s.ring.size()];
    slot.input.swap(input);
    input.clear();
    {
        std::lock_guard lock(s.mutex);
        ++s.handed;
    }
    s.handed_on.notify_one();
    return true;
}

bool OrderedWork::finish()
{
    Shared& s = *shared_;
    while (s.written < s.handed && !s.out.failed()) s.write_oldest();
    // After a failed write, this drops the inputs not yet taken and waits for those in work.
    s.end();
    return !s.out.failed();
}

}  // namespace zolk
