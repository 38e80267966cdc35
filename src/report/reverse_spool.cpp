#include "report/reverse_spool.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

#include "base/io.h"

namespace zolk {

// Reads n bytes of the file at `at`; false with error_ set when it cannot.
bool ReverseSpool::read_back(char* p, std::size_t n, std::uint64_t at)
{
    error_ = io::pread_all(fd_, p, n, at);
    return error_ == 0;
}

ReverseSpool::~ReverseSpool()
{
    if (fd_ >= 0) ::close(fd_);
}

bool ReverseSpool::spill()
{
    int err = 0;
    if (fd_ < 0) {
        fd_ = io::make_temp_file("reverse");
        if (fd_ < 0) err = errno;
    }
    if (err == 0) err = io::pwrite_all(fd_, held_.data(), held_.size(), spooled_);
    if (err != 0) {
        // What went to the file before stays there; the rest is kept in memory from here on.
        in_memory_ = true;
        if (notice_) notice_(err);
        return true;
    }
    spooled_ += held_.size();
    held_.clear();
    return true;
}

bool ReverseSpool::push(std::string_view unit)
{
    if (error_) return false;
    const Length n = static_cast<Length>(unit.size());
    try {
        held_.append(unit);
        held_.append(reinterpret_cast<const char*>(&n), sizeof n);
    } catch (const std::bad_alloc&) {
        error_ = ENOMEM;
        return false;
    }
    // Once spilling, in pieces that are still in the processor's cache when written.
    constexpr std::size_t piece = std::size_t{256} << 10;
    if (in_memory_) return true;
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
        if (!read_back(area.data(), area.size(), end - want)) return false;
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
            if (!read_back(reinterpret_cast<char*>(&n), sizeof n, end - sizeof n)) return false;
            const std::uint64_t from = end - sizeof n - n;
            area.resize(n + sizeof n);
            if (!read_back(area.data(), area.size(), from)) return false;
            if (!each(area)) return true;
            end = from;
            continue;
        }
        if (!each(area)) return true;
        end = end - want + whole;
    }
    return true;
}

std::uint64_t ReverseSpool::keep_last(std::string& area, std::uint64_t most)
{
    std::uint64_t kept = 0;
    std::size_t size = area.size();
    while (kept < most && size >= sizeof(Length)) {
        Length n;
        std::memcpy(&n, area.data() + size - sizeof n, sizeof n);
        if (n > size - sizeof n) break;  // the end of a string cut off: the next area holds it
        size -= sizeof n + n;
        ++kept;
    }
    area.erase(0, size);
    return kept;
}

bool ReverseSpool::take_reversed(const std::function<bool(std::string_view)>& each)
{
    return take_reversed_areas([&](std::string& area) { return each_in_area(area, each); });
}

}  // namespace zolk
