// Text between the layer's narrow strings and the system's: UTF-16 for windows and file names,
// the ANSI code page for the bytes a settings file keeps. Narrow strings are UTF-8 and, as the C
// strings they stand for, end at their first NUL.
#pragma once

#include <string>
#include <string_view>

namespace korvane::platform::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// The system's ANSI code page, the narrow form older Windows programs store texts in. A character
// that page lacks becomes the page's default character.
std::string AnsiFromUtf8(std::string_view utf8);
std::string Utf8FromAnsi(std::string_view ansi);

}  // namespace korvane::platform::win32
