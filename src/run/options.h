// The command line: the listing's name, "/snq" and "/t", and the help and version forms.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zolk {

struct Options {
    bool show_name_queries = true;  // cleared by "/snq"
    bool translate_ascii = false;   // set by "/t"
};

struct CommandLine {
    enum class Action { format, help, version, usage_error };
    Action action = Action::usage_error;
    std::string input;  // "-" is standard input
    Options options;
};

// args are the arguments after the program name.
CommandLine parse_options(const std::vector<std::string_view>& args);

// The usage text, ten lines.
std::string_view usage_text();

}  // namespace zolk
