// Files and the serialisation archive the settings file is written through. A text is stored as
// one string record: its length, then its bytes. The length takes one byte when below 255;
// otherwise the byte 0xFF and a little-endian 16-bit length when below 0xFFFE; otherwise 0xFF,
// 0xFFFF and a little-endian 32-bit length. So a settings file has one layout wherever it was
// written. On Windows the record's bytes are the text in the ANSI code page, the narrow form
// Windows programs keep; a text the code page cannot spell takes the wide form: 0xFF, 0xFFFE, the
// length in UTF-16 characters as above, then the characters, little-endian. Paths are opened by
// their wide form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_io.h"
#include "base/reporter.h"

namespace korvane::platform {

// The bytes of one string record.
std::vector<uint8_t> EncodeStringRecord(std::string_view text);

// The bytes of one string record in the wide form.
std::vector<uint8_t> EncodeWideStringRecord(std::u16string_view text);

// The text of the string record at the start of `bytes`, or nothing when the bytes hold no
// complete record. Bytes after the record are not looked at. A wide record's text comes in UTF-8.
std::optional<std::string> DecodeStringRecord(std::span<const uint8_t> bytes);

// A file opened by path; closed by Close or at destruction. A file opened for writing replaces the
// old one only when it is closed with every byte written: until then, and after a failed write,
// the old file stays as it was (a full disk never empties the settings).
class File {
public:
    enum Mode { modeRead, modeCreateWrite };  // modeCreateWrite empties an existing file

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // False when the file cannot be opened; nothing is reported.
    bool Open(const std::string& path, Mode mode);
    // Bytes read, fewer at the end of the file or on an error.
    size_t Read(void* buffer, size_t count);
    // False when not every byte could be written.
    bool Write(const void* buffer, size_t count);
    // False when buffered bytes could not be written out, or the new file not put in place.
    bool Close();
    bool IsOpen() const { return file_ != nullptr || output_ != nullptr; }

private:
    std::FILE* file_ = nullptr;                 // reading
    std::unique_ptr<OutputFile> output_;        // writing
    SilentReporter silent_;                     // failures here are the caller's to tell
    bool writeFailed_ = false;
};

// Reads or writes string records through a buffer of its own over an open file.
class Archive {
public:
    enum Mode { load, store };

    Archive(File& file, Mode mode, size_t bufferSize = 4096);
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Store mode: appends one string record.
    void WriteString(std::string_view text);
    // Load mode: the next string record, or nothing when the file ends before it is complete
    // or cannot be read. The text grows as its bytes arrive, so a damaged length that promises
    // more than the file holds never makes a large allocation.
    std::optional<std::string> ReadString();
    // Store mode: writes out what is buffered. False when the file took fewer bytes.
    bool Close();

private:
    bool FillBuffer();
    bool ReadBytes(void* out, size_t count);
    bool ReadIntoString(std::string& out, size_t count);
    void Flush();

    File& file_;
    Mode mode_;
    std::vector<uint8_t> buffer_;
    size_t begin_ = 0;  // load: next unread byte
    size_t end_ = 0;    // load: end of valid bytes; store: bytes buffered
    bool failed_ = false;
    bool closed_ = false;
};

}  // namespace korvane::platform
