/*
 * Pins the smallest case: empty input must yield exactly the banner text.
 */
#include <gtest/gtest.h>

#include "test_support.h"

namespace zolk::test {
namespace {

TEST(Run, EmptyListingGivesTheBannerOnly) { EXPECT_EQ(run(""), std::string(banner)); }

}  // namespace
}  // namespace zolk::test
