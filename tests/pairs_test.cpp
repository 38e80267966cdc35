// Requests and their answers: what the pairing finds for each record, its statistics, and the
// same bytes with threads, through a small spool and with a small waiting table. The expected
// pairings are worked out by hand from the listings, which are newest first.
#include <gtest/gtest.h>

#include "report/pair_rules.h"
#include "run/options.h"
#include "run/plan.h"
#include "test_support.h"
#include "threads/parallel.h"

namespace zolk::test {
namespace {

Options parsed(std::vector<std::string_view> args)
{
    args.insert(args.begin(), "listing");
    const CommandLine cl = parse_options(args);
    EXPECT_EQ(cl.action, CommandLine::Action::format) << cl.error;
    return cl.options;
}

constexpr std::string_view pair_fields =
    "--fields=record,pair.rule,pair.role,pair.with,pair.time,pair.unanswered,pair.orphan";

Bytes words(std::initializer_list<unsigned> ws)
{
    Bytes b;
    for (const unsigned w : ws) {
        b.push_back(static_cast<std::uint8_t>(w & 0xFF));
        b.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return b;
}

// NDIS Transmit Chain (minor C4: protocol id, request handle, MAC DS) and Transmit Confirm (C5:
// the same and a status).
std::string transmit(unsigned protocol, unsigned handle, std::string_view time)
{
    return event_record(0xA5, 0xC4, words({protocol, handle, 0x0100}), time);
}
std::string confirm(unsigned protocol, unsigned handle, std::string_view time)
{
    return event_record(0xA5, 0xC5, words({protocol, handle, 0x0100, 0}), time);
}

// Records 1 to 14: a handle used again after its confirm (1-4), a request without answer (5),
// two answers for one request, of which the nearer answers it and the other is an orphan (6-8),
// an answer stamped before its request (9-10), another protocol with the same handle (11-12),
// and a pair without a time: no record below has one (13-14).
const std::string transmits = confirm(1, 0xA, "10.3000") + transmit(1, 0xA, "10.2500") + confirm(1, 0xA, "10.2000") +
                              transmit(1, 0xA, "10.1500") + transmit(1, 0xB, "10.1000") + confirm(1, 0xC, "10.0500") +
                              confirm(1, 0xC, "10.0400") + transmit(1, 0xC, "10.0000") + confirm(1, 0xD, "09.9000") +
                              transmit(1, 0xD, "09.9500") + confirm(2, 0xA, "09.8000") + transmit(2, 0xA, "09.7000") +
                              confirm(1, 0xE, "......") + transmit(1, 0xE, "......");

constexpr std::string_view transmits_paired =
    "1\tndis.transmit\tanswer\t2\t0.05\tfalse\tfalse\n"
    "2\tndis.transmit\trequest\t1\t0.05\tfalse\tfalse\n"
    "3\tndis.transmit\tanswer\t4\t0.05\tfalse\tfalse\n"
    "4\tndis.transmit\trequest\t3\t0.05\tfalse\tfalse\n"
    "5\tndis.transmit\trequest\t\t\ttrue\tfalse\n"
    "6\tndis.transmit\tanswer\t\t\tfalse\ttrue\n"
    "7\tndis.transmit\tanswer\t8\t0.04\tfalse\tfalse\n"
    "8\tndis.transmit\trequest\t7\t0.04\tfalse\tfalse\n"
    "9\tndis.transmit\tanswer\t10\t-0.05\tfalse\tfalse\n"
    "10\tndis.transmit\trequest\t9\t-0.05\tfalse\tfalse\n"
    "11\tndis.transmit\tanswer\t12\t0.1\tfalse\tfalse\n"
    "12\tndis.transmit\trequest\t11\t0.1\tfalse\tfalse\n"
    "13\tndis.transmit\tanswer\t14\t\tfalse\tfalse\n"
    "14\tndis.transmit\trequest\t13\t\tfalse\tfalse\n";

// The rule's row of the statistics: requests 2 4 5 8 10 12 14, all but 5 answered, the orphan 6,
// the negative time of 10 counted apart; the times 0.04 0.05 0.05 0.1: median the second, the
// 95th percentile the fourth (nearest rank), total 0.24.
constexpr std::string_view transmits_json =
    "{\"rule\": \"ndis.transmit\", \"requests\": 7, \"answered\": 6, \"unanswered\": 1, \"orphans\": 1, "
    "\"min\": 0.04, \"median\": 0.05, \"p95\": 0.1, \"max\": 0.1, \"total\": 0.24, \"negative\": 1, \"dropped\": 0}\n";

// The whitespace-separated cells of the text table's row of a rule.
std::vector<std::string> table_row(const std::string& report, std::string_view rule)
{
    std::vector<std::string> cells;
    const std::size_t at = report.find("\n" + std::string(rule) + " ");
    if (at == std::string::npos) return cells;
    std::istringstream line(report.substr(at + 1, report.find('\n', at + 1) - at - 1));
    for (std::string cell; line >> cell;) cells.push_back(cell);
    return cells;
}

TEST(Pairs, TransmitsPairedByHand)
{
    EXPECT_EQ(format_listing(transmits, parsed({pair_fields})), transmits_paired);

    const std::string report = format_listing(transmits, parsed({"--pairs"}));
    EXPECT_TRUE(report.starts_with(format_listing(transmits, {}) + "# pairs\nrule ")) << report;
    EXPECT_EQ(table_row(report, "ndis.transmit"),
              (std::vector<std::string>{"ndis.transmit", "7", "6", "1", "1", "1", "0", "0.04", "0.05", "0.1", "0.1",
                                        "0.24"}));
    // A rule that took no record: its counts 0, its times none.
    EXPECT_EQ(table_row(report, "odi.send"),
              (std::vector<std::string>{"odi.send", "0", "0", "0", "0", "0", "0", "-", "-", "-", "-", "-"}));

    const std::string json = format_listing(transmits, parsed({"--pairs", "--json"}));
    EXPECT_NE(json.find("\n" + std::string(transmits_json)), std::string::npos) << json;
    EXPECT_NE(json.find("\"pair.rule\": \"ndis.transmit\", \"pair.role\": \"request\", \"pair.with\": 1, "
                        "\"pair.time\": 0.05, \"pair.unanswered\": false, \"pair.orphan\": false"),
              std::string::npos);

    // --number: a request names its answer and the time, an answer its request.
    const std::string numbered = format_listing(transmits, parsed({"--pairs", "--number", "--records=1-6"}));
    for (const std::string_view line :
         {"# record 1, listing line 1, answers record 2\n", "# record 2, listing line 4, answered by record 1 after 0.05 s\n",
          "# record 5, listing line 13\n", "# record 6, listing line 16\n"})
        EXPECT_NE(numbered.find(line), std::string::npos) << line << numbered;
    // Without --pairs the numbered lines stay as they are.
    EXPECT_NE(format_listing(transmits, parsed({"--number"})).find("# record 1, listing line 1\n"), std::string::npos);
}

// What a filter on the pairing selects: the request without answer, the orphan, the slow pairs.
TEST(Pairs, WhereSelectsByWhatThePairingFound)
{
    const struct {
        std::string_view where;
        std::string_view records;
    } cases[] = {
        {"pair.unanswered", "5\n"},
        {"pair.orphan", "6\n"},
        {"pair.role == \"request\" and pair.time >= 0.05", "2\n4\n12\n"},
        {"pair.time < 0", "9\n10\n"},
        {"pair.rule and not pair.time", "5\n6\n13\n14\n"},
        {"pair.with == 13", "14\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_listing(transmits, parsed({"--where", c.where, "--fields=record"})), c.records) << c.where;
}

// One listing of each rule: answered (1-2), unanswered (3), an orphan (4), in that order.
struct RuleCase {
    std::string_view rule;
    std::string (*request)(unsigned key, std::string_view time);
    std::string (*answer)(unsigned key, std::string_view time);
};

std::string replaced(std::string s, std::string_view from, std::string_view to)
{
    return s.replace(s.find(from), from.size(), to);
}

std::string netb(std::uint8_t event, std::uint8_t code, unsigned address, std::string_view time)
{
    Bytes d = bytes_with(16, {{0, 0xAA}, {2, event}, {3, code}});
    for (int i = 0; i < 4; ++i) d[12 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(address >> (8 * i));
    return event_record(0xA4, 0x20, d, time, 0x001F);
}
// A NetBIOS frame of a JETB event: its function, transmit and response correlators.
std::string frame(std::uint8_t function, unsigned xmit, unsigned rsp, std::string_view time)
{
    Bytes d = bytes_with(48, {{0, 0x2C}, {2, 0xFF}, {3, 0xEF}, {4, function}, {47, 0x01}});
    for (std::size_t i = 12; i < 44; ++i) d[i] = 0x41;
    d[8] = static_cast<std::uint8_t>(xmit), d[9] = static_cast<std::uint8_t>(xmit >> 8);
    d[10] = static_cast<std::uint8_t>(rsp), d[11] = static_cast<std::uint8_t>(rsp >> 8);
    return event_record(0xA4, 0x61, d, time);
}
std::string odi(unsigned minor, unsigned offset, std::string_view time)
{
    const auto low = static_cast<std::uint8_t>(offset), high = static_cast<std::uint8_t>(offset >> 8);
    Bytes d = bytes_with(16, {{0, 0x02}, {1, low}, {2, high}, {3, 0x01}});
    return event_record(0xA5, minor, d, time);
}

const RuleCase rule_cases[] = {
    {"ndis.transmit", [](unsigned k, std::string_view t) { return transmit(3, k, t); },
     [](unsigned k, std::string_view t) { return confirm(3, k, t); }},
    {"ndis.request", [](unsigned k, std::string_view t) { return event_record(0xA5, 0xC0, words({7, 3, k}), t); },
     [](unsigned k, std::string_view t) { return event_record(0xA5, 0xCD, words({k, 7, 0, 0x55, 1, 3}), t); }},
    {"odi.send", [](unsigned k, std::string_view t) { return odi(0xD0, k, t); },
     [](unsigned k, std::string_view t) { return odi(0xD1, k, t); }},
    {"netb.ccb", [](unsigned k, std::string_view t) { return netb(0x15, 0xFF, 0x0F470000 + k, t); },
     [](unsigned k, std::string_view t) { return netb(0x15, 0x00, 0x0F470000 + k, t); }},
    {"netb.ncb", [](unsigned k, std::string_view t) { return netb(0xFF, 0x00, 0x0F470000 + k, t); },
     [](unsigned k, std::string_view t) { return netb(0xFF, 0x02, 0x0F470000 + k, t); }},
    {"netbios.name", [](unsigned k, std::string_view t) { return frame(0x0A, k, 0, t); },
     [](unsigned k, std::string_view t) { return frame(0x0E, 0x99, k, t); }},
    {"netbios.status", [](unsigned k, std::string_view t) { return frame(0x03, k, 0, t); },
     [](unsigned k, std::string_view t) { return frame(0x0F, 0x99, k, t); }},
    {"netbios.session", [](unsigned k, std::string_view t) { return frame(0x19, k, 0, t); },
     [](unsigned k, std::string_view t) { return frame(0x17, 0x99, k, t); }},
    {"netbios.add_name", [](unsigned k, std::string_view t) { return frame(0x01, k, 0, t); },
     [](unsigned k, std::string_view t) { return frame(0x0D, 0x99, k, t); }},
    // Transmit Chain Entrance (17) and Exit (27) of process k.
    {"pops.routine", [](unsigned k, std::string_view t) { return event_record(0xA4, 0x17, Bytes(4, 0), t, k); },
     [](unsigned k, std::string_view t) { return event_record(0xA4, 0x27, Bytes(4, 0), t, k); }},
};

TEST(Pairs, EachRuleAnswersLeavesUnansweredAndOrphans)
{
    for (const RuleCase& c : rule_cases) {
        const std::string listing = c.answer(0x21, "05.2500") + c.request(0x21, "05.2000") + c.request(0x22, "05.1000") +
                                    c.answer(0x23, "05.0000");
        const std::string r(c.rule);
        EXPECT_EQ(format_listing(listing, parsed({pair_fields})),
                  "1\t" + r + "\tanswer\t2\t0.05\tfalse\tfalse\n2\t" + r + "\trequest\t1\t0.05\tfalse\tfalse\n3\t" + r +
                      "\trequest\t\t\ttrue\tfalse\n4\t" + r + "\tanswer\t\t\tfalse\ttrue\n")
            << c.rule << "\n"
            << format_listing(listing, parsed({"--number"}));
    }
}

// The NCB returned immediately and then finally answers its request once, with the final
// return's time; the calls of a routine pair as a call stack does, each process apart.
TEST(Pairs, ImmediateThenFinalAndNestedCalls)
{
    const auto ncb = [](std::uint8_t kind, std::string_view time) { return netb(0xFF, kind, 0x0F470120, time); };
    EXPECT_EQ(format_listing(ncb(2, "05.5000") + ncb(1, "05.2000") + ncb(0, "05.1000"), parsed({pair_fields})),
              "1\tnetb.ncb\tanswer\t3\t0.4\tfalse\tfalse\n"
              "2\tnetb.ncb\tanswer\t3\t0.4\tfalse\tfalse\n"
              "3\tnetb.ncb\trequest\t1\t0.4\tfalse\tfalse\n");
    const std::string stats = format_listing(ncb(2, "05.5000") + ncb(1, "05.2000") + ncb(0, "05.1000"), parsed({"--pairs"}));
    EXPECT_EQ(table_row(stats, "netb.ncb"), (std::vector<std::string>{"netb.ncb", "1", "1", "0", "0", "0", "0", "0.4",
                                                                      "0.4", "0.4", "0.4", "0.4"}));

    const auto entrance = [](unsigned pid, std::string_view t) { return event_record(0xA4, 0x17, Bytes(4, 0), t, pid); };
    const auto exit = [](unsigned pid, std::string_view t) { return event_record(0xA4, 0x27, Bytes(4, 0), t, pid); };
    // Process 1 calls the routine (5.1), which calls it again (5.2 to 5.3) and returns (5.4);
    // process 2's exit (5.35) has no entrance here.
    EXPECT_EQ(format_listing(exit(1, "05.4000") + exit(2, "05.3500") + exit(1, "05.3000") + entrance(1, "05.2000") +
                                 entrance(1, "05.1000"),
                             parsed({"--fields=record,pair.with,pair.time,pair.orphan"})),
              "1\t5\t0.3\tfalse\n2\t\t\ttrue\n3\t4\t0.1\tfalse\n4\t3\t0.1\tfalse\n5\t1\t0.3\tfalse\n");
}

// Lines that start no record and a damaged record between a request and its answer do not part
// them; the record numbers go on past the event numbers' wrap at FFFF.
TEST(Pairs, AcrossDamageAndTheEventNumbersWrap)
{
    const std::string damaged =
        "%%%% 17 a line of the listing that is no record ZZ\n" +
        replaced(event_record(0xA5, 0xC4, words({1}), "10.1200"), "MINOR =00C4", "MINOR =00ZZ") + "  junk\n";
    EXPECT_EQ(format_listing(confirm(1, 0xA, "10.1500") + damaged + transmit(1, 0xA, "10.1000"),
                             parsed({"--fields=record,pair.role,pair.with,pair.time"})),
              "1\tanswer\t3\t0.05\n2\t\t\t\n3\trequest\t1\t0.05\n");

    std::string listing;
    for (int i = 1; i <= 65534; ++i) listing += event_record(0xA5, 0xC7, {}, "20.0000");
    listing += confirm(1, 0xA, "10.2000") + event_record(0xA5, 0xC7, {}, "10.1500") + transmit(1, 0xA, "10.1000");
    EXPECT_EQ(format_listing(listing, parsed({"--fields=record,event,pair.with", "--records=65535-"})),
              "65535\t0xFFFF\t65537\n65536\t0x0000\t\n65537\t0x0001\t65535\n");
}

// The same bytes with threads (pieces of a record up), through a spool that spills to its file
// from the first record, and with a waiting table of one answer, which lets the older of two
// waiting answers go as a dropped orphan.
TEST(Pairs, SameWithThreadsSpoolAndBounds)
{
    std::string listing = transmits;
    for (const RuleCase& c : rule_cases)
        listing += c.answer(0x31, "04.2500") + c.request(0x31, "04.2000") + c.request(0x32, "04.1000") +
                   c.answer(0x33, "04.0000");
    listing += generated_listing(mixed_layouts, 200, 31) + transmits;
    const std::vector<std::vector<std::string_view>> option_sets = {
        {"--pairs"},
        {"--pairs", "--number"},
        {"--pairs", "--json"},
        {"--where", "pair.orphan", "--number"},
        {"--where", "pair.unanswered or pair.time > 0.04", "--json"},
        {pair_fields},
        {"--pairs", "--oldest-first", "--number"},
        {"--pairs", "--summary"},
        {"--pairs", "--number", "--family=ndis", "--count=9"},
        {"--pairs", "--number", "--errors", "-C", "1"},
    };
    for (const auto& args : option_sets) {
        const Options o = parsed(args);
        const std::string one = format_listing(listing, o);
        std::string name;
        for (const auto a : args) name += std::string(a) + " ";
        EXPECT_GT(one.size(), 1000u) << name;
        Testing spilled;
        spilled.spool_memory = 1;
        EXPECT_TRUE(format_listing(listing, o, spilled) == one) << name;
        for (const auto& [jobs, piece] : {std::pair{2u, std::size_t{1}}, {3u, std::size_t{300}}, {7u, std::size_t{4096}}})
            EXPECT_TRUE(format_listing_parallel(listing, o, jobs, piece) == one) << name << " jobs=" << jobs;
    }

    Testing one_waiting;
    one_waiting.pair_waiting = 1;
    const std::string bounded = format_listing(transmits, parsed({"--pairs"}), one_waiting);
    EXPECT_EQ(table_row(bounded, "ndis.transmit"),
              (std::vector<std::string>{"ndis.transmit", "7", "6", "1", "1", "1", "1", "0.04", "0.05", "0.1", "0.1",
                                        "0.24"}));
    EXPECT_EQ(format_listing(transmits, parsed({pair_fields}), one_waiting), transmits_paired);
}

// The quick way of finding a record's rule and role gives what asking each rule in turn does.
TEST(Pairs, RoleOfEveryRecordAsThePlainTwinFindsIt)
{
    struct Compare : OutputStage {
        std::size_t roles = 0, records = 0;
        std::string scratch;
        void begin(std::string_view) override {}
        void end(const InputTotals&) override {}
        bool record(const RecordView& v) override
        {
            const PairRole quick = pair_role_of(v, scratch), plain = pair_role_of_plainly(v, scratch);
            EXPECT_TRUE(quick.rule == plain.rule && quick.request == plain.request && quick.answer == plain.answer)
                << "record " << v.record << " (" << v.name << "): rule " << int(quick.rule) << " against "
                << int(plain.rule);
            roles += quick.rule != no_rule;
            ++records;
            return true;
        }
    };
    std::string listing = transmits;
    for (const RuleCase& c : rule_cases) listing += c.answer(1, "01.0000") + c.request(1, "00.9000");
    // VELM records of the minor codes of NDIS and ODI events: no rule's.
    listing += event_record(0x6E, 0xC4, words({1, 0xA, 0})) + event_record(0x6E, 0xD1, Bytes(8, 1));
    for (const Layout l : every_layout) listing += generated_listing(l, 400, 40 + static_cast<unsigned>(l));
    Compare stage;
    ListingInput in(listing);
    std::string sink;
    ReportWriter out(sink);
    Progress quiet(-1, false);
    run_into_stage(in, {}, stage, out, quiet, true);
    EXPECT_GT(stage.records, 1200u);
    EXPECT_GT(stage.roles, 34u);
}

// Past the samples a rule keeps, the median and percentile are marked as estimates.
TEST(Pairs, StatisticsPastTheSamplesKept)
{
    std::string listing;
    for (unsigned k = 0; k < 20; ++k) {
        char answered[16], asked[16];
        std::snprintf(answered, sizeof answered, "%07.4f", 50.0 - k + 0.001 * (k + 1));
        std::snprintf(asked, sizeof asked, "%07.4f", 50.0 - k);
        listing += confirm(1, k, answered) + transmit(1, k, asked);
    }
    Testing few;
    few.pair_samples = 4;
    const std::vector<std::string> row = table_row(format_listing(listing, parsed({"--pairs"}), few), "ndis.transmit");
    ASSERT_EQ(row.size(), 12u);
    // min, max and total are exact: 0.001 to 0.02, in all 0.21.
    EXPECT_EQ(row[7], "0.001");
    EXPECT_TRUE(row[8].starts_with("~")) << row[8];
    EXPECT_TRUE(row[9].starts_with("~")) << row[9];
    EXPECT_EQ(row[10], "0.02");
    EXPECT_EQ(row[11], "0.21");
}

}  // namespace
}  // namespace zolk::test
