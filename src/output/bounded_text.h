// Short texts built in place and cut at their capacity: the line buffer, field texts, line ends.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "output/format.h"

namespace zolk {

template <std::size_t Capacity>
class BoundedText {
public:
    static constexpr std::size_t capacity = Capacity;

    void clear() { size_ = 0; }
    void write(const char* p, std::size_t n)
    {
        n = std::min(n, Capacity - size_);
        std::copy_n(p, n, text_.data() + size_);
        size_ += n;
    }
    void fill(char c, std::size_t n)
    {
        n = std::min(n, Capacity - size_);
        std::fill_n(text_.data() + size_, n, c);
        size_ += n;
    }
    void append(std::string_view s) { write(s.data(), s.size()); }

    template <class... Args>
    void appendf(const FormatString<std::type_identity_t<Args>...>& fmt, const Args&... args)
    {
        format_to<BoundedText, Args...>(*this, fmt, args...);
    }
    // Empties the text and writes its first piece.
    template <class... Args>
    void setf(const FormatString<std::type_identity_t<Args>...>& fmt, const Args&... args)
    {
        clear();
        format_to<BoundedText, Args...>(*this, fmt, args...);
    }
    template <FormatLiteral F, class... Args>
    void appendf(Fmt<F> fmt, const Args&... args)
    {
        format_to(*this, fmt, args...);
    }
    template <FormatLiteral F, class... Args>
    void setf(Fmt<F> fmt, const Args&... args)
    {
        clear();
        format_to(*this, fmt, args...);
    }

    std::string_view view() const { return {text_.data(), size_}; }
    operator std::string_view() const { return view(); }

    // Room for n characters; what commit() finds past the capacity is cut off. A piece that
    // does not fit in the slack is formatted into the spill area and copied from there.
    char* reserve(std::size_t n)
    {
        spilled_ = size_ + n > text_.size();
        if (!spilled_) return text_.data() + size_;
        spill_.resize(n);
        return spill_.data();
    }
    void commit(const char* end)
    {
        if (!spilled_) {
            size_ = std::min(Capacity, static_cast<std::size_t>(end - text_.data()));
            return;
        }
        spilled_ = false;
        write(spill_.data(), static_cast<std::size_t>(end - spill_.data()));
    }

private:
    static constexpr std::size_t slack = 256;  // formatted pieces land here before the cut
    std::array<char, Capacity + slack> text_{};
    std::size_t size_ = 0;
    bool spilled_ = false;  // the last reserve() gave the spill area
    std::vector<char> spill_;
};

// A field text of a few characters, kept and passed by value: no slack, nothing to free.
class FieldText {
public:
    static constexpr std::size_t capacity = 23;

    void append(std::string_view s)
    {
        const std::size_t n = std::min(s.size(), capacity - size_);
        std::copy_n(s.data(), n, chars_.data() + size_);
        size_ = static_cast<std::uint8_t>(size_ + n);
    }
    void push(char c)
    {
        if (size_ < capacity) chars_[size_++] = c;
    }
    // Room for n more characters, which the caller must have checked against the capacity.
    char* end() { return chars_.data() + size_; }
    void grow(std::size_t n) { size_ = static_cast<std::uint8_t>(size_ + n); }

    std::string_view view() const { return {chars_.data(), size_}; }
    operator std::string_view() const { return view(); }

private:
    std::array<char, capacity> chars_{};
    std::uint8_t size_ = 0;
};

}  // namespace zolk
