// Texts between the core and Windows. The core keeps paths in UTF-8; Windows's wide calls take
// UTF-16, so the file layer converts at the call. Texts stored in a database (its name and type)
// are narrow byte strings in the system's ANSI code page on Windows, as the handheld's desktop
// tools always wrote them; these helpers turn them into UTF-8 for display and back.
//
// Windows only: the definitions are in text_win32.cpp, which builds only there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// UTF-8 to UTF-16; empty when the bytes are not UTF-8.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);

// UTF-8 to UTF-16 for showing a text: bytes that are not UTF-8 become U+FFFD.
std::wstring Utf8ToWideReplacing(std::string_view utf8);

// UTF-16 to UTF-8. A lone surrogate (which Windows allows in file names) becomes U+FFFD.
std::string WideToUtf8(std::wstring_view wide);

// Bytes in the ANSI code page to UTF-8. Every byte string decodes; a byte the code page does not
// define becomes U+FFFD or the code page's own stand-in.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 to the ANSI code page; empty when the bytes are not UTF-8 or a character has no form in
// the code page (no "best fit" look-alike is taken, so a round trip gives the same text).
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

}  // namespace korvane
