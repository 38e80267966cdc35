// zolk: formats the LAN transport trace records of a TRACEFMT listing. Only the command line,
// the streams and the exit status are handled here.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/io.h"
#include "browse/browser.h"
#include "output/report_writer.h"
#include "reader/decompress.h"
#include "report/html_stage.h"
#include "report/pair_rules.h"
#include "run/options.h"
#include "run/plan.h"
#include "run/progress.h"
#include "run/run.h"
#include "threads/parallel.h"

namespace {

constexpr int exit_ok = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// 0, or the errno of the write that failed.
int write_all(int fd, std::string_view text) { return zolk::io::write_all(fd, text.data(), text.size()); }

// Every message goes through here. On a terminal, control characters in what it names (a file
// name, an argument) are shown as the report shows them there, so that none moves the cursor
// or retitles the window; a file or a pipe gets them as they are.
// A word as a POSIX shell reads it back: in single quotes unless it is plain.
std::string shell_word(std::string_view w)
{
    const bool plain = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("_./=,:+-").find(c) != std::string_view::npos;
    });
    if (plain) return std::string(w);
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The page: the listing's name, and the command that shows what it leaves out.
zolk::HtmlForm html_form(const zolk::CommandLine& cl)
{
    const zolk::Options& o = cl.options;
    zolk::HtmlForm form;
    form.title = cl.input == "-" ? "standard input" : cl.input;
    form.command = "zolk " + shell_word(cl.input == "-" ? std::string("-") : cl.input);
    for (const std::string& a : o.selection_args) form.command += " " + shell_word(a);
    if (!o.show_name_queries) form.command += " /snq";
    if (o.translate_ascii) form.command += " /t";
    form.records = o.selection.records;
    form.count = o.selection.count;
    form.max_blocks = o.html_records.value_or(form.max_blocks);
    form.pairs = o.pairs;
    return form;
}

void complain(const std::string& what)
{
    static const bool terminal = isatty(STDERR_FILENO) == 1;
    write_all(STDERR_FILENO, (terminal ? zolk::mask_control_characters(what) : what) + "\n");
}

// A regular file the run reads or writes, by what it is to the user.
struct OutputFile {
    dev_t dev;
    ino_t ino;
    std::string what;
};

void note_file(std::vector<OutputFile>& taken, int fd, std::string what)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) taken.push_back({st.st_dev, st.st_ino, std::move(what)});
}

// The file of an output option, opened before it is emptied: a file that is the listing, the
// report's or another option's is refused as it is, not destroyed. -1 when it is said why not.
int open_output_file(const std::string& name, const std::string& option, std::vector<OutputFile>& taken)
{
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        complain("zolk: cannot create " + name + ": " + std::strerror(errno));
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        for (const OutputFile& t : taken)
            if (t.dev == st.st_dev && t.ino == st.st_ino) {
                complain("zolk: " + name + " is " + t.what + ": " + option + " would overwrite it");
                ::close(fd);
                return -1;
            }
        if (::ftruncate(fd, 0) != 0) {
            complain("zolk: cannot create " + name + ": " + std::strerror(errno));
            ::close(fd);
            return -1;
        }
    }
    note_file(taken, fd, "the file of " + option);
    return fd;
}

// A report whose reader has gone ends as a write to a closed pipe does by default: quietly, by
// SIGPIPE. Any other failure is said; the status is 1.
int write_failed(const char* what, int err)
{
    if (err == EPIPE) zolk::end_by_signal(SIGPIPE);
    complain(std::string("zolk: error writing ") + what + ": " + std::strerror(err));
    return exit_failure;
}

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

bool is_blank(std::string_view bytes)
{
    return bytes.find_first_not_of(" \t\n\v\f\r") == std::string_view::npos;
}

// What main knows of a listing's bytes: its first few, and whether it holds anything but
// whitespace. Read from a regular file where the listing starts; of anything else only the
// first bytes are seen, and blank ones are taken for a blank input.
struct Head {
    std::string bytes;
    bool blank = true;
};

std::optional<Head> head_of_file(int fd)
{
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return std::nullopt;
    Head head;
    std::array<char, 1 << 16> buf;
    for (ssize_t n; head.blank && (n = zolk::io::pread_some(fd, buf.data(), buf.size(), static_cast<std::uint64_t>(at))) > 0; at += n) {
        const std::string_view got(buf.data(), static_cast<std::size_t>(n));
        if (head.bytes.size() < 8) head.bytes += got.substr(0, 8 - head.bytes.size());
        head.blank = is_blank(got);
    }
    return head;
}

struct Compression {
    std::string_view magic;
    const char* tool;
    const char* suffix;
};

constexpr std::array<Compression, 4> compressions{{
    {"\x1F\x8B", "gzip", ".gz"},
    {"BZh", "bzip2", ".bz2"},
    {{"\xFD" "7zXZ\0", 6}, "xz", ".xz"},
    {"\x28\xB5\x2F\xFD", "zstd", ".zst"},
}};

// The compression whose magic number the bytes begin with, or nullptr.
const Compression* compression_of(std::string_view head)
{
    for (const Compression& c : compressions)
        if (head.starts_with(c.magic)) return &c;
    return nullptr;
}

// The name as a shell word.
std::string shell_word(const std::string& name)
{
    if (!name.empty() && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789+,-./:=@_%") == std::string::npos)
        return name;
    std::string q = "'";
    for (char c : name) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

void say_no_record_found(const std::string& input, std::string_view head)
{
    const bool from_stdin = input == "-";
    std::string line = "zolk: no trace record was found in " + (from_stdin ? std::string("standard input") : input);
    if (const Compression* c = compression_of(head))
        line += std::string(": it is ") + c->tool + "-compressed; feed it as " + c->tool + " -dc " +
                (from_stdin ? std::string("trace.fmt") + c->suffix : shell_word(input)) + " | zolk -";
    complain(line);
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed report pipe, and a file at the size limit, are failed writes, seen and handled below.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const zolk::CommandLine cl = zolk::parse_options(args);
    switch (cl.action) {
    case zolk::CommandLine::Action::help: {
        std::string text(zolk::usage_text());
        if (cl.long_help) text += zolk::long_options_help();
        if (int err = write_all(STDOUT_FILENO, text)) return write_failed("the usage text", err);
        return exit_ok;
    }
    case zolk::CommandLine::Action::version:
        if (int err = write_all(STDOUT_FILENO, "zolk " ZOLK_VERSION "\ncompressed listings: " +
                                                   std::string(zolk::decompressed_formats()) + "\n"))
            return write_failed("the version", err);
        return exit_ok;
    case zolk::CommandLine::Action::list_fields:
        if (int err = write_all(STDOUT_FILENO, zolk::field_list())) return write_failed("the fields", err);
        return exit_ok;
    case zolk::CommandLine::Action::list_pairs:
        if (int err = write_all(STDOUT_FILENO, zolk::pair_list())) return write_failed("the pairs", err);
        return exit_ok;
    case zolk::CommandLine::Action::usage_error:
        if (!cl.error.empty()) complain("zolk: " + cl.error);
        if (cl.usage_follows) write_all(STDERR_FILENO, zolk::usage_text());
        return exit_usage;
    case zolk::CommandLine::Action::format: break;
    }
    if (cl.options.browse && !zolk::browse::built_with_screen()) {
        complain("zolk: --browse: this zolk was built without ncursesw");
        return exit_usage;
    }

    const int opened = open_listing(cl.input);
    if (opened < 0) {
        const int err = errno;
        complain("Cannot open the input file.");
        complain("zolk: " + cl.input + ": " + std::strerror(err));
        return exit_failure;
    }
    // Pipes as large as they may be made, so that this process and the one beside it work at
    // once rather than in turns: the input's before any read (the decompressing thread's pipe is
    // made large where it is made).
    zolk::io::enlarge_pipe(opened);
    // The files the output options may not be: seen before a decompressing thread owns the listing.
    std::vector<OutputFile> taken;
    note_file(taken, opened, "the listing");
    note_file(taken, STDOUT_FILENO, "the report's file");
    // A compressed listing is read from the pipe of a thread that decompresses it.
    zolk::Decompression listing(opened);
    const int fd = listing.fd();
    if (cl.options.browse) {
        const int status = zolk::browse::browse(fd, cl.options, cl.input);
        const std::string unpack_error = listing.finish();
        if (!unpack_error.empty()) {
            complain("zolk: error reading " + (cl.input == "-" ? std::string("standard input") : cl.input) + ": " +
                     unpack_error);
            return exit_failure;
        }
        return status;
    }

    // The timeline's and the page's files, made before any record is read: one that cannot be
    // made, or that is a file the run reads or writes already, ends the run.
    const std::string& trace_name = cl.options.trace_events;
    int trace_fd = -1;
    if (!trace_name.empty() && (trace_fd = open_output_file(trace_name, "--trace-events", taken)) < 0)
        return exit_failure;
    std::optional<zolk::ReportWriter> trace_out;
    if (trace_fd >= 0) trace_out.emplace(trace_fd);
    const std::string& html_name = cl.options.html;
    int html_fd = -1;
    if (!html_name.empty() && (html_fd = open_output_file(html_name, "--html", taken)) < 0) return exit_failure;
    std::optional<zolk::ReportWriter> html_out;
    std::optional<zolk::HtmlPage> html_page;
    if (html_fd >= 0) {
        html_out.emplace(html_fd);
        html_page.emplace(*html_out, html_form(cl));
    }

    std::optional<Head> head = head_of_file(fd);
    const char* no_color = std::getenv("NO_COLOR");
    const zolk::ReportTarget target{isatty(STDOUT_FILENO) == 1, no_color && *no_color};
    zolk::RunPlan plan = zolk::plan_run(cl.options, {}, target);
    if (trace_out) plan.stages.trace_events = &*trace_out;
    if (html_page) plan.stages.html_page = &*html_page;
    // The report goes into its pipe a pipe's size at a time.
    zolk::ReportWriter out(STDOUT_FILENO);
    if (const std::size_t pipe = zolk::io::enlarge_pipe(STDOUT_FILENO)) out.write_in_pieces(pipe);
    out.mask_control_characters(plan.writer_masks);
    zolk::Progress progress(STDERR_FILENO, zolk::count_wanted(cl.options.progress, STDOUT_FILENO, STDERR_FILENO));
    if (progress.enabled()) zolk::install_interrupt_handlers();
    zolk::RunResult result;
    if (plan.jobs > 1 && plan.threads_can && zolk::parallel_worthwhile(fd)) {
        result = zolk::format_file_parallel(fd, plan, out, progress, plan.jobs);
    } else if (plan.jobs > 1 && plan.threads_can && !head && zolk::is_stream(fd)) {
        std::string first;
        result = zolk::format_stream_parallel(fd, plan, out, progress, plan.jobs, first);
        head = Head{first, is_blank(first)};
    } else {
        zolk::ListingInput in(fd);
        result = zolk::run_one_thread(in, plan, out, progress);
        if (!head) head = Head{std::string(in.first_bytes()), is_blank(in.first_bytes())};
    }
    if (fd != STDIN_FILENO) ::close(fd);
    const std::string unpack_error = listing.finish();

    int status = exit_ok;
    if (result.write_failed) status = write_failed("the report", out.error());
    if (result.read_error != 0 || !unpack_error.empty()) {
        complain("zolk: error reading " + (cl.input == "-" ? std::string("standard input") : cl.input) + ": " +
                 (unpack_error.empty() ? std::strerror(result.read_error) : unpack_error));
        status = exit_failure;
    } else if (result.records == 0 && !result.write_failed && !head->blank) {
        say_no_record_found(cl.input, head->bytes);
    }
    if (trace_out) {
        const bool written = trace_out->flush();
        const int err = written ? (::close(trace_fd) == 0 ? 0 : errno) : trace_out->error();
        if (err != 0) {
            complain("zolk: error writing " + trace_name + ": " + std::strerror(err));
            status = exit_failure;
        }
    }
    if (html_page) {
        html_page->finish(result.records);
        const bool written = html_out->flush();
        const int err = written ? (::close(html_fd) == 0 ? 0 : errno) : html_out->error();
        if (err != 0) {
            complain("zolk: error writing " + html_name + ": " + std::strerror(err));
            status = exit_failure;
        }
    }
    if (result.stage_error != 0) {
        complain(std::string("zolk: error with the temporary file: ") + std::strerror(result.stage_error));
        status = exit_failure;
    }
    return status;
}
