// The listings in examples/ still give exactly the reports kept beside them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "run/run.h"

namespace zolk {
namespace {

std::string slurp(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string example(const std::string& name) { return slurp(std::string(ZOLK_SOURCE_DIR) + "/examples/" + name); }

struct Example {
    const char* layout;
    bool translate;
};

void PrintTo(const Example& e, std::ostream* os) { *os << e.layout << (e.translate ? " /t" : ""); }

std::string report_name(const Example& e) { return std::string(e.layout) + (e.translate ? ".t" : "") + ".report"; }

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, ReportIsUnchanged)
{
    const Example e = GetParam();
    const std::string listing = example(std::string(e.layout) + ".fmt");
    const std::string expected = example(report_name(e));
    ASSERT_FALSE(listing.empty());
    ASSERT_FALSE(expected.empty());
    Options options;
    options.translate_ascii = e.translate;
    EXPECT_EQ(format_listing(listing, options), expected);
}

// The program reading the file itself (the buffered file reader, its saved positions and the
// look-ahead over the file) gives the same report as the in-memory run.
TEST_P(Examples, ProgramOnTheFileGivesTheReport)
{
    const Example e = GetParam();
    const std::string command = std::string("'") + ZOLK_BINARY + "' '" + ZOLK_SOURCE_DIR + "/examples/" + e.layout +
                                ".fmt'" + (e.translate ? " /t" : "") + " 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, example(report_name(e)));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Examples,
                         ::testing::Values(Example{"event", false}, Example{"event", true}, Example{"maj", false},
                                           Example{"maj", true}, Example{"process", false},
                                           Example{"process", true}),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             return std::string(info.param.layout) + (info.param.translate ? "_t" : "");
                         });

}  // namespace
}  // namespace zolk
