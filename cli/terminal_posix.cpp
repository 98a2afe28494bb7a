// A terminal on POSIX systems is what isatty says is one; /dev/null is not.
#include <unistd.h>

#include "cli/terminal.h"

namespace korvane::cli {

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

}  // namespace korvane::cli
