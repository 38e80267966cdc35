/*
 * Turns single system calls into transfers that either move the whole buffer or give an errno. The
 * write loops and pread_all advance the pointer, and pread_all and pwrite_all the offset too, by
 * what each call moved, until n is used up. A call broken off by a signal is simply made again,
 * and pread_all leaves that to pread_some. No state is kept between calls.
 */
#include "base/io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zolk::io {

int write_all(int fd, const void* p, std::size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = ::write(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno and could repeat for ever, so it ends the loop as EIO.
        if (k <= 0) return k < 0 ? errno : EIO;
        c += k;
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

int pwrite_all(int fd, const void* p, std::size_t n, std::uint64_t at)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = ::pwrite(fd, c, n, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return k < 0 ? errno : EIO;
        c += k;
        at += static_cast<std::uint64_t>(k);
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

std::size_t enlarge_pipe(int fd, std::size_t most)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
    // Sizes not above this one are not tried, so a pipe never shrinks: with most at 1 MiB and 64
    // KiB here, the tries are 1 MiB, 512, 256 and 128 KiB.
    const int had = ::fcntl(fd, F_GETPIPE_SZ);
    if (had < 0) return 0;
    // Beyond /proc/sys/fs/pipe-max-size, or the user's share of pipe memory, the system says EPERM.
    for (std::size_t size = most; size > static_cast<std::size_t>(had); size /= 2)
        if (::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size)) >= 0) break;
    const int now = ::fcntl(fd, F_GETPIPE_SZ);
    return static_cast<std::size_t>(now > 0 ? now : had);
}

ssize_t read_some(int fd, void* p, std::size_t n)
{
    ssize_t k;
    do k = ::read(fd, p, n);
    while (k < 0 && errno == EINTR);
    return k;
}

ssize_t pread_some(int fd, void* p, std::size_t n, std::uint64_t at)
{
    ssize_t k;
    do k = ::pread(fd, p, n, static_cast<off_t>(at));
    while (k < 0 && errno == EINTR);
    return k;
}

int pread_all(int fd, void* p, std::size_t n, std::uint64_t at)
{
    char* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t k = pread_some(fd, c, n, at);
        if (k <= 0) return k < 0 ? errno : EIO;
        c += k;
        at += static_cast<std::uint64_t>(k);
        n -= static_cast<std::size_t>(k);
    }
    return 0;
}

std::string temp_dir()
{
    const char* dir = std::getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

int make_temp_file(const char* purpose)
{
    std::string path = temp_dir() + "/zolk-" + purpose + "-XXXXXX";
    const int fd = mkostemp(path.data(), O_CLOEXEC);  // mkostemp makes it 0600
    // The open descriptor keeps the file alive without its name, and the system frees it when the
    // last descriptor closes, even after a crash.
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace zolk::io
