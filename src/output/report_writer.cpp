// Buffered report output; a failed write is remembered and the rest of the report dropped.
#include "output/report_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "base/io.h"

namespace zolk {
namespace {
constexpr std::size_t buffer_size = 1 << 16;
// A file takes fewer, larger writes for less: the system's cost is mostly per call.
constexpr std::size_t file_buffer_size = 1 << 20;

// Only a regular file gets the large buffer; pipes, terminals and a descriptor fstat fails on get
// the small one.
std::size_t buffer_size_for(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? file_buffer_size : buffer_size;
}

// Marks 0x00 to 0x1F except newline and tab, and 0x7F to 0x9F, in a table built at compile time,
// so that masking costs one lookup a byte.
constexpr std::array<bool, 256> make_control_table()
{
    std::array<bool, 256> t{};
    for (int c = 0x00; c <= 0x1F; ++c) t[c] = c != '\n' && c != '\t';
    for (int c = 0x7F; c <= 0x9F; ++c) t[c] = true;
    return t;
}
constexpr std::array<bool, 256> control_table = make_control_table();

void mask_controls(char* p, std::size_t n)
{
    for (char* end = p + n; p != end; ++p)
        if (control_table[static_cast<unsigned char>(*p)]) *p = '.';
}
}  // namespace

void mask_control_characters(char* p, std::size_t n) { mask_controls(p, n); }

std::string mask_control_characters(std::string text)
{
    mask_controls(text.data(), text.size());
    return text;
}

ReportWriter::ReportWriter(int fd) : buffer_(buffer_size_for(fd)), fd_(fd) {}

ReportWriter::ReportWriter(std::string& sink) : buffer_(buffer_size), sink_(&sink) {}

// Takes over the memory's bytes by swap and goes on after the text already there. The destructor
// swaps them back with the new size, so memory must outlive the writer and isn't current until
// then.
ReportWriter::ReportWriter(MemoryText& memory) : used_(memory.size), memory_(&memory)
{
    buffer_.swap(memory.bytes);
    if (buffer_.size() < buffer_size) buffer_.resize(buffer_size);
}

ReportWriter::~ReportWriter()
{
    if (memory_) {
        memory_->size = used_;
        memory_->bytes.swap(buffer_);
        return;
    }
    flush();
}

void ReportWriter::fill(char c, std::size_t n)
{
    while (n > 0) {
        if (used_ == buffer_.size()) make_room(1);
        // Still no room after make_room: give up rather than loop forever.
        if (used_ == buffer_.size()) return;
        std::size_t k = std::min(n, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, c, k);
        used_ += k;
        n -= k;
    }
}

// Held or in-memory text can't be flushed away, so the buffer grows, at least doubling to keep
// repeated growth cheap. Otherwise the flush empties it, and it grows only for an n larger than
// the whole buffer.
void ReportWriter::make_room(std::size_t n)
{
    flush();
    if (holding_ || memory_) {
        if (n > buffer_.size() - used_) buffer_.resize(std::max(used_ + n, 2 * buffer_.size()));
        return;
    }
    if (failed()) {
        used_ = 0;
        if (n > buffer_.size()) buffer_.resize(n);  // keep callers' reserve() valid; output is dropped
        return;
    }
    if (n > buffer_.size()) buffer_.resize(n);
}

// Skips the buffer only when writing plainly to the descriptor. Masking needs the buffered way,
// because it changes bytes in place and p is const.
void ReportWriter::write_through(const char* p, std::size_t n)
{
    if (memory_ || sink_ || holding_ || mask_controls_) {
        write(p, n);
        return;
    }
    // Text buffered earlier has to go out first to keep the order.
    if (!flush()) return;
    write_all(p, n);
}

void ReportWriter::write_all(const char* p, std::size_t n)
{
    do {
        // A piece_ of 0 sets no limit: everything goes in one call.
        const std::size_t k = piece_ ? std::min(n, piece_) : n;
        if (const int err = io::write_all(fd_, p, k)) {
            error_ = err;
            return;
        }
        p += k;
        n -= k;
    } while (n > 0);
}

bool ReportWriter::flush()
{
    if (memory_) return true;
    if (holding_) {
        // What comes before the held text is written out; the held text moves to the front.
        const std::size_t kept = used_ - held_from_;
        // Shortens the buffer to the part before the held text and calls itself with holding_ off
        // to write just that. With used_ 100 and held_from_ 60, 60 bytes go out and 40 move to the
        // front.
        used_ = held_from_;
        holding_ = false;
        const bool ok = flush();
        holding_ = true;
        std::memmove(buffer_.data(), buffer_.data() + held_from_, kept);
        used_ = kept;
        held_from_ = 0;
        return ok;
    }
    if (failed()) {
        used_ = 0;
        return false;
    }
    if (sink_) {
        sink_->append(buffer_.data(), used_);
        used_ = 0;
        return true;
    }
    // Masking is done here, just before the descriptor write; text for a sink or memory returned
    // earlier and stays unmasked.
    if (mask_controls_) mask_controls(buffer_.data(), used_);
    write_all(buffer_.data(), used_);
    used_ = 0;
    return !failed();
}

}  // namespace zolk
