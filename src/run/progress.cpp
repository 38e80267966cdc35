// Throttled console count: about twenty updates a second at most.
#include "run/progress.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.h"

namespace zolk {
namespace {

constexpr std::int64_t update_interval_ns = 50'000'000;

// The console line that a signal must end: its descriptor while a count is on it, else -1.
volatile std::sig_atomic_t open_line_fd = -1;

std::int64_t now_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Async-signal-safe.
void end_open_line()
{
    const int fd = open_line_fd;
    if (fd < 0) return;
    open_line_fd = -1;
    io::write_all(fd, "\n", 1);
}

extern "C" void on_interrupt(int sig)
{
    const int saved = errno;
    end_open_line();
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
    emit("\n      trace records formatted");
    if (!sink_) open_line_fd = fd_;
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
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(sig);
    _exit(128 + sig);
}

}  // namespace zolk
