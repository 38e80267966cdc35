// What the browser puts on the screen of the trace's bytes: valid UTF-8 only, every control byte
// and every byte that is not part of a valid character shown as '.', tabs as spaces.
#pragma once

#include <string>
#include <string_view>

namespace zolk::browse {

// The line as wide characters that the terminal can show, each one column wide or more; with
// `utf8` false (a terminal of single bytes), every byte not ASCII is shown as '.' too.
std::wstring screen_text(std::string_view line, bool utf8);

}  // namespace zolk::browse
