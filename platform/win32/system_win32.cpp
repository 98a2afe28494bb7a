// The current directory and the system metrics on Windows.
// Implements: GetCurrentDirectory in UTF-8 from the wide call, however long.
// Leaves to the system: GetSystemMetrics itself. Leaves to the shared layer (platform/system.h):
//   the path separator.
#include <vector>

#include "platform/win32/text_win32.h"
#include "platform/win32/win32.h"

namespace korvane::platform {

std::string GetCurrentDirectory() {
    std::vector<wchar_t> buffer(8192);
    for (;;) {
        const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return ".";
        if (length < buffer.size()) return win32::Narrow(std::wstring_view(buffer.data(), length));
        buffer.resize(length + 1);  // the size it needs, its NUL included
    }
}

int GetSystemMetrics(int index) { return ::GetSystemMetrics(index); }

}  // namespace korvane::platform
