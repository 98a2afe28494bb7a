// The real program on Windows: started through cmd.exe's wide entry, so that arguments in UTF-8
// reach it whatever the code page, with its streams redirected as a user's would be.
#include <atomic>
#include <cstdlib>
#include <string>

#include <windows.h>

#include "base/text_win32.h"
#include "tests/support/cli_support.h"
#include "tests/support/test_util.h"

namespace korvane::testing {

Result RunProgram(const std::filesystem::path& dir, const std::vector<std::string>& args, const std::string& input,
                  const std::string& output) {
    // Absolute with its drive: the command runs in a folder that may be on another drive.
    const std::filesystem::path binary = std::filesystem::absolute(KORVANE_BINARY_DIR "/korvane.exe").make_preferred();
    // Double quotes around each argument, for cmd.exe and the C runtime's parser (no test's
    // argument holds one).
    const auto quote = [](const std::string& arg) { return '"' + arg + '"'; };
    std::string command = "cd /d " + quote(U8(dir)) + " && " + quote(U8(binary));
    for (const std::string& a : args) command += ' ' + quote(a);
    command += " >" + (output.empty() ? std::string(".stdout") : output);
    command += " 2>.stderr <" + (input.empty() ? std::string("NUL") : quote(input));
    Result r;
    // cmd /c drops the first and the last quote of a command that starts with one: wrap it whole.
    r.status = _wsystem(Utf8ToWide('"' + command + '"').value().c_str());
    if (output.empty()) r.out = ReadText(dir / ".stdout");
    r.err = ReadText(dir / ".stderr");
    std::filesystem::remove(dir / ".stdout");
    std::filesystem::remove(dir / ".stderr");
    return r;
}

// The system's own words for the code (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ...).
std::FILE* TemporaryStream() {
    static std::atomic<unsigned> count{0};
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
        ("korvane-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++) + ".tmp");
    // "D": deleted when closed.
    return _wfopen(path.c_str(), L"w+bD");
}

std::string SystemReason(const char*, unsigned long code) {
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring wide = text != nullptr ? text : L"";
    LocalFree(text);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
    return WideToUtf8(wide);
}

}  // namespace korvane::testing
