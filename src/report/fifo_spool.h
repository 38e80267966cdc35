// Byte strings kept in order and given back first in, first out, in bounded memory: past a memory
// limit they go on in an unlinked temporary file ($TMPDIR or /tmp, mode 0600) and are read back
// from there in order. A file that cannot be made or written leaves the rest in memory, as much
// of it as the machine gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace zolk {

class FifoSpool {
public:
    static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;

    explicit FifoSpool(std::size_t memory_limit = default_memory_limit) : memory_limit_(memory_limit) {}
    ~FifoSpool();
    FifoSpool(const FifoSpool&) = delete;
    FifoSpool& operator=(const FifoSpool&) = delete;

    // Told once, with the errno, when the file cannot be made or written.
    void on_memory_fallback(std::function<void(int err)> notice) { notice_ = std::move(notice); }

    // False once memory ran out or the file could not be read back.
    bool push(std::string_view s);
    bool empty() const { return count_ == 0; }
    std::uint64_t size() const { return count_; }
    // The oldest string, valid until the next pop or push; empty() must be false.
    std::string_view front();
    void pop();

    int error() const { return error_; }

private:
    bool spill(std::string_view s);
    bool load_front();

    std::size_t memory_limit_;
    std::deque<std::string> memory_;  // the newest strings, after those in the file
    std::size_t memory_bytes_ = 0;
    int fd_ = -1;
    std::uint64_t file_read_ = 0, file_end_ = 0;  // the strings in the file: [file_read_, file_end_)
    std::uint64_t in_file_ = 0;                    // how many
    std::string front_;                            // the oldest string, read back from the file
    bool front_loaded_ = false;
    bool in_memory_ = false;  // the file failed: the rest stays in memory
    std::uint64_t count_ = 0;
    std::function<void(int)> notice_;
    int error_ = 0;
};

}  // namespace zolk
