// Byte strings kept in order and given back first in, first out, in bounded memory: past a memory
// limit the newer ones go to an unlinked temporary file ($TMPDIR or /tmp, mode 0600) and are read
// back from there in order. The file is written a buffer at a time and read a window of the same
// size at a time (a longer string alone), so that pushing a string and reading it back cost no
// system call of their own. A string may be changed in place until it is given back. A file that
// cannot be made or written is read back into memory, and the rest stays there, as much of it as
// the machine gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace zolk {

class FifoSpool {
public:
    static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;
    static constexpr std::size_t default_buffer = std::size_t{1} << 20;

    // Where a string stands, to change it in place.
    struct Place {
        bool in_file = false;
        std::uint64_t at = 0;  // the string's number in memory, or its offset in the file
    };

    // buffer: the size of the file's write buffer and of its read window, beside the memory limit.
    explicit FifoSpool(std::size_t memory_limit = default_memory_limit, std::size_t buffer = default_buffer)
        : memory_limit_(memory_limit), buffer_size_(buffer)
    {
    }
    ~FifoSpool();
    FifoSpool(const FifoSpool&) = delete;
    FifoSpool& operator=(const FifoSpool&) = delete;

    // Told once, with the errno, when the file cannot be made or written.
    void on_memory_fallback(std::function<void(int err)> notice) { notice_ = std::move(notice); }

    // False once memory ran out or the file could not be read back.
    bool push(std::string_view s, Place* place = nullptr);
    // Writes bytes over the string at place, from offset on (within the string).
    bool overwrite(const Place& place, std::size_t offset, std::string_view bytes);
    bool empty() const { return count_ == 0; }
    std::uint64_t size() const { return count_; }
    // The oldest string, valid until the next call; empty() must be false. Empty on a failed read.
    std::string_view front();
    void pop();

    int error() const { return error_; }

private:
    using Length = std::uint32_t;  // before each string in the file

    bool spill(std::string_view s, Place* place);
    int flush();
    void back_to_memory(int err);
    void restart_file();
    // The file's string at offset `at`, from the write buffer or the window; false on a failed read.
    bool view_at(std::uint64_t at, std::string_view& out);
    bool in_window(std::uint64_t at, Length& n) const;
    bool load_window(std::uint64_t at, Length& n);
    std::size_t window_limit() const { return buffer_size_ > sizeof(Length) ? buffer_size_ : sizeof(Length); }

    std::size_t memory_limit_, buffer_size_;
    // The oldest strings, then, while the file holds any, the newer ones in the file.
    std::deque<std::string> memory_;
    std::uint64_t memory_first_ = 0;  // the number of memory_.front()
    std::size_t memory_bytes_ = 0;
    int fd_ = -1;
    // The strings in the file, each after its length, at [file_read_, file_end_): those before
    // written_ are written out, the others are in write_. A string is wholly in one or the other.
    std::uint64_t file_read_ = 0, written_ = 0, file_end_ = 0;
    std::uint64_t in_file_ = 0;  // how many
    std::string write_;
    // The file's bytes [window_at_, window_at_ + window_size_), read back; longer than
    // window_limit() only while it holds a longer string alone.
    std::string window_;
    std::uint64_t window_at_ = 0;
    std::size_t window_size_ = 0;
    bool in_memory_ = false;  // the file failed: the rest stays in memory
    std::unordered_map<std::uint64_t, std::uint64_t> moved_;  // the file's strings that came back: offset to number
    std::uint64_t count_ = 0;
    std::function<void(int)> notice_;
    int error_ = 0;
};

}  // namespace zolk
