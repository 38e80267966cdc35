// A pseudo-terminal for runs of the program, and reading what it and pipes give until their end.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zolk::test {

using Clock = std::chrono::steady_clock;
constexpr auto deadline_after = std::chrono::seconds(20);

// Owns both ends of the pair. The constructor reports failure only through ok(), so check that
// before using the descriptors.
class Pty {
public:
    Pty()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Returning here leaves slave_ at -1, which makes ok() false; the destructor still closes
        // a master that was opened.
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (!name) return;
        slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (slave_ < 0 || tcgetattr(slave_, &t) != 0) return;
        // Raw mode turns off output processing, so "\n" reaches the master as written and not as
        // "\r\n".
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
    }
    ~Pty()
    {
        close_slave();
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && slave_ >= 0; }
    int master() const { return master_; }
    int slave() const { return slave_; }
    // While this process holds the slave open, the master never reports its end, so call this
    // before reading to the end. Setting -1 makes a second call, or the destructor's, do nothing.
    void close_slave()
    {
        if (slave_ >= 0) close(slave_);
        slave_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

// Reads the descriptors until each reports its end (EOF, or EIO from a pty master whose slave
// is closed everywhere), until stop() says so, or until the deadline.
template <class Stop>
void read_all(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline, Stop stop)
{
    while (!sources.empty() && !stop()) {
        std::vector<pollfd> fds;
        // Rebuilt each round in the order of sources, so index i means the same descriptor in
        // both.
        for (auto& [fd, _] : sources) fds.push_back({fd, POLLIN, 0});
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ADD_FAILURE() << "no end of output before the deadline";
            return;
        }
        // After EINTR every revents is still 0, so the round reads nothing and the time left is
        // worked out again.
        if (poll(fds.data(), fds.size(), static_cast<int>(left)) < 0 && errno != EINTR) return;
        // Goes backwards because erasing entry i shifts only the entries after it, which are
        // already handled.
        for (std::size_t i = fds.size(); i-- > 0;) {
            // Tests for any event, since a hang-up can arrive without POLLIN and only read() then
            // shows the end.
            if (fds[i].revents == 0) continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                sources[i].second->append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}
inline void read_all(std::vector<std::pair<int, std::string*>> sources, Clock::time_point deadline)
{
    read_all(std::move(sources), deadline, [] { return false; });
}

}  // namespace zolk::test
