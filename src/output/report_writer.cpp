// Buffered report output; a failed write is remembered and the rest of the report dropped.
#include "output/report_writer.h"

#include <cerrno>
#include <unistd.h>

namespace zolk {
namespace {
constexpr std::size_t buffer_size = 1 << 16;
}

ReportWriter::ReportWriter(int fd) : buffer_(buffer_size), fd_(fd) {}

ReportWriter::ReportWriter(std::string& sink) : buffer_(buffer_size), sink_(&sink) {}

ReportWriter::~ReportWriter() { flush(); }

void ReportWriter::fill(char c, std::size_t n)
{
    while (n > 0) {
        if (used_ == buffer_.size()) make_room(1);
        if (used_ == buffer_.size()) return;
        std::size_t k = std::min(n, buffer_.size() - used_);
        std::memset(buffer_.data() + used_, c, k);
        used_ += k;
        n -= k;
    }
}

void ReportWriter::make_room(std::size_t n)
{
    flush();
    if (failed()) {
        used_ = 0;
        if (n > buffer_.size()) buffer_.resize(n);  // keep callers' reserve() valid; output is dropped
        return;
    }
    if (n > buffer_.size()) buffer_.resize(n);
}

bool ReportWriter::flush()
{
    if (failed()) {
        used_ = 0;
        return false;
    }
    if (sink_) {
        sink_->append(buffer_.data(), used_);
        used_ = 0;
        return true;
    }
    std::size_t done = 0;
    while (done < used_) {
        ssize_t n = ::write(fd_, buffer_.data() + done, used_ - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return !failed();
}

}  // namespace zolk
