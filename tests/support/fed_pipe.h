// A pipe with a name, which a test opens like a file: a thread of its own writes the bytes into
// it and closes it, and the reader finds the end of the data there. On POSIX a FIFO in a folder of
// its own (fed_pipe_posix.cpp), on Windows a named pipe (fed_pipe_win32.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_util.h"

namespace korvane::testing {

class FedPipe {
public:
    // `name` ends the pipe's path, so that a test can give it an extension.
    FedPipe(const std::string& name, std::vector<uint8_t> bytes);
    // Waits for the writer, which ends once a reader has taken every byte.
    ~FedPipe() {
        if (writer_.joinable()) writer_.join();
    }
    FedPipe(const FedPipe&) = delete;
    FedPipe& operator=(const FedPipe&) = delete;

    // False when the system would not make the pipe.
    bool IsOpen() const { return writer_.joinable(); }
    const std::string& path() const { return path_; }

private:
    std::unique_ptr<TempDir> folder_;  // POSIX: where the FIFO lives
    std::string path_;
    std::thread writer_;
};

}  // namespace korvane::testing
