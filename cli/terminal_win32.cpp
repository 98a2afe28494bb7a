// A terminal on Windows is a console: GetConsoleMode answers only for one. (The C runtime's isatty
// is true for every character device, the NUL device among them, so "> NUL" would count.)
#include <io.h>

#include <windows.h>

#include "cli/terminal.h"

namespace korvane::cli {

bool IsTerminal(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

}  // namespace korvane::cli
