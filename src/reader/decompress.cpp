// Decompression of a listing in a thread, into a pipe that the reader reads as a stream.
#include "reader/decompress.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <csignal>
#include <poll.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#ifdef ZOLK_WITH_ZLIB
#include <zlib.h>
#endif
#ifdef ZOLK_WITH_BZIP2
#include <bzlib.h>
#endif
#ifdef ZOLK_WITH_LZMA
#include <lzma.h>
#endif
#ifdef ZOLK_WITH_ZSTD
#include <zstd.h>
#include <zstd_errors.h>
#endif

namespace zolk {
namespace {

enum class Format { gzip, bzip2, xz, zstd };

struct FormatInfo {
    Format format;
    std::string_view magic;
    bool digit_follows;  // bzip2: the block size, '1' to '9'
    const char* tool;
    bool built_in;
};

constexpr std::array<FormatInfo, 4> formats{{
    {Format::gzip, "\x1F\x8B", false, "gzip",
#ifdef ZOLK_WITH_ZLIB
     true},
#else
     false},
#endif
    {Format::bzip2, "BZh", true, "bzip2",
#ifdef ZOLK_WITH_BZIP2
     true},
#else
     false},
#endif
    {Format::xz, {"\xFD" "7zXZ\0", 6}, false, "xz",
#ifdef ZOLK_WITH_LZMA
     true},
#else
     false},
#endif
    {Format::zstd, "\x28\xB5\x2F\xFD", false, "zstd",
#ifdef ZOLK_WITH_ZSTD
     true},
#else
     false},
#endif
}};

constexpr std::size_t head_size = 8;

enum class Match { no, more_needed, yes };

Match match(const FormatInfo& f, std::string_view head)
{
    const std::size_t n = std::min(head.size(), f.magic.size());
    if (head.substr(0, n) != f.magic.substr(0, n)) return Match::no;
    if (head.size() < f.magic.size() + (f.digit_follows ? 1 : 0)) return Match::more_needed;
    if (f.digit_follows && (head[f.magic.size()] < '1' || head[f.magic.size()] > '9')) return Match::no;
    return Match::yes;
}

const FormatInfo* built_in_format_of(std::string_view head)
{
    for (const FormatInfo& f : formats)
        if (f.built_in && match(f, head) == Match::yes) return &f;
    return nullptr;
}

bool may_be_built_in_format(std::string_view head)
{
    return std::any_of(formats.begin(), formats.end(),
                       [&](const FormatInfo& f) { return f.built_in && match(f, head) == Match::more_needed; });
}

// The first bytes of a pipe, left in it: tee copies them into a pipe of our own. Bytes that
// may still become a magic number are waited for until more come or the writer is gone.
std::string peek_pipe(int fd)
{
    int copy[2];
    if (pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0) return {};
    std::string head;
    for (int wait_ms = 1;;) {
        const ssize_t n = tee(fd, copy[1], head_size, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {  // a non-blocking pipe that is empty
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
            continue;
        }
        if (n <= 0) break;  // the end, or a pipe that tee refuses
        std::array<char, head_size> bytes;
        const ssize_t got = read(copy[0], bytes.data(), bytes.size());
        head.assign(bytes.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        if (!may_be_built_in_format(head)) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0 && (p.revents & POLLHUP)) break;  // no more will come
        poll(nullptr, 0, wait_ms);
        wait_ms = std::min(wait_ms * 2, 50);
    }
    close(copy[0]);
    close(copy[1]);
    return head;
}

// The first bytes of the listing at fd, not taken from it; empty where they cannot be seen so.
std::string peek(int fd, bool& stream)
{
    struct stat st {};
    if (fstat(fd, &st) != 0) return {};
    if (S_ISFIFO(st.st_mode)) {
        stream = true;
        return peek_pipe(fd);
    }
    if (!S_ISREG(st.st_mode)) return {};
    stream = false;
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return {};
    std::array<char, head_size> bytes;
    ssize_t n;
    do n = pread(fd, bytes.data(), bytes.size(), at);
    while (n < 0 && errno == EINTR);
    return n > 0 ? std::string(bytes.data(), static_cast<std::size_t>(n)) : std::string();
}

// The compressed bytes in, the decompressed bytes out into the pipe.
class Pump {
public:
    Pump(int in, int out, bool stream, std::size_t buffer_size)
        : in_(in), out_(out), stream_(stream), size_(buffer_size), buffer_(new std::uint8_t[buffer_size])
    {
    }

    const std::uint8_t* next() const { return next_; }
    std::size_t avail() const { return avail_; }
    void consume(std::size_t n) { next_ += n, avail_ -= n; }
    // No input follows what is in the buffer.
    bool at_end() const { return eof_; }
    bool reader_gone() const { return gone_; }
    int read_error() const { return error_; }

    // Reads more input once the buffer is used up; false at the end, on a failed read or once the
    // pipe's reader has gone (a stream is waited on together with the pipe, so that its reader
    // going away ends the wait).
    bool fill()
    {
        for (;;) {
            if (stream_) {
                pollfd fds[2] = {{in_, POLLIN, 0}, {out_, 0, 0}};
                if (poll(fds, 2, -1) < 0) {
                    if (errno == EINTR) continue;
                    error_ = errno;
                    return false;
                }
                if (fds[1].revents & (POLLERR | POLLHUP)) {
                    gone_ = true;
                    return false;
                }
                if (fds[0].revents == 0) continue;
            }
            const ssize_t n = read(in_, buffer_.get(), size_);
            if (n < 0 && (errno == EINTR || (errno == EAGAIN && stream_))) continue;
            if (n < 0) error_ = errno;
            if (n == 0) eof_ = true;
            if (n <= 0) return false;
            next_ = buffer_.get();
            avail_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    // Writes into the pipe; false once its reader has gone.
    bool put(const std::uint8_t* p, std::size_t n)
    {
        while (n > 0) {
            const ssize_t w = write(out_, p, n);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                gone_ = true;  // EPIPE: the reader stopped early, and that is not the listing's fault
                return false;
            }
            p += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

private:
    int in_, out_;
    bool stream_;
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    const std::uint8_t* next_ = nullptr;
    std::size_t avail_ = 0;
    bool eof_ = false, gone_ = false;
    int error_ = 0;
};

// One call of a decoder: the bytes it took and gave, and whether a stream ended there (what
// follows, if anything, is read as another stream) or the data cannot be decoded.
struct Step {
    enum class State { going, stream_end, failed };
    std::size_t used = 0, made = 0;
    State state = State::going;
    bool damaged = true;  // a failure of the data itself, not of memory or options
    std::string why;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // at_end: no input follows in.
    virtual Step step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size,
                      bool at_end) = 0;
};

// A failed step keeps what it took and gave: the bytes before the damage are the listing's.
[[maybe_unused]] Step failure(std::string why, bool damaged = true, Step s = {})
{
    s.state = Step::State::failed;
    s.damaged = damaged;
    s.why = std::move(why);
    return s;
}

#ifdef ZOLK_WITH_ZLIB
class GzipDecoder final : public Decoder {
public:
    GzipDecoder() { ready_ = inflateInit2(&z_, 15 + 16) == Z_OK; }  // gzip only, not zlib's own format
    ~GzipDecoder() override
    {
        if (ready_) inflateEnd(&z_);
    }
    Step step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size, bool) override
    {
        if (!ready_) return failure(std::strerror(ENOMEM), false);
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(in_size);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(out_size);
        const int r = inflate(&z_, Z_NO_FLUSH);
        Step s;
        s.used = in_size - z_.avail_in;
        s.made = out_size - z_.avail_out;
        if (r == Z_STREAM_END) {
            s.state = Step::State::stream_end;
            inflateReset(&z_);  // a member may follow
        } else if (r == Z_MEM_ERROR) {
            s = failure(std::strerror(ENOMEM), false, s);
        } else if (r != Z_OK && r != Z_BUF_ERROR) {  // Z_BUF_ERROR: no progress, which the caller judges
            s = failure(z_.msg ? z_.msg : "error " + std::to_string(r), true, s);
        }
        return s;
    }

private:
    z_stream z_{};
    bool ready_ = false;
};
#endif

#ifdef ZOLK_WITH_BZIP2
class Bzip2Decoder final : public Decoder {
public:
    ~Bzip2Decoder() override
    {
        if (open_) BZ2_bzDecompressEnd(&b_);
    }
    Step step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size, bool) override
    {
        if (!open_) {  // each stream of a multi-stream file is a stream of its own to libbz2
            b_ = bz_stream{};
            if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) return failure(std::strerror(ENOMEM), false);
            open_ = true;
        }
        b_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
        b_.avail_in = static_cast<unsigned>(in_size);
        b_.next_out = reinterpret_cast<char*>(out);
        b_.avail_out = static_cast<unsigned>(out_size);
        const int r = BZ2_bzDecompress(&b_);
        Step s;
        s.used = in_size - b_.avail_in;
        s.made = out_size - b_.avail_out;
        switch (r) {
        case BZ_OK: break;
        case BZ_STREAM_END:
            s.state = Step::State::stream_end;
            BZ2_bzDecompressEnd(&b_);
            open_ = false;
            break;
        case BZ_DATA_ERROR: s = failure("data integrity error", true, s); break;
        case BZ_DATA_ERROR_MAGIC: s = failure("bad magic number", true, s); break;
        case BZ_MEM_ERROR: s = failure(std::strerror(ENOMEM), false, s); break;
        default: s = failure("error " + std::to_string(r), true, s); break;
        }
        return s;
    }

private:
    bz_stream b_{};
    bool open_ = false;
};
#endif

#ifdef ZOLK_WITH_LZMA
class XzDecoder final : public Decoder {
public:
    // No memory limit, as xz itself has none by default; LZMA_CONCATENATED reads every stream and
    // the padding between them.
    XzDecoder() { init_ = lzma_stream_decoder(&s_, UINT64_MAX, LZMA_CONCATENATED); }
    ~XzDecoder() override { lzma_end(&s_); }
    Step step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size,
              bool at_end) override
    {
        if (init_ != LZMA_OK) return failure(std::strerror(ENOMEM), false);
        s_.next_in = in;
        s_.avail_in = in_size;
        s_.next_out = out;
        s_.avail_out = out_size;
        const lzma_ret r = lzma_code(&s_, at_end ? LZMA_FINISH : LZMA_RUN);
        Step s;
        s.used = in_size - s_.avail_in;
        s.made = out_size - s_.avail_out;
        switch (r) {
        case LZMA_OK: break;
        case LZMA_STREAM_END: s.state = Step::State::stream_end; break;
        case LZMA_BUF_ERROR: s = failure("unexpected end of file", true, s); break;
        case LZMA_DATA_ERROR: s = failure("compressed data is corrupt", true, s); break;
        case LZMA_FORMAT_ERROR: s = failure("file format not recognized", true, s); break;
        case LZMA_OPTIONS_ERROR: s = failure("unsupported options", false, s); break;
        case LZMA_MEM_ERROR: s = failure(std::strerror(ENOMEM), false, s); break;
        default: s = failure("error " + std::to_string(static_cast<int>(r)), true, s); break;
        }
        return s;
    }

private:
    lzma_stream s_ = LZMA_STREAM_INIT;
    lzma_ret init_ = LZMA_PROG_ERROR;
};
#endif

#ifdef ZOLK_WITH_ZSTD
class ZstdDecoder final : public Decoder {
public:
    ~ZstdDecoder() override { ZSTD_freeDCtx(d_); }
    Step step(const std::uint8_t* in, std::size_t in_size, std::uint8_t* out, std::size_t out_size, bool) override
    {
        if (!d_) return failure(std::strerror(ENOMEM), false);
        ZSTD_inBuffer i{in, in_size, 0};
        ZSTD_outBuffer o{out, out_size, 0};
        const std::size_t r = ZSTD_decompressStream(d_, &o, &i);  // goes on into the next frame by itself
        Step s;
        s.used = i.pos;
        s.made = o.pos;
        if (ZSTD_isError(r)) {
            const ZSTD_ErrorCode code = ZSTD_getErrorCode(r);
            s = failure(ZSTD_getErrorName(r),
                        code != ZSTD_error_memory_allocation && code != ZSTD_error_frameParameter_windowTooLarge, s);
        } else if (r == 0) {
            s.state = Step::State::stream_end;  // a frame decoded and given out whole
        }
        return s;
    }

private:
    ZSTD_DCtx* d_ = ZSTD_createDCtx();
};
#endif

std::unique_ptr<Decoder> decoder_for(Format format)
{
    switch (format) {
#ifdef ZOLK_WITH_ZLIB
    case Format::gzip: return std::make_unique<GzipDecoder>();
#endif
#ifdef ZOLK_WITH_BZIP2
    case Format::bzip2: return std::make_unique<Bzip2Decoder>();
#endif
#ifdef ZOLK_WITH_LZMA
    case Format::xz: return std::make_unique<XzDecoder>();
#endif
#ifdef ZOLK_WITH_ZSTD
    case Format::zstd: return std::make_unique<ZstdDecoder>();
#endif
    default: return nullptr;
    }
}

// Decodes everything the pump gives, stream after stream, into the pipe; "" when the listing was
// read whole or its reader went away first, else why not.
std::string decode(Pump& pump, Decoder& decoder, const char* tool, std::size_t out_size)
{
    const auto damaged = [tool](const std::string& why) { return std::string(tool) + " data is damaged (" + why + ")"; };
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[out_size]);
    bool in_stream = true;  // the magic number was seen
    bool full = false;      // the last step filled the output: the decoder may hold more
    for (;;) {
        if (pump.avail() == 0 && !full && !pump.at_end() && !pump.fill()) {
            if (pump.reader_gone()) return {};
            if (pump.read_error() != 0) return std::strerror(pump.read_error());
        }
        if (pump.avail() == 0 && pump.at_end() && !in_stream && !full) return {};
        const Step s = decoder.step(pump.next(), pump.avail(), out.get(), out_size, pump.at_end());
        pump.consume(s.used);
        if (s.made > 0 && !pump.put(out.get(), s.made)) return {};
        full = s.made == out_size;
        switch (s.state) {
        case Step::State::failed:
            return s.damaged ? damaged(s.why) : "cannot decompress the " + std::string(tool) + " data (" + s.why + ")";
        case Step::State::stream_end: in_stream = false; break;
        case Step::State::going:
            if (s.used > 0) in_stream = true;
            else if (s.made == 0 && pump.at_end()) return damaged("unexpected end of file");
            else if (s.made == 0 && pump.avail() > 0) return damaged("the decoder makes no progress");
            break;
        }
    }
}

constexpr std::size_t default_buffer_size = std::size_t{128} << 10;
constexpr int pipe_size = 1 << 20;

}  // namespace

std::string_view decompressed_formats()
{
    static const std::string names = [] {
        std::string s;
        for (const FormatInfo& f : formats) {
            if (!f.built_in) continue;
            if (!s.empty()) s += ' ';
            s += f.tool;
        }
        return s.empty() ? std::string("none") : s;
    }();
    return names;
}

bool decompresses(std::string_view tool)
{
    return std::any_of(formats.begin(), formats.end(), [&](const FormatInfo& f) { return f.built_in && tool == f.tool; });
}

Decompression::Decompression(int fd, std::size_t buffer_size) : listing_(fd)
{
    bool stream = false;
    const FormatInfo* f = built_in_format_of(peek(fd, stream));
    if (!f) return;
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return;  // read as it is; what is said then tells how to feed it
    fcntl(p[1], F_SETPIPE_SZ, pipe_size);  // lets the thread run ahead; it may refuse
    const std::size_t size = buffer_size ? buffer_size : default_buffer_size;
    try {
        thread_ = std::thread([this, f, in = fd, out = p[1], stream, size] {
            // A reader that has gone is seen as EPIPE, whatever the process does with SIGPIPE.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            std::string error;
            if (std::unique_ptr<Decoder> decoder = decoder_for(f->format)) {
                Pump pump(in, out, stream, size);
                error = decode(pump, *decoder, f->tool, size);
            }
            close(out);  // the reader sees the end at once
            if (in != STDIN_FILENO) close(in);
            error_ = std::move(error);
        });
    } catch (const std::system_error&) {
        close(p[0]);
        close(p[1]);
        return;
    }
    read_end_ = p[0];
    format_ = f->tool;
}

Decompression::~Decompression()
{
    if (thread_.joinable()) thread_.join();
}

std::string Decompression::finish()
{
    if (thread_.joinable()) thread_.join();
    return error_;
}

}  // namespace zolk
