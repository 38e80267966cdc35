#include "threads/stream_reader.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

#include "base/io.h"

namespace zolk {

void StreamReader::read_on(State& s)
{
    constexpr std::size_t chunk = std::size_t{1} << 18;
    for (;;) {
        char* dst = nullptr;
        {
            std::unique_lock lock(s.mutex);
            const auto most = [&] { return std::max(s.ahead, s.want); };
            s.room.wait(lock, [&] { return s.stop || s.filled - s.head < most(); });
            if (s.stop) return;
            if (s.head > 0 && s.head >= s.filled - s.head) {
                std::memmove(s.bytes.data(), s.bytes.data() + s.head, s.filled - s.head);
                s.filled -= s.head;
                s.head = 0;
                // The first read can be larger than the reading ahead: its memory is given back.
                if (s.bytes.size() > 2 * (most() + chunk)) {
                    s.bytes.resize(s.filled + chunk);
                    s.bytes.shrink_to_fit();
                }
            }
            if (s.bytes.size() < s.filled + chunk) s.bytes.resize(s.filled + chunk);
            dst = s.bytes.data() + s.filled;
        }
        // Bytes are waited for in slices, between which the reading may be ended.
        for (int slice = 0;;) {  // first only whether they are there
            pollfd p{s.fd, POLLIN, 0};
            const int ready = ::poll(&p, 1, slice);
            if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // a failed poll leaves it to read
            std::lock_guard lock(s.mutex);
            if (s.stop) return;
            slice = wait_slice_ms;
            if (ready == 0 && s.on_wait) {
                const int ms = s.on_wait();
                if (ms >= 0) slice = std::clamp(ms, 1, wait_slice_ms);
            }
        }
        const ssize_t got = io::read_some(s.fd, dst, chunk);
        {
            std::lock_guard lock(s.mutex);
            if (got > 0) {
                s.filled += static_cast<std::size_t>(got);
            } else {
                s.done = true;
                s.error = got < 0 ? errno : 0;
            }
        }
        s.data.notify_all();
        if (got <= 0) return;
    }
}

}  // namespace zolk
