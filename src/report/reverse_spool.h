// Byte strings kept in order and given back last first, in bounded memory: past a memory limit
// they go to an unlinked temporary file ($TMPDIR or /tmp, mode 0600), each followed by its
// length, so that they are read back from the file's end without an offset kept per string.
// A file that cannot be made or written (no such directory, a full disk) leaves the rest of the
// strings in memory, as much of it as the machine gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace zolk {

class ReverseSpool {
public:
    static constexpr std::size_t default_memory_limit = std::size_t{4} << 20;
    static constexpr std::size_t default_window = std::size_t{256} << 10;

    explicit ReverseSpool(std::size_t memory_limit = default_memory_limit, std::size_t window = default_window)
        : memory_limit_(memory_limit), window_(window)
    {
    }
    ~ReverseSpool();
    ReverseSpool(const ReverseSpool&) = delete;
    ReverseSpool& operator=(const ReverseSpool&) = delete;

    // Called once, with the errno, when the file cannot be made or written and the strings stay
    // in memory from then on.
    void on_memory_fallback(std::function<void(int err)> notice) { notice_ = std::move(notice); }

    // False once memory ran out or the file could not be read back.
    bool push(std::string_view unit);
    // Calls each with every string, the last pushed first, until it returns false; the spool is
    // empty afterwards. False when the file could not be read back.
    bool take_reversed(const std::function<bool(std::string_view)>& each);
    // The same an area at a time, the last first: each is given an area of strings, each followed
    // by its length, which each_in_area gives back (the area may begin with the end of a string
    // that the next area holds whole), and may take its contents.
    bool take_reversed_areas(const std::function<bool(std::string& area)>& each);
    // Keeps of an area its last `most` strings whole, those given back first; gives how many it kept.
    static std::uint64_t keep_last(std::string& area, std::uint64_t most);
    // Calls each with the strings of an area, the last first, until it returns false; false then.
    template <class Each>
    static bool each_in_area(std::string_view area, Each each)
    {
        std::size_t size = area.size();
        while (size >= sizeof(Length)) {
            Length n;
            std::memcpy(&n, area.data() + size - sizeof n, sizeof n);
            size -= sizeof n;
            if (n > size) return true;  // the end of a string cut off: the next area holds it
            if (!each(area.substr(size - n, n))) return false;
            size -= n;
        }
        return true;
    }

    int error() const { return error_; }
    std::uint64_t spooled() const { return spooled_; }  // bytes that went to the file

private:
    using Length = std::uint32_t;
    bool spill();
    bool read_back(char* p, std::size_t n, std::uint64_t at);

    std::size_t memory_limit_, window_;
    std::string held_;  // strings not yet spooled, each followed by its length
    int fd_ = -1;
    std::uint64_t spooled_ = 0;
    bool in_memory_ = false;  // the file failed: the rest stays in held_
    std::function<void(int)> notice_;
    int error_ = 0;
};

}  // namespace zolk
