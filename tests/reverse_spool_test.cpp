// The spool gives its strings back last first, whole, at any memory limit and window, one at a
// time or an area at a time.
#include "report/reverse_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace zolk {
namespace {

// Strings of 0 to 40 bytes made of small little-endian numbers: bytes that read as a length
// where a string is cut, so that a cut read as a string shows.
std::vector<std::string> strings(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> out(count);
    for (std::string& s : out) {
        const std::size_t size = random() % 41;
        while (s.size() < size) {
            const std::uint32_t n = random() % 24;
            char b[4];
            std::memcpy(b, &n, sizeof b);
            s.append(b, std::min<std::size_t>(sizeof b, size - s.size()));
        }
    }
    return out;
}

TEST(ReverseSpool, GivesTheStringsBackLastFirst)
{
    const std::vector<std::string> pushed = strings(400, 3);
    const std::vector<std::string> expected(pushed.rbegin(), pushed.rend());
    for (std::size_t memory : {0u, 100u, 1u << 20})
        for (std::size_t window : {1u, 5u, 37u, 256u, 100000u}) {
            const auto fill = [&](ReverseSpool& spool) {
                for (const std::string& s : pushed) ASSERT_TRUE(spool.push(s));
            };
            ReverseSpool one(memory, window);
            fill(one);
            std::vector<std::string> got;
            EXPECT_TRUE(one.take_reversed([&](std::string_view s) { return got.emplace_back(s), true; }));
            EXPECT_EQ(got, expected) << memory << " " << window;

            ReverseSpool areas(memory, window);
            fill(areas);
            got.clear();
            EXPECT_TRUE(areas.take_reversed_areas([&](std::string& area) {
                EXPECT_TRUE(ReverseSpool::each_in_area(area, [&](std::string_view s) { return got.emplace_back(s), true; }));
                area.clear();  // taken, as a caller may take it
                return true;
            }));
            EXPECT_EQ(got, expected) << memory << " " << window;

            // A caller that stops part-way gets nothing more.
            ReverseSpool stopped(memory, window);
            fill(stopped);
            got.clear();
            EXPECT_TRUE(stopped.take_reversed([&](std::string_view s) { return got.emplace_back(s), got.size() < 150; }));
            EXPECT_EQ(got, std::vector<std::string>(expected.begin(), expected.begin() + 150)) << memory << " " << window;
        }
}

}  // namespace
}  // namespace zolk
