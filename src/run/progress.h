// The console count of formatted records: on standard error, and only when it is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

}  // namespace zolk
