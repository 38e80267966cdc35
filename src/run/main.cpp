// zolk: formats the LAN transport trace records of a TRACEFMT listing. Only the command line,
// the streams and the exit status are handled here.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "run/options.h"
#include "run/run.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

void write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

void complain(const std::string& what) { write_all(STDERR_FILENO, what + "\n"); }

// Opens the listing; -1 with errno set when it cannot be read (a directory included).
int open_listing(const std::string& name)
{
    if (name == "-") return STDIN_FILENO;
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const zolk::CommandLine cl = zolk::parse_options(args);
    switch (cl.action) {
    case zolk::CommandLine::Action::help:
        write_all(STDOUT_FILENO, zolk::usage_text());
        if (args[0].starts_with("-")) write_all(STDOUT_FILENO, zolk::long_options_help());  // --help, -h
        return exit_ok;
    case zolk::CommandLine::Action::version:
        write_all(STDOUT_FILENO, "zolk " ZOLK_VERSION "\n");
        return exit_ok;
    case zolk::CommandLine::Action::usage_error:
        if (cl.error.starts_with("--")) {  // a long option's value refused: its message alone
            complain("zolk: " + cl.error);
            return exit_usage;
        }
        write_all(STDERR_FILENO, zolk::usage_text());
        return exit_usage;
    case zolk::CommandLine::Action::format: break;
    }

    const int fd = open_listing(cl.input);
    if (fd < 0) {
        const int err = errno;
        complain("Cannot open the input file.");
        complain("zolk: " + cl.input + ": " + std::strerror(err));
        return exit_failure;
    }

    zolk::ListingInput in(fd);
    zolk::ReportWriter out(STDOUT_FILENO);
    zolk::Progress progress(STDERR_FILENO, isatty(STDERR_FILENO) == 1);
    const zolk::RunResult result = zolk::run_listing(in, cl.options, out, progress);
    if (fd != STDIN_FILENO) ::close(fd);

    int status = exit_ok;
    if (result.read_error != 0) {
        complain("zolk: error reading " + (cl.input == "-" ? std::string("standard input") : cl.input) + ": " +
                 std::strerror(result.read_error));
        status = exit_failure;
    }
    if (result.stage_error != 0) {
        complain(std::string("zolk: error with the temporary file: ") + std::strerror(result.stage_error));
        status = exit_failure;
    }
    if (result.write_failed) {
        complain(std::string("zolk: error writing the report: ") + std::strerror(out.error()));
        status = exit_failure;
    }
    return status;
}
