#include "base/io.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace zolk::io {

int write_all(int fd, const void* p, std::size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t k = ::write(fd, c, n);
        if (k < 0 && errno == EINTR) continue;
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
    if (fd >= 0) ::unlink(path.c_str());
    return fd;
}

}  // namespace zolk::io
