// Buffered, seekable reading of a listing by whitespace-separated tokens and by limited lines.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "base/uninitialized.h"

namespace zolk {

// The newlines among n bytes; the plain twin counts them one by one.
std::size_t count_newlines(const char* p, std::size_t n);
std::size_t count_newlines_plainly(const char* p, std::size_t n);

// One token of the listing. Only its first 79 characters are kept; they are all the tests see.
struct Token {
    static constexpr std::size_t max_size = 79;

    std::array<char, max_size + 1> text{};
    std::uint8_t size = 0;
    std::uint64_t start = 0;  // input position of its first character

    std::string_view view() const { return {text.data(), size}; }
    bool empty() const { return size == 0; }
    char at(std::size_t i) const { return i < size ? text[i] : '\0'; }
    bool is(std::string_view s) const { return size == s.size() && begins_with(s); }
    bool begins_with(std::string_view s) const
    {
        if (s.size() > size) return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (text[i] != s[i]) return false;
        return true;
    }
    void clear() { size = 0; }

    // Keeps only the characters from position n on.
    void drop_front(std::size_t n);

    // Exactly two hexadecimal digits.
    bool is_data() const;
    std::uint8_t data_value() const;
};

class ListingInput {
public:
    static constexpr std::size_t default_memory_limit = std::size_t{16} << 20;
    static constexpr std::size_t default_window = std::size_t{1} << 20;

    // Reads an in-memory listing; the text must outlive the input.
    explicit ListingInput(std::string_view text);
    // Reads from an open descriptor, which the input does not close. A regular file is read
    // through a window of `window` bytes and re-read after a seek. Any other descriptor is kept
    // in memory from the release mark onward; past memory_limit bytes it is copied on into an
    // unlinked temporary file (in TMPDIR, else /tmp) and read back from there, for as long as a
    // return can reach what is in the file. If no such file can be made, or it cannot take more
    // (a full disk), standard error is told once and the input stays in memory.
    explicit ListingInput(int fd, std::size_t memory_limit = default_memory_limit,
                          std::size_t window = default_window);
    // Reads held, the listing's bytes from input position `position` on, from memory (the text
    // must outlive the input). Reading on at its end ends the input, as the end of a listing
    // does, and is noted (ran_dry); with error_at_end, it also fails with that errno.
    ListingInput(std::string_view held, std::uint64_t position, int error_at_end);
    // Reads held, the listing's bytes from input position `position` on, and then a descriptor
    // that is not seekable, from where its bytes follow held.
    ListingInput(int fd, std::vector<char, UninitializedAllocator<char>>&& held, std::uint64_t position,
                 std::size_t memory_limit = default_memory_limit, std::size_t window = default_window);
    ~ListingInput();

    // An input over held bytes in memory was read on at their end.
    bool ran_dry() const { return ran_dry_; }

    // Called when a read of a descriptor that is not seekable would wait for its bytes, before
    // the wait: it gives the milliseconds after which to call it again if they have not come,
    // -1 to wait for them as long as they take. None by default.
    void when_waiting(std::function<int()> hook) { wait_hook_ = std::move(hook); }

    ListingInput(const ListingInput&) = delete;
    ListingInput& operator=(const ListingInput&) = delete;

    // Skips whitespace and reads the next token; false at the end of the input. With
    // nothing_behind, no position before the token's end will be sought again, so even a very
    // long token is not held in memory.
    bool read_token(Token& token, bool nothing_behind = false);

    // Reads the run of data tokens (two hexadecimal digits each) that follows, at most max of
    // them, into out, and stops before the first other token. ended is set when nothing but
    // whitespace followed the run.
    std::size_t read_data_run(std::uint16_t* out, std::size_t max, bool& ended);

    // Reads up to and including the next line end, at most limit characters; CR LF reads as LF.
    // Returns the number of characters stored into dst, 0 at the end of the input.
    std::size_t read_line(char* dst, std::size_t limit);

    std::uint64_t tell() const { return base_ + pos_; }
    // The characters from the read position to the end of what is read in, without reading more.
    std::string_view buffered() const { return {data_ + pos_, len_ - pos_}; }
    // Moves the read position n characters on, within buffered().
    void skip(std::size_t n) { pos_ += n; }
    // Returns to a position at most tell() that is still in memory; false, changing nothing,
    // when it is not.
    bool back_to(std::uint64_t position)
    {
        if (position < base_ || position > tell()) return false;
        pos_ = static_cast<std::size_t>(position - base_);
        return true;
    }
    // Tells the reader to take every token one at a time, as the quick paths' plain twin.
    void read_plainly() { plain_ = true; }
    bool plain() const { return plain_; }
    // Returns the input to a position taken earlier with tell(), not below the release mark;
    // false if it cannot.
    bool seek(std::uint64_t position);
    // Positions before this one (at most tell()) will not be sought again.
    void release(std::uint64_t position) { low_ = position > low_ ? position : low_; }

    // errno of a failed read (the input then behaves as ended), 0 if none.
    int error() const { return error_; }

    // The first bytes (up to 8) read from input position 0 of a descriptor, as a file kind's
    // magic number is seen.
    std::string_view first_bytes() const { return {head_.data(), head_size_}; }

    // Counts listing lines from here on, for line_at; call it before the first read.
    void count_lines() { count_lines_ = true; }
    bool counts_lines() const { return count_lines_; }
    // Counts lines from position, the read position, on as if the listing began there: line_at
    // gives 1 there.
    void count_lines_from(std::uint64_t position)
    {
        count_lines_ = true;
        lines_ = 0;
        lines_at_ = no_newline_from_ = position;
        kept_ = spanned_ = {};
        span_start_ = line_kept_for_ = ~std::uint64_t{0};
    }
    // The number, from 1, of the line that holds the character at position. Positions asked
    // never decrease and are never below the release mark, but for the one last given to
    // keep_line_of. A line ends with LF (CR LF included).
    std::uint64_t line_at(std::uint64_t position);
    // The line of position (a record's start, the token just read) may still be asked once the
    // bytes from there to the release mark are let go of: counting past it keeps that line, as
    // reading the token did if the token itself crossed the window's end.
    void keep_line_of(std::uint64_t position)
    {
        line_kept_for_ = position;
        if (spanned_.at == position) kept_ = spanned_;
    }

    // Characters read so far by read_line: the look-aheads' work.
    std::uint64_t line_characters_read() const { return line_characters_read_; }

    // Bytes of the spool file in use now, and the most it has held at once (disk, not memory).
    std::uint64_t spool_bytes() const;
    std::uint64_t spool_peak() const { return spool_peak_; }

private:
    bool refill();
    bool start_spool(std::uint64_t from);
    bool abandon_spool(int err);
    static void say_in_memory(const char* what, int err);
    bool trim_spool();
    bool back_to_memory();
    bool compact_spool();
    void fail(int err);
    long fetch(char* dst, std::size_t n, std::uint64_t at);
    long read_back(char* dst, std::size_t n, std::uint64_t at);
    long read_stream(char* dst, std::size_t n);
    bool skip_space();
    std::uint64_t newlines(std::uint64_t from, std::uint64_t to, std::uint64_t* last);
    void count_lines_to(std::uint64_t position);
    // Counts the lines of what is about to leave memory or the spool, as far as a line number
    // may still be asked.
    void count_before_drop(std::uint64_t end)
    {
        if (count_lines_) count_lines_to(std::min(end, low_));
    }
    // Makes at least n characters available from the read position, unless the input ends first.
    void ensure(std::size_t n)
    {
        while (len_ - pos_ < n && refill()) {}
    }

    const char* data_ = nullptr;  // window: input positions base_ .. base_ + len_
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t low_ = 0;
    std::vector<char, UninitializedAllocator<char>> storage_;
    int fd_ = -1;
    std::size_t memory_limit_ = 0;
    bool seekable_ = false;  // a regular file, read again with pread
    bool eof_ = true;
    int error_ = 0;

    // The spool of a descriptor that is not seekable: input positions spool_base_ ..
    // spooled_end_ at file offsets from 0; those below spool_from_ are out of reach.
    int spool_fd_ = -1;
    bool spooling_ = false;
    bool spool_tried_ = false;
    bool punch_holes_ = true;
    std::uint64_t spool_base_ = 0;
    std::uint64_t spool_from_ = 0;
    std::uint64_t spooled_end_ = 0;
    std::uint64_t punched_to_ = 0;  // below this the file holds no data blocks
    std::uint64_t spool_peak_ = 0;
    int spool_write_error_ = 0;  // the last read could not be copied into the spool

    std::uint64_t line_characters_read_ = 0;
    std::array<char, 8> head_{};
    std::size_t head_size_ = 0;
    bool count_lines_ = false;
    bool plain_ = false;
    std::uint64_t lines_at_ = 0;        // the newlines before this position are counted ...
    std::uint64_t lines_ = 0;           // ... this many
    std::uint64_t no_newline_from_ = 0; // and none lies from here to lines_at_
    struct KeptLine {
        std::uint64_t at = ~std::uint64_t{0};
        std::uint64_t line = 0;
    };
    std::uint64_t line_kept_for_ = ~std::uint64_t{0};  // keep_line_of's position
    KeptLine kept_;     // its line, once counted past it
    std::uint64_t span_start_ = ~std::uint64_t{0};  // the last token that let go of its first part as it was read ...
    KeptLine spanned_;  // ... its line, once counted past it

    bool end_of_held();
    bool ran_dry_ = false;
    int error_at_end_ = 0;
    std::function<int()> wait_hook_;
    bool nowait_reads_ = true;  // reads that do not wait tell whether the bytes are there
};

}  // namespace zolk
