// The formatter of the report's texts, stamped lines, field texts, the code-name lookup and the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "base/io.h"
#include "output/code_name.h"
#include "output/dump.h"
#include "output/failure_texts.h"
#include "output/fields.h"
#include "test_support.h"

namespace zolk::test {
namespace {

// A string standing in for the report writer: format_to asks for room with reserve(), writes there
// through the raw pointer, and hands the end of what it wrote to commit().
struct StringSink {
    std::string s;
    std::size_t before = 0;
    // The pointer is taken after the resize, which may move the string's storage; for the same
    // reason a pointer from an earlier call must not be used once this has been called again.
    char* reserve(std::size_t n)
    {
        before = s.size();
        s.resize(before + n);
        return s.data() + before;
    }
    // The end is measured from the start of the whole string, so earlier text stays and only
    // unused room goes: with "rc=" present, 10 characters reserved and 2 written, the string
    // shrinks from 13 to 5. The end must point into the latest reservation.
    void commit(const char* end) { s.resize(static_cast<std::size_t>(end - s.data())); }
};

// The type_identity_t keeps the format parameter out of deduction: the argument types come from
// args alone, and a plain literal can then convert to the matching FormatString.
template <class... Args>
std::string fmt(const FormatString<std::type_identity_t<Args>...>& f, const Args&... args)
{
    StringSink sink;
    format_to<StringSink, Args...>(sink, f, args...);
    return sink.s;
}

TEST(Format, Conversions)
{
    EXPECT_EQ(fmt("rc=%X-", 0), "rc=0-");
    EXPECT_EQ(fmt("rc=%X-", 0xFF), "rc=FF-");
    // The precision is a least number of digits, not a limit: 5 is filled up to 05, while 0x1AB
    // keeps its three digits.
    EXPECT_EQ(fmt("%.2X|%.2X", 5, 0x1AB), "05|1AB");
    EXPECT_EQ(fmt("[%.4X]", 0x1F), "[001F]");
    EXPECT_EQ(fmt("0x%04X", 0xAB), "0x00AB");
    // A minus flag without a width has nothing to align, so it leaves the number as it is.
    EXPECT_EQ(fmt("%-u|%u", 257, 65535), "257|65535");
    EXPECT_EQ(fmt("%d %d", -12, 7), "-12 7");
    // %c takes a char as well as an int holding a character code; 0x41 comes out as A.
    EXPECT_EQ(fmt("%s=%c%c", std::string_view("ab"), 'x', 0x41), "ab=xA");
    // A width pads on the left unless the minus flag puts the blanks on the right.
    EXPECT_EQ(fmt("%5s|%-5s|%3d", std::string_view("ab"), std::string_view("cd"), 4), "   ab|cd   |  4");
    EXPECT_EQ(fmt("100%% %x", 0xAB), "100% ab");
}

// Texts of every length up to past the short-copy limit come out whole, after and before literals.
TEST(Format, TextsOfEveryLength)
{
    std::string text;
    // The size is tested before each pass, so lengths 0 to 40 are tried. The letters run through
    // the alphabet so that a shifted or repeated part of a copy shows up, which a run of one
    // letter would hide.
    for (char ch = 'a'; text.size() <= 40; ch = ch == 'z' ? 'a' : static_cast<char>(ch + 1)) {
        EXPECT_EQ(fmt("%s", std::string_view(text)), text);
        // The closing literal must start exactly where the text ends, whatever the copy of the
        // text did with the room behind it.
        EXPECT_EQ(fmt("<%s>0123456789abcdefg", std::string_view(text)), "<" + text + ">0123456789abcdefg");
        text += ch;
    }
}

// Text written between hold() and release() stays in the writer until it is kept or taken
// back, however long it is and however often the writer fills up before and during it; into a
// string, into a descriptor and in memory, each write of every form (write, put, fill, reserve).
TEST(ReportWriter, HeldTextIsKeptOrTakenBack)
{
    enum Into { in_string, in_file, in_memory };
    for (Into into : {in_string, in_file, in_memory}) {
        // A fixed seed for each destination makes the sequence of writes the same in every run, so
        // a failing round can be repeated.
        std::mt19937 rng(into + 1);
        std::string expected, sunk;
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        MemoryText text;
        text.bytes.assign(100, 'z');  // room the writer writes over
        {
            // The optional lets one variable be built by any of the three constructors, and the
            // enclosing block ends the writer's life before the file or the memory text is read
            // back below.
            std::optional<ReportWriter> w;
            if (into == in_file) w.emplace(fileno(file));
            else if (into == in_memory) w.emplace(text);
            else w.emplace(sunk);
            // Writes a run of one random letter in one of five ways and appends the same run to
            // the model string, which is either the text that must arrive or the text being held.
            const auto some = [&](std::string& model) {
                // One run in four may be up to 149,999 characters long, to fill the writer up; the
                // others stay below 300 and may be empty.
                const std::size_t n = rng() % 4 == 0 ? rng() % 150'000 : rng() % 300;
                const char c = static_cast<char>('a' + rng() % 26);
                switch (rng() % 5) {
                case 0: w->write(std::string(n, c)); break;
                // The temporary string dies at the end of this statement, so the writer must have
                // written or copied the bytes by the time the call returns.
                case 4: w->write_through(std::string(n, c).data(), n); break;
                case 1: for (std::size_t i = 0; i < n; ++i) w->put(c); break;
                case 2: w->fill(c, n); break;
                default: {
                    char* p = w->reserve(n);
                    std::fill_n(p, n, c);
                    w->commit(p + n);
                }
                }
                model.append(n, c);
            };
            for (int round = 0; round < 300; ++round) {
                some(expected);
                std::string held;
                w->hold();
                for (int k = static_cast<int>(rng() % 4); k > 0; --k) some(held);
                // Only what was written since hold() counts as held; text from before it may still
                // be in the writer but must not appear here.
                ASSERT_EQ(w->held(), held) << round;
                if (rng() % 2) {
                    // Dropped text is not added to the expected text, so any of it that had
                    // already gone out would fail the comparison at the end.
                    w->drop_held();
                } else {
                    expected += held;
                }
                // The hold is ended in both cases; without a drop before it, release() keeps the
                // text. The occasional flush comes after it, never during a hold.
                w->release();
                if (rng() % 10 == 0) w->flush();
            }
            ASSERT_TRUE(w->flush());
            if (into == in_memory) {
                // For the memory destination the whole text is still in the buffer after a flush,
                // not just the part since the last one.
                EXPECT_TRUE(w->buffered() == expected);
            }
        }
        if (into == in_file) {
            // The writer used the file's descriptor directly and left its offset at the end, so
            // reading has to go back to the start first.
            std::rewind(file);
            for (int c; (c = std::fgetc(file)) != EOF;) sunk += static_cast<char>(c);
        }
        if (into == in_memory) sunk = text.view();
        std::fclose(file);
        // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which can be very
        // long; the destination and the two sizes are printed instead.
        EXPECT_TRUE(sunk == expected) << into << " " << sunk.size() << " " << expected.size();
    }
}

// A pipe grows up to the size asked for and never shrinks; a file is no pipe. A report written in
// pieces arrives whole, and a write that fails is said.
TEST(Pipes, EnlargedAndWrittenInPieces)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    // Gives the pipe a known size to start from, so that asking for 4096 next is a request to
    // shrink, answered with the unchanged 65536.
    ASSERT_EQ(fcntl(p[1], F_SETPIPE_SZ, 65536), 65536);
    EXPECT_EQ(io::enlarge_pipe(p[1], 4096), 65536u);
    // Both ends share one buffer, so enlarging through the read end shows up when the write end is
    // asked for its size.
    EXPECT_EQ(io::enlarge_pipe(p[0], 131072), 131072u);
    EXPECT_EQ(fcntl(p[1], F_GETPIPE_SZ), 131072);
    const int file = io::make_temp_file("test");
    ASSERT_GE(file, 0);
    EXPECT_EQ(io::enlarge_pipe(file), 0u);

    std::string text(1'000'003, 'x');
    // The pattern repeats every 23 bytes and 4096 is 2 more than a multiple of 23, so neighbouring
    // pieces start with different letters and a lost or swapped piece is noticed. The text's
    // length is no multiple of the piece size either, which leaves a short last piece.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
    {
        ReportWriter w(file);
        w.write_in_pieces(4096);
        w.write("head\n");
        w.write_through(text.data(), text.size());
        w.write("tail\n");
        EXPECT_TRUE(w.flush());
    }
    // The extra 10 bytes are the five each of "head\n" and "tail\n". Reading from offset 0 makes
    // the file's current position irrelevant.
    std::string back(text.size() + 10, '\0');
    EXPECT_EQ(io::pread_all(file, back.data(), back.size(), 0), 0);
    EXPECT_TRUE(back == "head\n" + text + "tail\n");
    close(file);

    // Writing to a pipe without a reader raises SIGPIPE, which would end the test program;
    // ignored, the write fails with EPIPE instead. The setting holds for the whole process and is
    // not put back afterwards.
    std::signal(SIGPIPE, SIG_IGN);
    close(p[0]);
    ReportWriter w(p[1]);
    w.write_in_pieces(65536);
    w.write_through(text.data(), text.size());
    // The failure must be known right after the write, with no flush() in between.
    EXPECT_TRUE(w.failed());
    EXPECT_EQ(w.error(), EPIPE);
    close(p[1]);
}

// Shorter text is filled with blanks up to column 68, and longer text gets the stamp directly
// behind it, without a blank: 67 characters get one space, 68 and 75 none. The case with a percent
// sign checks that the buffer is printed as plain text and not taken for a format; its 8
// characters get 60 blanks.
TEST(StampedLine, PadsToColumn68)
{
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", std::string(68, ' ') + "12.345 secs\n"},
        {std::string(67, 'a'), std::string(67, 'a') + " 12.345 secs\n"},
        {std::string(68, 'a'), std::string(68, 'a') + "12.345 secs\n"},
        {std::string(75, 'a'), std::string(75, 'a') + "12.345 secs\n"},
        {"50% done", "50% done" + std::string(60, ' ') + "12.345 secs\n"},
    };
    for (const auto& c : cases) {
        Harness h;
        h.c.line_buffer.append(c.text);
        print_with_stamp(h.c);
        EXPECT_EQ(h.take(), c.expected) << c.text;
    }
    // The buffer holds 99 characters; more is cut off.
    Harness h;
    h.c.line_buffer.append(std::string(120, 'b'));
    EXPECT_EQ(h.c.line_buffer.view(), std::string(99, 'b'));
}

// Pieces formatted into the buffer's slack, and pieces too long for it that go through the
// spill area: both are cut at the capacity, and a spill leaves the next piece unharmed.
TEST(BoundedText, LongPiecesAreCutAtTheCapacity)
{
    const std::string x400(400, 'x');
    struct Case {
        const char* what;
        std::string before;
        std::string piece;
        // What the buffer holds without the closing bar that the format adds; the loop adds the
        // bar where there is room.
        std::string expected;
    } cases[] = {
        {"fits", "ab", std::string(10, 'y'), "ab" + std::string(10, 'y')},
        {"past the capacity, within the slack", "", std::string(150, 'y'), std::string(99, 'y')},
        {"spills", "", x400, std::string(99, 'x')},
        {"spills after text", "abc", std::string(300, 'y'), "abc" + std::string(96, 'y')},
        {"full before the piece", std::string(99, 'a'), x400, std::string(99, 'a')},
    };
    for (const Case& k : cases) {
        LineBuffer line;
        line.append(k.before);
        line.appendf("%s|", k.piece);
        // The bar follows the piece in the same call, so it survives only if the buffer is not yet
        // full: 12 characters become 13, while 99 leave no place for it.
        const std::string expected = k.expected.size() < 99 ? k.expected + "|" : k.expected;
        EXPECT_EQ(line.view(), expected) << k.what;
    }
    BoundedText<24> field;
    // The second piece meets a buffer the first has already filled, and must change nothing.
    field.appendf("%s%s", x400, x400);
    EXPECT_EQ(field.view(), std::string(24, 'x'));
    // After an overflow, clear() must make the whole capacity usable again.
    field.clear();
    field.appendf(" ad=%.2X ", 0xAB);
    EXPECT_EQ(field.view(), " ad=AB ");
}

TEST(Fields, WordsAdapterAndCcb)
{
    // Words are stored low byte first: E8 03 is 0x03E8, which is 1000.
    EXPECT_EQ(data_word(Harness({0xE8, 0x03}).c, 0), 1000);
    EXPECT_EQ(data_word(Harness().c, 383), 0);  // the word past the store reads 0
    // With 0xBB as the first byte that byte itself is the adapter shown; with 0x01 first, as in
    // the next check, it is the second byte.
    EXPECT_EQ(std::string_view(make_adapter_field(Harness({0xBB, 0x05}).c, 0)), " ad=BB ");
    EXPECT_EQ(std::string_view(make_adapter_field(Harness({0x01, 0x05}).c, 0)), " ad=05 ");
    // Two layouts of the address, both low byte first: normally it is read from bytes 10 and 11,
    // but from 12 and 13 when the first byte is 0xFF.
    Bytes plain(16, 0), netb(16, 0);
    plain[10] = 0x34, plain[11] = 0x12;
    netb[0] = 0xFF, netb[12] = 0x0A, netb[13] = 0x0B;
    EXPECT_EQ(std::string_view(make_ccb_field(Harness(plain).c)), "ccb=1234 ");
    EXPECT_EQ(std::string_view(make_ccb_field(Harness(netb).c)), "ccb=0B0A ");
}

// Each rule accepts what the one before it does and one code more, so a code's label can only
// change from bad to good from left to right: 0xEE is bad under the first two rules and good under
// the third. 0x01 and 0xEF are bad under all three.
TEST(Fields, ReturnCodeRules)
{
    const struct {
        std::uint8_t code;
        std::string_view accepts_00, accepts_00_ff, accepts_00_ff_ee;
    } cases[] = {
        {0x00, "rc=", "rc=", "rc="},
        {0xFF, "badrc=", "rc=", "rc="},
        {0xEE, "badrc=", "badrc=", "rc="},
        {0x01, "badrc=", "badrc=", "badrc="},
        {0xEF, "badrc=", "badrc=", "badrc="},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(rc_label(k.code, RcRule::accepts_00), k.accepts_00) << int(k.code);
        EXPECT_EQ(rc_label(k.code, RcRule::accepts_00_ff), k.accepts_00_ff) << int(k.code);
        EXPECT_EQ(rc_label(k.code, RcRule::accepts_00_ff_ee), k.accepts_00_ff_ee) << int(k.code);
    }
}

// The failure texts are what the reports show: for every text of the list a record whose block
// holds it, and records that fail nothing hold none of them.
TEST(FailureTexts, EachIsShownByAFailingRecordAndNoneByOthers)
{
    const Bytes netb_ncb_kind_7 = bytes_with(18, {{0, 0xAA}, {2, 0xFF}, {3, 0x07}, {16, 0x10}});
    const struct {
        const char* what;
        std::string record;
        std::string_view text;
    } failing[] = {
        {"JETB NCB bad return code", event_record(0xA4, 0x68, {0x10, 0x14}), "badrc="},
        {"CCB command bad return code", event_record(0xA4, 0x40, {0x01, 0x0A, 0x01}), "badrc="},
        {"NETB frame bad return code", event_record(0xA4, 0x20, bytes_with(32, {{0, 0xAA}, {2, 0x0B}, {3, 0x01}})),
         "badrc="},
        {"JETB NCB unknown command", event_record(0xA4, 0x68, {0x99}), "Unknown NCB command="},
        {"JETB NCB unknown return code", event_record(0xA4, 0x68, {0x10, 0x42}), "*** Unknown Return Code ***"},
        {"frame function code 0x20", event_record(0xA4, 0x60, bytes_with(18, {{4, 0x20}})), "*** Unknown NCB Frame ***"},
        {"NETB NCB event kind 7", event_record(0xA4, 0x20, netb_ncb_kind_7), "*** Unknown NCB Event ***"},
        {"NETB 802.2 request 0x05", event_record(0xA4, 0x20, bytes_with(16, {{0, 0xAA}, {2, 0x05}})),
         "*** UNKNOWN CCB COMMAND ***"},
        {"unrecognised 802.2 event", event_record(0xA4, 0x05, {0x00}), "**** Unknown CCB Event ****"},
        {"NDIS minor 0xCE", event_record(0xA4, 0xCE, {0x00}), "[<unused>]"},
        {"ODI minor 0xDC", event_record(0xA4, 0xDC, {0x00}), "*** Invalid minor code ***"},
        {"NDIS opcode 0", event_record(0xA4, 0xC0, {0x00, 0x00}), "[*** Unknown Opcode ***]"},
        {"MLID control opcode 4", event_record(0xA4, 0xD6, {0x04, 0x00}), "[Unknown Opcode]"},
        {"Post Trace of 0xCE", event_record(0xA4, 0xCF, {0xCE, 0x00, 0x00, 0x00}), "[<invalid>]"},
        {"Post Trace return code 0x0E", event_record(0xA4, 0xCF, {0xC0, 0x00, 0x0E, 0x00}), "[<unused>]"},
        {"VELM low byte 0", event_record(0x6E, 0x0000, {0x01}), "Invalid VELM low byte value = "},
        {"VELM high byte 0x1B", event_record(0x6E, 0x1B00, {0x01}), "Invalid VELM high byte value = "},
    };
    // Collects the distinct texts seen; several rows share "badrc=", which counts once.
    std::set<std::string_view> shown;
    for (const auto& k : failing) {
        EXPECT_NE(std::find(failure_texts.begin(), failure_texts.end(), k.text), failure_texts.end()) << k.what;
        EXPECT_NE(run_body(k.record).find(k.text), std::string::npos) << k.what << "\n" << run_body(k.record);
        shown.insert(k.text);
    }
    // Every text in the set was looked up in the list above, so equal sizes mean that the whole
    // list is covered. A text added to the list therefore needs a row here with a record that
    // shows it.
    EXPECT_EQ(shown.size(), failure_texts.size());

    // Counterparts of failing records above, with acceptable values: the JETB NCB has return code
    // 0xEE where the failing one has 0x14, and the frame has function code 0x14 instead of 0x20.
    const std::string good = event_record(0xA4, 0x68, {0x10, 0xEE}) + event_record(0xA4, 0x40, {0x01, 0x0A, 0xEE}) +
                             event_record(0xA4, 0x20, bytes_with(32, {{0, 0xAA}, {2, 0x0C}, {3, 0x00}})) +
                             event_record(0xA4, 0x60, bytes_with(18, {{4, 0x14}})) +
                             event_record(0xA4, 0xC0, {0x07, 0x00}) + event_record(0xA4, 0xCF, {0xC0, 0x00, 0x00, 0x00}) +
                             event_record(0xA4, 0xD8, {0x10, 0x00}) + event_record(0x6E, 0x0101, {0x05, 0x00});
    const std::string report = run_body(good, false, true);
    for (std::string_view text : failure_texts) EXPECT_EQ(report.find(text), std::string::npos) << text << "\n" << report;
}

// The table holds code 1 twice, and the earlier entry must be the one found. A missing code gives
// no value, or the fallback if one is passed; an empty span finds nothing, even for a code in the
// full table. clamped_entry differs in that an index past the end gives the last entry.
TEST(CodeNames, FirstMatchWinsWithinTheCount)
{
    constexpr std::array<CodeName, 3> table = {{{1, "one"}, {2, "two"}, {1, "uno"}}};
    EXPECT_EQ(lookup_code_name(table, 1), "one");
    EXPECT_EQ(lookup_code_name(table, 3), std::nullopt);
    EXPECT_EQ(lookup_code_name(table, 3, "none"), "none");
    EXPECT_EQ(lookup_code_name(std::span(table).first(0), 1), std::nullopt);
    constexpr std::array<std::string_view, 3> indexed = {"a", "b", "last"};
    EXPECT_EQ(clamped_entry(indexed, 1), "b");
    EXPECT_EQ(clamped_entry(indexed, 300), "last");
}

// Consecutive byte values, by default from the letter A, so that the place of each byte can be
// read off the dump; the cast wraps values past 0xFF.
Bytes ramp(std::size_t n, std::uint8_t from = 0x41)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
    return b;
}

// Runs one dump on a fresh harness and returns its text. The count is passed apart from the data
// so that it can be zero or negative, and the minor code chooses the form: the default gives hex,
// 48 gives characters.
std::string dump(const Bytes& data, int count, bool translate, std::string_view label = "Data= ", std::uint16_t minor = 0x61,
                 std::size_t first = 0)
{
    Harness h(data);
    h.c.run.translate_ascii = translate;
    dump_data(h.c, minor, first, count, label);
    return h.take();
}

// The hex part takes 50 columns before the opening bracket, however few bytes the line has: 7
// bytes use 21 and get 29 blanks. The eighth byte brings an extra space even when nothing follows
// it, so 8 bytes use 25 and get 25 blanks. A negative count gives the same as zero, and in the
// translation 0x20 to 0x7E stand for themselves while the bytes on either side become dots.
TEST(Dump, HexLines)
{
    const std::string full16 = " 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50";
    struct Case {
        const char* what;
        Bytes data;
        int count;
        bool translate;
        std::string expected;
    } cases[] = {
        {"empty", {}, 0, false, "Data= \n\n"},
        {"empty /t", {}, 0, true, "Data= " + std::string(50, ' ') + "[]\n\n"},
        {"negative /t", ramp(4), -3, true, "Data= " + std::string(50, ' ') + "[]\n\n"},
        {"16 bytes", ramp(16), 16, false, "Data= " + full16 + "\n\n"},
        {"16 bytes /t", ramp(16), 16, true, "Data= " + full16 + " [ABCDEFGHIJKLMNOP]\n\n"},
        {"17 bytes /t", ramp(17), 17, true,
         "Data= " + full16 + " [ABCDEFGHIJKLMNOP]\n" + std::string(6, ' ') + " 51" + std::string(47, ' ') + "[Q]\n\n"},
        {"7 bytes /t", ramp(7), 7, true, "Data=  41 42 43 44 45 46 47" + std::string(29, ' ') + "[ABCDEFG]\n\n"},
        {"8 bytes keep the extra space", ramp(8), 8, false, "Data=  41 42 43 44 45 46 47 48 \n\n"},
        {"8 bytes /t", ramp(8), 8, true, "Data=  41 42 43 44 45 46 47 48 " + std::string(25, ' ') + "[ABCDEFGH]\n\n"},
        {"unprintable", {0x1F, 0x20, 0x7E, 0x7F, 0xFF}, 5, true,
         "Data=  1F 20 7E 7F FF" + std::string(35, ' ') + "[. ~..]\n\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(dump(c.data, c.count, c.translate), c.expected) << c.what;
}

// Further lines are indented by the label's length, here 21, but by no more than 25. The limit
// affects only the indentation: the label of 30 characters is still printed in full.
TEST(Dump, LabelsIndentAtMost25)
{
    EXPECT_EQ(dump(ramp(17), 17, false, "Destination Address: "),
              "Destination Address:  41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50\n" + std::string(21, ' ') +
                  " 51\n\n");
    const std::string label(30, 'L');
    EXPECT_EQ(dump(ramp(17), 17, false, label),
              label + " 41 42 43 44 45 46 47 48  49 4A 4B 4C 4D 4E 4F 50\n" + std::string(25, ' ') + " 51\n\n");
}

TEST(Dump, NeverReadsPastTheStore)
{
    Harness h;
    // Marks the last byte of the store, so the output shows that the dump got exactly that far.
    h.c.record.record_data[383] = 0xAB;
    // From offset 382 only two bytes are left of the 384 asked for, and the dump stops after them.
    dump_data(h.c, 0x61, 382, 384, "Data= ");
    EXPECT_EQ(h.take(), "Data=  00 AB\n\n");
    // A start beyond the end leaves just the label and the closing blank line. The harness has to
    // hand over only the new text here, since the first dump was already taken.
    dump_data(h.c, 0x61, 500, 10, "Data= ");
    EXPECT_EQ(h.take(), "Data= \n\n");
}

TEST(Dump, TextModeForDebugMessages)
{
    const Bytes text = ramp(85, 0x30);  // '0' onwards, printable throughout
    auto chars = [&](std::size_t from, std::size_t n) { return std::string(text.begin() + from, text.begin() + from + n); };
    // Forty characters to a line, the indentation before each further line.
    EXPECT_EQ(dump(text, 85, false, "Data= ", 48),
              "Data= " + chars(0, 40) + "\n      " + chars(40, 40) + "\n      " + chars(80, 5) + "\n\n");
    // A dump that exactly fills its line must not start an empty second one.
    EXPECT_EQ(dump(text, 40, false, "Data= ", 48), "Data= " + chars(0, 40) + "\n\n");
    // With /t: one space below column 20, then spaces up to column 49.
    EXPECT_EQ(dump(text, 10, true, "Data= ", 48), "Data= " + chars(0, 10) + std::string(40, ' ') + "[" + chars(0, 10) + "]\n\n");
    // The blanks before the second bracket fit the number of bytes since the start of the dump
    // rather than those on the line: after 45 bytes, 49 - 45 = 4. The 10-byte dump above has 1 +
    // 39 = 40, because the additional space is for counts below 20.
    EXPECT_EQ(dump(text, 45, true, "Data= ", 48),
              "Data= " + chars(0, 40) + " [" + chars(0, 40) + "]\n      " + chars(40, 5) + std::string(4, ' ') + "[" +
                  chars(40, 5) + "]\n\n");
    // Bytes go out as they are; only the translation shows dots.
    EXPECT_EQ(dump({0x07, 0x41, 0xFF}, 3, true, "Data= ", 48),
              "Data= \x07\x41\xFF" + std::string(47, ' ') + "[.A.]\n\n");
}

}  // namespace
}  // namespace zolk::test
