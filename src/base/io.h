// System calls as the program uses them: whole transfers that go on after a signal, and the
// temporary files that spools keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace zolk::io {

// Writes all n bytes to fd; 0, or the errno of the write that failed (EIO for a write of nothing).
int write_all(int fd, const void* p, std::size_t n);
// The same at file offset `at`.
int pwrite_all(int fd, const void* p, std::size_t n, std::uint64_t at);
// One read of at most n bytes, taken again after a signal: what read(2) gives.
ssize_t read_some(int fd, void* p, std::size_t n);
// One read at file offset `at`, taken again after a signal.
ssize_t pread_some(int fd, void* p, std::size_t n, std::uint64_t at);
// Reads exactly n bytes at `at`; 0, or the errno (EIO when the file ends first).
int pread_all(int fd, void* p, std::size_t n, std::uint64_t at);

// Makes the pipe at fd as large as the system lets this process make it, up to `most` bytes (a
// smaller size each time the system refuses; the size it had when it refuses all). The pipe's
// size afterwards, or 0 when fd is no pipe.
std::size_t enlarge_pipe(int fd, std::size_t most = std::size_t{1} << 20);

// The directory temporary files go to: $TMPDIR when set and not empty, else /tmp.
std::string temp_dir();
// An unlinked temporary file in temp_dir(), mode 0600, closed on exec; -1 with errno set.
// `purpose` names it while it has a name ("spool" gives zolk-spool-XXXXXX).
int make_temp_file(const char* purpose);

}  // namespace zolk::io
