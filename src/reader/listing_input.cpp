// Buffered listing input: tokens, limited lines, and returns to earlier positions.
#include "reader/listing_input.h"

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <poll.h>
#include <string>
#include <utility>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "base/io.h"
#include "reader/char_class.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace zolk {

std::size_t count_newlines_plainly(const char* p, std::size_t n)
{
    std::size_t count = 0;
    for (std::size_t i = 0; i < n; ++i) count += p[i] == '\n';
    return count;
}

std::size_t count_newlines(const char* p, std::size_t n)
{
    std::size_t count = 0;
    std::size_t i = 0;
#ifdef __SSE2__
    // Byte lanes count down by one per match (a match compares as -1), summed before they wrap;
    // four blocks a step, which keeps the loop's own instructions few whatever the compiler unrolls.
    const __m128i nl = _mm_set1_epi8('\n');
    const auto matches = [&](std::size_t at) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), nl);
    };
    while (i + 16 <= n) {
        const std::size_t blocks = std::min<std::size_t>((n - i) / 16, 252);
        __m128i lanes = _mm_setzero_si128();
        std::size_t b = 0;
        for (; b + 4 <= blocks; b += 4, i += 64)
            lanes = _mm_sub_epi8(lanes, _mm_add_epi8(_mm_add_epi8(matches(i), matches(i + 16)),
                                                     _mm_add_epi8(matches(i + 32), matches(i + 48))));
        for (; b < blocks; ++b, i += 16) lanes = _mm_sub_epi8(lanes, matches(i));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
    // The last bytes: the block that ends with them, the bytes counted before it masked off.
    if (i > 0 && i < n) {
        static constexpr signed char last_lanes[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                                       -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const __m128i keep = _mm_loadu_si128(reinterpret_cast<const __m128i*>(last_lanes + (n - i)));
        const __m128i last = _mm_and_si128(matches(n - 16), keep);
        const __m128i sums = _mm_sad_epu8(_mm_and_si128(last, _mm_set1_epi8(1)), _mm_setzero_si128());
        return count + static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
               static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    return count + count_newlines_plainly(p + i, n - i);
}

void Token::drop_front(std::size_t n)
{
    if (n >= size) {
        size = 0;
        return;
    }
    std::memmove(text.data(), text.data() + n, size - n);
    size = static_cast<std::uint8_t>(size - n);
}

bool Token::is_data() const { return size == 2 && hex_digit(text[0]) >= 0 && hex_digit(text[1]) >= 0; }

std::uint8_t Token::data_value() const
{
    return static_cast<std::uint8_t>(hex_digit(text[0]) * 16 + hex_digit(text[1]));
}

ListingInput::ListingInput(std::string_view text) : data_(text.data()), len_(text.size()) {}

ListingInput::ListingInput(int fd, std::size_t memory_limit, std::size_t window)
    : fd_(fd), memory_limit_(memory_limit), eof_(false)
{
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t here = lseek(fd, 0, SEEK_CUR);
        if (here >= 0) {
            seekable_ = true;
            base_ = low_ = static_cast<std::uint64_t>(here);
            lines_at_ = no_newline_from_ = base_;
        }
    }
    storage_.resize(std::max<std::size_t>(window, 16));
    data_ = storage_.data();
}

ListingInput::~ListingInput()
{
    if (spool_fd_ >= 0) ::close(spool_fd_);
}

void ListingInput::fail(int err)
{
    error_ = err;
    eof_ = true;
}

std::uint64_t ListingInput::spool_bytes() const
{
    return spooling_ ? spooled_end_ - std::max(punched_to_, spool_base_) : 0;
}

// Standard error is told, once in a run of the input, that it stays in memory.
void ListingInput::say_in_memory(const char* what, int err)
{
    const std::string message = std::string("zolk: cannot ") + what + " a temporary file in " + io::temp_dir() +
                                ": " + std::strerror(err) + "; keeping standard input in memory\n";
    io::write_all(STDERR_FILENO, message.data(), message.size());
}

// The spool's file cannot take more (a full disk, a size limit): what it holds that memory does
// not is read back, and the input stays in memory from here on, as much of it as the machine
// gives. False when that cannot be read back (the input has then failed).
bool ListingInput::abandon_spool(int err)
{
    if (spool_from_ < base_) {
        const std::size_t front = static_cast<std::size_t>(base_ - spool_from_);
        std::vector<char, UninitializedAllocator<char>> bigger;
        try {
            bigger.resize(std::max(storage_.size(), 2 * (front + len_)));
        } catch (const std::bad_alloc&) {
            fail(ENOMEM);
            return false;
        }
        if (const int read_err = io::pread_all(spool_fd_, bigger.data(), front, spool_from_ - spool_base_)) {
            fail(read_err);
            return false;
        }
        std::memcpy(bigger.data() + front, storage_.data(), len_);
        storage_.swap(bigger);
        data_ = storage_.data();
        base_ = spool_from_;
        len_ += front;
        pos_ += front;
    }
    ::close(spool_fd_);
    spool_fd_ = -1;
    spooling_ = false;
    say_in_memory("write", err);
    return true;
}

// Starts copying what is held of a non-seekable input, from position from on, into an unlinked
// temporary file, so that from now on it is read like a regular file. The file is made once; if
// it cannot be, standard error is told and the input stays in memory (false).
bool ListingInput::start_spool(std::uint64_t from)
{
    int err = 0;
    if (spool_fd_ < 0) {
        if (spool_tried_) return false;
        spool_tried_ = true;
        spool_fd_ = io::make_temp_file("spool");
        if (spool_fd_ < 0) err = errno;
    }
    if (err == 0) {
        const std::size_t done = static_cast<std::size_t>(from - base_);
        err = io::pwrite_all(spool_fd_, storage_.data() + done, len_ - done, 0);
    }
    if (err != 0) {
        if (spool_fd_ >= 0) ::close(spool_fd_);
        spool_fd_ = -1;
        say_in_memory("create", err);
        return false;
    }
    spool_base_ = spool_from_ = punched_to_ = from;
    spooled_end_ = base_ + len_;
    spooling_ = true;
    spool_peak_ = std::max(spool_peak_, spool_bytes());
    return true;
}

// Lets go of the spooled bytes below the release mark, which no return can reach: holes are
// punched into the file for them, what is left is moved to its front once the file is mostly
// holes, and when what is left fits memory the input goes back to memory and the file is emptied.
bool ListingInput::trim_spool()
{
    if (low_ <= spool_from_) return true;
    count_before_drop(low_);
    spool_from_ = low_;
    if (spooled_end_ - spool_from_ <= memory_limit_ / 2) return back_to_memory();
    const std::uint64_t step = std::clamp<std::uint64_t>(memory_limit_ / 4, 4096, 1 << 20);
    if (punch_holes_ && spool_from_ - punched_to_ >= step) {
        if (fallocate(spool_fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(punched_to_ - spool_base_),
                      static_cast<off_t>(spool_from_ - punched_to_)) == 0)
            punched_to_ = spool_from_;
        else
            punch_holes_ = false;
    }
    if (spool_from_ - spool_base_ > spooled_end_ - spool_from_ + memory_limit_) return compact_spool();
    return true;
}

bool ListingInput::back_to_memory()
{
    const std::uint64_t here = base_ + pos_;
    const std::size_t live = static_cast<std::size_t>(spooled_end_ - spool_from_);
    if (storage_.size() < 2 * live) storage_.resize(2 * live);
    data_ = storage_.data();
    if (const int err = io::pread_all(spool_fd_, storage_.data(), live, spool_from_ - spool_base_)) {
        fail(err);
        len_ = pos_ = 0;
        return false;
    }
    base_ = spool_from_;
    len_ = live;
    pos_ = static_cast<std::size_t>(here - base_);
    spooling_ = false;
    if (ftruncate(spool_fd_, 0) != 0) {
        ::close(spool_fd_);  // it is not used again
        spool_fd_ = -1;
    }
    return true;
}

bool ListingInput::compact_spool()
{
    const std::uint64_t live = spooled_end_ - spool_from_;
    char chunk[65536];
    for (std::uint64_t done = 0; done < live;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, live - done));
        if (const int err = io::pread_all(spool_fd_, chunk, n, spool_from_ - spool_base_ + done)) {
            fail(err);
            return false;
        }
        // What is moved leaves the bytes it was moved from as they were, far behind it.
        if (const int err = io::pwrite_all(spool_fd_, chunk, n, done)) return abandon_spool(err);
        done += n;
    }
    if (ftruncate(spool_fd_, static_cast<off_t>(live)) != 0) {
        fail(errno);
        return false;
    }
    spool_base_ = punched_to_ = spool_from_;
    return true;
}

// Reads again input bytes from position at that were read before: from the file or the spool.
long ListingInput::read_back(char* dst, std::size_t n, std::uint64_t at)
{
    if (seekable_) return io::pread_some(fd_, dst, n, at);
    if (!spooling_ || at < spool_from_ || at >= spooled_end_) return 0;
    return io::pread_some(spool_fd_, dst, static_cast<std::size_t>(std::min<std::uint64_t>(n, spooled_end_ - at)),
                          at - spool_base_);
}

// One read of the stream; the wait hook is told first when the bytes are not there yet.
long ListingInput::read_stream(char* dst, std::size_t n)
{
    if (!wait_hook_) return io::read_some(fd_, dst, n);
    int wait_ms = 0;  // first only whether they are there
#ifdef RWF_NOWAIT
    // A read that does not wait tells it without a call more; a descriptor that cannot do such
    // reads is asked with poll.
    if (nowait_reads_) {
        iovec v{dst, n};
        ssize_t got;
        do got = preadv2(fd_, &v, 1, -1, RWF_NOWAIT); while (got < 0 && errno == EINTR);
        if (got >= 0) return got;
        if (errno == EAGAIN) {
            wait_ms = wait_hook_();
            if (wait_ms >= 0) wait_ms = std::max(wait_ms, 1);
        } else if (errno == EOPNOTSUPP || errno == EINVAL || errno == ENOSYS || errno == ESPIPE) {
            nowait_reads_ = false;
        } else {
            return -1;
        }
    }
#endif
    for (;;) {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait_ms);
        if (ready > 0 || (ready < 0 && errno != EINTR)) break;  // a failed poll leaves it to the read
        if (ready == 0) {
            const int ms = wait_hook_();
            wait_ms = ms < 0 ? -1 : std::max(ms, 1);
        }
    }
    return io::read_some(fd_, dst, n);
}

// Reads input bytes from position at: from the file, the spool, or the stream (copied into the spool).
long ListingInput::fetch(char* dst, std::size_t n, std::uint64_t at)
{
    if (seekable_ || (spooling_ && at < spooled_end_)) return read_back(dst, n, at);
    if (!spooling_) return read_stream(dst, n);
    const ssize_t got = read_stream(dst, n);
    if (got > 0) {
        // The bytes are in memory all the same: refill keeps them there once it has taken them.
        spool_write_error_ = io::pwrite_all(spool_fd_, dst, static_cast<std::size_t>(got), at - spool_base_);
        if (spool_write_error_ != 0) return got;
    }
    if (got > 0) {
        spooled_end_ += static_cast<std::uint64_t>(got);
        spool_peak_ = std::max(spool_peak_, spool_bytes());
    }
    return got;
}

bool ListingInput::refill()
{
    if (fd_ < 0 || eof_) return fd_ < 0 ? end_of_held() : false;
    // A return to memory can bring back more than the window held.
    const std::uint64_t end_before = base_ + len_;
    if (spooling_ && !trim_spool()) return false;

    // Keep what may still be sought back to; a seekable input can re-read what it drops.
    std::size_t keep_from = low_ > base_ ? static_cast<std::size_t>(std::min<std::uint64_t>(low_ - base_, pos_)) : 0;
    if (!seekable_ && !spooling_ && len_ - keep_from >= memory_limit_) start_spool(base_ + keep_from);
    if ((seekable_ || spooling_) && len_ - keep_from > storage_.size() / 2) keep_from = pos_;
    if (keep_from > 0) {
        count_before_drop(base_ + keep_from);
        std::memmove(storage_.data(), storage_.data() + keep_from, len_ - keep_from);
        base_ += keep_from;
        len_ -= keep_from;
        pos_ -= keep_from;
    }
    if (len_ == storage_.size()) {
        try {
            storage_.resize(storage_.size() * 2);
        } catch (const std::bad_alloc&) {
            data_ = storage_.data();
            fail(ENOMEM);
            return base_ + len_ > end_before;
        }
    }
    data_ = storage_.data();

    const long n = fetch(storage_.data() + len_, storage_.size() - len_, base_ + len_);
    if (n > 0) {
        const std::uint64_t at = base_ + len_;
        if (at == head_size_ && at < head_.size()) {
            const std::size_t k = std::min(head_.size() - head_size_, static_cast<std::size_t>(n));
            std::memcpy(head_.data() + head_size_, storage_.data() + len_, k);
            head_size_ += k;
        }
        len_ += static_cast<std::size_t>(n);
        if (spool_write_error_ != 0) return abandon_spool(std::exchange(spool_write_error_, 0));
        return true;
    }
    if (n < 0) error_ = errno;
    eof_ = true;
    return base_ + len_ > end_before;
}

bool ListingInput::seek(std::uint64_t position)
{
    if (position >= base_ && position - base_ <= len_) {
        pos_ = static_cast<std::size_t>(position - base_);
        return true;
    }
    if (!seekable_ && !(spooling_ && position >= spool_from_ && position <= spooled_end_)) {
        errno = ESPIPE;
        return false;
    }
    count_before_drop(base_ + len_);
    base_ = position;
    len_ = pos_ = 0;
    eof_ = error_ != 0;
    return true;
}

// Moves the read position past whitespace; false when the input ends first.
bool ListingInput::skip_space()
{
    for (;;) {
        const char* p = data_ + pos_;
        const char* const end = data_ + len_;
        while (p < end && is_space(*p)) ++p;
        pos_ = static_cast<std::size_t>(p - data_);
        if (p < end) return true;
        if (!refill()) return false;
    }
}

bool ListingInput::read_token(Token& token, bool nothing_behind)
{
    if (nothing_behind) release(tell());
    while (pos_ < len_ && is_space(data_[pos_])) ++pos_;
    if (pos_ == len_ && !skip_space()) {
        token.size = 0;
        return false;
    }
    token.start = tell();
    char* out = token.text.data();
    std::size_t n = 0;
    for (;;) {
        const char* p = data_ + pos_;
        const char* const end = data_ + len_;
        for (; p < end && !is_space(*p); ++p)
            if (n < Token::max_size) out[n++] = *p;
        pos_ = static_cast<std::size_t>(p - data_);
        if (p < end) break;
        if (nothing_behind) {
            span_start_ = token.start;  // its line is kept if counting passes it
            release(tell());
        }
        if (!refill()) break;
    }
    token.size = static_cast<std::uint8_t>(n);
    out[n] = '\0';
    return true;
}

namespace {

#ifdef ZOLK_SSSE3_AT_RUN_TIME
// The data tokens at p among the next 48 characters that stand in the form of a full dump line
// (two hexadecimal digits and one whitespace each, "HH HH ... HH\n"), read into out at once up
// to the first character out of that form. True when all sixteen are; otherwise count is set to
// their number. Writes all sixteen words, 0 past those read.
__attribute__((target("ssse3"))) bool data_tokens_of_a_line(const char* p, std::uint16_t* out, std::size_t& count)
{
    // A character's class is the bits its low and high halves both allow: 1 a decimal digit,
    // 2 a letter digit, 4 a blank, 8 a control whitespace (tab to carriage return).
    const __m128i low_allows = _mm_setr_epi8(5, 3, 3, 3, 3, 3, 3, 1, 1, 9, 8, 8, 8, 8, 0, 0);
    const __m128i high_allows = _mm_setr_epi8(8, 0, 4, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // What each of the 48 characters must be: digit, digit, whitespace, over and over.
    const __m128i want[3] = {
        _mm_setr_epi8(3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3),
        _mm_setr_epi8(3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3),
        _mm_setr_epi8(12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12, 3, 3, 12),
    };
    __m128i value[3], lane_wrong[3];
    for (int k = 0; k < 3; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i low = _mm_and_si128(x, nibble);
        const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
        const __m128i cls = _mm_and_si128(_mm_shuffle_epi8(low_allows, low), _mm_shuffle_epi8(high_allows, high));
        lane_wrong[k] = _mm_cmpeq_epi8(_mm_and_si128(cls, want[k]), _mm_setzero_si128());
        // A digit's value: its low half, and 9 more for a letter.
        value[k] = _mm_add_epi8(low, _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('9')), _mm_set1_epi8(9)));
    }
    // Byte i of pair: digit i as the high half and digit i + 1 as the low half.
    const __m128i pair0 = _mm_or_si128(_mm_slli_epi16(value[0], 4), _mm_alignr_epi8(value[1], value[0], 1));
    const __m128i pair1 = _mm_or_si128(_mm_slli_epi16(value[1], 4), _mm_alignr_epi8(value[2], value[1], 1));
    const __m128i pair2 = _mm_or_si128(_mm_slli_epi16(value[2], 4), _mm_srli_si128(value[2], 1));
    __m128i bytes = _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(pair0, _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                     _mm_shuffle_epi8(pair1, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1))),
        _mm_shuffle_epi8(pair2, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13)));
    // The test of the form stays off the way to the next line: a full line is taken as a branch.
    const bool full = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(lane_wrong[0], lane_wrong[1]), lane_wrong[2])) == 0;
    if (!full) {
        const std::uint64_t wrong = std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lane_wrong[0]))} |
                                    std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lane_wrong[1]))} << 16 |
                                    std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(lane_wrong[2]))} << 32;
        count = static_cast<std::size_t>(__builtin_ctzll(wrong)) / 3;
        const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        bytes = _mm_and_si128(bytes, _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(count)), lane));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    return full;
}

const bool lines_at_once = processor_has_ssse3();
#else
bool data_tokens_of_a_line(const char*, std::uint16_t*, std::size_t& count)
{
    count = 0;
    return false;
}
constexpr bool lines_at_once = false;
#endif

}  // namespace

std::size_t ListingInput::read_data_run(std::uint16_t* out, std::size_t max, bool& ended)
{
    ended = false;
    std::size_t n = 0;
    // Whole lines of sixteen tokens are read at once; the plain twin takes them one by one.
    const bool lines = lines_at_once && !plain_;
    while (n < max) {
        if (!skip_space()) {
            ended = true;
            return n;
        }
        if (lines && max - n >= 16 && len_ - pos_ >= 48) {
            std::size_t count;
            if (data_tokens_of_a_line(data_ + pos_, out + n, count)) {
                n += 16;
                pos_ += 48;
                continue;
            }
            n += count;
            pos_ += 3 * count;
            if (count > 0 && !skip_space()) {
                ended = true;
                return n;
            }
        }
        if (len_ - pos_ < 3) ensure(3);
        // Within the window, a token and the whitespace after it are taken in one step.
        const char* p = data_ + pos_;
        const char* const safe_end = data_ + (len_ >= 2 ? len_ - 2 : 0);
        while (n < max && p < safe_end) {
            const int high = hex_digit(p[0]);
            const int low = hex_digit(p[1]);
            if ((high | low) < 0 || !is_space(p[2])) {
                pos_ = static_cast<std::size_t>(p - data_);
                return n;
            }
            out[n++] = static_cast<std::uint16_t>(high << 4 | low);
            const bool line_end = p[2] == '\n';
            p += 3;
            while (p < safe_end && is_space(*p)) ++p;
            if (line_end && lines) break;  // the next line may be read whole
        }
        pos_ = static_cast<std::size_t>(p - data_);
        if (n >= max || !skip_space()) {
            ended = n < max;
            return n;
        }
        // A token near the end of the window is seen whole once three characters are there;
        // fewer than three at the end of the input make its last token.
        if (len_ - pos_ < 3) ensure(3);
        if (len_ - pos_ >= 3) continue;
        p = data_ + pos_;
        const std::size_t avail = len_ - pos_;
        const int high = hex_digit(p[0]);
        const int low = avail >= 2 ? hex_digit(p[1]) : -1;
        if ((high | low) < 0) return n;
        out[n++] = static_cast<std::uint16_t>(high << 4 | low);
        pos_ += 2;
    }
    return n;
}

std::size_t ListingInput::read_line(char* dst, std::size_t limit)
{
    std::size_t n = 0;
    while (n < limit) {
        if (pos_ == len_ && !refill()) break;
        const char* p = data_ + pos_;
        const std::size_t take = std::min(limit - n, len_ - pos_);
        const char* nl = static_cast<const char*>(std::memchr(p, '\n', take));
        const std::size_t run = nl ? static_cast<std::size_t>(nl - p) + 1 : take;
        std::memcpy(dst + n, p, run);
        n += run;
        pos_ += run;
        if (nl) {
            line_characters_read_ += n;
            // CR LF reads as LF.
            if (run >= 2 && dst[n - 2] == '\r') dst[--n - 1] = '\n';
            return n;
        }
        if (dst[n - 1] == '\r') {
            ensure(1);
            if (pos_ < len_ && data_[pos_] == '\n') {
                dst[n - 1] = '\n';
                ++pos_;
                line_characters_read_ += n + 1;
                return n;
            }
        }
    }
    line_characters_read_ += n;
    return n;
}

// Newlines among the input bytes from..to: those in memory, and for a seekable input those it can
// read back; last is set to the position of the last one found.
std::uint64_t ListingInput::newlines(std::uint64_t from, std::uint64_t to, std::uint64_t* last)
{
    std::uint64_t count = 0;
    auto scan = [&](const char* p, std::size_t n, std::uint64_t at) {
        const std::size_t found = count_newlines(p, n);
        if (found == 0) return;
        count += found;
        const char* nl = static_cast<const char*>(memrchr(p, '\n', n));
        *last = at + static_cast<std::uint64_t>(nl - p);
    };
    char chunk[16384];
    while (from < to) {
        if (from >= base_ && from < base_ + len_) {
            const std::size_t n = static_cast<std::size_t>(std::min(to, base_ + len_) - from);
            scan(data_ + (from - base_), n, from);
            from += n;
            continue;
        }
        // Not in memory: read back up to the window or to the end.
        std::uint64_t upto = to;
        if (from < base_) upto = std::min(upto, base_);
        long got = -1;
        if (seekable_ || spooling_)
            got = read_back(chunk, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, upto - from)), from);
        if (got <= 0) {
            if (upto == to || from >= base_) break;  // nothing more to be had
            from = base_;
            continue;
        }
        scan(chunk, static_cast<std::size_t>(got), from);
        from += static_cast<std::uint64_t>(got);
    }
    return count;
}

void ListingInput::count_lines_to(std::uint64_t position)
{
    if (position <= lines_at_) return;
    // Past a position whose line is kept in two steps: its line is noted on the way.
    const auto pass = [&](std::uint64_t at, KeptLine& slot) {
        if (at >= lines_at_ && at < position && slot.at != at) {
            count_lines_to(at);
            slot = {at, lines_ + 1};
        }
    };
    if (span_start_ <= line_kept_for_) {
        pass(span_start_, spanned_);
        pass(line_kept_for_, kept_);
    } else {
        pass(line_kept_for_, kept_);
        pass(span_start_, spanned_);
    }
    std::uint64_t last = 0;
    const std::uint64_t n = newlines(lines_at_, position, &last);
    if (n > 0) {
        lines_ += n;
        no_newline_from_ = last + 1;
    }
    lines_at_ = position;
}

std::uint64_t ListingInput::line_at(std::uint64_t position)
{
    if (position == kept_.at && position < lines_at_) return kept_.line;
    if (position >= lines_at_) {
        count_lines_to(position);
    } else if (position < no_newline_from_) {
        // Counted past it when its bytes left memory: count back.
        std::uint64_t last = 0;
        lines_ -= newlines(position, lines_at_, &last);
        lines_at_ = no_newline_from_ = position;
    }
    return lines_ + 1;
}

ListingInput::ListingInput(std::string_view held, std::uint64_t position, int error_at_end)
    : data_(held.data()), len_(held.size()), base_(position), low_(position), lines_at_(position),
      no_newline_from_(position), error_at_end_(error_at_end)
{
}

ListingInput::ListingInput(int fd, std::vector<char, UninitializedAllocator<char>>&& held, std::uint64_t position,
                           std::size_t memory_limit, std::size_t window)
    : ListingInput(fd, memory_limit, window)
{
    len_ = held.size();
    // A power of two, as the window grows by doubling: it meets the memory limit without a copy.
    held.resize(std::bit_ceil(std::max(storage_.size(), len_ + 1)));  // within its capacity when reserved so
    storage_ = std::move(held);
    data_ = storage_.data();
    base_ = low_ = lines_at_ = no_newline_from_ = position;
    if (position == 0) {
        head_size_ = std::min(head_.size(), len_);
        std::memcpy(head_.data(), data_, head_size_);
    }
}

bool ListingInput::end_of_held()
{
    ran_dry_ = true;
    if (error_at_end_ != 0 && error_ == 0) fail(error_at_end_);
    return false;
}

}  // namespace zolk
