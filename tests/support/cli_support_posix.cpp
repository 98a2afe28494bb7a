// The real program on POSIX systems: started by the shell, so that its streams are redirected as a
// user's would be. Under node (the WebAssembly build) the launcher runs the module.
#include <sys/wait.h>

#include <cstdlib>

#include "tests/support/cli_support.h"
#include "tests/support/test_util.h"

namespace korvane::testing {
namespace {

std::string Quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

Result RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args, const std::string& input,
                  const std::string& output) {
    std::string command = "cd " + Quote(U8(dir)) + " && ";
#ifdef KORVANE_CLI_LAUNCHER
    command += Quote(KORVANE_CLI_LAUNCHER) + ' ';  // what runs the program (node for WebAssembly)
#endif
    command += Quote(KORVANE_CLI_PROGRAM);
    for (const std::string& a : args) command += ' ' + Quote(a);
    command += " >" + (output.empty() ? std::string(".stdout") : Quote(output));
    command += " 2>.stderr <" + (input.empty() ? std::string("/dev/null") : Quote(input));
    const int raw = std::system(command.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (output.empty()) r.out = ReadText(dir / ".stdout");
    r.err = ReadText(dir / ".stderr");
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return r;
}

std::FILE* TemporaryStream() { return std::tmpfile(); }

std::string SystemReason(const char* posix, unsigned long) { return posix; }

}  // namespace korvane::testing
