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

bool FifoSpool::spill(std::string_view s, Place* place)
{
    int err = 0;
    if (fd_ < 0) {
        fd_ = io::make_temp_file("held");
        if (fd_ < 0) err = errno;
    }
    const Length n = static_cast<Length>(s.size());
    if (err == 0) err = io::pwrite_all(fd_, &n, sizeof n, file_end_);
    if (err == 0) err = io::pwrite_all(fd_, s.data(), s.size(), file_end_ + sizeof n);
    if (err != 0) {
        back_to_memory(err);  // s goes to memory after what the file held
        return false;
    }
    if (place) *place = {true, file_end_};
    file_end_ += sizeof n + s.size();
    ++in_file_;
    return true;
}

bool FifoSpool::read_at(std::uint64_t at, std::string& out)
{
    Length n = 0;
    if ((error_ = io::pread_all(fd_, &n, sizeof n, at)) != 0) return false;
    out.resize(n);
    return (error_ = io::pread_all(fd_, out.data(), n, at + sizeof n)) == 0;
}

// The file failed: what it holds comes back into memory, after what is there, and the rest stays
// in memory; error_ is set when it cannot be read back.
void FifoSpool::back_to_memory(int err)
{
    in_memory_ = true;
    if (notice_) notice_(err);
    for (std::uint64_t at = file_read_; in_file_ > 0 && at < file_end_; --in_file_) {
        std::string s;
        if (!read_at(at, s)) return;
        moved_[at] = memory_first_ + memory_.size();
        at += sizeof(Length) + s.size();
        memory_bytes_ += s.size();
        memory_.push_back(std::move(s));
    }
    front_loaded_ = false;
    file_read_ = file_end_ = 0;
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
        if (place.at == file_read_) front_loaded_ = false;
        error_ = io::pwrite_all(fd_, bytes.data(), bytes.size(), place.at + sizeof(Length) + offset);
        return error_ == 0;
    }
    // In memory, where a string of a file that failed has come back to.
    std::uint64_t number = place.at;
    if (place.in_file) {
        const auto moved = moved_.find(place.at);
        if (moved == moved_.end()) return false;
        number = moved->second;
    }
    if (number < memory_first_ || number - memory_first_ >= memory_.size()) return false;
    std::memcpy(memory_[static_cast<std::size_t>(number - memory_first_)].data() + offset, bytes.data(),
                bytes.size());
    return true;
}

std::string_view FifoSpool::front()
{
    if (!memory_.empty()) return memory_.front();
    if (!front_loaded_) {
        if (!read_at(file_read_, front_)) return {};
        front_loaded_ = true;
    }
    return front_;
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
    if (!front_loaded_ && !read_at(file_read_, front_)) return;
    file_read_ += sizeof(Length) + front_.size();
    front_loaded_ = false;
    if (--in_file_ == 0) {
        // Emptied: the file starts again at its front, and the next strings go to memory.
        file_read_ = file_end_ = 0;
        if (ftruncate(fd_, 0) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

}  // namespace zolk
