// The archive on Windows: paths are opened by their wide form, and narrow records hold the ANSI
// code page, as Windows programs store them.
#include "base/text_win32.h"
#include "platform/archive.h"
#include "platform/archive_system.h"
#include "platform/win32/text_win32.h"

namespace korvane::platform {

// Paths are UTF-8: the wide call opens any name.
std::FILE* OpenForReading(const std::string& path) { return ::_wfopen(win32::Widen(path).c_str(), L"rb"); }

std::string NarrowRecordText(std::string stored) { return AnsiToUtf8(stored); }

// The narrow form, the ANSI code page, when the text has one; a path the code page cannot spell is
// kept whole in the archive's wide form.
std::vector<uint8_t> EncodeStoredStringRecord(std::string_view text) {
    if (const std::optional<std::string> ansi = Utf8ToAnsi(text)) return EncodeStringRecord(*ansi);
    const std::wstring wide = win32::Widen(text);
    return EncodeWideStringRecord(std::u16string(wide.begin(), wide.end()));
}

}  // namespace korvane::platform
