// Throttled console count: about twenty updates a second at most.
#include "run/progress.h"

#include <cerrno>
#include <ctime>
#include <unistd.h>

namespace zolk {
namespace {

constexpr std::int64_t update_interval_ns = 50'000'000;

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void Progress::emit(std::string_view text)
{
    if (sink_) {
        sink_->append(text);
        return;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // the console is a convenience; the report does not depend on it
        done += static_cast<std::size_t>(n);
    }
}

void Progress::start()
{
    if (enabled_) emit("\n      trace records formatted");
}

void Progress::update()
{
    std::int64_t now = sink_ ? 0 : now_ns();
    if (shown_any_ && now - last_ns_ < update_interval_ns) return;
    last_ns_ = now;
    shown_any_ = true;
    shown_ = pending_;
    has_pending_ = false;
    char text[24];
    char* p = text + sizeof text;
    std::uint64_t v = pending_;
    do *--p = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
    *--p = '\r';
    emit(std::string_view(p, static_cast<std::size_t>(text + sizeof text - p)));
}

void Progress::finish()
{
    if (!enabled_) return;
    if (has_pending_ && !(shown_any_ && shown_ == pending_)) {
        shown_any_ = false;
        update();
    }
    emit("\n");
}

}  // namespace zolk
