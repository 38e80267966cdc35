// The command line: the listing's name, "/snq" and "/t", the long options, help and version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolk {

struct Options {
    bool show_name_queries = true;  // cleared by "/snq"
    bool translate_ascii = false;   // set by "/t"
    int jobs = -1;                  // "--jobs=N" / "-j N": threads; 0 for the cores, -1 when not given
};

struct CommandLine {
    enum class Action { format, help, version, usage_error };
    Action action = Action::usage_error;
    std::string input;  // "-" is standard input
    Options options;
    std::string error;  // for a usage error: what was wrong, one line without "zolk: " (may be empty)
};

// args are the arguments after the program name. The listing comes first; "/snq" and "/t" (in
// any case) and the long options ("--name=value" or "--name value") follow in any order. The
// listing and the slash options are at most four arguments.
CommandLine parse_options(const std::vector<std::string_view>& args);

// The usage text, ten lines.
std::string_view usage_text();

// What the long options are, one line each, for --help after the usage text.
std::string_view long_options_help();

}  // namespace zolk
