// The one buffered sink of the report: to a descriptor or into a string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "output/format.h"
#include "base/uninitialized.h"

namespace zolk {

// Text kept in memory and written in place: a writer over it grows it as needed and writes
// nothing out. bytes past size are room.
struct MemoryText {
    std::vector<char, UninitializedAllocator<char>> bytes;
    std::size_t size = 0;

    std::string_view view() const { return {bytes.data(), size}; }
};

class ReportWriter {
public:
    explicit ReportWriter(int fd);
    explicit ReportWriter(std::string& sink);
    // Writes on after memory's text, in its bytes; they hold the text again once the writer is gone.
    explicit ReportWriter(MemoryText& memory);
    ~ReportWriter();

    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    void write(const char* p, std::size_t n)
    {
        if (n > buffer_.size() - used_) {
            make_room(n);
            if (n > buffer_.size() - used_) return;  // failed: what follows is dropped
        }
        std::memcpy(buffer_.data() + used_, p, n);
        used_ += n;
    }
    void write(std::string_view s) { write(s.data(), s.size()); }
    void put(char c)
    {
        if (used_ == buffer_.size()) make_room(1);
        if (used_ < buffer_.size()) buffer_[used_++] = c;
    }
    void fill(char c, std::size_t n);

    template <class... Args>
    void printf(const FormatString<std::type_identity_t<Args>...>& fmt, const Args&... args)
    {
        format_to<ReportWriter, Args...>(*this, fmt, args...);
    }
    template <FormatLiteral F, class... Args>
    void printf(Fmt<F> fmt, const Args&... args)
    {
        format_to(*this, fmt, args...);
    }

    // Room for at least n characters at the returned place; commit() says how many were used.
    char* reserve(std::size_t n)
    {
        if (n > buffer_.size() - used_) make_room(n);
        return buffer_.data() + used_;
    }
    void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    // What is buffered and not yet written out; discard_buffered() drops it.
    std::string_view buffered() const { return {buffer_.data(), used_}; }
    void discard_buffered() { used_ = 0; }

    // What is written from hold() on stays in the buffer, however long, until release(); held()
    // is that text and drop_held() takes it back.
    void hold()
    {
        held_from_ = used_;
        holding_ = true;
    }
    std::string_view held() const { return {buffer_.data() + held_from_, used_ - held_from_}; }
    void drop_held() { used_ = held_from_; }
    void release() { holding_ = false; }

    // Writes out what is buffered (in memory, it stays); false once any write has failed.
    bool flush();
    // Writes n characters at p: to a descriptor, unheld and unmasked, straight from p after
    // what is buffered (a write of its own: for long texts); else as write().
    void write_through(const char* p, std::size_t n);
    bool failed() const { return error_ != 0; }
    int error() const { return error_; }

    // For a terminal: each control character but line end and tab (0x00-0x1F, 0x7F-0x9F)
    // reaches the descriptor as '.'.
    void mask_control_characters(bool on) { mask_controls_ = on; }
    // Each write to the descriptor at most `most` bytes (a pipe's size: a write returns once
    // its piece fits, and the reader reads the piece before while the next is made).
    void write_in_pieces(std::size_t most) { piece_ = most; }

private:
    void make_room(std::size_t n);
    void write_all(const char* p, std::size_t n);

    std::vector<char, UninitializedAllocator<char>> buffer_;
    std::size_t used_ = 0;
    int fd_ = -1;
    std::string* sink_ = nullptr;
    MemoryText* memory_ = nullptr;
    int error_ = 0;
    std::size_t piece_ = 0;  // 0: each write whole
    bool mask_controls_ = false;
    std::size_t held_from_ = 0;
    bool holding_ = false;
};

// text with each control character that a masking ReportWriter masks shown as '.': for what
// reaches a terminal outside the report, such as a file name in a message.
std::string mask_control_characters(std::string text);
// The same in place.
void mask_control_characters(char* p, std::size_t n);

}  // namespace zolk
