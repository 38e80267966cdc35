// Throttled console count: about twenty updates a second at most.
#include "run/progress.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.h"

namespace zolk {
namespace {

constexpr std::int64_t update_interval_ns = 50'000'000;

// The console line, and the columns before its label that a count may fill.
constexpr std::string_view console_line = "\n      trace records formatted";
constexpr std::size_t count_columns = 6;
// What follows a count too wide for those columns.
constexpr std::string_view label_after_count = " trace records formatted";
static_assert(console_line.substr(1 + count_columns) == label_after_count.substr(1));

// The console line that a signal must end: its descriptor while a count is on it, else -1.
volatile std::sig_atomic_t open_line_fd = -1;
// The count on that line; no_count before the first. Read by the signal handlers.
constexpr std::uint64_t no_count = ~std::uint64_t{0};
std::atomic<std::uint64_t> line_count{no_count};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "read in a signal handler");

// The monotonic clock keeps the throttle right when the system time is set back or forward.
std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// The digits of v, written backwards to end at `end`; gives where they start.
char* put_digits(char* end, std::uint64_t v)
{
    do *--end = static_cast<char>('0' + v % 10); while ((v /= 10) != 0);
    return end;
}

// Async-signal-safe.
void end_open_line()
{
    const int fd = open_line_fd;
    if (fd < 0) return;
    open_line_fd = -1;
    io::write_all(fd, "\n", 1);
}

// The line written whole from its start, with two spaces past it for an echoed ^C (which stands
// where the cursor was: after the count, or after the label), then its end. Async-signal-safe.
void rewrite_open_line()
{
    const int fd = open_line_fd;
    if (fd < 0) return;
    open_line_fd = -1;
    char text[96];
    char* p = text;
    *p++ = '\r';
    const std::uint64_t count = line_count.load(std::memory_order_relaxed);
    std::size_t width = 0;
    if (count != no_count) {
        char digits[24];
        char* const end = digits + sizeof digits;
        const char* d = put_digits(end, count);
        width = static_cast<std::size_t>(end - d);
        while (d < end) *p++ = *d++;
    }
    const std::string_view rest = width < count_columns ? console_line.substr(1 + width) : label_after_count;
    for (char c : rest) *p++ = c;
    for (char c : std::string_view("  \n")) *p++ = c;
    io::write_all(fd, text, static_cast<std::size_t>(p - text));
}

extern "C" void on_interrupt(int sig)
{
    const int saved = errno;
    rewrite_open_line();
    // SA_RESETHAND put the default action back; the signal stays pending until the handler returns.
    ::raise(sig);
    errno = saved;
}

}  // namespace

void Progress::emit(std::string_view text)
{
    if (sink_) {
        sink_->append(text);
        return;
    }
    io::write_all(fd_, text.data(), text.size());  // the console is a convenience: a failure is not said
}

void Progress::start()
{
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    emit(console_line);
    if (!sink_) {
        line_count.store(no_count, std::memory_order_relaxed);
        open_line_fd = fd_;
    }
}

void Progress::update(std::uint64_t count)
{
    std::lock_guard lock(mutex_);
    const std::int64_t now = sink_ ? 0 : now_ns();
    if (finished_ || (shown_any_ && now - last_ns_ < update_interval_ns)) return;
    put(count, now);
}

void Progress::put(std::uint64_t count, std::int64_t now)
{
    last_ns_ = now;
    shown_any_ = true;
    shown_ = count;
    if (!sink_) line_count.store(count, std::memory_order_relaxed);
    char text[24 + label_after_count.size()];
    char* const digits_end = text + 24;
    char* p = put_digits(digits_end, count);
    *--p = '\r';
    std::size_t size = static_cast<std::size_t>(digits_end - p);
    // Digits that would reach the label's first column are followed by the label itself.
    if (size - 1 >= count_columns) {
        label_after_count.copy(digits_end, label_after_count.size());
        size += label_after_count.size();
    }
    emit(std::string_view(p, size));
}

int Progress::waiting()
{
    if (!enabled_) return -1;
    std::lock_guard lock(mutex_);
    const std::uint64_t count = given_.load(std::memory_order_relaxed);
    if (finished_ || count == none || (shown_any_ && shown_ == count)) return -1;
    // A count shown into a string does not wait for the clock.
    const std::int64_t now = sink_ ? last_ns_ + update_interval_ns : now_ns();
    const std::int64_t left = shown_any_ ? update_interval_ns - (now - last_ns_) : 0;
    if (left > 0) return static_cast<int>((left + 999'999) / 1'000'000);
    put(count, now);
    return -1;
}

void Progress::finish()
{
    if (!enabled_) return;
    std::lock_guard lock(mutex_);
    const std::uint64_t count = given_.load(std::memory_order_relaxed);
    if (count != none && !(shown_any_ && shown_ == count)) put(count, 0);
    emit("\n");
    finished_ = true;
    if (!sink_) open_line_fd = -1;
}

bool count_wanted(Options::ProgressMode mode, int report_fd, int console_fd)
{
    if (mode == Options::ProgressMode::off || isatty(console_fd) != 1) return false;
    if (mode == Options::ProgressMode::on) return true;
    if (isatty(report_fd) == 1) return false;
    struct stat st {};
    if (fstat(report_fd, &st) != 0) return false;
    return !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode);
}

void install_interrupt_handlers()
{
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction old {};
        // The first call only reads the present action, so an ignored signal is left alone.
        if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(sig, &sa, nullptr);
    }
}

void end_by_signal(int sig)
{
    end_open_line();
    std::signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    // A blocked signal would stay pending after raise() and not end the process.
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    // Reached only if the signal did not end the process; gives the status a shell would show, 128
    // + 13 = 141 for SIGPIPE.
    _exit(128 + sig);
}

}  // namespace zolk
