// The Windows entry of korvane.exe. Windows hands a program its command line as UTF-16; the narrow
// arguments of main() would be in the ANSI code page, which cannot hold every file name. So the
// program starts at wmain (linked with -municode) and passes the arguments on in UTF-8, the form
// the core keeps paths in.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

#include "base/text_win32.h"
#include "cli/run.h"

namespace {

// Messages name files in UTF-8: a console shows them as such while the program runs, and gets its
// own code page back afterwards.
class ConsoleOutputUtf8 {
public:
    ConsoleOutputUtf8() : previous_(GetConsoleOutputCP()) {
        if (previous_ != 0) SetConsoleOutputCP(CP_UTF8);
    }
    ~ConsoleOutputUtf8() {
        if (previous_ != 0) SetConsoleOutputCP(previous_);
    }
    ConsoleOutputUtf8(const ConsoleOutputUtf8&) = delete;
    ConsoleOutputUtf8& operator=(const ConsoleOutputUtf8&) = delete;

private:
    UINT previous_;  // 0 without a console
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Standard output carries bytes (extract writes a payload there), and messages end in "\n" as
    // on Linux: no "\n" to "\r\n" turning on either stream.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const ConsoleOutputUtf8 console;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(korvane::WideToUtf8(argv[i]));
    return korvane::cli::Run(std::move(args));
}
