// The system's side of the archive (archive.cpp): how a path is opened and in which character set
// a narrow string record is kept, defined once per system (archive_posix.cpp, archive_win32.cpp).
// Only archive*.cpp include this.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::platform {

// Opens the file at the UTF-8 `path` for reading bytes; nullptr when it cannot be opened.
std::FILE* OpenForReading(const std::string& path);

// The text of a narrow string record, in UTF-8.
std::string NarrowRecordText(std::string stored);

// The string record that stores the UTF-8 `text` as the system's programs store it.
std::vector<uint8_t> EncodeStoredStringRecord(std::string_view text);

}  // namespace korvane::platform
