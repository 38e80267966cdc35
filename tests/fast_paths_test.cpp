// Fast paths against their plain twins, on random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <sys/mman.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "output/dump.h"
#include "output/format.h"
#include "output/record_unit.h"
#include "reader/listing_input.h"
#include "reader/record_reader.h"
#include "run/run.h"
#include "test_support.h"

namespace zolk::test {
namespace {

struct StringSink {
    std::string s;
    char* reserve(std::size_t n)
    {
        const std::size_t before = s.size();
        s.resize(before + n);
        return s.data() + before;
    }
    void commit(const char* end) { s.resize(static_cast<std::size_t>(end - s.data())); }
};

// Kept out of line: the interpreter is exercised as it runs for formats chosen at run time.
template <class... Args>
[[gnu::noipa]] void interpret(StringSink& sink, const FormatString<Args...>& format, const Args&... args)
{
    format_to<StringSink, Args...>(sink, format, args...);
}

// The compiled expansion of F and the interpreting engine give the same text.
template <FormatLiteral F, class... Args>
void expect_same(Fmt<F> f, const Args&... args)
{
    static constexpr FormatString<Args...> interpreted{F.view()};
    StringSink compiled, plain;
    compiled.s.push_back('<');  // text already in the sink stays
    plain.s.push_back('<');
    format_to(compiled, f, args...);
    interpret(plain, interpreted, args...);
    ASSERT_EQ(compiled.s, plain.s) << F.view();
}

class Random {
public:
    template <class T>
    T number()
    {
        // A third of the values at the edges of the type and of the two- and four-digit forms.
        static constexpr std::uint64_t edges[] = {0, 1, 9, 10, 0xF, 0xFF, 0x100, 0xFFFF, 0x10000, 0xFFFFFFFF};
        if (rng_() % 3 == 0) return static_cast<T>(edges[rng_() % std::size(edges)]);
        return static_cast<T>(rng_());
    }
    std::string text()
    {
        std::string s(rng_() % 40, ' ');
        for (char& ch : s) ch = static_cast<char>('!' + rng_() % 90);
        return s;
    }

private:
    std::mt19937_64 rng_{20261224};
};

TEST(CompiledFormat, AgreesWithTheInterpreter)
{
    Random r;
    for (int round = 0; round < 2000; ++round) {
        const std::string t1 = r.text(), t2 = r.text(), t3 = r.text();
        const std::string_view s1 = t1, s2 = t2, s3 = t3;
        const auto b1 = r.number<std::uint8_t>(), b2 = r.number<std::uint8_t>();
        const auto w1 = r.number<std::uint16_t>(), w2 = r.number<std::uint16_t>();
        const auto z = r.number<std::size_t>();
        const auto i = r.number<int>();
        // Bytes, words and wider numbers under every conversion the report uses, and more.
        expect_same("Xmit UI Frame  rc=%.2X%.2X "_fmt, b1, b2);
        expect_same("Minor Code=%.2X      %s             %s\n"_fmt, w1, s1, s2);
        expect_same("[%.4X]"_fmt, w1);
        expect_same("[%.4X|%.2X]"_fmt, z, i);
        expect_same("Protocol ID: 0x%04X\n"_fmt, w1);
        expect_same("MLIDCtl Opcode:  0x%04X   [%s]\n"_fmt, z, s1);
        expect_same("Opcode: %-u   "_fmt, w2);
        expect_same("%u|%-u|%5u|%-5u|%05u|%.3u"_fmt, z, i, w1, b1, w2, i);
        expect_same("    Minor_code=%X \n"_fmt, w1);
        expect_same("%s%X\n"_fmt, s1, b1);
        expect_same("%x %X %8X %-8x %08X %.6X"_fmt, i, z, w1, w2, i, b2);
        expect_same("%d %i %6d %-6d %06d %.4d"_fmt, i, i, i, w1, i, i);
        expect_same("%c%c|%3c|%-3c"_fmt, b1, 'A', b2, 'z');
        expect_same("%9s%.2X"_fmt, s1, b1);
        expect_same("%7s Cmd: %s  %s %s%X\n"_fmt, s1, s2, s3, s1, b2);
        expect_same("%-12s|%.3s|%10.2s|%-10.4s"_fmt, s1, s2, s3, s1);
        expect_same("%s=== %s rsp=%.2X%.2X xmit=%.2X%.2X%s==> %s\n"_fmt, s1, s2, b1, b2, b2, b1, s3, s1);
        expect_same("100%% %x%%"_fmt, w1);
        expect_same("%%"_fmt);
        expect_same("no conversion at all"_fmt);
        expect_same(""_fmt);
    }
}

// Only the words the record before stored are cleared: after every record of a random listing,
// in every layout, the store holds the record's bytes and zeros in all its other words, as
// with a store cleared whole.
TEST(DataClearing, WordsPastTheRecordReadZero)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        std::string listing;
        std::vector<Bytes> records;
        for (int k = 0; k < 12; ++k) {
            Bytes data(rng() % 3 == 0 ? rng() % 420 : rng() % 24);  // past the store's 384 too
            for (auto& b : data) b = static_cast<std::uint8_t>(1 + rng() % 255);  // no zero: a stale word shows
            switch (rng() % 3) {
            case 0: listing += event_record(0xA4, 0x61, data); break;
            case 1: listing += maj_record(0xA4, 0x61, data); break;
            default: listing += process_record(0xA4, 0x61, data); break;
            }
            records.push_back(data);
        }
        ListingInput in(listing);
        TraceStore store;
        store.run.lookahead_text.fill('.');
        std::fill_n(store.record.record_data.begin(), stored_bytes, 0x5A);  // a store left dirty before
        RecordReader reader(in, store);
        RecordCodes codes;
        for (const Bytes& data : records) {
            ASSERT_TRUE(reader.read_next_record(codes));
            std::array<std::uint16_t, record_words> expected{};
            for (std::size_t i = 0; i < data.size() && i < stored_bytes; ++i) expected[i] = data[i];
            ASSERT_EQ(store.record.record_data, expected) << "round " << round << ", " << data.size() << " bytes";
        }
    }
}

// Lengths about the 16-byte steps and the 255-step sums, dense and sparse, at every alignment.
TEST(NewlineCount, AgreesWithThePlainCount)
{
    std::mt19937_64 rng(7);
    const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 33, 255 * 16 - 1, 255 * 16, 255 * 16 + 17, 3 * 255 * 16 + 5, 20000};
    for (const std::size_t length : lengths) {
        for (const unsigned in_256 : {0u, 3u, 128u, 256u}) {  // newline share, out of 256
            std::string text(length + 16, 'x');
            for (char& c : text)
                if (rng() % 256 < in_256) c = '\n';
                else c = static_cast<char>(rng() % 3 == 0 ? 0x8A : rng());  // 0x8A: '\n' with the top bit set
            for (std::size_t offset = 0; offset < 16; ++offset)
                ASSERT_EQ(count_newlines(text.data() + offset, length), count_newlines_plainly(text.data() + offset, length))
                    << "length " << length << " share " << in_256 << " offset " << offset;
        }
    }
}

// The unit's data bytes: the low byte of each word, words above 0xFF among them, of every length
// around the 16 taken at once.
TEST(UnitData, LowBytesAgreeWithThePlainLoop)
{
    std::mt19937 rng(12);
    for (std::size_t n = 0; n <= 70; ++n) {
        std::vector<std::uint16_t> words(n);
        for (auto& w : words) w = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : rng() % 256);
        std::string quick(n + 1, '#'), plain(n + 1, '#');
        put_low_bytes(quick.data(), words.data(), n);
        put_low_bytes_plainly(plain.data(), words.data(), n);
        ASSERT_EQ(quick, plain) << n;
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(static_cast<unsigned char>(plain[i]), words[i] & 0xFF) << n;
    }
}

// Listings of the three layouts whose fixed parts are mostly as the listing writes them and
// otherwise damaged token by token: each record read with the fixed parts taken at once is the
// record read one token at a time (codes, fields, data, facts), and so is the report, from
// memory and through windows of a few dozen bytes.
class QuickFields : public ::testing::Test {
protected:
    std::string listing(std::mt19937_64& rng)
    {
        std::string text;
        const int records = 1 + static_cast<int>(rng() % 12);
        for (int r = 0; r < records; ++r) {
            Bytes data(rng() % 40);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            const unsigned major = std::array{0xA4u, 0xA5u, 0x6Eu}[rng() % 3], minor = static_cast<unsigned>(rng() % 0x400);
            const std::string time = rng() % 4 ? "12.3456" : "......";
            std::string record = rng() % 3 == 0   ? maj_record(major, minor, data, rng() % 3 ? time : "")
                                 : rng() % 2 == 0 ? process_record(major, minor, data, rng() % 3 ? "12.34" : ".....")
                                                  : event_record(major, minor, data, time);
            if (rng() % 2 == 0) record = damaged(record, rng);
            text += record;
        }
        if (rng() % 3 == 0 && !text.empty()) text.resize(rng() % text.size());  // cut anywhere
        return text;
    }

    // The record with one or two tokens of its first lines replaced, left out, doubled, made
    // long or given a NUL, or a gap changed or left out.
    static std::string damaged(std::string_view record, std::mt19937_64& rng)
    {
        static constexpr std::string_view odd_tokens[] = {
            "EVENT#", "MAJ=A5", "Process", "Time", "PIDX", "PID=", "MAJORX", "TIME:X", "=0x12", "=0X1F", "=1",
            "=A5A5A5", "=", "0x1F", "MIN=0x7", "MIN=", "PID=1", "Data", "Data=", "Dat", "DataA1", "Code=0x",
            "Code=0X0012", "Majorx", "Minor=", "TimeX", "Stamp=1.5", "AB", "9", "\xff\x80", "Time:", "LEN=A1"};
        static constexpr std::string_view gaps[] = {" ", "  ", "\n", "\t", "\r\n", "\n    ", "                    "};
        struct Piece {
            std::string token, gap;
        };
        std::vector<Piece> pieces;
        for (std::size_t i = 0; i < record.size();) {
            std::size_t j = i;
            while (j < record.size() && record[j] != ' ' && record[j] != '\n') ++j;
            std::size_t k = j;
            while (k < record.size() && (record[k] == ' ' || record[k] == '\n')) ++k;
            pieces.push_back({std::string(record.substr(i, j - i)), std::string(record.substr(j, k - j))});
            i = k;
        }
        const std::size_t fixed = std::min<std::size_t>(pieces.size(), 14);
        for (int n = 1 + static_cast<int>(rng() % 2); n > 0 && fixed > 0; --n) {
            Piece& p = pieces[rng() % fixed];
            switch (rng() % 7) {
            case 0: p.token = odd_tokens[rng() % std::size(odd_tokens)]; break;
            case 1: p.token.clear(); break;
            case 2: p.token = std::string(p.token).append(" ").append(p.token); break;
            case 3: p.token.append(70 + rng() % 20, 'x'); break;
            case 4: if (!p.token.empty()) p.token[rng() % p.token.size()] = '\0'; break;
            case 5: p.gap = gaps[rng() % std::size(gaps)]; break;
            default: p.gap.clear(); break;
            }
        }
        std::string out;
        for (const Piece& p : pieces) out += p.token + p.gap;
        return out;
    }

    static std::string report(ListingInput& in, bool plainly, const Options& options)
    {
        if (plainly) in.read_plainly();
        std::string report;
        {
            ReportWriter out(report);
            Progress progress(-1, false);
            run_one_thread(in, plan_run(options), out, progress);
        }
        return report;
    }

    // The report read with the quick paths through a window of `window` bytes over a file of text.
    static std::string windowed_report(const std::string& text, std::size_t window, const Options& options)
    {
        const int fd = memfd_create("listing", 0);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        lseek(fd, 0, SEEK_SET);
        ListingInput windowed(fd, ListingInput::default_memory_limit, window);
        std::string r = report(windowed, false, options);
        close(fd);
        return r;
    }

    // Every record as the reader gives it, in a form to compare.
    static std::vector<std::string> records(ListingInput& in, bool plainly)
    {
        if (plainly) in.read_plainly();
        TraceStore store;
        RecordReader reader(in, store);
        RecordCodes codes;
        std::vector<std::string> out;
        while (!store.record.end_of_input()) {
            codes.data_count = 0;
            const bool read = reader.read_next_record(codes);
            const RecordFacts& f = reader.facts();
            std::string r;
            const auto add = [&r](auto x) {
                if constexpr (std::is_convertible_v<decltype(x), std::string_view>)
                    r.append(std::string_view(x));
                else
                    r.append(std::to_string(x));
                r.push_back(' ');
            };
            add(read), add(codes.major), add(codes.minor), add(codes.data_count), add(store.run.pid_text.view());
            add(store.run.time_text.view()), add(static_cast<int>(f.layout)), add(f.start);
            add(static_cast<int>(f.time_source)), add(f.cut_off), add(reader.tokens_passed_over());
            add(store.record.end_of_input());
            for (std::size_t k = 0; k < stored_bytes; ++k) add(store.record.record_data[k]);
            out.push_back(r);
            if (!read) break;
        }
        return out;
    }
};

TEST_F(QuickFields, AgreeWithTheStepsTokenByToken)
{
    std::mt19937_64 rng(29);
    for (int round = 0; round < 1500; ++round) {
        const std::string text = listing(rng);
        Options options;
        options.translate_ascii = round % 2 == 1;
        {
            ListingInput quick(text), plain(text);
            ASSERT_EQ(records(quick, false), records(plain, true)) << "round " << round << ":\n" << text;
        }
        ListingInput quick(text), plain(text);
        const std::string expected = report(plain, true, options);
        ASSERT_EQ(report(quick, false, options), expected) << "round " << round << ":\n" << text;
        // Through a window of a few dozen bytes, where what is read in is often short of 128.
        EXPECT_EQ(windowed_report(text, 40 + rng() % 200, options), expected) << "round " << round;
    }
}

// Data lines read whole at once against the same lines read token by token: records of every
// layout with up to 420 data bytes (past the store's 384), their data lines damaged anywhere (a
// character replaced by another digit, a letter past F, a NUL, a high byte, whitespace of every
// kind, or one left out or put in), read from memory and through small windows.
TEST_F(QuickFields, DataLinesAgreeWithTheTokensOneByOne)
{
    static constexpr char odd[] = {' ', '\n', '\t', '\r', '\v', '\f', '\0', '0', '9', 'a', 'f', 'A', 'F',
                                   'g', 'G', '/', ':', '@', '`', '\x80', '\xff', '\x0e', '\x1f'};
    std::mt19937_64 rng(41);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        for (int r = 1 + static_cast<int>(rng() % 6); r > 0; --r) {
            Bytes data(rng() % 4 == 0 ? rng() % 420 : rng() % 70);
            for (auto& b : data) b = static_cast<std::uint8_t>(rng());
            std::string record = rng() % 3 == 0   ? maj_record(0xA4, 0x61, data)
                                 : rng() % 2 == 0 ? process_record(0xA5, 0x20, data)
                                                  : event_record(0x6E, 0x341, data);
            const std::size_t body = record.find('\n') + 1;  // damage only past the first line
            for (int n = static_cast<int>(rng() % 4); n > 0 && record.size() > body + 1; --n) {
                const std::size_t at = body + rng() % (record.size() - body - 1);
                switch (rng() % 3) {
                case 0: record[at] = odd[rng() % sizeof odd]; break;
                case 1: record.erase(at, 1); break;
                default: record.insert(at, 1, odd[rng() % sizeof odd]); break;
                }
            }
            text += record;
        }
        if (rng() % 4 == 0) text.resize(rng() % text.size());
        {
            ListingInput quick(text), plain(text);
            ASSERT_EQ(records(quick, false), records(plain, true)) << "round " << round << ":\n" << text;
        }
        Options options;
        ListingInput plain(text);
        EXPECT_EQ(windowed_report(text, 40 + rng() % 200, options), report(plain, true, options)) << "round " << round;
    }
}

// Whole hex lines against the dump byte by byte: every count up to five lines and one byte, under
// labels that indent by 0, 6, 21, 25 and (cut to) 25, from the store's start, up to its end and
// from anywhere, with and without the translation column.
TEST(HexDump, WholeLinesAgreeWithTheLoopByByte)
{
    std::mt19937_64 rng(20261224);
    // The edges of the digits and of the translation column, besides any byte.
    static constexpr std::uint8_t edges[] = {0x00, 0x09, 0x0A, 0x1F, 0x20, 0x39, 0x3A, 0x40, 0x41,
                                             0x46, 0x47, 0x7E, 0x7F, 0x80, 0x9F, 0xA0, 0xFF};
    const std::string labels[] = {"", std::string(data_label), "Destination Address: ", std::string(25, 'L'),
                                  std::string(40, 'L')};
    constexpr std::size_t most = 5 * 16 + 1;
    Harness fast, plain;
    for (int from = 0; from < 4; ++from) {
        for (const bool translate : {false, true}) {
            for (const std::string& label : labels) {
                for (std::size_t count = 0; count <= most; ++count) {
                    const std::size_t first = from == 0   ? 0
                                              : from == 1 ? record_words - count
                                                          : rng() % (record_words - count + 1);
                    for (std::size_t k = 0; k < record_words; ++k) {  // the words past the dump too
                        auto w = static_cast<std::uint16_t>(rng() % 2 ? edges[rng() % std::size(edges)] : rng() % 256);
                        if (rng() % 2) w = static_cast<std::uint16_t>(w | (1 + rng() % 255) << 8);  // not shown
                        fast.c.record.record_data[k] = plain.c.record.record_data[k] = w;
                    }
                    fast.c.run.translate_ascii = plain.c.run.translate_ascii = translate;
                    dump_data(fast.c, 0x61, first, static_cast<int>(count), label);
                    dump_data_plainly(plain.c, 0x61, first, static_cast<int>(count), label);
                    ASSERT_EQ(fast.take(), plain.take()) << count << " bytes from " << first << " under a label of "
                                                         << label.size() << (translate ? ", /t" : "");
                }
            }
        }
    }
}

}  // namespace
}  // namespace zolk::test
