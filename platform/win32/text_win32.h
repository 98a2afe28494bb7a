// Text between the layer's narrow strings and the system's windows: UTF-8 in the layer, UTF-16 in
// the windows. The layer's texts are C strings: they end at their first NUL.
#pragma once

#include <string>
#include <string_view>

#include "base/text_win32.h"

namespace korvane::platform::win32 {

// For a window: a byte that is not UTF-8 shows as U+FFFD rather than losing the text.
inline std::wstring Widen(std::string_view utf8) { return Utf8ToWideReplacing(utf8.substr(0, utf8.find('\0'))); }

inline std::string Narrow(std::wstring_view wide) { return WideToUtf8(wide.substr(0, wide.find(L'\0'))); }

}  // namespace korvane::platform::win32
