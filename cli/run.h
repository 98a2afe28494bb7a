// The command line's work, apart from how each system hands over the arguments: the program's
// entry (main_posix.cpp, main_win32.cpp) calls Run, and so do the tests, in their own process.
#pragma once

#include <string>
#include <vector>

#include "cli/console.h"

namespace korvane::cli {

// Runs one command; `args` are the arguments after the program name, in UTF-8. Returns the exit
// status: 0 success, 1 a conversion or check failed, 2 a usage error, 130 a conversion stopped by
// Ctrl+C or SIGTERM (as a shell reports a command ended by Ctrl+C).
int Run(std::vector<std::string> args, const Console& console);

// The same on the process's standard streams (Console::Standard()).
int Run(std::vector<std::string> args);

}  // namespace korvane::cli
