#include "report/reverse_stage.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace zolk {
namespace {

using Length = std::uint32_t;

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

bool write_all(int fd, const char* p, std::size_t n)
{
    while (n > 0) {
        const ssize_t k = ::write(fd, p, n);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

bool read_all(int fd, char* p, std::size_t n, std::uint64_t at)
{
    while (n > 0) {
        const ssize_t k = ::pread(fd, p, n, static_cast<off_t>(at));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) {
            if (k == 0) errno = EIO;
            return false;
        }
        p += k;
        n -= static_cast<std::size_t>(k);
        at += static_cast<std::uint64_t>(k);
    }
    return true;
}

}  // namespace

ReverseStage::~ReverseStage()
{
    if (fd_ >= 0) ::close(fd_);
}

bool ReverseStage::spill()
{
    if (fd_ < 0) fd_ = make_spool_file();
    if (fd_ < 0 || !write_all(fd_, held_.data(), held_.size())) {
        error_ = errno ? errno : EIO;
        return false;
    }
    spooled_ += held_.size();
    held_.clear();
    return true;
}

bool ReverseStage::record(const RecordView& r)
{
    if (error_) return false;
    const Length n = static_cast<Length>(r.block.size());
    held_.append(r.block);
    held_.append(reinterpret_cast<const char*>(&n), sizeof n);
    return held_.size() < memory_limit_ || spill();
}

// Writes the blocks of an area in which each block is followed by its length, last block first.
void ReverseStage::write_back(const char* data, std::size_t size)
{
    while (size >= sizeof(Length) && !out_.failed()) {
        Length n;
        std::memcpy(&n, data + size - sizeof n, sizeof n);
        size -= sizeof n;
        if (n > size) return;  // cannot happen: the area was written whole
        if (n > 0) out_.write(data + size - n, n);
        size -= n;
    }
}

void ReverseStage::write_back_spool()
{
    std::vector<char> window;
    std::uint64_t end = spooled_;  // blocks at and past end are written
    while (end > 0 && !out_.failed()) {
        // Read back as much as the window holds before end, whole blocks only.
        const std::uint64_t want = std::min<std::uint64_t>(end, window_);
        window.resize(static_cast<std::size_t>(want));
        std::uint64_t from = end - want;
        if (!read_all(fd_, window.data(), window.size(), from)) {
            error_ = errno;
            return;
        }
        // Walk back over the blocks that lie whole in the window.
        std::size_t size = window.size();
        std::size_t whole = size;  // the window's part from here on is whole blocks
        while (size >= sizeof(Length)) {
            Length n;
            std::memcpy(&n, window.data() + size - sizeof n, sizeof n);
            if (n > size - sizeof n) break;
            size -= sizeof n + n;
            whole = size;
        }
        if (whole == window.size()) {
            // Not one block lies whole in the window: read the last one alone.
            Length n;
            if (!read_all(fd_, reinterpret_cast<char*>(&n), sizeof n, end - sizeof n)) {
                error_ = errno;
                return;
            }
            const std::uint64_t block_from = end - sizeof n - n;
            window.resize(n);
            if (!read_all(fd_, window.data(), n, block_from)) {
                error_ = errno;
                return;
            }
            if (n > 0) out_.write(window.data(), n);
            end = block_from;
            continue;
        }
        write_back(window.data() + whole, window.size() - whole);
        end = from + whole;
    }
}

void ReverseStage::end(const InputTotals&)
{
    if (error_) return;
    write_back(held_.data(), held_.size());
    held_.clear();
    held_.shrink_to_fit();
    if (spooled_ > 0) write_back_spool();
}

}  // namespace zolk
