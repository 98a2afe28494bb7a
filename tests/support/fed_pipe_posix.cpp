#include <sys/stat.h>

#include "tests/support/fed_pipe.h"

namespace korvane::testing {

FedPipe::FedPipe(const std::string& name, std::vector<uint8_t> bytes) : folder_(std::make_unique<TempDir>()) {
    path_ = *folder_ / name;
    if (::mkfifo(path_.c_str(), 0600) != 0) return;
    // Opening the FIFO waits for the reader; closing it is the reader's end of data.
    writer_ = std::thread([path = path_, bytes = std::move(bytes)] { WriteBytes(path, bytes); });
}

}  // namespace korvane::testing
