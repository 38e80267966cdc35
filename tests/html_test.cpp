// --html: the shown records also as one page for a browser, beside an unchanged report.
#include "test_support.h"

#include "report/html_stage.h"
#include "run/options.h"
#include "threads/engine.h"

namespace zolk {
namespace {

using namespace zolk::test;

struct Written {
    std::string report, page;
};

Options options_of(std::vector<std::string_view> args)
{
    args.insert(args.begin(), "listing.fmt");
    args.push_back("--html=p.html");  // the plan reads only that it is given; the writer is the test's
    const CommandLine cl = parse_options(args);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

HtmlForm form_of(const Options& o)
{
    HtmlForm form;
    form.title = "listing.fmt";
    form.command = "zolk listing.fmt";
    for (const std::string& a : o.selection_args) form.command += " " + a;
    form.records = o.selection.records;
    form.count = o.selection.count;
    form.max_blocks = o.html_records.value_or(form.max_blocks);
    form.pairs = o.pairs;
    return form;
}

// One thread; or, with jobs, threads over pieces of piece_size bytes.
Written run_with_page(std::string_view listing, const Options& options, unsigned jobs = 1, std::size_t piece_size = 0)
{
    Written w;
    {
        ReportWriter out(w.report), file(w.page);
        HtmlPage page(file, form_of(options));
        RunPlan plan = plan_run(options);
        plan.stages.html_page = &page;
        page.finish(run_plan_with_jobs(listing, plan, out, jobs, piece_size).records);
    }
    return w;
}

std::size_t occurrences(std::string_view text, std::string_view what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The text of the page's element that starts with `start`, up to the end tag `end`.
std::string element(const std::string& page, std::string_view start, std::string_view end)
{
    const std::size_t at = page.find(start);
    if (at == std::string::npos) return {};
    const std::size_t stop = page.find(end, at);
    return page.substr(at, stop == std::string::npos ? std::string::npos : stop + end.size() - at);
}

Bytes hex_bytes(std::string_view hex)
{
    Bytes b;
    std::istringstream s{std::string(hex)};
    for (unsigned v; s >> std::hex >> v;) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

constexpr std::string_view hostile_name = "<img src=x>&\"'  ";  // sixteen bytes, a NetBIOS name

// Newest first: 1 an NDIS Transmit Confirm (20.15 s) answering 3, the Transmit Chain (20.12 s);
// 2 a JETB UI frame (20.13 s) whose process id holds a quote, a backslash, a control character
// and a high byte, its destination name the hostile one and its source name "WK", a control
// character, a high byte and DEL; 4 an IEEE 802 record of an unknown CCB event (a failure) of
// process 001F (20.11 s); 5 a Transmit Confirm without a time of its own.
std::string hand_made_listing()
{
    Bytes jetb = hex_bytes("2C 00 FF EF 0A 00 00 00 07 00 00 00");
    for (char c : hostile_name) jetb.push_back(static_cast<std::uint8_t>(c));
    for (char c : std::string_view("WK\x01\xE9\x7F           ")) jetb.push_back(static_cast<std::uint8_t>(c));
    for (std::uint8_t b : hex_bytes("00 00 00 01")) jetb.push_back(b);
    std::string jetb_record = event_record(0xA4, 0x61, jetb, "20.1300");
    jetb_record.replace(jetb_record.find("PID =0012") + 5, 4, "\"\\\x01\xE9");
    return event_record(0xA5, 0xC5, hex_bytes("03 00 01 01 34 00 00 00"), "20.1500") + jetb_record +
           event_record(0xA5, 0xC4, hex_bytes("03 00 01 01 34 00"), "20.1200") +
           event_record(0xA4, 0x7E, hex_bytes("01 02"), "20.1100", 0x1F) +
           event_record(0xA5, 0xC5, hex_bytes("03 00 02 01 34 00 00 00"), "......");
}

// A row of cells as the page writes it.
std::string row(std::vector<std::string> cells, std::size_t numbers_from = 1)
{
    std::string r = "<tr>";
    for (std::size_t i = 0; i < cells.size(); ++i)
        r += (i >= numbers_from ? "<td class=\"n\">" : "<td>") + cells[i] + "</td>";
    return r + "</tr>\n";
}

std::string link(int record) { return "<a href=\"#record-" + std::to_string(record) + "\">" + std::to_string(record) + "</a>"; }

TEST(HtmlPage, TablesAnchorsAndLinks)
{
    const Written w = run_with_page(hand_made_listing(), options_of({}));
    const std::string& page = w.page;
    ASSERT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n")) << page;
    EXPECT_TRUE(page.ends_with("</main>\n</body>\n</html>\n"));
    // A block for each record, anchored by its number; the failure's marked.
    for (int n = 1; n <= 5; ++n) EXPECT_EQ(occurrences(page, "<pre id=\"record-" + std::to_string(n) + "\""), 1u) << n;
    EXPECT_EQ(occurrences(page, "<pre id=\"record-"), 5u);
    EXPECT_NE(page.find("<pre id=\"record-4\" class=\"failed\">IEEE802   **** Unknown CCB Event ****"), std::string::npos);
    EXPECT_EQ(occurrences(page, "class=\"failed\""), 1u);
    EXPECT_EQ(page.find("more records"), std::string::npos);

    const std::string totals = element(page, "<section id=\"totals\">", "</section>");
    EXPECT_NE(totals.find(row({"records read", "5"})), std::string::npos) << totals;
    EXPECT_NE(totals.find(row({"records shown", "5"})), std::string::npos) << totals;
    EXPECT_NE(totals.find(row({"failures", "<a href=\"#failures\" class=\"fail\">1</a>"})), std::string::npos) << totals;

    // By count, ties in the families' order: ndis 1, 3 and 5; jetb 2; ieee802 4.
    const std::string families = element(page, "<section id=\"families\">", "</section>");
    EXPECT_NE(families.find(row({"ndis", "3", "0", link(1), link(5)}) + row({"jetb", "1", "0", link(2), link(2)}) +
                            row({"ieee802", "1", "1", link(4), link(4)})),
              std::string::npos)
        << families;
    // The names as the summary gives them: the principal line's words without fields, the frame's name.
    const std::string events = element(page, "<section id=\"events\">", "</section>");
    EXPECT_NE(events.find(row({"ndis", "00C5", "Transmit Confirm", "2", "0", link(1), link(5)}, 3) +
                          row({"jetb", "0061", "Xmit UI Frame (Name Query)", "1", "0", link(2), link(2)}, 3) +
                          row({"ieee802", "007E", "IEEE802 **** Unknown CCB Event ****", "1", "1", link(4), link(4)}, 3) +
                          row({"ndis", "00C4", "Transmit Chain", "1", "0", link(3), link(3)}, 3)),
              std::string::npos)
        << events;
    // The odd process id escaped: its quote a reference, its control character '.', its high byte U+FFFD.
    const std::string pids = element(page, "<section id=\"pids\">", "</section>");
    EXPECT_NE(pids.find(row({"0012", "3", "0", link(1), link(5)}) + row({"&quot;\\.\xEF\xBF\xBD", "1", "0", link(2), link(2)}) +
                        row({"001F", "1", "1", link(4), link(4)})),
              std::string::npos)
        << pids;
    const std::string by_family = element(page, "<section id=\"pid-families\">", "</section>");
    EXPECT_NE(by_family.find("<tr><th>pid</th><th>jetb</th><th>ieee802</th><th>ndis</th></tr>"), std::string::npos)
        << by_family;
    EXPECT_NE(by_family.find(row({"001F", "", "1 <span class=\"fail\">(1)</span>", ""})), std::string::npos) << by_family;
    const std::string texts = element(page, "<section id=\"failure-texts\">", "</section>");
    EXPECT_NE(texts.find("<tr><td class=\"n\">1</td><td>**** Unknown CCB Event ****</td></tr>"), std::string::npos) << texts;
    // Four records with a time, newest first: 20.15 first, 20.11 last, 0.04 s between.
    const std::string time = element(page, "<section id=\"time\">", "</section>");
    for (const auto& r : {row({"records with a time", "4"}), row({"first seconds", "20.15"}), row({"last seconds", "20.11"}),
                          row({"earliest", "20.11"}), row({"latest", "20.15"}), row({"span", "0.04"})})
        EXPECT_NE(time.find(r), std::string::npos) << r << time;

    const std::string failures = element(page, "<section id=\"failures\">", "</section>");
    EXPECT_NE(failures.find("<ul>\n<li><a href=\"#record-4\">record 4</a>: **** Unknown CCB Event ****</li>\n</ul>"),
              std::string::npos)
        << failures;
    // Every link goes to a block on the page.
    for (std::size_t at = page.find("href=\"#record-"); at != std::string::npos; at = page.find("href=\"#record-", at + 1)) {
        const std::size_t from = at + 14;
        const std::string n = page.substr(from, page.find('"', from) - from);
        EXPECT_NE(page.find("<pre id=\"record-" + n + "\""), std::string::npos) << n;
    }
    // No pairs asked for: none of their table.
    EXPECT_EQ(page.find("id=\"pairs\""), std::string::npos);
}

// Bytes of the listing never become markup; control characters show as '.', bytes that are no
// UTF-8 as U+FFFD.
TEST(HtmlPage, TheListingsBytesAreText)
{
    const Written w = run_with_page(hand_made_listing(), options_of({}));
    const std::string block = element(w.page, "<pre id=\"record-2\">", "</pre>");
    EXPECT_NE(block.find("DST Name=&lt;img src=x&gt;&amp;&quot;&#39;  "), std::string::npos) << block;
    EXPECT_NE(block.find("SRC Name=WK.\xEF\xBF\xBD.  "), std::string::npos) << block;
    EXPECT_EQ(w.page.find("<img"), std::string::npos);
    EXPECT_EQ(w.page.find("<script"), std::string::npos);
    for (char c : w.page) {
        const auto u = static_cast<unsigned char>(c);
        EXPECT_TRUE(u >= 0x20 || c == '\n' || c == '\t') << static_cast<int>(u);
        EXPECT_NE(u, 0x7F);
    }

    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&#39;"},
        {"tab\tline\nend", "tab\tline\nend"},
        {"\x01\x1F\x7F\r", "...."},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},  // two, three, four bytes
        {"\xC2\x85|\xC2\x9F|\xC2\xA0", ".|.|\xC2\xA0"},            // C1 controls; a no-break space is text
        {"\xE9"
         "A",
         "\xEF\xBF\xBD"
         "A"},                                                         // Latin-1
        {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},      // a surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},                      // cut off
        {"\xE2\x82<", "\xEF\xBF\xBD\xEF\xBF\xBD&lt;"},
    };
    for (const Case& c : cases) {
        std::string out;
        append_html_text(out, c.in);
        EXPECT_EQ(out, c.out) << testing::PrintToString(std::string(c.in));
    }
}

// Past --html-records the blocks stop, and a line counts the rest and names the command that
// shows them: the run's selection, its records from the first left out, the count that remains.
TEST(HtmlPage, MoreLine)
{
    const std::string listing = hand_made_listing();
    struct Case {
        std::vector<std::string_view> args;
        std::size_t blocks;
        std::string more;  // empty: none
    };
    const Case cases[] = {
        {{"--html-records=5"}, 5, ""},
        {{"--html-records=2"}, 2, "3 more records, not written here; the report shows them: <code>zolk listing.fmt --records=3-</code>"},
        {{"--html-records=4"}, 4, "1 more record, not written here; the report shows it: <code>zolk listing.fmt --records=5-</code>"},
        // ndis: 1, 3 and 5.
        {{"--family=ndis", "--html-records=1"}, 1,
         "2 more records, not written here; the report shows them: <code>zolk listing.fmt --family=ndis --records=3-</code>"},
        // 2, 3 and 4 shown, the count reached.
        {{"--records=2-4,5", "--count=3", "--html-records=1"}, 1,
         "2 more records, not written here; the report shows them: <code>zolk listing.fmt --records=3-4,5 --count=2</code>"},
        {{"--records=2-", "--html-records=2"}, 2,
         "2 more records, not written here; the report shows them: <code>zolk listing.fmt --records=4-</code>"},
        {{"--html-records=0"}, 0, "5 more records, not written here; the report shows them: <code>zolk listing.fmt --records=1-</code>"},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(c.args);
        const Written w = run_with_page(listing, options_of(c.args));
        EXPECT_EQ(occurrences(w.page, "<pre id=\"record-"), c.blocks) << what;
        if (c.more.empty()) {
            EXPECT_EQ(w.page.find("class=\"more\" id=\"more\""), std::string::npos) << what;
        } else {
            EXPECT_NE(w.page.find("<p class=\"more\" id=\"more\">" + c.more + "</p>\n</section>\n"), std::string::npos)
                << what << "\n"
                << element(w.page, "<p class=\"more\"", "</p>");
        }
    }
    // Records 1 and 2 on the page: the failure of 4 is counted, not linked, nor is the last
    // ndis record, 5.
    const Written w = run_with_page(listing, options_of({"--html-records=2"}));
    const std::string failures = element(w.page, "<section id=\"failures\">", "</section>");
    EXPECT_EQ(failures.find("<a "), std::string::npos) << failures;
    EXPECT_NE(failures.find("1 more, past the blocks written."), std::string::npos) << failures;
    EXPECT_NE(w.page.find(row({"ndis", "3", "0", link(1), "5"})), std::string::npos);
    EXPECT_NE(w.page.find(row({"ieee802", "1", "1", "4", "4"})), std::string::npos);
}

// The shown records only, after every selection option and --where.
TEST(HtmlPage, OnlyTheShownRecords)
{
    const std::string listing = hand_made_listing();
    struct Case {
        std::vector<std::string_view> args;
        std::vector<int> records;
    };
    const Case cases[] = {
        {{"--family=ndis"}, {1, 3, 5}},
        {{"--errors"}, {4}},
        {{"--pid=1F"}, {4}},
        {{"--records=2-3"}, {2, 3}},
        {{"--count=2"}, {1, 2}},
        {{"--where", "minor == 0xC5"}, {1, 5}},
        {{"--where", "record >= 4"}, {4, 5}},
        {{"--time=20.12-20.13"}, {2, 3}},
        {{"--match=Unknown"}, {4}},
        {{"--oldest-first"}, {1, 2, 3, 4, 5}},
        {{"--json"}, {1, 2, 3, 4, 5}},
        {{"--fields=record,name"}, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        const std::string what = testing::PrintToString(c.args);
        const Written w = run_with_page(listing, options_of(c.args));
        std::string ids;
        for (std::size_t at = w.page.find("<pre id=\"record-"); at != std::string::npos;
             at = w.page.find("<pre id=\"record-", at + 1))
            ids += w.page.substr(at + 16, w.page.find('"', at + 16) - at - 16) + " ";
        std::string expected;
        for (int r : c.records) expected += std::to_string(r) + " ";
        EXPECT_EQ(ids, expected) << what;
        EXPECT_NE(w.page.find(row({"records shown", std::to_string(c.records.size())})), std::string::npos) << what;
    }
    // The block is the report's, whatever form the report takes.
    const std::string block = element(run_with_page(listing, options_of({})).page, "<pre id=\"record-3\">", "</pre>");
    EXPECT_EQ(element(run_with_page(listing, options_of({"--json"})).page, "<pre id=\"record-3\">", "</pre>"), block);
    EXPECT_EQ(element(run_with_page(listing, options_of({"--fields=name"})).page, "<pre id=\"record-3\">", "</pre>"), block);
    EXPECT_EQ(block, "<pre id=\"record-3\">NDIS Trace Event# [0003]" + std::string(44, ' ') +
                         "20.120 secs\nMinor Code = C4   [Transmit Chain]\nProtocol ID: 0x0003\nRequest Handle: 0x0101\n"
                         "MAC DS: 0x0034</pre>");
}

// The graph: a bar group for each interval with records, a mark over those with a failure, 100
// to 400 intervals where the times allow.
TEST(HtmlPage, Graph)
{
    {
        // 20.11 to 20.15 s: 400 fine bins of 0.1 ms apart are merged once, to 0.2 ms.
        const Written w = run_with_page(hand_made_listing(), options_of({}));
        const std::string graph = element(w.page, "<section id=\"graph\">", "</section>");
        EXPECT_EQ(occurrences(graph, "<g><title>"), 4u) << graph;
        EXPECT_EQ(occurrences(graph, "class=\"failure-mark\""), 1u);
        EXPECT_NE(graph.find(" intervals of 0.0002 s;"), std::string::npos) << graph;
        EXPECT_NE(graph.find("<title>20.11 s: 1 record, 1 failed</title>"), std::string::npos) << graph;
    }
    {
        // 3000 records 1 ms apart, newest first, over 3 s: fine bins of 0.1 ms merged to 6.4 ms
        // while they are counted (at most 800 bins), then to 12.8 ms: 235 intervals, each with
        // records.
        std::string listing;
        for (int i = 2999; i >= 0; --i) {
            char t[16];
            std::snprintf(t, sizeof t, "%d.%03d0", 10 + i / 1000, i % 1000);
            listing += event_record(0xA5, 0xC4, hex_bytes("03 00 01 01 34 00"), t);
        }
        const Written w = run_with_page(listing, options_of({"--html-records=10"}));
        const std::string graph = element(w.page, "<section id=\"graph\">", "</section>");
        const std::size_t bars = occurrences(graph, "<g><title>");
        EXPECT_GE(bars, 234u);
        EXPECT_LE(bars, 236u);
        EXPECT_NE(graph.find(" intervals of 0.0128 s;"), std::string::npos) << graph.substr(0, 300);
        EXPECT_EQ(occurrences(graph, "failure-mark"), 0u);
        // Every record in a bar: the titles' counts add up to 3000.
        std::uint64_t total = 0;
        for (std::size_t at = graph.find(" s: "); at != std::string::npos; at = graph.find(" s: ", at + 1))
            total += std::stoull(graph.substr(at + 4));
        EXPECT_EQ(total, 3000u);
    }
    // No record with a time: no graph.
    const Written none = run_with_page(event_record(0xA5, 0xC4, hex_bytes("03 00 01 01 34 00"), "......"), options_of({}));
    EXPECT_NE(none.page.find("<p class=\"none\">No record with a time.</p>"), std::string::npos);
    EXPECT_EQ(none.page.find("<svg"), std::string::npos);
}

// With --pairs: the response times of each rule. examples/pairs.fmt: seven requests answered.
TEST(HtmlPage, Pairs)
{
    // 4 by 1: Transmit Chain 20.12 s by Transmit Confirm 20.15 s, and a second chain unanswered.
    const std::string listing = event_record(0xA5, 0xC5, hex_bytes("03 00 01 01 34 00 00 00"), "20.1500") +
                                event_record(0xA5, 0xC4, hex_bytes("03 00 02 01 34 00"), "20.1300") +
                                event_record(0xA5, 0xC4, hex_bytes("03 00 01 01 34 00"), "20.1200");
    const Written w = run_with_page(listing, options_of({"--pairs"}));
    const std::string pairs = element(w.page, "<section id=\"pairs\">", "</section>");
    EXPECT_NE(pairs.find(row({"ndis.transmit", "2", "1", "1", "1", "1", "0.03", "0.03", "0.03"})), std::string::npos)
        << pairs;
    EXPECT_EQ(run_with_page(listing, options_of({})).page.find("id=\"pairs\""), std::string::npos);
}

// The report is the one the run writes without the page, and the page the same with threads.
TEST(HtmlPage, ReportUnchangedPageSameWithThreads)
{
    const std::string pairs = read_file(ZOLK_SOURCE_DIR "/examples/pairs.fmt");
    ASSERT_FALSE(pairs.empty());
    std::string listing = hand_made_listing();
    for (unsigned seed = 1; seed <= 4; ++seed) listing += generated_listing(mixed_layouts, 250, seed) + pairs;
    const std::vector<std::string_view> cases[] = {
        {}, {"--number"}, {"--json"}, {"--pairs"}, {"--oldest-first"}, {"--fields=record,name,time"},
        {"--count=300"}, {"-C", "1", "--pid=1F"}, {"--errors"}, {"--html-records=50"},
    };
    for (const auto& args : cases) {
        const std::string what = testing::PrintToString(args);
        Options o = options_of(args);
        Options without = o;
        without.html.clear();
        const Written one = run_with_page(listing, o);
        EXPECT_EQ(one.report, format_listing(listing, without)) << what;
        ASSERT_TRUE(one.page.ends_with("</html>\n")) << what;
        for (const auto& [jobs, piece] : {std::pair{2u, 4096u}, {4u, 10000u}}) {
            const Written many = run_with_page(listing, o, jobs, piece);
            EXPECT_TRUE(many.page == one.page) << what << " jobs=" << jobs;
            EXPECT_TRUE(many.report == one.report) << what << " jobs=" << jobs;
        }
    }
}

class HtmlRun : public ScratchDirTest {
protected:
    bool have(const std::string& program) { return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0; }
    std::string chromium()
    {
        if (access("/usr/bin/chromium", X_OK) == 0) return "/usr/bin/chromium";
        return have("chromium") ? "chromium" : "";
    }
    // Runs a shell command, its standard output into a string.
    std::string shell(const std::string& command)
    {
        std::string out;
        if (FILE* p = popen(command.c_str(), "r")) {
            char buf[4096];
            for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    std::string browser(const std::string& page, const std::string& what)
    {
        const std::string profile = dir_ + "/profile-" + std::to_string(++profiles_);
        std::string command = chromium() + " --headless --disable-gpu --no-first-run --disable-background-networking "
                                           "--disable-component-update --disable-sync --user-data-dir=" + profile;
        if (geteuid() == 0) command += " --no-sandbox";  // Chromium starts as root only so
        return shell(command + " " + what + " file://" + page + " 2>/dev/null");
    }
    int profiles_ = 0;
};

// The program: the report on standard output as without the page, the file well formed, the
// messages of a file that cannot be made or written.
TEST_F(HtmlRun, Program)
{
    const std::string listing = file("h.fmt", hand_made_listing());
    const std::string page = dir_ + "/p.html";
    const Outcome plain = run_zolk({listing}, dir_);
    const Outcome with = run_zolk({listing, "--html=" + page, "--where", "pid == 0x12 or family == \"jetb\"",
                                   "--html-records=1"},
                                  dir_);
    ASSERT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(with.err, "");
    const Outcome selected = run_zolk({listing, "--where", "pid == 0x12 or family == \"jetb\""}, dir_);
    EXPECT_EQ(with.out, selected.out);
    const std::string html = read_file(page);
    // The command repeats the selection, quoted for a shell.
    EXPECT_NE(html.find("<code>zolk " + listing + " &#39;--where=pid == 0x12 or family == &quot;jetb&quot;&#39; --records=2-</code>"),
              std::string::npos)
        << element(html, "<p class=\"more\"", "</p>");
    EXPECT_NE(html.find("<title>zolk: " + listing + "</title>"), std::string::npos);
    EXPECT_NE(html.find(row({"records read", "5"})), std::string::npos);
    EXPECT_NE(html.find(row({"records shown", "4"})), std::string::npos);

    // Every element closed in order; no element from the listing's bytes.
    if (!have("python3")) GTEST_SKIP() << "python3 is missing: the page's well-formedness is not checked";
    const std::string check = file("check.py", R"(import sys
from html.parser import HTMLParser
void = {"meta", "br", "rect", "line", "img", "input", "hr", "link"}
class P(HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.faults, self.count = [], [], {}
    def handle_starttag(self, tag, attrs):
        self.count[tag] = self.count.get(tag, 0) + 1
        if tag not in void: self.stack.append(tag)
    def handle_startendtag(self, tag, attrs):
        self.count[tag] = self.count.get(tag, 0) + 1
    def handle_endtag(self, tag):
        if tag in void: return
        if not self.stack or self.stack[-1] != tag: self.faults.append(tag)
        else: self.stack.pop()
p = P()
p.feed(open(sys.argv[1], encoding="utf-8").read())
p.close()
print("faults", len(p.faults), "open", len(p.stack))
for t in ["html", "pre", "table", "tr", "svg", "rect", "img", "script", "section"]: print(t, p.count.get(t, 0))
)");
    for (const auto& args : {std::vector<std::string>{listing, "--html=" + page}, {listing, "--html=" + page, "--where", "pid == 0x12 or family == \"jetb\"", "--html-records=1"}}) {
        ASSERT_EQ(run_zolk(args, dir_).status, 0);
        const std::string counts = shell("python3 " + check + " " + page);
        EXPECT_NE(counts.find("faults 0 open 0\nhtml 1\n"), std::string::npos) << counts;
        EXPECT_NE(counts.find("\nimg 0\nscript 0\n"), std::string::npos) << counts;
        EXPECT_EQ(counts.find("\ntable 0\n"), std::string::npos) << counts;
        EXPECT_EQ(counts.find("\nrect 0\n"), std::string::npos) << counts;
    }
    const Outcome all = run_zolk({listing, "--html=" + page}, dir_);
    EXPECT_EQ(all.out, plain.out);
    EXPECT_NE(shell("python3 " + check + " " + page).find("\npre 5\n"), std::string::npos);
}

TEST_F(HtmlRun, FileThatCannotBeMadeOrWritten)
{
    const std::string listing = file("h.fmt", hand_made_listing());
    const Outcome missing = run_zolk({listing, "--html=" + dir_ + "/none/p.html"}, dir_);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");  // before any record
    EXPECT_EQ(missing.err, "zolk: cannot create " + dir_ + "/none/p.html: No such file or directory\n");
    if (access("/dev/full", W_OK) == 0) {
        const Outcome full = run_zolk({listing, "--html=/dev/full"}, dir_);
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.err, "zolk: error writing /dev/full: No space left on device\n");
        EXPECT_EQ(full.out, run_zolk({listing}, dir_).out);
    }
    const Outcome alone = run_zolk({listing, "--html-records=3"}, dir_);
    EXPECT_EQ(alone.status, 2);
    EXPECT_EQ(alone.err, "zolk: --html-records goes with --html\n");
    const Outcome summary = run_zolk({listing, "--summary", "--html=" + dir_ + "/p.html"}, dir_);
    EXPECT_EQ(summary.status, 2);
    EXPECT_EQ(summary.err, "zolk: --summary and --html cannot be combined\n");
}

// In a real browser: the tables have their rows, the graph its bars, the hostile name made no
// element; a screenshot of the example's page (kept in the build directory, for the README).
TEST_F(HtmlRun, InABrowser)
{
    if (chromium().empty()) GTEST_SKIP() << "chromium is missing: the page is not checked in a browser";
    const std::string listing = file("h.fmt", hand_made_listing());
    const std::string page = dir_ + "/p.html";
    ASSERT_EQ(run_zolk({listing, "--html=" + page}, dir_).status, 0);
    const std::string dom = browser(page, "--dump-dom");
    ASSERT_NE(dom.find("</html>"), std::string::npos) << "chromium wrote no DOM";
    EXPECT_EQ(dom.find("<img"), std::string::npos);
    EXPECT_NE(dom.find("DST Name=&lt;img src=x&gt;&amp;\"'"), std::string::npos);
    EXPECT_NE(dom.find("<td>ieee802</td>"), std::string::npos);
    EXPECT_GE(occurrences(dom, "<tr>"), 20u);
    EXPECT_GE(occurrences(dom, "<rect "), 4u);
    EXPECT_NE(dom.find("<pre id=\"record-5\">"), std::string::npos);

    // Named as a user names it, from its own folder.
    const std::string example = dir_ + "/event.html";
    file("event.fmt", read_file(ZOLK_SOURCE_DIR "/examples/event.fmt"));
    const auto in_dir = [this] {
        if (chdir(dir_.c_str()) != 0) _exit(126);
    };
    ASSERT_EQ(run_zolk({"event.fmt", "--html=event.html"}, dir_, -1, "", {}, -1, in_dir).status, 0);
    const std::string shot = std::filesystem::path(ZOLK_MAN_PAGE).parent_path().parent_path() / "html-report.png";
    std::filesystem::remove(shot);
    browser(example, "--hide-scrollbars --window-size=1200,900 --screenshot=" + shot);
    const std::string png = read_file(shot);
    ASSERT_GT(png.size(), 1000u) << "no screenshot at " << shot;
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1A\n");
}

}  // namespace
}  // namespace zolk
