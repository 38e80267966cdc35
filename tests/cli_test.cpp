// The program as a process: command line, channels and exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/options.h"
#include "test_support.h"

namespace zolk::test {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zolk-cli-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

    std::string file(const std::string& name, const std::string& text)
    {
        std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Runs zolk with args; stdin from in_path (or /dev/null), stdout to out_path (or a file).
    Outcome zolk(std::vector<std::string> args, const std::string& in_path = "/dev/null", std::string out_path = "")
    {
        if (out_path.empty()) out_path = dir_ + "/stdout";
        const std::string err_path = dir_ + "/stderr";
        pid_t pid = fork();
        if (pid == 0) {
            int in = open(in_path.c_str(), O_RDONLY);
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0), dup2(out, 1), dup2(err, 2);
            std::vector<char*> argv{const_cast<char*>(ZOLK_BINARY)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(ZOLK_BINARY, argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (out_path != "/dev/full") o.out = slurp(out_path);
        o.err = slurp(err_path);
        return o;
    }

    std::string dir_;
};

const std::string usage(usage_text());

TEST_F(Cli, UsageText)
{
    EXPECT_EQ(usage,
              "\nZOLK     LAN Transport Device Driver Trace Formatter\n"
              "\nSyntax:  ZOLK <input file> [> <output file>] [<options>]\n"
              "\nExample: ZOLK TRACEOUT.FMT > TRACEOUT.ZLK /t\n"
              "\nInput:   a trace file from TRACEFMT\n"
              "Output:  formatted file to STDOUT\n"
              "\nOptions: /snq   (suppress NetBIOS Name Query frame)\n"
              "         /t     (translate data into ASCII characters)\n"
              "\nZOLK formats the 164 (0xA4), 165 (0xA5), and 110 (6E) major\n"
              "codes and ignores any other major codes during processing.\n"
              "NetBIOS, 802.2, NDIS, VELM and BRAVKEL traces are supported\n");
    for (const char* help : {"?", "help", "HELP", "-h", "--help"}) {
        Outcome o = zolk({help});
        EXPECT_EQ(o.status, 0) << help;
        const bool dashed = help[0] == '-';  // the undescribed forms list the long options too
        EXPECT_EQ(o.out, dashed ? usage + std::string(long_options_help()) : usage) << help;
        EXPECT_EQ(o.err, "") << help;
    }
    Outcome v = zolk({"--version"});
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "zolk " ZOLK_VERSION "\n");
}

TEST_F(Cli, WrongCommandLinesShowTheUsageOnStandardError)
{
    const std::string listing = file("a.fmt", event_record(0xA4, 0x61, {1}));
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {listing, "/t", "/t", "/t", "/t"},
        {listing, "/t", "/x"},
        {listing, "-t"},
        {"/t", listing},
    };
    for (const auto& args : wrong) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 2) << args.size();
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, usage);
    }
}

TEST_F(Cli, InputThatCannotBeRead)
{
    // "help" followed by an option is a file name.
    for (std::vector<std::string> args : {std::vector<std::string>{dir_ + "/missing.fmt"}, {dir_}, {"help", "/t"}}) {
        Outcome o = zolk(args);
        EXPECT_EQ(o.status, 1) << args[0];
        EXPECT_EQ(o.out, "");
        EXPECT_TRUE(o.err.starts_with("Cannot open the input file.\n")) << o.err;
    }
}

TEST_F(Cli, ReportOnStandardOutput)
{
    const std::string text = event_record(0xA4, 0x61, {1, 2}) + event_record(0x6E, 0x0101, {5, 0});
    const std::string listing = file("a.fmt", text);
    Outcome o = zolk({listing, "/SNQ", "/T", "/Snq"});
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, run(text, true, true));
    EXPECT_EQ(o.err, "");  // standard error is no terminal: no progress count
    // "-" reads standard input.
    Outcome piped = zolk({"-", "/t"}, listing);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, run(text, false, true));
}

TEST_F(Cli, ReportThatCannotBeWritten)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += event_record(0xA4, 0x61, {1, 2, 3, 4});
    Outcome o = zolk({file("a.fmt", text)}, "/dev/null", "/dev/full");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("error writing the report"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace zolk::test
