// libFuzzer target for the --where language: the input is an expression. One that is refused
// gives its three-line message, the caret under the column it names; one that compiles gives,
// on records of every kind of value, the opposite answer under `not` and the same answer joined
// with itself, as a plain reading of the grammar says.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "output/field_values.h"
#include "output/record_view.h"
#include "report/filter.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view expression, const std::string& detail)
{
    std::fprintf(stderr, "zolk_fuzz_filter: %s\nexpression: %.*s\n%s\n", what, static_cast<int>(expression.size()),
                 expression.data(), detail.c_str());
    std::abort();
}

// Records with no fields but their own, with fields of every type, and with other values.
struct Records {
    std::vector<zolk::RecordView> views;
    zolk::FieldValues a, b;
    std::string data{"\x00\xFF\x1B" "ABC\x00\x80", 9};

    Records()
    {
        using zolk::field_id;
        views.emplace_back();
        a.set_number(field_id("ndis.status"), 0);
        a.set_number(field_id("ncb.rc"), 0x14);
        a.set_text(field_id("netbios.dst_name"), std::string_view("LANGROUP\0\xFF", 10));
        a.set_text(field_id("velm.component"), "");
        b.set_number(field_id("ndis.status"), ~std::uint64_t{0});
        b.set_text(field_id("netbios.frame"), "Name Query");
        for (zolk::FieldValues* f : {&a, &b}) {
            zolk::RecordView v;
            v.record = f == &a ? 1 : 0xFFFF'FFFF'FFFF;
            v.line = f == &a ? 4 : 0;
            v.event = 0x2A;
            v.family = f == &a ? zolk::Family::jetb : zolk::Family::odi;
            v.major = 0xA4;
            v.minor = f == &a ? 0x61 : 0xD5;
            v.pid = f == &a ? "PID=0012" : "PID=x";
            v.time = f == &a ? "12.345" : "99.99.";
            v.timed = f == &a;
            v.seconds = 12.3456;
            v.failures = f == &a ? 0 : 5;
            v.name = f == &a ? "Xmit UI Frame" : "";
            v.data_count = f == &a ? 9 : 200;
            v.data_bytes = data;
            v.fields = f;
            views.push_back(v);
        }
    }
};

std::unique_ptr<zolk::Filter> compile(std::string_view text, std::string& error)
{
    return zolk::Filter::compile(text, error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const Records records;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const std::unique_ptr<zolk::Filter> f = compile(text, error);
    if (!f) {
        // "what at column N", the expression, "  " and blanks and a caret.
        const std::size_t first = error.find('\n');
        const std::size_t second = first == std::string::npos ? first : error.find('\n', first + 1);
        if (second == std::string::npos || error.find('\n', second + 1) != std::string::npos)
            fail("the message is not three lines", text, error);
        const std::string_view head(error.data(), first), caret(error.data() + second + 1, error.size() - second - 1);
        const std::size_t at = head.rfind(" at column ");
        if (at == std::string_view::npos) fail("the message names no column", text, error);
        const std::size_t column = std::strtoull(std::string(head.substr(at + 11)).c_str(), nullptr, 10);
        if (column == 0 || !caret.starts_with("  ") || !caret.ends_with("^") ||
            caret.find_first_not_of(' ') != caret.size() - 1)
            fail("the caret line is not blanks and a caret", text, error);
        // Without the stretch's "...", the caret stands under the column.
        const std::string_view shown(error.data() + first + 1, second - first - 1);
        if (!shown.starts_with("  ...") && caret.size() != 2 + column) fail("the caret is not under the column", text, error);
        return 0;
    }
    const std::string wrapped(text);
    std::string negated_error, twice_error;
    const std::unique_ptr<zolk::Filter> negated = compile("not (" + wrapped + ")", negated_error);
    const std::unique_ptr<zolk::Filter> twice = compile("(" + wrapped + ") and (" + wrapped + ")", twice_error);
    for (const zolk::RecordView& r : records.views) {
        const bool holds = f->matches(r);
        if (negated && negated->matches(r) == holds) fail("not (E) agrees with E", text, "");
        if (twice && twice->matches(r) != holds) fail("(E) and (E) differs from E", text, "");
    }
    return 0;
}
