// Fast paths against their plain twins, on random input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "output/format.h"
#include "reader/listing_input.h"
#include "reader/record_reader.h"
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
            Bytes data(rng() % 3 == 0 ? rng() % 140 : rng() % 24);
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
        store.record.lookahead_text.fill('.');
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

}  // namespace
}  // namespace zolk::test
