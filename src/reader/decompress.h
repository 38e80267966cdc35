// Compressed listings (gzip, bzip2, xz, zstd), known by their first bytes and decompressed while
// they are read: a thread decompresses the listing into a pipe, and the pipe's read end is read
// as any stream is. Each format is there only when its library was found at build time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <thread>

namespace zolk {

// The compressed formats this build reads, by their tools' names, space-separated ("gzip bzip2
// xz zstd"); "none" when none.
std::string_view decompressed_formats();

// Whether this build reads the format of that tool ("gzip", "bzip2", "xz", "zstd").
bool decompresses(std::string_view tool);

class Decompression {
public:
    // Looks at the first bytes of the listing's descriptor fd, standing at the listing's start,
    // without taking them from it: of a regular file through pread, of a pipe (FIFO) through
    // tee; other descriptors (terminals, sockets, devices) are read as they are. When they show
    // a format this build reads, a thread decompresses fd into a pipe. fd is then the thread's:
    // it is closed when the thread ends, but for standard input. buffer_size sets the thread's
    // input and output buffers small for tests; 0 takes the default.
    explicit Decompression(int fd, std::size_t buffer_size = 0);
    ~Decompression();

    Decompression(const Decompression&) = delete;
    Decompression& operator=(const Decompression&) = delete;

    // What to read the listing from: the pipe's read end, or fd itself. The caller closes it as
    // the listing's descriptor; closing the read end before the end tells the thread to stop.
    int fd() const { return read_end_ >= 0 ? read_end_ : listing_; }

    // The format's tool name while decompressing, else nullptr.
    const char* format() const { return format_; }

    // Waits for the thread (after fd() has been read to its end or closed); gives why the
    // listing could not be read whole, e.g. "gzip data is damaged (invalid block type)" or a
    // read error's text, and "" when nothing went wrong.
    std::string finish();

private:
    int listing_;
    int read_end_ = -1;
    const char* format_ = nullptr;
    std::thread thread_;
    std::string error_;
};

}  // namespace zolk
