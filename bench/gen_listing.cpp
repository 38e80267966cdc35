// gen_listing: writes a synthetic, well-formed trace listing for benchmarking.
//
//   gen_listing [--layout event|maj|process] [--size N[K|M|G]] [--seed S] [--adversarial]
//               [--unanswered] [--pids N] [--count-file FILE] [-o FILE]
//
// Every record family appears: JETB frames, status and NCB events, NDIS frame headers, NETB
// requests (an answer's request below it, as a trace holds them, most of the time), POPS CCB events (with Debug MSG text), unclaimed minors, NDIS, ODI, VELM and majors
// that are passed over. About one record in ten has no time of its own; times fall from the top
// down (wrapping at zero like the trace clock). The output depends only on the options.
//
// --adversarial alternates records without a time with records whose own time token is not in
// the column the look-ahead tests, so a look-ahead that is not remembered reads to the end.
// In the MAJ= layout a record without a time then carries a dotted placeholder token (neither
// "TS=" nor a data byte), which is what makes the reader look ahead in that layout.
//
// --unanswered writes only NDIS Transmit Chain requests, each with a key of its own: none is ever
// answered, the case that must not make the pairing of requests and answers grow.
//
// --pids N draws each record's process id from N of them (1 to N) instead of the usual eight, for
// what grows with the process ids (the summary's table of them).
//
// --count-file receives the number of records of majors A4, A5 and 6E.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <string_view>

namespace {

// Builds random trace records one at a time and prints each as text until the output reaches the
// asked size. main seeds one Rng and shares it with the Generator, which fills a Record;
// write_record then lays that Record out through the Writer in the chosen layout. Record contents,
// missing times and clock steps all draw from this one number stream, so one more, one fewer or a
// reordered draw changes everything after it. The Writer holds text back in memory, so it has to
// be destroyed before main closes or flushes the output.
enum class Layout { event, maj, process };

struct Options {
    Layout layout = Layout::event;
    std::uint64_t size = 20ull << 20;
    std::uint64_t seed = 1;
    bool adversarial = false;
    bool unanswered = false;
    unsigned pids = 0;  // 0: the usual eight
    // Null means that no count is written; a null out_file means standard output.
    const char* count_file = nullptr;
    const char* out_file = nullptr;
};

// splitmix64: small, fast and the same on every machine.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        // Unsigned wrap-around is intended. The increment is odd, so the state passes through all
        // 64-bit values before it repeats, whatever the seed.
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // 0 .. n-1
    unsigned below(unsigned n) { return static_cast<unsigned>((next() >> 32) * n >> 32); }
    // Both ends are included: range(0x14, 0x1F) is 0x14 + below(12). lo must not exceed hi.
    unsigned range(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next() >> 56); }
    bool percent(unsigned p) { return below(100) < p; }
    // Each entry is equally likely, so the tables give a value more weight by listing it twice.
    template <typename T, std::size_t N>
    T pick(const T (&items)[N])
    {
        return items[below(N)];
    }

private:
    std::uint64_t state_;
};

// Has to cover the highest byte that a family stores or prints. The longest records are 48 + 39 =
// 87 bytes; the fixed fields end sooner.
constexpr unsigned max_data = 128;

// count is the number of bytes printed, not the number filled in: a family may store fields past
// count, and these never reach the listing.
struct Record {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned pid = 0;
    unsigned count = 0;
    std::uint8_t data[max_data] = {};
};

// ---- record contents by family ----------------------------------------------------------------

const char* const names[] = {
    "ADMIN           ", "BACKUP          ", "SERVER01        ", "LAB-PC.3        ", "MAIL            ",
    "PAYROLL         ", "PRINTQ          ", "WS0042          ", "*               ", "DOMAIN01        ",
};
const char* const messages[] = {
    "DLC: link station opened, SAP 04",
    "Adapter 0 open complete",
    "Receive buffer pool low",
    "T1 timer expired, retry 2",
    "Frame rejected: invalid N(R)",
    "SAP F0 registered for NetBIOS",
    "Station reset by remote",
};

class Generator {
public:
    Generator(Rng& rng, unsigned pids) : rng_(rng), pid_count_(pids) {}

    // Fills r with one record of a family chosen by weight, or with the request of an answer made
    // before, which is due.
    void make(Record& r)
    {
        ++made_;
        if (!later_.empty() && later_.front().first <= made_) {
            r = later_.front().second;
            later_.pop_front();
            return;
        }
        r = Record{};
        r.major = rng_.percent(50) ? 0xA4 : 0xA5;
        r.pid = pid_count_ ? 1 + rng_.below(pid_count_) : pids_[rng_.below(8)];
        unsigned w = rng_.below(100);
        if (w < 30) jetb(r);
        else if (w < 38) ndis_frame(r);
        else if (w < 47) netb(r);
        else if (w < 64) pops(r);
        else if (w < 69) unclaimed(r);
        else if (w < 77) ndis(r);
        else if (w < 85) odi(r);
        else if (w < 96) velm(r);
        else other_major(r);
    }

private:
    // Fills from up to but not including to, and stops at the end of the buffer.
    void random_bytes(Record& r, unsigned from, unsigned to)
    {
        for (unsigned i = from; i < to && i < max_data; ++i) r.data[i] = rng_.byte();
    }
    void put_name(Record& r, unsigned at)
    {
        const char* n = rng_.pick(names);
        // Copies exactly 16 characters and no terminator, so each entry of names must be padded
        // with spaces to 16.
        std::memcpy(r.data + at, n, 16);
    }
    // Low byte first: 1011 is 0x03F3 and is stored as F3 03.
    void put_word(Record& r, unsigned at, unsigned v)
    {
        r.data[at] = static_cast<std::uint8_t>(v);
        r.data[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    std::uint8_t adapter_marker()
    {
        static constexpr std::uint8_t m[] = {0xAA, 0xBB, 0xFF, 0x00, 0x01};
        return rng_.pick(m);
    }
    // Zero in 85 percent of the calls, otherwise one of four nonzero codes. The second draw
    // happens only in the nonzero case.
    std::uint8_t good_rc()
    {
        static constexpr std::uint8_t bad[] = {0xFF, 0x05, 0x18, 0x0B};
        return rng_.percent(85) ? 0x00 : rng_.pick(bad);
    }

    // NetBIOS frame header at `at`: I frames (function code above 0x13) carry session numbers,
    // UI frames two 16-byte names.
    void frame_header(Record& r, unsigned at, bool ui)
    {
        // The header's own length, low byte first: 0x2C = 44 bytes, ending with the second name at
        // 28 + 16, or 0x0E = 14 bytes, ending with the two session numbers.
        r.data[at] = ui ? 0x2C : 0x0E;
        r.data[at + 1] = 0x00;
        r.data[at + 2] = 0xFF;
        r.data[at + 3] = 0xEF;
        unsigned fc;
        if (ui) {
            // 0x0A stands twice, so it comes up in 2 of 13 UI frames.
            static constexpr std::uint8_t ui_codes[] = {0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0A, 0x0D, 0x0E, 0x0F, 0x13};
            fc = rng_.pick(ui_codes);
        } else {
            fc = rng_.percent(95) ? rng_.range(0x14, 0x1F) : rng_.range(0x20, 0x40);
        }
        r.data[at + 4] = static_cast<std::uint8_t>(fc);
        random_bytes(r, at + 5, at + 12);
        if (ui) {
            put_name(r, at + 12);
            put_name(r, at + 28);
        } else {
            r.data[at + 12] = static_cast<std::uint8_t>(rng_.range(1, 32));
            r.data[at + 13] = static_cast<std::uint8_t>(rng_.range(1, 32));
        }
    }

    void jetb(Record& r)
    {
        unsigned w = rng_.below(100);
        if (w < 55) {
            static constexpr unsigned frame_minors[] = {0x60, 0x61, 0x62, 0x63, 0x64};
            r.minor = rng_.pick(frame_minors);
            bool ui = r.minor == 0x61 || r.minor == 0x64;
            unsigned base = ui ? 48 : 18;
            r.count = base + rng_.below(40);
            frame_header(r, 0, ui);
            unsigned rc_at = ui ? 44 : 14;
            unsigned ad_at = ui ? 46 : 16;
            if (r.minor == 0x62 || r.minor == 0x63) ad_at = 14;
            if (r.minor == 0x64) ad_at = 44;
            if (r.minor == 0x60 || r.minor == 0x61) {
                r.data[rc_at] = good_rc();
                r.data[rc_at + 1] = 0x00;
            }
            r.data[ad_at] = adapter_marker();
            r.data[ad_at + 1] = static_cast<std::uint8_t>(rng_.below(2));
            random_bytes(r, base, r.count);
            answered_frame(r, 0);
        } else if (w < 62) {
            r.minor = rng_.range(0x65, 0x67);
            r.count = r.minor == 0x67 ? 18 : rng_.range(4, 8);
            random_bytes(r, 0, r.count);
        } else if (w < 95) {
            static constexpr unsigned ncb_minors[] = {0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
            static constexpr std::uint8_t ncb_commands[] = {0x10, 0x11, 0x12, 0x14, 0x15, 0x16, 0x17, 0x20, 0x21, 0x22,
                                                            0x23, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x90, 0x91,
                                                            0x94, 0x95, 0x97, 0xA0, 0xA1, 0xB0, 0x7F, 0x05};
            r.minor = rng_.pick(ncb_minors);
            r.count = 68 + rng_.below(12);
            random_bytes(r, 0, r.count);
            r.data[0] = rng_.pick(ncb_commands);
            r.data[1] = good_rc();
            r.data[2] = 0;
            put_name(r, 10);
            put_name(r, 26);
            r.data[48] = static_cast<std::uint8_t>(rng_.below(2));
            r.data[49] = rng_.percent(70) ? 0x00 : 0xFF;
        } else {
            r.minor = rng_.range(0x6F, 0x77);
            r.count = rng_.below(32);
            random_bytes(r, 0, r.count);
        }
    }

    void ndis_frame(Record& r)
    {
        r.minor = rng_.range(0x78, 0x7B);
        // From 34 to 81 bytes. A UI header placed at 19 runs to byte 63, so a short record shows
        // only the start of it.
        r.count = 34 + rng_.below(48);
        random_bytes(r, 0, r.count);
        static constexpr std::uint8_t dest[] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x80};
        std::memcpy(r.data + 2, dest, 6);
        // The top bit of the first source address byte says that routing information follows the
        // addresses: 0x90 has it, 0x10 does not. The test below reads it back.
        r.data[8] = static_cast<std::uint8_t>(rng_.percent(30) ? 0x90 : 0x10);
        unsigned at;
        if (r.data[8] & 0x80) {
            // Two bytes of routing information, the length in the low bits of the first, push the
            // SAP bytes from 14 to 16. The control byte follows them, so the NetBIOS header starts
            // at 19 instead of 17.
            r.data[14] = 0x02;
            r.data[15] = 0x30;
            r.data[16] = 0xF0;
            r.data[17] = 0xF0;
            at = 19;
        } else {
            r.data[14] = 0xF0;
            r.data[15] = 0xF0;
            at = 17;
        }
        // In one frame of ten the random bytes stay where the header would be.
        if (rng_.percent(90)) frame_header(r, at, rng_.percent(40));
    }

    void netb(Record& r)
    {
        static constexpr unsigned netb_minors[] = {0x20, 0x21, 0x20, 0x21, 0x05, 0x0A, 0x7C, 0x85, 0x9E, 0xE2, 0xF0};
        static constexpr std::uint8_t events[] = {0x0B, 0x0D, 0x28, 0x28, 0xEE, 0xFF, 0xFF, 0x15, 0x19, 0x0A, 0x31, 0x44};
        r.minor = rng_.pick(netb_minors);
        r.count = 48 + rng_.below(40);
        random_bytes(r, 0, r.count);
        static constexpr std::uint8_t markers[] = {0xAA, 0xBB, 0xFF};
        r.data[0] = rng_.pick(markers);
        r.data[2] = rng_.pick(events);
        r.data[3] = r.data[2] == 0xFF ? static_cast<std::uint8_t>(rng_.below(5)) : good_rc();
        if (r.data[2] == 0xFF) {
            r.data[16] = 0x14;
            r.data[17] = good_rc();
        } else {
            frame_header(r, 16, rng_.percent(50));
        }
        if (r.data[2] != 0x0B && r.data[2] != 0x0D && r.data[2] != 0x28 && r.data[2] != 0xEE) {
            Record q = r;
            if (r.data[2] != 0xFF) {
                q.data[3] = 0xFF;  // a command returned: issued below, with its CCB address and command
                later(q);
            } else if (r.data[3] == 1 || r.data[3] == 2) {
                q.data[3] = 0;  // an NCB returned: received below, at its address
                later(q);
            }
        }
    }

    // A frame that answers (Name Recognized, Status Response, Add Name Response, Session
    // Confirm): its request below, whose transmit correlator is the answer's response correlator.
    void answered_frame(const Record& r, unsigned at)
    {
        std::uint8_t request;
        switch (r.data[at + 4]) {
        case 0x0E: request = 0x0A; break;
        case 0x0F: request = 0x03; break;
        case 0x0D: request = 0x01; break;
        case 0x17: request = 0x19; break;
        default: return;
        }
        Record q = r;
        q.data[at + 4] = request;
        q.data[at + 8] = r.data[at + 10];
        q.data[at + 9] = r.data[at + 11];
        later(q);
    }

    void pops(Record& r)
    {
        static constexpr std::uint8_t ccb_commands[] = {0x00, 0x03, 0x04, 0x07, 0x0A, 0x0B, 0x0D, 0x14, 0x15, 0x16, 0x19,
                                                        0x1D, 0x20, 0x21, 0x22, 0x26, 0x27, 0x28, 0x29, 0x31, 0x37, 0x5A};
        unsigned w = rng_.below(100);
        if (w < 12) {
            r.minor = 0x30;  // Debug MSG: the data is text
            const char* m = rng_.pick(messages);
            // The length without the terminator, so the data is the bare text: "T1 timer expired,
            // retry 2" gives a length of 25, printed as 0019.
            r.count = static_cast<unsigned>(std::strlen(m));
            std::memcpy(r.data, m, r.count);
        } else if (w < 55) {
            static constexpr unsigned cmd_minors[] = {0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42,
                                                      0x43, 0x50, 0x51, 0xB0, 0xB2, 0xB4, 0xB6, 0xB8};
            r.minor = rng_.pick(cmd_minors);
            r.count = rng_.range(8, 40);
            random_bytes(r, 0, r.count);
            r.data[0] = static_cast<std::uint8_t>(rng_.below(2));
            r.data[1] = rng_.pick(ccb_commands);
            r.data[2] = good_rc();
        } else if (w < 70) {
            r.minor = rng_.percent(50) ? 0x4C : 0x4D;
            // At least 20, so that byte 19, set below, is part of the printed data.
            r.count = rng_.range(20, 64);
            random_bytes(r, 0, r.count);
            r.data[19] = static_cast<std::uint8_t>(rng_.below(2));
        } else {
            unsigned m;
            // Draws again for 0x30, which is reserved for text above, and for 0x20 and 0x21, which
            // netb and unclaimed use. Only 3 of 64 values are refused, so the loop ends quickly.
            do m = rng_.range(0x12, 0x51);
            while (m == 0x20 || m == 0x21 || m == 0x30);
            r.minor = m;
            r.count = rng_.range(4, 36);
            random_bytes(r, 0, r.count);
        }
    }

    void unclaimed(Record& r)
    {
        static constexpr unsigned minors[] = {0x00, 0x02, 0x0B, 0x11, 0x20, 0x21, 0x52, 0x5F, 0x7C, 0x90, 0xA5, 0xAF, 0xB9, 0xBF, 0xE0, 0xFF};
        r.minor = rng_.pick(minors);
        r.count = rng_.below(40);
        random_bytes(r, 0, r.count);
        // netb records begin with one of these three marker bytes and share some of these minors,
        // so a marker that came up by chance is replaced.
        if (r.count && (r.data[0] == 0xAA || r.data[0] == 0xBB || r.data[0] == 0xFF)) r.data[0] = 0x10;
    }

    // The request of the answer r, a few records below it (older): most answers have one, the
    // others are orphans; requests without an answer come from the records made at random.
    void later(const Record& request)
    {
        if (!rng_.percent(92)) return;
        const std::uint64_t due = made_ + rng_.range(1, 40);
        auto at = later_.end();
        while (at != later_.begin() && std::prev(at)->first > due) --at;
        later_.insert(at, {due, request});
    }

    void ndis(Record& r)
    {
        r.minor = rng_.range(0xC0, 0xCF);
        r.count = rng_.range(12, 24);
        random_bytes(r, 0, r.count);
        put_word(r, 0, rng_.percent(85) ? rng_.range(1, 12) : rng_.range(0, 0xFFFF));
        if (rng_.percent(90) && (r.data[0] == 0xAA || r.data[0] == 0xBB || r.data[0] == 0xFF)) r.data[0] = 0x01;
        if (r.minor == 0xC5 || r.minor == 0xCD) {
            // A Transmit Confirm or a Request Confirm, with a key from a small set that is used
            // again: its request carries the same protocol id and handle, or MAC DS and opcode.
            Record q = r;
            const unsigned protocol = rng_.range(1, 6), handle = rng_.range(1, 64), mac_ds = rng_.range(1, 4);
            if (r.minor == 0xC5) {
                put_word(r, 0, protocol);
                put_word(r, 2, handle);
                q.minor = 0xC4;
                put_word(q, 0, protocol);
                put_word(q, 2, handle);
            } else {
                const unsigned opcode = rng_.range(1, 14);
                put_word(r, 0, mac_ds);
                put_word(r, 2, opcode);
                put_word(r, 10, protocol);
                q.minor = 0xC0;
                put_word(q, 0, opcode);
                put_word(q, 2, protocol);
                put_word(q, 4, mac_ds);
            }
            later(q);
        }
    }

    void odi(Record& r)
    {
        r.minor = rng_.range(0xD0, 0xDF);
        static constexpr unsigned fixed[] = {15, 7, 5, 5, 15, 3, 2, 2, 2, 2, 3, 0, 0, 0, 0, 0};
        r.count = fixed[r.minor - 0xD0] + rng_.below(48);
        random_bytes(r, 0, r.count);
        if (r.minor == 0xD6 || r.minor == 0xD7) r.data[0] = static_cast<std::uint8_t>(rng_.below(12));
        if (r.minor == 0xD8 || r.minor == 0xD9) r.data[0] = static_cast<std::uint8_t>(rng_.below(19));
        if (r.minor <= 0xD4) r.data[0] = static_cast<std::uint8_t>(rng_.below(2));
        if (r.minor == 0xD1) {
            // A Send Complete: its Send Request has the same adapter, ECB offset and board.
            Record q = r;
            q.minor = 0xD0;
            q.count = 15 + rng_.below(48);
            random_bytes(q, 0, q.count);
            q.data[0] = r.data[0];
            put_word(q, 1, r.data[1] | r.data[2] << 8);
            q.data[3] = r.data[3];
            q.data[4] = r.data[4];
            later(q);
        }
    }

    void velm(Record& r)
    {
        r.major = 0x6E;
        static constexpr unsigned highs[] = {0x00, 0x01, 0x01, 0x01, 0x01, 0x02, 0x02, 0x02, 0x03,
                                             0x1F, 0x07, 0x1A, 0x1B, 0x1E, 0x20, 0xFF};
        unsigned h = rng_.pick(highs);
        static constexpr unsigned kinds[] = {1, 2, 3, 4, 5, 10};  // named low bytes are 10c + kind
        // Nine in ten come from the pattern: tens of 30 and kind 10 give 40, and the highest value
        // is 60 + 10 = 70. The rest may be any byte.
        unsigned l = rng_.percent(90) ? 10 * rng_.below(7) + rng_.pick(kinds) : rng_.range(0, 0xFF);
        // The high byte is the table value, the low byte l: 0x1F and 42 give 0x1F2A.
        r.minor = h << 8 | l;
        static constexpr unsigned msgs[] = {0, 5, 9, 60, 61, 88, 115, 116, 1000, 1011, 1060, 1200, 2001, 2105, 5004, 0x8001};
        r.count = rng_.range(2, 40);
        random_bytes(r, 0, r.count);
        put_word(r, 0, rng_.pick(msgs));
        // Has to come last, since it overrides the length drawn above. Otherwise the length is at
        // least 2, so the message number is printed whole.
        if (rng_.percent(5)) r.count = 0;
    }

    void other_major(Record& r)
    {
        // Must not contain A4, A5 or 6E, or main would count these records as formatted.
        static constexpr unsigned majors[] = {0x01, 0x02, 0x10, 0x1A, 0x3C, 0x58, 0x6D, 0x6F, 0xA3, 0xA6, 0xC1};
        r.major = rng_.pick(majors);
        r.minor = rng_.range(0, 0xFFFF);
        r.count = rng_.below(48);
        random_bytes(r, 0, r.count);
    }

    Rng& rng_;
    std::uint64_t made_ = 0;
    std::deque<std::pair<std::uint64_t, Record>> later_;  // requests to come, by the record they are due at
    const unsigned pids_[8] = {0x0012, 0x002E, 0x00A3, 0x0126, 0x0250, 0x029A, 0x7D5F, 0x0349};
    const unsigned pid_count_;
};

// ---- listing text -------------------------------------------------------------------------------

class Writer {
public:
    // The buffer passes chunk by at most the line that fills it, so this spare room avoids growing
    // it again.
    explicit Writer(std::FILE* f) : f_(f) { buf_.reserve(chunk + 4096); }
    // Writes out what is left in the buffer, so the file must still be open when the Writer goes
    // away.
    ~Writer() { flush(); }

    void put(std::string_view s) { buf_.append(s); }
    void put(char c) { buf_.push_back(c); }
    // Pads with zeros and keeps only the low digits: hex(0x1234, 2) would give 34.
    void hex(unsigned v, int digits)
    {
        static constexpr char d[] = "0123456789ABCDEF";
        for (int i = digits - 1; i >= 0; --i) buf_.push_back(d[(v >> (4 * i)) & 0xF]);
    }
    // Pads with zeros, so dec(7, 4) gives 0007, and drops higher digits. t limits digits to 12.
    void dec(unsigned v, int digits)
    {
        char t[12];
        for (int i = digits - 1; i >= 0; --i, v /= 10) t[i] = static_cast<char>('0' + v % 10);
        buf_.append(t, static_cast<std::size_t>(digits));
    }
    // Spaces up to the column (at least one).
    void column(std::size_t col)
    {
        std::size_t at = buf_.size() - line_start_;
        // Text that already reaches the column still gets one space, so that two tokens never run
        // together.
        buf_.append(col > at ? col - at : 1, ' ');
    }
    void end_line()
    {
        buf_.push_back('\n');
        line_start_ = buf_.size();
        // Flushing only between lines keeps line_start_ a valid offset into the buffer, on which
        // column depends.
        if (buf_.size() >= chunk) flush();
    }
    void flush()
    {
        // A short write ends the program with status 1, so a truncated listing is not taken for a
        // good one.
        if (!buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) {
            std::perror("gen_listing: write");
            std::exit(1);
        }
        written_ += buf_.size();
        buf_.clear();
        line_start_ = 0;
    }
    // Includes text not yet flushed, so the point where main stops does not depend on when flushes
    // happen.
    std::uint64_t size() const { return written_ + buf_.size(); }

private:
    static constexpr std::size_t chunk = 1 << 20;
    std::FILE* f_;
    std::string buf_;
    std::size_t line_start_ = 0;
    std::uint64_t written_ = 0;
};

// Data bytes, sixteen to a line, after the layout's indent (the Process layout's first line
// begins with "Data=").
void data_lines(Writer& w, const Record& r, std::string_view first, std::string_view indent)
{
    w.put(first);
    if (r.count == 0) {
        w.end_line();
        return;
    }
    for (unsigned i = 0; i < r.count; ++i) {
        // The break comes before bytes 16, 32 and so on, not after bytes 15 and 31, so a record of
        // exactly 16 bytes does not leave an empty indented line.
        if (i % 16 == 0 && i) {
            w.end_line();
            w.put(indent);
        } else if (i % 16) {
            w.put(' ');
        }
        w.hex(r.data[i], 2);
    }
    w.end_line();
}

// The trace clock in units of 100 microseconds, 00.0000 to 99.9999.
constexpr unsigned clock_units = 1000000;

void time_value(Writer& w, unsigned t, Layout layout)
{
    if (layout == Layout::process) {
        w.dec(t / 10000, 2);
        w.put('.');
        // Cuts the last two digits off without rounding: 123456 is 12.34 here and 12.3456 in the
        // other layouts.
        w.dec(t / 100 % 100, 2);
    } else {
        w.dec(t / 10000, 2);
        w.put('.');
        w.dec(t % 10000, 4);
    }
}

// `timed`: the record has a time of its own; `aligned`: it stands in the column the look-ahead tests.
void write_record(Writer& w, Layout layout, unsigned number, const Record& r, unsigned t, bool timed, bool aligned,
                  bool placeholder)
{
    switch (layout) {
    case Layout::event:
        w.put("EVENT# ");
        // Only four digits are printed, so record 10000 shows as 0000.
        w.dec(number % 10000, 4);
        w.put("  PID =");
        w.hex(r.pid, 4);
        w.put("  MAJOR =");
        w.hex(r.major, 2);
        w.put("  MINOR =");
        w.hex(r.minor, 4);
        w.put("  LENGTH =");
        w.hex(r.count, 4);
        // The text before it is 60 characters wide, so both columns can be reached, and alignment
        // alone decides where the token stands.
        w.column(aligned ? 68 : 62);
        w.put("TIME: ");
        if (timed) time_value(w, t, layout);
        else w.put(".......");
        w.end_line();
        data_lines(w, r, "    ", "    ");
        break;
    case Layout::maj:
        w.put("MAJ=");
        w.hex(r.major, 2);
        w.put("  MIN=");
        w.hex(r.minor, 4);
        w.put("  PID=");
        w.hex(r.pid, 4);
        w.put("  LEN=");
        w.hex(r.count, 4);
        if (timed) {
            // The codes take 36 characters, which leaves room for either column.
            w.column(aligned ? 53 : 38);
            w.put("TS=");
            time_value(w, t, layout);
        } else if (placeholder) {
            w.column(53);
            w.put(".......");
        }
        w.end_line();
        data_lines(w, r, "    ", "    ");
        break;
    case Layout::process:
        w.put("Process ID=");
        w.hex(r.pid, 4);
        w.column(aligned ? 53 : 17);
        w.put("Time Stamp=");
        if (timed) time_value(w, t, layout);
        else w.put(".....");
        w.end_line();
        w.put("Major Code=");
        w.hex(r.major, 2);
        w.put("  Minor Code=");
        w.hex(r.minor, 4);
        w.put("  Length=");
        w.hex(r.count, 4);
        w.end_line();
        // The indent is as wide as "Data=", so the bytes of later lines stand under those of the
        // first.
        data_lines(w, r, "Data=", "     ");
        break;
    }
    // The blank line that separates records in every layout.
    w.end_line();
}

// Returns 0 for anything it cannot use, and parse answers that with the usage text. 20M gives 20
// << 20 = 20971520; 12x and 1KB give 0, because only one suffix letter may follow the digits.
std::uint64_t parse_size(const char* s)
{
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 10);
    if (end == s) return 0;
    switch (*end) {
    case 'K': case 'k': v <<= 10; ++end; break;
    case 'M': case 'm': v <<= 20; ++end; break;
    case 'G': case 'g': v <<= 30; ++end; break;
    default: break;
    }
    return *end ? 0 : v;
}

[[noreturn]] void usage()
{
    std::fputs("usage: gen_listing [--layout event|maj|process] [--size N[K|M|G]] [--seed S] [--adversarial]\n"
               "                   [--unanswered] [--pids N] [--count-file FILE] [-o FILE]\n",
               stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (a == "--layout") {
            std::string_view v = value();
            if (v == "event") o.layout = Layout::event;
            else if (v == "maj") o.layout = Layout::maj;
            else if (v == "process") o.layout = Layout::process;
            else usage();
        } else if (a == "--size") {
            o.size = parse_size(value());
            if (o.size == 0) usage();
        } else if (a == "--seed") {
            o.seed = std::strtoull(value(), nullptr, 10);
        } else if (a == "--adversarial") {
            o.adversarial = true;
        } else if (a == "--unanswered") {
            o.unanswered = true;
        } else if (a == "--pids") {
            const unsigned long n = std::strtoul(value(), nullptr, 10);
            if (n == 0 || n > 0xFFFF) usage();  // four hexadecimal digits
            o.pids = static_cast<unsigned>(n);
        } else if (a == "--count-file") {
            o.count_file = value();
        } else if (a == "-o") {
            o.out_file = value();
        } else {
            usage();
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    std::FILE* out = o.out_file ? std::fopen(o.out_file, "wb") : stdout;
    if (!out) {
        std::perror(o.out_file);
        return 1;
    }
    Rng rng(o.seed * 0x2545F4914F6CDD1Dull + static_cast<unsigned>(o.layout));
    Generator gen(rng, o.pids);
    std::uint64_t formatted = 0;
    {
        Writer w(out);
        static constexpr const char* layout_names[] = {"event", "maj", "process"};
        w.put("Trace listing (benchmark)   layout=");
        w.put(layout_names[static_cast<int>(o.layout)]);
        w.put(o.adversarial ? "   adversarial" : "");
        w.end_line();
        w.put("Newest records first; oldest records are at the bottom.");
        w.end_line();
        w.end_line();

        unsigned t = clock_units - 1 - rng.below(100000);
        Record r;
        for (unsigned number = 1; w.size() < o.size; ++number) {
            if (o.unanswered) {
                // Protocol id and request handle: the record's number, so that no two share them.
                r = Record{};
                r.major = 0xA5;
                r.minor = 0xC4;
                r.pid = 0x0012;
                r.count = 6;
                const std::uint8_t key[6] = {static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24),
                                             static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8), 0x00,
                                             0x01};
                std::memcpy(r.data, key, sizeof key);
            } else {
                gen.make(r);
            }
            if (o.layout == Layout::maj && r.count == 0) {
                r.count = 1;  // a MAJ= record without data would take the next record's data
                r.data[0] = 0;
            }
            bool timed = o.adversarial ? number % 2 == 0 : !rng.percent(10);
            bool aligned = !o.adversarial || !timed;
            write_record(w, o.layout, number, r, t, timed, aligned, o.adversarial);
            if (r.major == 0xA4 || r.major == 0xA5 || r.major == 0x6E) ++formatted;
            unsigned step = rng.range(1, 64);
            t = t >= step ? t - step : t + clock_units - step;
        }
    }
    if (out != stdout ? std::fclose(out) != 0 : std::fflush(out) != 0) {
        std::perror("gen_listing: write");
        return 1;
    }
    if (o.count_file) {
        std::FILE* c = std::fopen(o.count_file, "w");
        if (!c || std::fprintf(c, "%llu\n", static_cast<unsigned long long>(formatted)) < 0 || std::fclose(c) != 0) {
            std::perror(o.count_file);
            return 1;
        }
    }
    return 0;
}
