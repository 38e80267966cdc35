// The listings in examples/ still give exactly the reports kept beside them.
//
// Those reports are snapshots: the program made them, and they were checked by hand once against
// the report's description. They guard against any change of the report, not for its being
// right; the module tests with their expected reports worked out by hand do that. When a change
// is meant to change the report, remake them with examples/regen and read the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run/run.h"
#include "test_support.h"

namespace zolk::test {
namespace {

std::string example_path(const std::string& name) { return std::string(ZOLK_SOURCE_DIR) + "/examples/" + name; }

std::string example(const std::string& name) { return read_file(example_path(name)); }

// An option whose report is kept for every listing: LAYOUT.report without one, else
// LAYOUT.NAME.report, NAME being the option without its slash or dashes (as examples/regen names them).
struct Mode {
    const char* name;      // "" for the report without options
    const char* argument;  // on the program's command line
    void (*set)(Options&);
};

constexpr Mode modes[] = {
    {"", nullptr, [](Options&) {}},
    {"t", "/t", [](Options& o) { o.translate_ascii = true; }},
    {"json", "--json", [](Options& o) { o.json = true; }},
    {"summary", "--summary", [](Options& o) { o.summary = true; }},
    {"number", "--number", [](Options& o) { o.number = true; }},
    {"oldest-first", "--oldest-first", [](Options& o) { o.oldest_first = true; }},
    {"pairs", "--pairs", [](Options& o) { o.pairs = true; }},
};

// One listing of each layout, covering every family, and one of requests and their answers.
constexpr const char* listings[] = {"event", "maj", "process", "pairs"};

struct Example {
    const char* listing;
    Mode mode;
};

// Every listing with every option.
std::vector<Example> every_example()
{
    std::vector<Example> v;
    for (const char* l : listings)
        for (const Mode& m : modes) v.push_back({l, m});
    return v;
}

std::string report_name(const Example& e)
{
    return e.listing + (*e.mode.name ? std::string(".") + e.mode.name : std::string()) + ".report";
}

void PrintTo(const Example& e, std::ostream* os) { *os << report_name(e); }

class Examples : public ::testing::TestWithParam<Example> {};

TEST_P(Examples, ReportIsUnchanged)
{
    const Example e = GetParam();
    const std::string listing = example(std::string(e.listing) + ".fmt");
    const std::string expected = example(report_name(e));
    ASSERT_FALSE(listing.empty());
    ASSERT_FALSE(expected.empty()) << report_name(e);
    Options options;
    e.mode.set(options);
    EXPECT_EQ(format_listing(listing, options), expected);
}

// The program reading the file itself (the buffered file reader, its saved positions and the
// look-ahead over the file) gives the same report as the in-memory run.
TEST_P(Examples, ProgramOnTheFileGivesTheReport)
{
    const Example e = GetParam();
    char dir[] = "/tmp/zolk-examples-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::vector<std::string> args{example_path(std::string(e.listing) + ".fmt")};
    if (e.mode.argument) args.push_back(e.mode.argument);
    const Outcome o = run_zolk(args, dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, example(report_name(e)));
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, Examples, ::testing::ValuesIn(every_example()),
                         [](const ::testing::TestParamInfo<Example>& info) {
                             std::string name = info.param.listing;
                             if (*info.param.mode.name) name += std::string("_") + info.param.mode.name;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Every report kept in examples/ is one the table above checks, so that none goes stale unseen.
TEST(ExamplesDirectory, EveryReportIsChecked)
{
    std::set<std::string> checked;
    for (const Example& e : every_example()) checked.insert(report_name(e));
    for (const auto& entry : std::filesystem::directory_iterator(example_path(""))) {
        const std::string name = entry.path().filename().string();
        if (name.ends_with(".report")) {
            EXPECT_TRUE(checked.count(name)) << name << " is checked by no test";
        }
    }
}

}  // namespace
}  // namespace zolk::test
