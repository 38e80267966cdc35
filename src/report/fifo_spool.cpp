#include "report/fifo_spool.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "base/io.h"

namespace zolk {

using Length = std::uint32_t;

FifoSpool::~FifoSpool()
{
    if (fd_ >= 0) ::close(fd_);
}

// A string goes to the file while the file holds strings, so that their order is kept.
bool FifoSpool::spill(std::string_view s)
{
    int err = 0;
    if (fd_ < 0) {
        fd_ = io::make_temp_file("pairs");
        if (fd_ < 0) err = errno;
    }
    const Length n = static_cast<Length>(s.size());
    if (err == 0) err = io::pwrite_all(fd_, &n, sizeof n, file_end_);
    if (err == 0) err = io::pwrite_all(fd_, s.data(), s.size(), file_end_ + sizeof n);
    if (err != 0) {
        in_memory_ = true;
        if (notice_) notice_(err);
        return false;
    }
    file_end_ += sizeof n + s.size();
    ++in_file_;
    return true;
}

bool FifoSpool::push(std::string_view s)
{
    if (error_) return false;
    const bool to_file = !in_memory_ && (in_file_ > 0 || memory_bytes_ + s.size() > memory_limit_);
    if (!to_file || !spill(s)) {
        try {
            memory_.emplace_back(s);
        } catch (const std::bad_alloc&) {
            error_ = ENOMEM;
            return false;
        }
        memory_bytes_ += s.size();
    }
    ++count_;
    return true;
}

// The oldest strings are in the file while it holds any, else in memory.
bool FifoSpool::load_front()
{
    if (front_loaded_ || in_file_ == 0) return true;
    Length n = 0;
    if (const int err = io::pread_all(fd_, &n, sizeof n, file_read_)) {
        error_ = err;
        return false;
    }
    front_.resize(n);
    if (const int err = io::pread_all(fd_, front_.data(), n, file_read_ + sizeof n)) {
        error_ = err;
        return false;
    }
    front_loaded_ = true;
    return true;
}

std::string_view FifoSpool::front()
{
    if (in_file_ > 0) return load_front() ? std::string_view(front_) : std::string_view();
    return memory_.front();
}

void FifoSpool::pop()
{
    --count_;
    if (in_file_ > 0) {
        if (!front_loaded_ && !load_front()) return;
        file_read_ += sizeof(Length) + front_.size();
        front_loaded_ = false;
        if (--in_file_ == 0) {
            // Emptied: the file starts again at its front.
            file_read_ = file_end_ = 0;
            if (ftruncate(fd_, 0) != 0) {
                ::close(fd_);
                fd_ = -1;
            }
        }
        return;
    }
    memory_bytes_ -= memory_.front().size();
    memory_.pop_front();
}

}  // namespace zolk
