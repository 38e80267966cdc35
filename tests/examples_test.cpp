// The listings in examples/ still give exactly the reports kept beside them.
//
// Those reports are snapshots: the program made them, and they were checked by hand once against
// the report's description. They guard against any change of the report, not for its being
// right; the module tests with their expected reports worked out by hand do that. When a change
// is meant to change the report, remake them with examples/regen and read the difference.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/run.h"
#include "test_support.h"

namespace zolk::test {
namespace {

std::string example_path(const std::string& name) { return std::string(ZOLK_SOURCE_DIR) + "/examples/" + name; }

std::string example(const std::string& name) { return slurp(example_path(name)); }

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
    char dir[] = "/tmp/zolk-examples-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<std::string> args{example_path(std::string(e.layout) + ".fmt")};
    if (e.translate) args.push_back("/t");
    const Outcome o = run_zolk(args, dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, example(report_name(e)));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Examples,
                         ::testing::Values(Example{"event", false}, Example{"event", true}, Example{"maj", false},
                                           Example{"maj", true}, Example{"process", false},
                                           Example{"process", true}),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             return std::string(info.param.layout) + (info.param.translate ? "_t" : "");
                         });

}  // namespace
}  // namespace zolk::test
