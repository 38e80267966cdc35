// The console count of formatted records: on standard error, and only when it is a terminal.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "run/options.h"

namespace zolk {

// The count is shown at the start of the console line, before its label: "\r%d" while it fits the
// columns before the label, then "\r%d trace records formatted", so the label stays whole.
class Progress {
public:
    // Writes to fd when enabled; a disabled count writes nothing.
    Progress(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}
    // A count shown into a string, for tests.
    explicit Progress(std::string& sink) : enabled_(true), sink_(&sink) {}
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void start();
    // The number of records formatted before the current one; updates may be skipped.
    void show(std::uint64_t count)
    {
        if (!enabled_) return;
        given_.store(count, std::memory_order_relaxed);
        if ((count & 0xFF) == 0) update(count);
    }
    // The count after a stretch of records counted elsewhere (a thread's piece): looked at as
    // show() looks at the counts on the way, when the stretch passed a multiple of 256.
    void show_after(std::uint64_t count)
    {
        if (!enabled_) return;
        const std::uint64_t before = given_.exchange(count, std::memory_order_relaxed);
        if (before == none || (before >> 8) != (count >> 8)) update(count);
    }
    // Before a wait for input: shows the last count given unless it is on the console already,
    // as soon as the throttle lets it. Gives the milliseconds after which to call again for it,
    // -1 when nothing is left to show. Any thread may call it, also while another gives counts.
    int waiting();
    // Shows the last count if it was skipped and ends the console line.
    void finish();

    bool enabled() const { return enabled_; }

private:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    void update(std::uint64_t count);
    void put(std::uint64_t count, std::int64_t now);  // under mutex_
    void emit(std::string_view text);

    const int fd_ = -1;
    const bool enabled_ = false;
    std::string* const sink_ = nullptr;
    std::atomic<std::uint64_t> given_{none};  // the last count given
    std::mutex mutex_;                        // the console and what was shown on it
    bool shown_any_ = false;
    std::uint64_t shown_ = 0;
    std::int64_t last_ns_ = 0;
    bool finished_ = false;
};

// Whether the count is shown, with the report on report_fd and the count on console_fd: never
// unless console_fd is a terminal; by default only while the report goes to neither a terminal
// nor a pipe (a file, /dev/null, a device).
bool count_wanted(Options::ProgressMode mode, int report_fd, int console_fd);

// SIGINT and SIGTERM write an open console line once more from its start, with room for what
// the terminal echoed on it (^C), and end it with its newline; then they end the process by the
// same signal. Signals ignored at start stay ignored.
void install_interrupt_handlers();

// Ends an open console line, then ends the process by sig (its default action). For a report
// whose pipe was closed: SIGPIPE, as a shell shows it (status 141).
[[noreturn]] void end_by_signal(int sig);

}  // namespace zolk
