// Reading whole files and replacing files: the one place where the programs meet the file system.
//
// Reading takes a file whole into one buffer. A regular file is read by its size, in one read;
// anything else (a pipe, a device, a file that says its size is 0 as those under /proc do) is read
// to its end into one buffer that grows as it fills.
//
// Replacing writes a new file so that a failure never costs the user the old one. The new content
// goes to a temporary file beside the target that is renamed over it once complete. Where that
// cannot be done, the content is prepared in a temporary file and copied into the target in place
// once complete: when the user may write the file but not create files in its folder, and when
// the file has more than one name (hard links), so that every name sees the new content. A target
// that is no regular file (/dev/null, a FIFO) is written to directly. A symbolic link is followed:
// the file it points to is replaced, or created when it does not exist yet, and the link stays.
//
// Paths are UTF-8. Failures are told to the Reporter with the caller's own message and the
// system's reason as the detail ("No such file or directory", "Permission denied").
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/byte_buffer.h"
#include "base/messages.h"
#include "base/reporter.h"

namespace korvane {

namespace file_system {
class InputFile;
class OutputTarget;
}

inline constexpr uint64_t kNoSizeLimit = std::numeric_limits<uint64_t>::max();

// How one caller reads its files: its own messages and how much it accepts.
struct ReadPolicy {
    std::string_view openFailed;  // the file cannot be opened: missing, a folder, no permission
    std::string_view readFailed;  // a read fails, or the file becomes shorter while it is read
    std::string_view tooLarge;    // the file holds more than a limit below allows
    std::string_view noMemory;    // no memory for the contents
    uint64_t maxSize = kNoSizeLimit;        // any file
    uint64_t maxStreamSize = kNoSizeLimit;  // a pipe or device, which may never end
    bool dashIsStandardInput = false;       // "-" reads the standard input
    // Set from any thread, or a signal handler, to stop reading at its next step, even while it
    // waits on a pipe: the read then fails without a report. May be null.
    const std::atomic<bool>* cancel = nullptr;
};

// The whole contents of a file, or nothing after one report.
std::optional<ByteBuffer> ReadWholeFile(const std::string& path, const ReadPolicy& policy, Reporter& reporter);

// A file read from its start to its end a part at a time, for contents too large to hold whole.
// Failures are told as ReadWholeFile tells them, with the policy's messages; the policy and the
// reporter must outlive the object.
class FileReader {
public:
    FileReader();
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the file; a regular file larger than policy.maxSize is refused here, unread.
    bool Open(const std::string& path, const ReadPolicy& policy, Reporter& reporter);
    // The bytes still to be read, for a regular file that says its size; nothing for a stream
    // (a pipe, a device, a file under /proc), whose length is known only at its end.
    std::optional<uint64_t> Size() const;
    // Fills `into` with the next bytes; a file that ends first fails (it became shorter, which the
    // detail says).
    bool Read(std::span<uint8_t> into);
    // Fills `into` with the next bytes, or as many as there are before the end: a stream's end is
    // found this way. How many; nothing after a failed read (reported, or cancelled unreported).
    std::optional<size_t> ReadUpTo(std::span<uint8_t> into);
    // Everything still to be read, as ReadWholeFile gives it.
    std::optional<ByteBuffer> ReadRest();

private:
    std::unique_ptr<file_system::InputFile> file_;
    const ReadPolicy* policy_ = nullptr;
    Reporter* reporter_ = nullptr;
};

// What one caller says when writing fails.
struct WriteMessages {
    std::string_view createFailed;  // the output cannot be created, opened or put in place
    std::string_view writeFailed;   // writing the content fails (a full disk)
};

struct OutputOptions {
    // A file the output must never be written over, such as the one it is made from. When the
    // target is that regular file, by the same name or by another (a link), Open reports
    // kUnableToWriteOverSource before anything is written. Empty: none. ("/dev/stdin" names
    // whatever the standard input is, compared by the file behind it.)
    std::string protectedPath;
    // The writer promises never to call WriteAt: a target that cannot seek (a FIFO, a terminal)
    // is then written to as the bytes come. Otherwise its content is prepared in a temporary
    // file and sent at Commit.
    bool sequential = false;
};

// True when both paths name the same existing file (the same device and inode on POSIX), through
// links or not.
bool SameFile(const std::string& a, const std::string& b);

// A new file being written in place of `path`. Nothing the writer does is seen at `path` before
// Commit, except at a target that is no regular file, which is written to as the bytes come (see
// OutputOptions::sequential). A file that is not committed (Abandon, or the object's end) leaves
// nothing behind and the old file untouched. After the first failure, which is reported once,
// every call returns false.
class OutputFile {
public:
    OutputFile();
    ~OutputFile();
    OutputFile(OutputFile&&) noexcept;
    OutputFile& operator=(OutputFile&&) noexcept;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // `messages` and `reporter` are kept for the later calls; the reporter must outlive them.
    bool Open(const std::string& path, const WriteMessages& messages, Reporter& reporter,
              const OutputOptions& options = {});
    // Appends behind everything written so far.
    bool Write(std::span<const uint8_t> bytes);
    // Appends `size` zero bytes: room for bytes known only later, written there with WriteAt.
    bool Reserve(uint64_t size);
    // Overwrites bytes already written (such as room kept at the start for a header that is known
    // only at the end); the end of the file does not move unless the bytes reach past it.
    bool WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Puts the new file in place of the old one. The object is closed afterwards, whatever the result.
    bool Commit();
    // Drops everything written; the old file stays as it was.
    void Abandon();
    bool IsOpen() const { return target_ != nullptr; }

private:
    bool Fail(std::string_view message, int error);

    std::unique_ptr<file_system::OutputTarget> target_;  // the system's side
    Reporter* reporter_ = nullptr;
    std::string createFailed_;
    std::string writeFailed_;
};

// For a program that is about to end at once (a second Ctrl+C): removes the names of the temporary
// files that OutputFiles are writing now, so that none is left beside its target. Safe to call from
// a signal handler; the files themselves go when the program ends. (On Windows every temporary is
// marked for deletion by the system while it is open, and goes with the program's end by itself.)
void RemoveTemporaryFilesNow() noexcept;

// True while a Commit copies the new content into its target in place (a target with more than
// one name, or one in a folder the user may not write): a program that ended now would leave the
// file half new and half old. Safe to call from a signal handler.
bool CopyingIntoPlaceNow() noexcept;

// For tests: make temporary files as on a file system that has no files without names (vfat and
// exFAT memory cards, NFS, FUSE), so that the named temporary, its mode and its removal are tested
// on any machine. (Windows always names its temporaries.)
void SetUnnamedFilesRefusedForTesting(bool refused) noexcept;

// Writes a whole image in place of `path` as OutputFile does, in one sequential write (so a FIFO
// is written to directly).
bool ReplaceFile(const std::string& path, std::span<const uint8_t> bytes, const WriteMessages& messages,
                 Reporter& reporter, const OutputOptions& options = {});

}  // namespace korvane
