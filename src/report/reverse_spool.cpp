#include "report/reverse_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace zolk {
namespace {

// An unlinked temporary file in $TMPDIR or /tmp (mode 0600), or -1 with errno set.
int make_spool_file()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    path += "/zolk-reverse-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) return -1;
    ::unlink(path.c_str());
    return fd;
}

// Runs step(p, n, done) until n bytes have moved; step is write or pread, done the bytes so far.
template <class Byte, class Step>
bool move_all(Byte* p, std::size_t n, Step step)
{
    for (std::size_t done = 0; done < n;) {
        const ssize_t k = step(p + done, n - done, done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(k);
    }
    return true;
}

bool write_all(int fd, const char* p, std::size_t n)
{
    return move_all(p, n, [fd](const char* q, std::size_t m, std::size_t) { return ::write(fd, q, m); });
}

bool read_all(int fd, char* p, std::size_t n, std::uint64_t at)
{
    return move_all(p, n, [fd, at](char* q, std::size_t m, std::size_t done) {
        return ::pread(fd, q, m, static_cast<off_t>(at + done));
    });
}

}  // namespace

ReverseSpool::~ReverseSpool()
{
    if (fd_ >= 0) ::close(fd_);
}

bool ReverseSpool::spill()
{
    errno = 0;
    if (fd_ < 0) fd_ = make_spool_file();
    if (fd_ < 0 || !write_all(fd_, held_.data(), held_.size())) {
        error_ = errno ? errno : EIO;
        return false;
    }
    spooled_ += held_.size();
    held_.clear();
    return true;
}

bool ReverseSpool::push(std::string_view unit)
{
    if (error_) return false;
    const Length n = static_cast<Length>(unit.size());
    held_.append(unit);
    held_.append(reinterpret_cast<const char*>(&n), sizeof n);
    // Once spilling, in pieces that are still in the processor's cache when written.
    constexpr std::size_t piece = std::size_t{256} << 10;
    return held_.size() < (fd_ < 0 ? memory_limit_ : std::min(memory_limit_, piece)) || spill();
}

bool ReverseSpool::take_reversed_areas(const std::function<bool(std::string&)>& each)
{
    if (error_) return false;
    std::string area = std::move(held_);
    held_.clear();
    held_.shrink_to_fit();
    if (!area.empty() && !each(area)) return true;
    std::uint64_t end = spooled_;  // the strings at and past end are given back
    while (end > 0) {
        // Read back as much as the window holds before end; give back the strings that lie whole in it.
        const std::uint64_t want = std::min<std::uint64_t>(end, window_);
        area.resize(static_cast<std::size_t>(want));
        if (!read_all(fd_, area.data(), area.size(), end - want)) {
            error_ = errno;
            return false;
        }
        std::size_t whole = area.size();
        for (std::size_t size = area.size(); size >= sizeof(Length);) {
            Length n;
            std::memcpy(&n, area.data() + size - sizeof n, sizeof n);
            if (n > size - sizeof n) break;
            size -= sizeof n + n;
            whole = size;
        }
        if (whole == area.size()) {
            // Not one string lies whole in the window: read the last one alone, with its length.
            Length n;
            if (!read_all(fd_, reinterpret_cast<char*>(&n), sizeof n, end - sizeof n)) {
                error_ = errno;
                return false;
            }
            const std::uint64_t from = end - sizeof n - n;
            area.resize(n + sizeof n);
            if (!read_all(fd_, area.data(), area.size(), from)) {
                error_ = errno;
                return false;
            }
            if (!each(area)) return true;
            end = from;
            continue;
        }
        if (!each(area)) return true;
        end = end - want + whole;
    }
    return true;
}

bool ReverseSpool::take_reversed(const std::function<bool(std::string_view)>& each)
{
    return take_reversed_areas([&](std::string& area) { return each_in_area(area, each); });
}

}  // namespace zolk
