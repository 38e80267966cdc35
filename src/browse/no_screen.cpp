// The browser of a zolk built without ncursesw: main says so.
#include "browse/browser.h"

namespace zolk::browse {

bool built_with_screen() { return false; }

int browse(int, const Options&, const std::string&) { return 2; }

}  // namespace zolk::browse
