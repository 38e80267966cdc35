// The failure marks that the formatters set as they print a failure text, against the plain twin:
// the search of each block for the texts.
#include <gtest/gtest.h>

#include <random>

#include "blocks_support.h"
#include "failure_search.h"
#include "output/failure_texts.h"
#include "run/options.h"

namespace zolk::test {
namespace {

std::string run_with(std::string_view listing, const std::vector<std::string>& args, const Testing& testing = {})
{
    std::vector<std::string_view> argv{"listing"};
    for (const std::string& a : args) argv.push_back(a);
    const CommandLine cl = parse_options(argv);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return format_listing(listing, cl.options, testing);
}

// Where no data byte can spell a failure text, a record's marks are exactly the texts its block
// holds; the listings meet every failure text.
TEST(FailureMarks, EqualTheTextsEachBlockHolds)
{
    std::mt19937 rng(24122026);
    FailureSet met = 0;
    for (int round = 0; round < 90; ++round) {
        const RandomListing l = random_listing(rng, 200, round % 3, true);
        for (const bool translate : {false, true}) {
            const RecordingStage full = split_report(l.text, translate, false);
            ASSERT_EQ(full.records.size(), l.first_lines.size());
            for (const Recorded& r : full.records) {
                const FailureSet found = failure_texts_in(r.block);
                ASSERT_EQ(r.view.failures, found) << r.block;
                met |= found;
            }
        }
    }
    EXPECT_EQ(met, (FailureSet{1} << failure_texts.size()) - 1);
}

TEST(FailureMarks, TheBitOfEachTextAsTheFormattersPrintIt)
{
    EXPECT_EQ(failure_bit(failure_text::bad_return_code), FailureSet{1} << 0);
    EXPECT_EQ(failure_bit(failure_text::unused_minor), FailureSet{1} << 7);        // shown as "[<unused>]"
    EXPECT_EQ(failure_bit(failure_text::unused_return_code), FailureSet{1} << 7);
    EXPECT_EQ(failure_bit(failure_text::unknown_odi_opcode), FailureSet{1} << 10);  // shown as "[Unknown Opcode]"
    EXPECT_EQ(failure_bit(failure_text::invalid_velm_high_byte), FailureSet{1} << 13);
}

// A Receive UI Frame (JETB minor 0x64) of Datagram (function code 8) whose destination name is
// "badrc=": its block holds the text, but no formatter printed a failure.
TEST(FailureMarks, ATextThatTheDataSpellsIsNoFailure)
{
    Bytes data = bytes_with(48, {{0, 0x2C}, {2, 0xFF}, {3, 0xEF}, {4, 0x08}});
    const std::string dest = "badrc=          ", source = "SERVER          ";
    for (std::size_t k = 0; k < 16; ++k) {
        data[12 + k] = static_cast<std::uint8_t>(dest[k]);
        data[28 + k] = static_cast<std::uint8_t>(source[k]);
    }
    const std::string listing = event_record(0xA4, 0x64, data);
    const RecordingStage full = split_report(listing, false, false);
    ASSERT_EQ(full.records.size(), 1u);
    ASSERT_NE(full.records[0].block.find("DST Name=badrc="), std::string::npos) << full.records[0].block;
    EXPECT_EQ(failure_texts_in(full.records[0].block), failure_bit(failure_text::bad_return_code));
    EXPECT_EQ(full.records[0].view.failures, 0u);

    EXPECT_EQ(run_with(listing, {"--errors"}), banner);
    const std::string summary = run_with(listing, {"--summary"});
    EXPECT_NE(summary.find("\nfailures   0\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("# failures\nrecords  text\n\n"), std::string::npos) << summary;
}

// Under --errors the loop formats no data dump for a record without a failure marked, which it
// leaves out; formatting every record whole before its facts decide it is the plain twin.
TEST(FailureMarks, DroppingUnmarkedRecordsEarlyShowsWhatTheSelectStageShows)
{
    Testing every_record_selected;
    every_record_selected.dump_unmarked = true;
    every_record_selected.format_every_record = true;
    const std::vector<std::vector<std::string>> cases = {
        {"--errors"},
        {"--errors", "--number"},
        {"--errors", "--json"},
        {"--errors", "--count=3"},
        {"--errors", "--family=jetb,pops", "/t"},
        {"--errors", "--match=Frame", "/snq"},
    };
    std::mt19937 rng(6402);
    for (int round = 0; round < 30; ++round) {
        const RandomListing l = random_listing(rng, 150, round % 3);
        for (const auto& args : cases) {
            const std::string shown = run_with(l.text, args);
            EXPECT_EQ(shown, run_with(l.text, args, every_record_selected)) << ::testing::PrintToString(args);
            if (args.size() == 1) {
                EXPECT_GT(shown.size(), std::string_view(banner).size());
            }
        }
    }
}

// The summary without /t formats no data dumps of majors 0xA4 and 0xA5; formatting them is the
// plain twin.
TEST(FailureMarks, TheSummaryWithoutDumpsCountsWhatItCountsWithThem)
{
    Testing with_dumps;
    with_dumps.summary_dumps = true;
    const std::vector<std::vector<std::string>> cases = {
        {"--summary"},
        {"--summary", "--errors"},
        {"--summary", "--family=jetb,netb", "/snq"},
        {"--summary", "--match=Frame"},
        {"--summary", "--errors", "/t"},
    };
    std::mt19937 rng(3517);
    for (int round = 0; round < 30; ++round) {
        const RandomListing l = random_listing(rng, 150, round % 3);
        for (const auto& args : cases)
            EXPECT_EQ(run_with(l.text, args), run_with(l.text, args, with_dumps)) << ::testing::PrintToString(args);
    }
}

}  // namespace
}  // namespace zolk::test
