#include <windows.h>

#include "tests/support/fed_pipe.h"

namespace korvane::testing {

FedPipe::FedPipe(const std::string& name, std::vector<uint8_t> bytes) {
    path_ = "\\\\.\\pipe\\korvane-" + std::to_string(GetCurrentProcessId()) + "-" + name;
    const HANDLE server = CreateNamedPipeA(path_.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                           4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return;
    // The reader's end of data is this writer closing its end.
    writer_ = std::thread([server, bytes = std::move(bytes)] {
        if (ConnectNamedPipe(server, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            DWORD written = 0;
            WriteFile(server, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
        CloseHandle(server);
    });
}

}  // namespace korvane::testing
