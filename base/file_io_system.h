// The system's side of base/file_io.h: what the shared part (file_io.cpp) needs from each system,
// defined once per system (file_io_posix.cpp). Only file_io*.cpp include this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/file_io.h"

namespace korvane::file_system {

// The system's error number (errno on POSIX); 0 is success.
using Error = int;

// A read that a signal interrupted before it read anything: the caller looks at its cancel flag
// and reads again. No system uses this number for an error of its own.
inline constexpr Error kInterrupted = -1;

// The system's own text for an error ("No such file or directory").
std::string ErrorText(Error error);

// A file open for reading.
class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens `path`, or takes the standard input, which is left open at the end. A folder is refused.
    Error Open(const std::string& path, bool standardInput);
    // For a regular file that says its size: the bytes from where reading starts to the end.
    // Nothing for a stream (a pipe, a device, a file that says it holds 0 bytes), read to its end.
    std::optional<uint64_t> Size() const { return size_; }
    // Reads up to `size` bytes; `got` is 0 at the end. kInterrupted when a signal came first.
    Error Read(uint8_t* into, size_t size, size_t& got);
    // True when the file now says it holds fewer bytes than Size() said at the start: it became
    // shorter while it was read (a file that only says a size, as those under /sys do, does not).
    bool Shrank() const;

private:
    intptr_t handle_ = -1;
    bool owned_ = false;
    std::optional<uint64_t> size_;
    uint64_t start_ = 0;  // where reading started
};

// What failed in a step of an OutputFile, which tells the message to report.
enum class Failure { kNone, kCreate, kWrite, kOverSource };
struct Outcome {
    Failure failure = Failure::kNone;
    Error error = 0;
};

// Where an OutputFile's bytes go until Commit. Destroying one that is not committed drops what was
// written and leaves the old file as it was.
class OutputTarget {
public:
    virtual ~OutputTarget() = default;
    virtual Error Write(std::span<const uint8_t> bytes) = 0;
    virtual Error WriteAt(uint64_t offset, std::span<const uint8_t> bytes) = 0;
    virtual Outcome Commit() = 0;
};

// Held while a target's content is copied into it in place, for CopyingIntoPlaceNow.
class InPlaceCopy {
public:
    InPlaceCopy();
    ~InPlaceCopy();
    InPlaceCopy(const InPlaceCopy&) = delete;
    InPlaceCopy& operator=(const InPlaceCopy&) = delete;
};

// Chooses how to replace `path` (see base/file_io.h) and opens what is needed. On failure returns
// nothing and says why in `outcome`.
std::unique_ptr<OutputTarget> OpenOutputTarget(const std::string& path, const OutputOptions& options,
                                               Outcome& outcome);

}  // namespace korvane::file_system
