// measure: runs a command and prints its wall time and peak resident memory.
//
//   measure [--stdin FILE] [--stdout FILE] [--stderr FILE | --stderr-pty FILE] [--timeout SECONDS]
//           -- COMMAND [ARG...]
//
// Prints one line to standard output:
//   seconds=<wall> maxrss_kib=<peak RSS> cpu=<user + system seconds> status=<code | signal:N | timeout>
// --stderr-pty gives the command a pseudo-terminal as standard error and copies what it writes
// there, byte for byte (no output processing), into FILE.
// Exit status: the command's own exit status; 124 after a timeout (the command is killed);
// 128+N when it died of signal N; 125 when measure itself failed; 127 when it could not start.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

int child_pipe[2] = {-1, -1};

void on_child(int)
{
    int saved = errno;
    char c = 0;
    [[maybe_unused]] ssize_t n = write(child_pipe[1], &c, 1);
    errno = saved;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "measure: %s: %s\n", what, std::strerror(errno));
    std::exit(125);
}

[[noreturn]] void usage()
{
    std::fputs("usage: measure [--stdin FILE] [--stdout FILE] [--stderr FILE | --stderr-pty FILE]\n"
               "               [--timeout SECONDS] -- COMMAND [ARG...]\n",
               stderr);
    std::exit(125);
}

double now()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Copies what can be read now; false once the other side is closed (EIO on a pseudo-terminal).
bool copy_all(int from, int to, const char* what)
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        for (ssize_t done = 0; done < n;) {
            ssize_t m = write(to, buf + done, static_cast<std::size_t>(n - done));
            if (m < 0 && errno == EINTR) continue;
            if (m < 0) fail(what);
            done += m;
        }
    }
}

// The parent's side of a pseudo-terminal and the opened child side.
struct Pty {
    int master = -1;
    int slave = -1;
};

Pty open_pty()
{
    Pty p;
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0 || grantpt(p.master) != 0 || unlockpt(p.master) != 0) fail("pseudo-terminal");
    const char* name = ptsname(p.master);
    if (!name) fail("ptsname");
    p.slave = open(name, O_RDWR | O_NOCTTY);
    if (p.slave < 0) fail(name);
    termios t{};
    if (tcgetattr(p.slave, &t) != 0) fail("tcgetattr");
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // keep the bytes as written
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(p.slave, TCSANOW, &t) != 0) fail("tcsetattr");
    if (fcntl(p.master, F_SETFL, O_NONBLOCK) != 0) fail("fcntl");
    return p;
}

int open_or_fail(const char* name, int flags)
{
    int fd = open(name, flags | O_CLOEXEC, 0644);
    if (fd < 0) fail(name);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* in_file = nullptr;
    const char* out_file = nullptr;
    const char* err_file = nullptr;
    const char* pty_file = nullptr;
    double timeout = 0;
    int i = 1;
    for (; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (a == "--stdin") in_file = argv[++i];
        else if (a == "--stdout") out_file = argv[++i];
        else if (a == "--stderr") err_file = argv[++i];
        else if (a == "--stderr-pty") pty_file = argv[++i];
        else if (a == "--timeout") timeout = std::atof(argv[++i]);
        else usage();
    }
    if (i >= argc || (err_file && pty_file)) usage();
    char** command = argv + i;

    int in_fd = in_file ? open_or_fail(in_file, O_RDONLY) : -1;
    int out_fd = out_file ? open_or_fail(out_file, O_WRONLY | O_CREAT | O_TRUNC) : -1;
    int err_fd = err_file ? open_or_fail(err_file, O_WRONLY | O_CREAT | O_TRUNC) : -1;
    int capture_fd = pty_file ? open_or_fail(pty_file, O_WRONLY | O_CREAT | O_TRUNC) : -1;
    Pty pty;
    if (pty_file) pty = open_pty();

    if (pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
    struct sigaction sa {};
    sa.sa_handler = on_child;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGCHLD, &sa, nullptr) != 0) fail("sigaction");

    const double start = now();
    const pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        if (in_fd >= 0) dup2(in_fd, STDIN_FILENO);
        if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
        if (err_fd >= 0) dup2(err_fd, STDERR_FILENO);
        if (pty.slave >= 0) dup2(pty.slave, STDERR_FILENO);
        if (pty.master >= 0) close(pty.master);
        if (pty.slave > STDERR_FILENO) close(pty.slave);
        execvp(command[0], command);
        std::fprintf(stderr, "measure: %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    if (pty.slave >= 0) close(pty.slave);

    int status = 0;
    rusage usage{};
    bool timed_out = false;
    bool pty_open = pty.master >= 0;
    for (;;) {
        pid_t r = wait4(pid, &status, WNOHANG, &usage);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) fail("wait4");
        pollfd fds[2] = {{child_pipe[0], POLLIN, 0}, {pty.master, POLLIN, 0}};
        int wait_ms = -1;
        if (timeout > 0) {
            double left = start + timeout - now();
            if (left <= 0) {
                timed_out = true;
                kill(pid, SIGKILL);
                while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
                break;
            }
            wait_ms = static_cast<int>(left * 1000) + 1;
        }
        if (poll(fds, pty_open ? 2 : 1, wait_ms) < 0 && errno != EINTR) fail("poll");
        if (fds[0].revents & POLLIN) {
            char drain[64];
            while (read(child_pipe[0], drain, sizeof drain) > 0) {}
        }
        if (pty_open && fds[1].revents) pty_open = copy_all(pty.master, capture_fd, pty_file);
    }
    const double seconds = now() - start;
    if (pty_open) copy_all(pty.master, capture_fd, pty_file);

    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    std::printf("seconds=%.6f maxrss_kib=%ld cpu=%.6f status=", seconds, usage.ru_maxrss, cpu);
    int rc;
    if (timed_out) {
        std::printf("timeout\n");
        rc = 124;
    } else if (WIFSIGNALED(status)) {
        std::printf("signal:%d\n", WTERMSIG(status));
        rc = 128 + WTERMSIG(status);
    } else {
        rc = WEXITSTATUS(status);
        std::printf("%d\n", rc);
    }
    return rc;
}
