// Selection, --number and --oldest-first: the blocks of the full report, picked, numbered and
// reversed; on the example listing with the records picked by hand, and on random listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "blocks_support.h"
#include "failure_search.h"
#include "report/reverse_stage.h"
#include "report/selection.h"
#include "run/options.h"

namespace zolk::test {
namespace {

// Read before main starts and shared by the tests on the example. The record numbers, the listing
// lines and the total of 42 written below belong to this listing, so a change to it means working
// them out again.
const std::string event_listing = read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/event.fmt");

// Parses args after an input name. A refused command line is reported through EXPECT, since ASSERT
// cannot be used in a function that returns a value; the options are then returned all the same.
Options parsed(const std::vector<std::string>& args)
{
    std::vector<std::string_view> argv{"listing"};
    for (const std::string& a : args) argv.push_back(a);
    const CommandLine cl = parse_options(argv);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

std::string run_with(std::string_view listing, const std::vector<std::string>& args, const Testing& testing = {})
{
    return format_listing(listing, parsed(args), testing);
}

// --oldest-first both ways: the records formatted again at the end, and their blocks kept (the
// plain twin), with spools of the given size.
Testing replayed(std::size_t spool) { return {.spool_memory = spool, .spool_window = 1 + spool / 3}; }
// The window is a third of the spool memory plus one and so never zero: a spool of 0 gives 1, 50
// gives 17 and 300 gives 101.
Testing blocks_kept(std::size_t spool)
{
    return {.spool_memory = spool, .spool_window = 1 + spool / 3, .keep_blocks = true};
}

// Other tests build their expected text from split_report's blocks, so this one ties those blocks
// to the stored report: the banner and the 42 blocks joined must equal it byte for byte.
TEST(Select, TheRecordSplitGivesTheFullReport)
{
    const RecordingStage full = split_report(event_listing);
    ASSERT_EQ(full.records.size(), 42u);
    std::string joined = full.banner;
    for (const Recorded& r : full.records) joined += r.block;
    EXPECT_EQ(joined, read_file(std::string(ZOLK_SOURCE_DIR) + "/examples/event.report"));
}

// The records of examples/event.fmt that each selection shows, read off the listing and its report.
struct Picked {
    std::vector<std::string> args;
    std::vector<unsigned> records;
};

// Conditions of different options must all hold, while the values in one list are alternatives:
// --errors picks 7, 18, 26 and 39, and adding --family=netb leaves 18. Ranges include both ends.
// Record 41 has no block, so --records=40- gives 40 and 42.
const std::vector<Picked> picked = {
    {{"--family=velm"}, {36, 37, 38, 39, 40}},
    {{"--family=odi"}, {31, 32, 33, 34, 35}},
    {{"--family=bravkel"}, {31, 32, 33, 34, 35}},
    {{"--family=ndis"}, {27, 28, 29, 30}},
    {{"--family=ieee802"}, {26}},
    {{"--family=jetb"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 42}},
    {{"--family", "netb,pops"}, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
    {{"--major=A5"}, {6, 10, 15, 27, 28, 29, 30, 35}},
    {{"--major=10"}, {}},  // a major passed over has no block: never shown
    {{"--major=6e-A4"}, {1, 2, 3, 4, 5, 7, 8, 9, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 31, 32,
                         33, 34, 36, 37, 38, 39, 40, 42}},
    {{"--minor=60-62,A0"}, {1, 3, 5}},
    {{"--minor=c0-cf"}, {27, 28, 29, 30}},
    {{"--pid=1F"}, {12, 13, 14, 15, 16, 17, 18}},
    {{"--pid=31,0027"}, {3, 4, 5, 7, 36, 37, 38, 39, 40}},
    {{"--records=5-7"}, {5, 6, 7}},
    {{"--records=-3"}, {1, 2, 3}},
    {{"--records=40-"}, {40, 42}},
    {{"--records=41"}, {}},
    {{"--records=2,39-40"}, {2, 39, 40}},
    // The listing's times: 12.2990 (6) ... 12.2166 (12, 13 by look-ahead, 14), 12.2050 (15).
    {{"--time=12.2-12.3"}, {6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    {{"--time=12.3-12.4"}, {1, 2, 3, 4, 5}},  // 3, 4: 12.3107 from the look-ahead
    {{"--time=12.3455-12.35"}, {1}},          // 12.3456, printed 12.345
    {{"--time=12.345-12.3455"}, {}},
    {{"--time=99-100"}, {}},                  // 42 is printed 99.99.: no record below has a time
    {{"--time=0-"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
                     27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}},
    {{"--time=-11.96"}, {38, 39, 40}},
    {{"--time=12.1369"}, {21, 22}},  // 21 by look-ahead
    // A time without a dash is that time exactly: no record is at 12.300 or 12.310, three at 12.3107.
    {{"--time=12.3"}, {}},
    {{"--time=12.31"}, {}},
    {{"--time=12.3107"}, {3, 4, 5}},
    {{"--time=12.31070"}, {3, 4, 5}},
    {{"--time=12.3107,12.2166"}, {3, 4, 5, 12, 13, 14}},
    {{"--match=Name Query"}, {2, 7, 8, 14}},
    {{"--match=DLC.OPEN", "--match=Post Trace"}, {17, 18, 20, 23, 30}},  // 23: the Debug MSG text
    {{"--errors"}, {7, 18, 26, 39}},
    {{"--errors", "--family=netb"}, {18}},
    {{"--family=netb", "--count=2"}, {12, 13}},
    {{"--pid=12", "--minor=78-7B"}, {8, 9, 10, 11}},
    // Values as users type them: "0x" before a hexadecimal value, family names in any case.
    {{"--pid=0x1F"}, {12, 13, 14, 15, 16, 17, 18}},
    {{"--pid=0X31,0x0027"}, {3, 4, 5, 7, 36, 37, 38, 39, 40}},
    {{"--minor=0x60-0x62,0xA0"}, {1, 3, 5}},
    {{"--minor=0xc0-CF"}, {27, 28, 29, 30}},
    {{"--major=0xA5"}, {6, 10, 15, 27, 28, 29, 30, 35}},
    {{"--major=0x6e"}, {36, 37, 38, 39, 40}},
    {{"--major=0x00-0xFF", "--family=VELM"}, {36, 37, 38, 39, 40}},
    {{"--family=Velm"}, {36, 37, 38, 39, 40}},
    {{"--family", "NETB,Pops"}, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
    {{"--family=velm", "--time=11.95-12"}, {36, 37, 38}},
    {{"/t", "--family=velm", "/snq", "--records=36"}, {36}},
};

TEST(Select, ShowsTheBlocksPickedByHand)
{
    // Two splits are needed because /t changes the text of a block. There is no split for /snq, so
    // a row that uses it may only pick records whose block /snq leaves alone, such as record 36.
    const RecordingStage full = split_report(event_listing);
    const RecordingStage full_t = split_report(event_listing, true);
    for (const Picked& p : picked) {
        const bool translate = std::find(p.args.begin(), p.args.end(), "/t") != p.args.end();
        std::string expected = full.banner;
        for (unsigned n : p.records) expected += (translate ? full_t : full).records.at(n - 1).block;
        EXPECT_EQ(run_with(event_listing, p.args), expected) << ::testing::PrintToString(p.args);
    }
}

TEST(Select, NumberAndOldestFirst)
{
    const RecordingStage full = split_report(event_listing);
    auto block = [&](unsigned n) { return full.records.at(n - 1).block; };
    // Records 7, 18, 26 and 39 start on lines 28, 77, 107 and 147 of the listing.
    EXPECT_EQ(run_with(event_listing, {"--errors", "--number"}),
              full.banner + "# record 7, listing line 28\n" + block(7) + "# record 18, listing line 77\n" + block(18) +
                  "# record 26, listing line 107\n" + block(26) + "# record 39, listing line 147\n" + block(39));
    EXPECT_EQ(run_with(event_listing, {"--family=velm", "--oldest-first"}),
              oldest_first_blocks_of(full, {40, 39, 38, 37, 36}));
    // A spool of 0 and one of 50, each with the records formatted again and with the blocks kept:
    // four routes that must give the same text.
    for (const Testing& t : {replayed(0), blocks_kept(0), replayed(50), blocks_kept(50)}) {
        // --count takes the records as they are shown: the two oldest of records 12 to 18.
        EXPECT_EQ(run_with(event_listing, {"--family=netb", "--count=2", "--oldest-first"}, t),
                  oldest_first_blocks_of(full, {18, 17}));
        // With --oldest-first the count starts from the old end: of records 10 to 20 it takes 20,
        // 19 and 18, not 10, 11 and 12.
        EXPECT_EQ(run_with(event_listing, {"--records=10-20", "--count=3", "--oldest-first"}, t),
                  oldest_first_blocks_of(full, {20, 19, 18}));
        EXPECT_EQ(run_with(event_listing, {"--oldest-first", "--errors"}, t), oldest_first_blocks_of(full, {39, 26, 18, 7}));
    }
    EXPECT_EQ(run_with(event_listing, {"--oldest-first", "--records=40-", "--number"}),
              std::string(report_banner(true)) + "# record 42, listing line 156\n" + block(42) + "# record 40, listing line 150\n" +
                  block(40));
    // Oldest first alone: the whole report reversed, through a spool of a few bytes too.
    std::string reversed(report_banner(true));
    // Whole blocks change places; the lines inside a block keep their order.
    for (auto it = full.records.rbegin(); it != full.records.rend(); ++it) reversed += it->block;
    for (std::size_t limit : {std::size_t{1}, std::size_t{300}}) {
        EXPECT_EQ(run_with(event_listing, {"--oldest-first"}, replayed(limit)), reversed) << limit;
        EXPECT_EQ(run_with(event_listing, {"--oldest-first"}, blocks_kept(limit)), reversed) << limit;
    }
    EXPECT_EQ(run_with(event_listing, {"--oldest-first"}), reversed);
    // The same with the translation column and Name Queries left out.
    const RecordingStage full_t = split_report(event_listing, true);
    std::string reversed_t(report_banner(true));
    for (auto it = full_t.records.rbegin(); it != full_t.records.rend(); ++it) reversed_t += it->block;
    const std::string snq_t = run_with(event_listing, {"/snq", "/t"});
    EXPECT_EQ(run_with(event_listing, {"--oldest-first", "/t"}), reversed_t);
    // No split report is made with /snq, so here the two ways are held against each other instead
    // of against an expected text.
    EXPECT_EQ(run_with(event_listing, {"/snq", "--oldest-first", "/t"}, replayed(100)),
              run_with(event_listing, {"/snq", "--oldest-first", "/t"}, blocks_kept(100)));
    EXPECT_NE(snq_t, run_with(event_listing, {"/t"}));  // /snq does change this report
}

TEST(Select, BadValuesAreRefusedNamingTheOption)
{
    const struct {
        std::vector<std::string_view> args;
        std::string_view names;
    } bad[] = {
        {{"--minor=XYZ"}, "--minor"},   {{"--minor=60-"}, "--minor"},  {{"--major=12345"}, "--major"},
        {{"--major=,"}, "--major"},     {{"--records=5-2"}, "--records"}, {{"--records=a"}, "--records"},
        {{"--records=-"}, "--records"}, {{"--time=a-b"}, "--time"},    {{"--time=12-11"}, "--time"},
        {{"--family=foo"}, "--family"}, {{"--family="}, "--family"},   {{"--pid=PID=12"}, "--pid"},
        {{"--count=0"}, "--count"},     {{"--count=-1"}, "--count"},   {{"--match="}, "--match"},
        {{"--summary", "--json", "--fields=pid"}, "--fields"}, {{"--top=3"}, "--top"}, {{"--summary", "--top=-1"}, "--top"},
        // A major code is one byte; "0x" alone or twice is no code.
        {{"--major=100"}, "--major"},   {{"--major=FFFF"}, "--major"}, {{"--major=0x100"}, "--major"},
        {{"--major=A4-100"}, "--major"}, {{"--minor=0x"}, "--minor"},  {{"--minor=0x0x61"}, "--minor"},
        {{"--minor=0x10000"}, "--minor"}, {{"--pid=0x"}, "--pid"},     {{"--pid=x1F"}, "--pid"},
        // Records count from 1.
        {{"--records=0"}, "count from 1"}, {{"--records=0-5"}, "count from 1"}, {{"--records=2,0-"}, "count from 1"},
        {{"--jobs=65"}, "at most 64"},    {{"--jobs=99999"}, "at most 64"}, {{"-j", "100"}, "at most 64"},
    };
    for (const auto& b : bad) {
        std::vector<std::string_view> argv{"listing"};
        argv.insert(argv.end(), b.args.begin(), b.args.end());
        const CommandLine cl = parse_options(argv);
        EXPECT_EQ(cl.action, CommandLine::Action::usage_error) << b.args[0];
        EXPECT_NE(cl.error.find(b.names), std::string::npos) << cl.error;
        // The message carries no line break of its own; the program prints it after "zolk: " and
        // ends the line, as the last test here shows.
        EXPECT_EQ(cl.error.find('\n'), std::string::npos) << cl.error;
    }
    // The described command line still holds: at most four arguments of it, long options aside.
    EXPECT_EQ(parse_options({"l", "/t", "/t", "/t", "--errors", "--number"}).action, CommandLine::Action::format);
    // The input name counts as one of the four: "l" and three /t are accepted even with two long
    // options added, while a fourth /t makes five and is refused.
    EXPECT_EQ(parse_options({"l", "/t", "/t", "/t", "/t"}).action, CommandLine::Action::usage_error);
}

// Every long option of --help has its entry in the manual page's section.
TEST(Select, HelpAndManualNameTheSameLongOptions)
{
    std::set<std::string> in_help;
    std::istringstream help{std::string(long_options_help())};
    // An entry starts with two spaces and "--", so the name begins at index 4 and runs to the
    // first '=', ',' or space: "  --family=LIST" gives "family". With none of those, find_first_of
    // returns npos and substr takes the rest of the line.
    for (std::string line; std::getline(help, line);)
        if (line.starts_with("  --")) in_help.insert(line.substr(4, line.find_first_of("=, ", 4) - 4));
    ASSERT_TRUE(in_help.count("family")) << long_options_help();

    std::set<std::string> in_man;
    std::istringstream man(read_file(ZOLK_MAN_PAGE));
    // inside holds while the lines belong to one of the two option sections. tag_next is set by a
    // .TP and means that the line now due carries the option's tag.
    bool inside = false, tag_next = false;
    for (std::string line; std::getline(man, line);) {
        if (line.starts_with(".SH")) inside = line == ".SH OPTIONS" || line == ".SH SELECTION AND OUTPUT OPTIONS";
        else if (inside && line == ".TP") tag_next = true;
        else if (tag_next) {
            tag_next = false;
            std::string tag;
            // The tag starts after the first space, past the font macro; without a space npos + 1
            // is 0 and the whole line is read. Backslashes are dropped, so ".B \-\-family=LIST"
            // gives "--family".
            for (std::size_t i = line.find(' ') + 1; i < line.size() && line[i] != '=' && line[i] != ' '; ++i)
                if (line[i] != '\\') tag += line[i];
            if (tag.starts_with("--")) in_man.insert(tag.substr(2));
        }
    }
    EXPECT_EQ(in_man, in_help);
}

// The README's common tasks are command lines the program takes as they stand.
TEST(Select, TheReadmesCommonTasksAreCommandLinesThatWork)
{
    std::istringstream readme(read_file(std::string(ZOLK_SOURCE_DIR) + "/README.md"));
    bool inside = false;
    // Counted so that a renamed or emptied section fails at the end instead of passing with
    // nothing checked.
    int tasks = 0;
    for (std::string line; std::getline(readme, line);) {
        if (line.starts_with("## ")) inside = line == "## Common tasks";
        if (!inside) continue;
        const std::size_t at = line.find("zolk ");
        if (at == std::string::npos) continue;
        // The words after "zolk", up to a redirection, a pipe or a comment; quotes as a shell takes them.
        std::vector<std::string> words;
        std::string word;
        // any says that a word has begun even if it is still empty: '' yields an empty word, while
        // two spaces in a row yield none. Quotes are dropped but join their text to the word, so
        // --match='Name Query' is one word.
        bool quoted = false, any = false;
        for (std::size_t i = at + 5; i < line.size(); ++i) {
            const char c = line[i];
            if (c == '\'' ) {
                quoted = !quoted;
                any = true;
            } else if (!quoted && (c == '#' || c == '|' || c == '>')) {
                break;
            } else if (!quoted && c == ' ') {
                if (any) words.push_back(word);
                word.clear();
                any = false;
            } else {
                word += c;
                any = true;
            }
        }
        if (any) words.push_back(word);
        // The views point into words, which must not change from here on.
        const std::vector<std::string_view> args(words.begin(), words.end());
        const CommandLine cl = parse_options(args);
        EXPECT_EQ(cl.action, CommandLine::Action::format) << line << "\n" << cl.error;
        ++tasks;
    }
    EXPECT_GT(tasks, 0);
}

TEST(Select, TimeAndPidValues)
{
    const struct {
        std::string_view text;
        double value;  // < 0: not a number
    } times[] = {{"12.345", 12.345}, {"99.99", 99.99}, {"99.99.", 99.99}, {"7", 7}, {"12.", 12},
                 {".....", -1},      {"", -1},         {"12.3x", -1},     {"1.2.3", -1}, {"-1.5", -1}};
    for (const auto& t : times) {
        // Values are compared exactly, so the result must be the same double as the literal. One
        // extra dot at the very end is allowed, giving 99.99 for "99.99.", but not one between
        // digits: "1.2.3" gives no value.
        const auto v = time_value(t.text);
        if (t.value < 0) EXPECT_FALSE(v) << t.text;
        else EXPECT_EQ(v, t.value) << t.text;
    }
    // The digits are hexadecimal, so 0012 is 18; dots in place of digits give no value.
    EXPECT_EQ(pid_value("PID=0012"), 0x12u);
    EXPECT_EQ(pid_value("PID=..12"), std::nullopt);
}

// The selection the tests hold the program to, worked out apart from the program's.
struct Condition {
    // Here and in the fields below, the starting value means no condition, and args() and shows()
    // then pass over the field. families is a set of bits, tested with family_bit().
    FamilySet families = 0;
    std::vector<std::pair<unsigned, unsigned>> minors;
    std::vector<unsigned> pids;
    // Both ends are included. An end of 0 marks the field as unset, which cannot clash with a real
    // range because records count from 1.
    std::pair<std::uint64_t, std::uint64_t> records{0, 0};
    // An end below 0 means no time condition, so a range that starts at 0 can still be asked for.
    std::pair<double, double> time{-1, -1};
    std::string match;
    bool errors = false;

    // Writes the condition as options for the program to parse, while shows() judges records from
    // the fields directly. The two must agree on what each field means, or the random test fails.
    std::vector<std::string> args() const
    {
        std::vector<std::string> a;
        char b[64];
        if (families) {
            std::string list;
            for (std::size_t f = 1; f < family_count; ++f)
                if (families & family_bit(Family(f))) list += (list.empty() ? "" : ",") + std::string(family_name(Family(f)));
            a.push_back("--family=" + list);
        }
        if (!minors.empty()) {
            std::string list;
            for (auto [lo, hi] : minors) {
                std::snprintf(b, sizeof b, "%s%X-%X", list.empty() ? "" : ",", lo, hi);
                list += b;
            }
            a.push_back("--minor=" + list);
        }
        if (!pids.empty()) {
            std::string list;
            for (unsigned p : pids) {
                std::snprintf(b, sizeof b, "%s%04X", list.empty() ? "" : ",", p);
                list += b;
            }
            a.push_back("--pid=" + list);
        }
        if (records.second) a.push_back("--records=" + std::to_string(records.first) + "-" + std::to_string(records.second));
        if (time.second >= 0) {
            // The bounds made by random_condition() are whole thousandths, so three decimals lose
            // nothing: 49.507 is passed as 49.507 and parses back to the same double.
            std::snprintf(b, sizeof b, "--time=%.3f-%.3f", time.first, time.second);
            a.push_back(b);
        }
        if (!match.empty()) a.push_back("--match=" + match);
        if (errors) a.push_back("--errors");
        return a;
    }

    // seconds: the record's true time, as the listing was made.
    bool shows(const Recorded& r, std::optional<double> seconds) const
    {
        const RecordView& v = r.view;
        // A record the report passes over has an empty block and is never shown, whatever the
        // conditions.
        if (r.block.empty()) return false;
        // A record can belong to several families, and one in common is enough: in the example
        // listing, records 31 to 35 are found under both odi and bravkel.
        if (families && !(v.families & families)) return false;
        if (!minors.empty() && std::none_of(minors.begin(), minors.end(), [&](auto m) {
                return v.minor >= m.first && v.minor <= m.second;
            }))
            return false;
        // The PID is compared as text with four upper-case digits: 0x31 looks for "PID=0031", and
        // a field such as "PID=..12" matches no value.
        if (!pids.empty()) {
            char text[16];
            bool any = false;
            for (unsigned p : pids) {
                std::snprintf(text, sizeof text, "PID=%04X", p);
                any |= r.pid == text;
            }
            if (!any) return false;
        }
        if (records.second && (v.record < records.first || v.record > records.second)) return false;
        // A record without a time fails any time condition, even a range that starts at 0. Both
        // ends count as inside.
        if (time.second >= 0 && (!seconds || *seconds < time.first || *seconds > time.second)) return false;
        // The text is looked for in the formatted block, not in the listing lines the record came
        // from.
        if (!match.empty() && r.block.find(match) == std::string::npos) return false;
        if (errors && failure_texts_in(r.block) == 0) return false;
        return true;
    }
};

Condition random_condition(std::mt19937& rng)
{
    // chance(n) is true once in n draws on average. Each condition is drawn on its own, so a
    // result may combine several or have none at all.
    auto chance = [&](int in) { return std::uniform_int_distribution<int>(0, in - 1)(rng) == 0; };
    auto pick = [&](unsigned lo, unsigned hi) { return std::uniform_int_distribution<unsigned>(lo, hi)(rng); };
    Condition c;
    // Clearing the lowest bit matches args(), whose loop starts at family 1. A draw of 1 becomes
    // 0, which is no family condition.
    if (chance(3)) c.families = static_cast<FamilySet>(pick(1, 0x1FF) & ~1u);
    if (chance(4))
        for (unsigned i = 0, n = pick(1, 3); i < n; ++i) {
            const unsigned lo = pick(0, 0xE0);
            c.minors.push_back({lo, lo + pick(0, 0x40)});
        }
    if (chance(4)) c.pids = {0x0012, pick(0, 1) ? 0x0031u : 0x0BADu};
    // The first pick ends where the second begins, at 60, so the range is never reversed; the
    // option refuses one like 5-2.
    if (chance(4)) c.records = {pick(1, 60), pick(60, 200)};
    if (chance(4)) {
        const unsigned from = 49500 + pick(0, 300), to = from + pick(0, 300);  // thousandths, as the option gets them
        // Adding 1000 and dropping the first digit keeps the leading zeros: 50007 thousandths give
        // "50", then 1007 cut to "007", so 50.007 and not 50.7.
        c.time = {std::stod(std::to_string(from / 1000) + "." + std::to_string(1000 + from % 1000).substr(1)),
                  std::stod(std::to_string(to / 1000) + "." + std::to_string(1000 + to % 1000).substr(1))};
    }
    if (chance(6)) c.match = pick(0, 1) ? "Frame" : "rc=0";
    if (chance(4)) c.errors = true;
    return c;
}

TEST(Select, RandomSelectionsShowTheFullReportsOtherBlocksRemoved)
{
    // The fixed seed repeats the same listings and conditions with the same standard library;
    // another library's distributions may draw other values from it.
    std::mt19937 rng(20261224);
    for (int round = 0; round < 60; ++round) {
        const int layout = round % 3;
        const RandomListing l = random_listing(rng, 150, layout);
        const RecordingStage full = split_report(l.text);
        ASSERT_EQ(full.records.size(), l.first_lines.size());
        for (const Recorded& r : full.records) {
            const std::optional<double> seconds = r.view.timed ? std::optional<double>(r.view.seconds) : std::nullopt;
            // The times are checked against those the listing was made with before any condition
            // relies on them. Both sides are optionals, so a record without a time must be untimed
            // in the listing's own data too.
            ASSERT_EQ(seconds, l.seconds.at(r.view.record - 1)) << "round " << round << " record " << r.view.record;
        }
        for (int k = 0; k < 5; ++k) {
            const Condition c = random_condition(rng);
            // reversed starts without a banner because the oldest-first report has a different
            // one, which is put in front further down.
            std::string expected = full.banner, numbered = full.banner, reversed;
            for (const Recorded& r : full.records) {
                if (!c.shows(r, l.seconds.at(r.view.record - 1))) continue;
                expected += r.block;
                const std::string number = "# record " + std::to_string(r.view.record) + ", listing line " +
                                           std::to_string(l.first_lines[r.view.record - 1]) + "\n";
                numbered += number + r.block;
                reversed.insert(0, r.block);
            }
            const std::vector<std::string> args = c.args();
            EXPECT_EQ(run_with(l.text, args), expected) << ::testing::PrintToString(args);
            Testing every_record_formatted;
            // This switch may change how the report is made but not its text, so the same expected
            // text serves for both runs.
            every_record_formatted.format_every_record = true;
            EXPECT_EQ(run_with(l.text, args, every_record_formatted), expected) << ::testing::PrintToString(args);
            std::vector<std::string> with = args;
            with.push_back("--number");
            EXPECT_EQ(run_with(l.text, with), numbered) << ::testing::PrintToString(args);
            // Replaces --number rather than adding to it, so the blocks of the next two runs carry
            // no number lines.
            with.back() = "--oldest-first";
            // Grows from 1 in the first round to 1 + 59 * 37 = 2184 in the last, so the spool
            // fills up at different places in the blocks.
            const std::size_t spool = 1 + static_cast<std::size_t>(round) * 37;
            const std::string oldest_first = std::string(report_banner(true)) + reversed;
            EXPECT_EQ(run_with(l.text, with, replayed(spool)), oldest_first) << ::testing::PrintToString(args);
            EXPECT_EQ(run_with(l.text, with, blocks_kept(spool)), oldest_first)
                << ::testing::PrintToString(args);
            with.push_back("--number");
            with.push_back(round % 2 ? "/snq" : "/t");
            // No expected text is built for this mix of options; the two ways of reversing only
            // have to agree with each other.
            EXPECT_EQ(run_with(l.text, with, replayed(spool)), run_with(l.text, with, blocks_kept(spool)))
                << ::testing::PrintToString(with);
        }
    }
}

TEST(Select, CountEndsTheRunAfterThatManyShownRecords)
{
    std::mt19937 rng(7);
    const RandomListing l = random_listing(rng, 200, 0);
    const RecordingStage full = split_report(l.text);
    for (unsigned count : {1u, 5u, 40u, 1000u}) {
        std::string expected = full.banner;
        unsigned shown = 0;
        // The comma keeps both steps under the if: a block is added and counted together, so once
        // count is reached the rest of the listing adds nothing.
        for (const Recorded& r : full.records)
            if (r.view.family == Family::jetb && shown < count) expected += r.block, ++shown;
        EXPECT_EQ(run_with(l.text, {"--family=jetb", "--count=" + std::to_string(count)}), expected) << count;
    }
}

// Blocks written back through the spool in every arrangement of memory limit and read-back window.
TEST(Select, ReverseStageSpoolsAndReadsBackAnyBlockSizes)
{
    std::mt19937 rng(3);
    std::vector<std::string> blocks;
    for (int i = 0; i < 300; ++i) {
        // Each fiftieth block may have up to 5000 bytes, the others up to 90, and a block may also
        // be empty.
        std::string b(std::uniform_int_distribution<std::size_t>(0, i % 50 == 0 ? 5000 : 90)(rng), ' ');
        // Bytes run from 0 to 255, so a block can contain zero bytes and newlines, and where it
        // ends can be told only from its length.
        for (char& c : b) c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
        blocks.push_back(b);
    }
    std::string expected = "banner\n";
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) expected += *it;
    for (std::size_t limit : {0, 1, 100, 4096, 1 << 20})
        for (std::size_t window : {1, 7, 64, 4096, 1 << 20}) {
            std::string out;
            {
                // The inner scope ends the stage and the writer before out is compared, so the
                // check does not depend on when they hand on their last text.
                ReportWriter writer(out);
                ReverseStage stage(writer, limit, window, {}, 0);
                stage.begin("banner\n");
                for (const std::string& b : blocks) {
                    RecordView v;
                    v.block = b;
                    ASSERT_TRUE(stage.record(v));
                }
                stage.end({});
                EXPECT_EQ(stage.error(), 0);
                // The blocks total at most 294 * 90 + 6 * 5000 = 56460 bytes, so the limit of 1 <<
                // 20 holds them all and nothing is spooled; each smaller limit has to spill.
                EXPECT_EQ(stage.spooled() > 0, limit < (1 << 20)) << limit;
            }
            // Comparing inside EXPECT_TRUE keeps the random bytes out of the failure message; the
            // limit and window identify the case.
            EXPECT_TRUE(out == expected) << "limit " << limit << ", window " << window;
        }
}

TEST(Select, FromAFileAndFromAPipe)
{
    ScratchDir dir;
    const std::string path = dir.file("event.fmt");
    write_file(path, event_listing);
    const RecordingStage full = split_report(event_listing);
    // The first two cases expect blocks of the split report, where records[17] is record 18. The
    // third takes its text from run_with(), so it checks that the program and the library call
    // agree.
    const struct {
        std::vector<std::string> args;
        std::string expected;
    } cases[] = {
        {{"--family=velm", "--oldest-first"}, oldest_first_blocks_of(full, {40, 39, 38, 37, 36})},
        {{"--pid", "1F", "--errors", "--number"}, full.banner + "# record 18, listing line 77\n" + full.records[17].block},
        {{"--records=1", "/snq"}, run_with(event_listing, {"--records=1", "/snq"})},
    };
    for (const auto& k : cases)
        for (bool pipe : {false, true}) {
            const ProcessOutcome o = run_zolk(dir, path, k.args, pipe);  // the fast --oldest-first
            // The same listing is given once as a file and once through a pipe, and both must give
            // the same report with nothing on standard error.
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.out, k.expected) << ::testing::PrintToString(k.args) << pipe;
            EXPECT_EQ(o.err, "");
        }
    // A usage error ends with status 2, leaves standard output empty and puts its one line on
    // standard error.
    const ProcessOutcome bad = run_zolk(dir, path, {"--minor=XYZ"}, false);
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "zolk: --minor: 'XYZ' is not a list of hexadecimal codes and ranges (like 60-77,A0)\n");
}

}  // namespace
}  // namespace zolk::test
