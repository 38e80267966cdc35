// The console count of formatted records: on standard error, and only when it is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "run/options.h"

namespace zolk {

class Progress {
public:
    // Writes to fd when enabled; a disabled count writes nothing.
    Progress(int fd, bool enabled) : fd_(fd), enabled_(enabled) {}
    // A count shown into a string, for tests.
    explicit Progress(std::string& sink) : enabled_(true), sink_(&sink) {}

    void start();
    // The number of records formatted before the current one; updates may be skipped.
    void show(std::uint64_t count)
    {
        if (!enabled_) return;
        pending_ = count;
        has_pending_ = true;
        if ((count & 0xFF) == 0) update();
    }
    // Shows the last count if it was skipped and ends the console line.
    void finish();

    bool enabled() const { return enabled_; }

private:
    void update();
    void emit(std::string_view text);

    int fd_ = -1;
    bool enabled_ = false;
    std::string* sink_ = nullptr;
    std::uint64_t pending_ = 0;
    bool has_pending_ = false;
    bool shown_any_ = false;
    std::uint64_t shown_ = 0;
    std::int64_t last_ns_ = 0;
};

// Whether the count is shown, with the report on report_fd and the count on console_fd: never
// unless console_fd is a terminal; by default only while the report goes to neither a terminal
// nor a pipe (a file, /dev/null, a device).
bool count_wanted(Options::ProgressMode mode, int report_fd, int console_fd);

// SIGINT and SIGTERM end an open console line with its newline, then end the process by the
// same signal. Signals ignored at start stay ignored.
void install_interrupt_handlers();

// Ends an open console line, then ends the process by sig (its default action). For a report
// whose pipe was closed: SIGPIPE, as a shell shows it (status 141).
[[noreturn]] void end_by_signal(int sig);

}  // namespace zolk
