#include "report/fifo_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <unistd.h>

#include "base/io.h"

namespace zolk {

FifoSpool::~FifoSpool()
{
    if (fd_ >= 0) ::close(fd_);
}

// Writes the buffer out; 0, or the errno.
int FifoSpool::flush()
{
    // What was given back from the buffer already is not written: the file is never read there.
    const std::uint64_t from = std::max(written_, file_read_);
    if (from < file_end_) {
        const int err = io::pwrite_all(fd_, write_.data() + (from - written_), file_end_ - from, from);
        if (err != 0) return err;
    }
    written_ = file_end_;
    write_.clear();
    return 0;
}

bool FifoSpool::spill(std::string_view s, Place* place)
{
    int err = 0;
    if (fd_ < 0 && (fd_ = io::make_temp_file("held")) < 0) err = errno;
    const Length n = static_cast<Length>(s.size());
    const std::size_t size = sizeof n + s.size();
    if (err == 0 && !write_.empty() && write_.size() + size > buffer_size_) err = flush();
    if (err == 0 && size > buffer_size_) {
        // Longer than the buffer: written alone, the buffer being empty.
        err = io::pwrite_all(fd_, &n, sizeof n, file_end_);
        if (err == 0) err = io::pwrite_all(fd_, s.data(), s.size(), file_end_ + sizeof n);
        if (err == 0) written_ = file_end_ + size;
    } else if (err == 0) {
        if (write_.capacity() < buffer_size_) write_.reserve(buffer_size_);
        write_.append(reinterpret_cast<const char*>(&n), sizeof n).append(s);
    }
    if (err != 0) {
        back_to_memory(err);  // s goes to memory after what the file held
        return false;
    }
    if (place) *place = {true, file_end_};
    file_end_ += size;
    ++in_file_;
    return true;
}

bool FifoSpool::in_window(std::uint64_t at, Length& n) const
{
    if (at < window_at_ || at - window_at_ + sizeof n > window_size_) return false;
    const std::size_t from = static_cast<std::size_t>(at - window_at_);
    std::memcpy(&n, window_.data() + from, sizeof n);
    return from + sizeof n + n <= window_size_;
}

// Reads the window from `at` on, as far as the file is written, or the string there alone.
bool FifoSpool::load_window(std::uint64_t at, Length& n)
{
    window_size_ = 0;
    const std::size_t limit = window_limit();
    if (window_.size() != limit) std::string(limit, '\0').swap(window_);
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(limit, written_ - at));
    int err = size < sizeof n ? EIO : io::pread_all(fd_, window_.data(), size, at);
    if (err == 0) {
        std::memcpy(&n, window_.data(), sizeof n);
        if (sizeof n + n > size) {
            window_.resize(sizeof n + n);
            err = io::pread_all(fd_, window_.data() + size, sizeof n + n - size, at + size);
        }
    }
    if (err != 0) {
        error_ = err;
        return false;
    }
    window_at_ = at;
    window_size_ = std::max<std::size_t>(size, sizeof n + n);
    return true;
}

bool FifoSpool::view_at(std::uint64_t at, std::string_view& out)
{
    Length n = 0;
    if (at >= written_) {
        const char* p = write_.data() + (at - written_);
        std::memcpy(&n, p, sizeof n);
        out = {p + sizeof n, n};
        return true;
    }
    if (!in_window(at, n) && !load_window(at, n)) return false;
    out = {window_.data() + (at - window_at_) + sizeof n, n};
    return true;
}

// The file failed: what it holds comes back into memory, after what is there, and the rest stays
// in memory; error_ is set when it cannot be read back.
void FifoSpool::back_to_memory(int err)
{
    in_memory_ = true;
    if (notice_) notice_(err);
    for (std::uint64_t at = file_read_; in_file_ > 0 && at < file_end_; --in_file_) {
        std::string_view s;
        if (!view_at(at, s)) return;
        moved_[at] = memory_first_ + memory_.size();
        memory_.emplace_back(s);
        memory_bytes_ += s.size();
        at += sizeof(Length) + s.size();
    }
    file_read_ = written_ = file_end_ = 0;
    std::string().swap(write_);
    std::string().swap(window_);
    window_size_ = 0;
    if (fd_ >= 0) ::close(fd_);  // its space is not needed any more
    fd_ = -1;
}

// Emptied: the file starts again at its front, and the next strings go to memory.
void FifoSpool::restart_file()
{
    // Cut only when something was written out, that is at most once a buffer's worth of strings.
    if (written_ > 0 && ftruncate(fd_, 0) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
    file_read_ = written_ = file_end_ = 0;
    write_.clear();
    window_at_ = 0;
    window_size_ = 0;
}

bool FifoSpool::push(std::string_view s, Place* place)
{
    if (error_) return false;
    ++count_;
    const bool to_file = !in_memory_ && (in_file_ > 0 || memory_bytes_ + s.size() > memory_limit_);
    if (to_file && spill(s, place)) return true;
    if (error_) return false;
    try {
        memory_.emplace_back(s);
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
        return false;
    }
    memory_bytes_ += s.size();
    if (place) *place = {false, memory_first_ + memory_.size() - 1};
    return true;
}

bool FifoSpool::overwrite(const Place& place, std::size_t offset, std::string_view bytes)
{
    if (error_) return false;
    if (place.in_file && !in_memory_) {
        const std::uint64_t at = place.at + sizeof(Length) + offset, end = at + bytes.size();
        if (place.at < file_read_ || end > file_end_) return false;
        if (bytes.empty()) return true;
        if (place.at >= written_) {
            std::memcpy(write_.data() + (at - written_), bytes.data(), bytes.size());
            return true;
        }
        if ((error_ = io::pwrite_all(fd_, bytes.data(), bytes.size(), at)) != 0) return false;
        // What the window read of it changes too.
        const std::uint64_t from = std::max(at, window_at_), to = std::min(end, window_at_ + window_size_);
        if (from < to)
            std::memcpy(window_.data() + (from - window_at_), bytes.data() + (from - at),
                        static_cast<std::size_t>(to - from));
        return true;
    }
    // In memory, where a string of a file that failed has come back to.
    std::uint64_t number = place.at;
    if (place.in_file) {
        const auto moved = moved_.find(place.at);
        if (moved == moved_.end()) return false;
        number = moved->second;
    }
    if (number < memory_first_ || number - memory_first_ >= memory_.size()) return false;
    if (!bytes.empty())
        std::memcpy(memory_[static_cast<std::size_t>(number - memory_first_)].data() + offset, bytes.data(),
                    bytes.size());
    return true;
}

std::string_view FifoSpool::front()
{
    if (!memory_.empty()) return memory_.front();
    std::string_view s;
    return view_at(file_read_, s) ? s : std::string_view{};
}

void FifoSpool::pop()
{
    --count_;
    if (!memory_.empty()) {
        memory_bytes_ -= memory_.front().size();
        memory_.pop_front();
        ++memory_first_;
        return;
    }
    std::string_view s;
    if (!view_at(file_read_, s)) return;
    file_read_ += sizeof(Length) + s.size();
    if (window_.size() > window_limit()) {
        // A longer string read alone: given back, its memory goes too.
        std::string().swap(window_);
        window_size_ = 0;
    }
    if (--in_file_ == 0) restart_file();
}

}  // namespace zolk
