// The archive on a POSIX system: paths and narrow records are UTF-8 bytes, taken as they are.
#include "platform/archive.h"
#include "platform/archive_system.h"

namespace korvane::platform {

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::string NarrowRecordText(std::string stored) { return stored; }

std::vector<uint8_t> EncodeStoredStringRecord(std::string_view text) { return EncodeStringRecord(text); }

}  // namespace korvane::platform
