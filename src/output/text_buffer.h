// A growable run of characters written through a pointer, without the zero fill of a string.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace zolk {

class TextBuffer {
public:
    void clear() { size_ = 0; }
    std::string_view view() const { return {data_.get(), size_}; }

    // Room for n more characters at the returned place; commit() says where writing ended.
    char* reserve(std::size_t n)
    {
        if (capacity_ - size_ < n) grow(size_ + n);
        return data_.get() + size_;
    }
    void commit(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }

    void append(std::string_view s)
    {
        if (s.empty()) return;
        char* p = reserve(s.size());
        std::memcpy(p, s.data(), s.size());
        size_ += s.size();
    }
    void push_back(char c) { *reserve(1) = c, ++size_; }

private:
    void grow(std::size_t need)
    {
        std::size_t cap = capacity_ ? capacity_ * 2 : 4096;
        while (cap < need) cap *= 2;
        auto bigger = std::make_unique_for_overwrite<char[]>(cap);
        if (size_) std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = cap;
    }

    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

}  // namespace zolk
