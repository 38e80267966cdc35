// The manual page agrees with the program: its options, version and exit statuses; it is the
// page configured by the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "output/field_registry.h"
#include "report/pair_rules.h"
#include "run/options.h"

namespace zolk {
namespace {

// A page that cannot be opened gives an empty vector rather than an error, so a caller that
// indexes into the result must check it first.
std::vector<std::string> man_lines()
{
    std::ifstream f(ZOLK_MAN_PAGE);
    std::vector<std::string> lines;
    for (std::string line; std::getline(f, line);) lines.push_back(line);
    return lines;
}

// The text of a roff line without its macro name, font changes and escapes. The arguments of
// the macros that alternate fonts (.BR, .BI, ...) are joined, as a reader sees them.
std::string plain(std::string line)
{
    if (line.starts_with(".")) {
        const auto space = line.find(' ');
        const std::string macro = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        line = space == std::string::npos ? "" : line.substr(space + 1);
        if (macro.size() == 2 && std::string_view("BIR").find(macro[0]) != std::string_view::npos &&
            std::string_view("BIR").find(macro[1]) != std::string_view::npos) {
            std::string joined;
            bool quoted = false;
            for (char c : line) {
                if (c == '"') quoted = !quoted;
                else if (c != ' ' || quoted) joined += c;
            }
            line = joined;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') continue;
        if (line[i] != '\\' || i + 1 == line.size()) {
            out += line[i];
            continue;
        }
        const char e = line[++i];
        if (e == 'f') ++i;  // \fB, \fI, \fR, \fP
        else if (e == '-') out += '-';
        else if (e == ' ') out += ' ';
        else if (e != '&') out += e;
    }
    return out;
}

// The tags of the tagged paragraphs (".TP" and the line after it) of one section.
std::set<std::string> section_tags(const std::string& section)
{
    const std::vector<std::string> lines = man_lines();
    std::set<std::string> tags;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A heading opens the section when its title matches and closes it otherwise. The bound on
        // i + 1 covers a .TP on the last line.
        if (lines[i].starts_with(".SH")) inside = plain(lines[i]) == section;
        else if (inside && lines[i] == ".TP" && i + 1 < lines.size()) tags.insert(plain(lines[i + 1]));
    }
    return tags;
}

TEST(ManPage, OptionsSectionNamesEveryOptionOfTheUsageText)
{
    std::set<std::string> usage_options;
    // The braces matter: with parentheses this line would declare a function instead of a stream.
    std::istringstream words{std::string(usage_text())};
    for (std::string w; words >> w;)
        if (w.starts_with("/")) usage_options.insert(w);
    // Pinning the exact set keeps the loop below from passing on an empty one, and a new slash
    // option in the usage text fails here first.
    ASSERT_EQ(usage_options, (std::set<std::string>{"/snq", "/t"}));

    const std::set<std::string> tags = section_tags("OPTIONS");
    for (const std::string& option : usage_options) EXPECT_TRUE(tags.count(option)) << option;
    for (const char* form : {"-", "--help", "--version"}) EXPECT_TRUE(tags.count(form)) << form;
}

// The option a tag names: its first word, without a value after '='.
std::string option_of(const std::string& tag)
{
    // Without a space or an '=', find returns npos and substr keeps the whole string. "--x=N, -y"
    // is cut to "--x=N,", then "--x=N", then "--x".
    std::string w = tag.substr(0, tag.find(' '));
    if (w.ends_with(",")) w.pop_back();
    return w.substr(0, w.find('='));
}

TEST(ManPage, OptionsSectionNamesEveryLongOption)
{
    std::set<std::string> tags;
    for (const char* section : {"OPTIONS", "SELECTION AND OUTPUT OPTIONS"})
        for (const std::string& tag : section_tags(section)) tags.insert(option_of(tag));
    std::istringstream words{std::string(long_options_help())};
    // Counts the options compared, so that a help text without long options fails instead of
    // passing unchecked.
    int seen = 0;
    for (std::string w; words >> w;) {
        if (!w.starts_with("--")) continue;
        if (w.ends_with(",")) w.pop_back();
        w = w.substr(0, w.find('='));
        ++seen;
        EXPECT_TRUE(tags.count(w)) << w;
    }
    EXPECT_GT(seen, 0);
}

// The lines of one section, as plain text.
std::vector<std::string> section_text(const std::string& section)
{
    std::vector<std::string> text;
    bool inside = false;
    for (const std::string& line : man_lines()) {
        // The heading itself is left out, but a macro line without an argument still adds an empty
        // string.
        if (line.starts_with(".SH")) inside = plain(line) == section;
        else if (inside) text.push_back(plain(line));
    }
    return text;
}

TEST(ManPage, SynopsisShowsTheStandardInputForm)
{
    const std::vector<std::string> synopsis = section_text("SYNOPSIS");
    EXPECT_NE(std::find(synopsis.begin(), synopsis.end(), "zolk -"), synopsis.end());
}

TEST(ManPage, HasReportingBugsAndSeeAlso)
{
    EXPECT_FALSE(section_text("REPORTING BUGS").empty());
    EXPECT_FALSE(section_text("SEE ALSO").empty());
}

// A tag names one option or several, separated by ", ": "--name=value", or a name that may be
// followed by its value ("-c n", "-T json").
TEST(ManPage, OptionsSectionNamesOnlyWhatTheProgramAccepts)
{
    std::set<std::string> tags = section_tags("OPTIONS");
    tags.merge(section_tags("SELECTION AND OUTPUT OPTIONS"));
    for (const std::string& tag : tags) {
        for (std::size_t at = 0, end; at < tag.size(); at = end + 2) {
            end = std::min(tag.find(", ", at), tag.size());
            const std::string form = tag.substr(at, end - at);
            const std::string name = form.substr(0, form.find(' '));
            if (name.find('=') != std::string::npos) {
                // An option with a value: one that the long options take so.
                EXPECT_NE(std::string(long_options_help()).find(option_of(name) + "="), std::string::npos) << tag;
                continue;
            }
            const CommandLine alone = parse_options({name});
            const CommandLine after_a_name = parse_options({"listing", name});
            // The options of field output go with --fields.
            const CommandLine with_fields = parse_options({"listing", "--fields=record", name});
            const bool accepted = alone.action == CommandLine::Action::help ||
                                  alone.action == CommandLine::Action::version ||
                                  alone.action == CommandLine::Action::list_fields ||
                                  alone.action == CommandLine::Action::list_pairs ||
                                  with_fields.action == CommandLine::Action::format ||
                                  (alone.action == CommandLine::Action::format && alone.input == "-") ||
                                  after_a_name.action == CommandLine::Action::format ||
                                  after_a_name.error == "option '" + name + "' needs a value";
            EXPECT_TRUE(accepted) << tag;
        }
    }
    // The short forms are tagged with their long ones.
    for (const char* tag : {"--quiet, -q", "--json, -T json", "--jobs=N, -j N", "--count=n, -c n", "-r listing", "--"})
        EXPECT_TRUE(tags.count(tag)) << tag;
}

// The page as man shows it on a terminal of 80 columns: no line is longer.
TEST(ManPage, FitsEightyColumns)
{
    if (std::system("command -v man >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "man is not installed: the page's width at 80 columns is NOT checked";
    const std::string command =
        "MANWIDTH=80 MANPAGER=cat LC_ALL=C.UTF-8 man -l '" ZOLK_MAN_PAGE "' 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string shown;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) shown.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << command;
    ASSERT_NE(shown.find("SYNOPSIS"), std::string::npos) << shown;
    std::istringstream lines(shown);
    for (std::string line; std::getline(lines, line);) {
        // Columns: characters, not the bytes of UTF-8 after the first; a backspace takes one back.
        std::size_t columns = 0;
        for (unsigned char c : line) {
            if (c == '\b') columns -= columns > 0;
            else if ((c & 0xC0) != 0x80) ++columns;
        }
        EXPECT_LE(columns, 80u) << line;
    }
}

TEST(ManPage, ExitStatusSectionListsTheStatusesOfTheProgram)
{
    EXPECT_EQ(section_tags("EXIT STATUS"), (std::set<std::string>{"0", "1", "2"}));
}

TEST(ManPage, TitleCarriesTheProgramVersion)
{
    const std::vector<std::string> lines = man_lines();
    // These two assertions protect what follows: lines[0] exists and holds at least the 11
    // characters of the prefix, so substr(11, 12) cannot throw.
    ASSERT_FALSE(lines.empty());
    ASSERT_TRUE(lines[0].starts_with(".TH ZOLK 1 ")) << lines[0];
    EXPECT_NE(lines[0].find("\"zolk " ZOLK_VERSION "\""), std::string::npos) << lines[0];
    // The date of the build, as YYYY-MM-DD.
    const std::string date = lines[0].substr(11, 12);
    // Indexes 0 and 11 are the quotes, 1 to 4 the year, 5 and 8 the dashes. The size is tested
    // first because a short title gives a shorter substring.
    EXPECT_TRUE(date.size() == 12 && date[0] == '"' && date[5] == '-' && date[8] == '-' && date[11] == '"' &&
                std::all_of(date.begin() + 1, date.begin() + 5, ::isdigit))
        << lines[0];
    // On a line without '@' both finds give npos. Otherwise the first '@' must begin the example
    // domain, so a leftover @NAME@ marker fails.
    for (const std::string& line : lines) EXPECT_EQ(line.find('@'), line.find("@example.org")) << line;
}

// The FIELDS section's rows are the program's table of fields, each as man/fields writes it:
// ".TP", the name and type, the description, with a backslash and a dash as roff writes them.
TEST(ManPage, FieldsSectionIsTheTableOfFields)
{
    const auto roff = [](std::string_view text) {
        std::string r;
        for (char c : text) r += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
        return r;
    };
    std::string expected;
    for (const FieldDef& f : field_table)
        expected += ".TP\n.BR " + roff(f.name) + " \" (" + std::string(field_type_name(f.type)) + ")\"\n" +
                    roff(f.description) + "\n";
    std::ifstream in(std::string(ZOLK_SOURCE_DIR) + "/man/zolk.1.in");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = ".\\\" FIELDS BEGIN\n", end = ".\\\" FIELDS END\n";
    const std::size_t from = page.find(begin), to = page.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), expected)
        << "man/fields writes the section's rows again from the table";
}

// The PAIRS section's rows are the program's table of rules, each as man/fields writes it from
// --list-pairs: ".TP", the name, then "REQUESTS answered by ANSWERS; key: KEY." and the note.
TEST(ManPage, PairsSectionIsTheTableOfRules)
{
    const auto roff = [](std::string_view text) {
        std::string r;
        for (char c : text) r += c == '\\' ? std::string("\\e") : c == '-' ? std::string("\\-") : std::string(1, c);
        return r;
    };
    std::string expected;
    std::istringstream list(pair_list());
    for (std::string line; std::getline(list, line);) {
        std::vector<std::string> cells;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find('\t', at);
            cells.push_back(line.substr(at, tab - at));
            if (tab == std::string::npos) break;
            at = tab + 1;
        }
        ASSERT_EQ(cells.size(), 5u) << line;
        expected += ".TP\n.B " + roff(cells[0]) + "\n" +
                    roff(cells[1] + " answered by " + cells[2] + "; key: " + cells[3] + "." +
                         (cells[4].empty() ? "" : " " + cells[4] + ".")) +
                    "\n";
    }
    EXPECT_EQ(expected.empty(), pair_rules().empty());
    std::ifstream in(std::string(ZOLK_SOURCE_DIR) + "/man/zolk.1.in");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string begin = ".\\\" PAIRS BEGIN\n", end = ".\\\" PAIRS END\n";
    const std::size_t from = page.find(begin), to = page.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    EXPECT_EQ(page.substr(from + begin.size(), to - from - begin.size()), expected)
        << "man/fields writes the section's rows again from the table";
}

}  // namespace
}  // namespace zolk
