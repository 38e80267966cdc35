// Checking the command line.
#include "run/options.h"

#include <algorithm>
#include <cctype>

namespace zolk {
namespace {

bool same_ignoring_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

constexpr std::string_view usage =
    "\nZOLK     LAN Transport Device Driver Trace Formatter\n"
    "\nSyntax:  ZOLK <input file> [> <output file>] [<options>]\n"
    "\nExample: ZOLK TRACEOUT.FMT > TRACEOUT.ZLK /t\n"
    "\nInput:   a trace file from TRACEFMT\n"
    "Output:  formatted file to STDOUT\n"
    "\nOptions: /snq   (suppress NetBIOS Name Query frame)\n"
    "         /t     (translate data into ASCII characters)\n"
    "\nZOLK formats the 164 (0xA4), 165 (0xA5), and 110 (6E) major\n"
    "codes and ignores any other major codes during processing.\n"
    "NetBIOS, 802.2, NDIS, VELM and BRAVKEL traces are supported\n";

}  // namespace

std::string_view usage_text() { return usage; }

CommandLine parse_options(const std::vector<std::string_view>& args)
{
    CommandLine cl;
    if (args.empty() || args.size() > 4) return cl;
    if (args.size() == 1) {
        std::string_view a = args[0];
        if (a == "?" || same_ignoring_case(a, "help") || a == "-h" || a == "--help") {
            cl.action = CommandLine::Action::help;
            return cl;
        }
        if (a == "--version") {
            cl.action = CommandLine::Action::version;
            return cl;
        }
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (same_ignoring_case(args[i], "/snq"))
            cl.options.show_name_queries = false;
        else if (same_ignoring_case(args[i], "/t"))
            cl.options.translate_ascii = true;
        else
            return cl;
    }
    cl.action = CommandLine::Action::format;
    cl.input = std::string(args[0]);
    return cl;
}

}  // namespace zolk
