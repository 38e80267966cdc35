// A stream read ahead by a thread of its own, into bytes held until a piece of the listing takes them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "base/uninitialized.h"

namespace zolk {

using Buffer = std::vector<char, UninitializedAllocator<char>>;

// A stream read ahead by a thread of its own, into bytes held until a piece takes them.
class StreamReader {
public:
    // What is held: text, from input position at on; done once the stream has ended, by the
    // read error `error` or at its end (0).
    struct Held {
        std::string_view text;
        std::uint64_t at = 0;
        bool done = false;
        int error = 0;
        std::uint64_t end() const { return at + text.size(); }
    };

    // Holds `first`, the stream's bytes read so far (with done and error as they ended, if they
    // did), and reads ahead up to `ahead` bytes beyond what the pieces took, more while more is
    // waited for.
    StreamReader(int fd, std::size_t ahead, Buffer&& first, bool done, int error) : state_(std::make_shared<State>())
    {
        state_->fd = fd;
        state_->ahead = ahead;
        state_->bytes = std::move(first);
        state_->filled = state_->bytes.size();
        state_->done = done;
        state_->error = error;
        if (!done) reader_ = std::thread([s = state_] { read_on(*s); });
    }
    // A reader waiting for bytes sees the end within wait_slice_ms; none is left behind to read
    // a descriptor that its owner closes once the run is over (as a stage that ends the run
    // early leaves the stream unread).
    ~StreamReader()
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->room.notify_all();
        if (reader_.joinable()) reader_.join();
    }
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Waits until `want` bytes are held or the stream has ended, then calls f(held) while
    // holding them still; f gives how many of them to let go (from the front).
    template <class F>
    void look(std::size_t want, F f)
    {
        State& s = *state_;
        std::unique_lock lock(s.mutex);
        s.want = want;
        s.room.notify_all();
        s.data.wait(lock, [&] { return s.done || s.filled - s.head >= want; });
        s.want = 0;
        Held h;
        h.text = std::string_view(s.bytes.data() + s.head, s.filled - s.head);
        h.at = s.at;
        h.done = s.done;
        h.error = s.error;
        const std::size_t drop = std::min(f(h), h.text.size());
        s.head += drop;
        s.at += drop;
        lock.unlock();
        s.room.notify_all();
    }

    // Ends the reading (after the read under way) and gives what is held, then nothing more.
    Buffer take_all(std::uint64_t& at)
    {
        {
            std::lock_guard lock(state_->mutex);
            state_->stop = true;
        }
        state_->room.notify_all();
        if (reader_.joinable()) reader_.join();
        State& s = *state_;
        if (s.head > 0) std::memmove(s.bytes.data(), s.bytes.data() + s.head, s.filled - s.head);
        s.bytes.resize(s.filled - s.head);
        at = s.at;
        s.at += s.bytes.size();
        s.head = s.filled = 0;
        return std::move(s.bytes);
    }
    // Called by the reading thread, under the reader's lock, when a read would wait for bytes,
    // before the wait and again after each slice of it: it gives the most milliseconds the next
    // slice may last, -1 for a whole one. Once this returns, the hook it replaced is not called.
    void when_waiting(std::function<int()> hook)
    {
        std::lock_guard lock(state_->mutex);
        state_->on_wait = std::move(hook);
    }

    // After take_all: whether the stream had ended, and by which error.
    bool done() const { return state_->done; }
    int error() const { return state_->error; }

private:
    struct State {
        int fd = -1;
        std::size_t ahead = 0;
        std::mutex mutex;
        std::condition_variable data;  // bytes came, or the stream ended
        std::condition_variable room;  // bytes were taken or are waited for, or the reading ends
        // Held: bytes[head, filled); only the reader moves or grows them, and reads into the
        // bytes past filled outside the lock.
        Buffer bytes;
        std::size_t filled = 0;
        std::size_t head = 0;
        std::uint64_t at = 0;          // input position of bytes[head]
        std::size_t want = 0;
        bool done = false;
        int error = 0;
        bool stop = false;
        std::function<int()> on_wait;
    };

    static void read_on(State& s);

    static constexpr int wait_slice_ms = 50;
    std::shared_ptr<State> state_;
    std::thread reader_;
};

}  // namespace zolk
