// The current directory and the system metrics on a POSIX system.
// Implements: GetCurrentDirectory with getcwd, however long; GetSystemMetrics with the icon sizes
//   of the Windows desktop the program was made for (32 and 16 pixels).
// Leaves to the system: nothing else is asked of it.
#include "platform/system.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace korvane::platform {

std::string GetCurrentDirectory() {
    std::vector<char> buffer(8192);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()) != nullptr) return std::string(buffer.data());
        if (errno != ERANGE || buffer.size() >= (size_t{1} << 20)) return ".";
        buffer.resize(buffer.size() * 2);
    }
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        default:
            return 0;
    }
}

}  // namespace korvane::platform
