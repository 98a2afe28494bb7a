/*
 * Converts text between UTF-16 and a code page, UTF-8 or the system's ANSI one, through the Win32
 * conversion calls. Each conversion cuts its input at the first NUL, asks for the length, then
 * fills a string of exactly that size.
 */
#include "platform/win32/text_win32.h"

#include <windows.h>

namespace korvane::platform::win32 {
namespace {

// Without a NUL, find gives npos and substr keeps the whole text.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

std::wstring ToWide(UINT codePage, std::string_view text) {
    text = UpToNul(text);
    // The system call treats a length of zero as an error.
    if (text.empty()) return {};
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    // A failed length call gives 0, hence an empty result.
    std::wstring wide(static_cast<size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ::MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide) {
    wide = wide.substr(0, wide.find(L'\0'));
    if (wide.empty()) return {};
    const int length = ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                             nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        ::WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), length, nullptr,
                              nullptr);
    }
    return narrow;
}

}  // namespace

std::wstring Widen(std::string_view utf8) { return ToWide(CP_UTF8, utf8); }

std::string Narrow(std::wstring_view wide) { return FromWide(CP_UTF8, wide); }

// No system call goes straight from one code page to another, so UTF-16 is the middle step.
std::string AnsiFromUtf8(std::string_view utf8) { return FromWide(CP_ACP, Widen(utf8)); }

std::string Utf8FromAnsi(std::string_view ansi) { return Narrow(ToWide(CP_ACP, ansi)); }

}  // namespace korvane::platform::win32
