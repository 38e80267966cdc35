// --browse: the listing in a full-screen view on the terminal.
#pragma once

#include <string>

#include "run/options.h"

namespace zolk::browse {

// Whether this zolk was built with the screen (ncursesw).
bool built_with_screen();

// Browses the listing read from fd, named `name`, on the controlling terminal; the exit status.
// A listing that is no regular file (a pipe, standard input) is first copied into a temporary
// file.
int browse(int fd, const Options& options, const std::string& name);

}  // namespace zolk::browse
