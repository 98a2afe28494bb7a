#include "base/text_win32.h"

#include <climits>

#include <windows.h>

#include "base/text.h"

namespace korvane {
namespace {

// The conversion calls count in int; texts beyond that are no name or path anybody has.
bool FitsInt(size_t size) { return size <= static_cast<size_t>(INT_MAX); }

std::optional<std::wstring> ToWide(UINT codePage, DWORD flags, std::string_view text) {
    if (text.empty()) return std::wstring();
    if (!FitsInt(text.size())) return std::nullopt;
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), length, wide.data(), needed) != needed) return std::nullopt;
    return wide;
}

// usedDefault: null for UTF-8 (the calls refuse it there), else set when a character had no form.
std::optional<std::string> FromWide(UINT codePage, DWORD flags, std::wstring_view wide, BOOL* usedDefault) {
    if (wide.empty()) return std::string();
    if (!FitsInt(wide.size())) return std::nullopt;
    const int length = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, nullptr, usedDefault);
    if (needed <= 0) return std::nullopt;
    std::string text(static_cast<size_t>(needed), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), length, text.data(), needed, nullptr, usedDefault) != needed) {
        return std::nullopt;
    }
    return text;
}

}  // namespace

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) { return ToWide(CP_UTF8, MB_ERR_INVALID_CHARS, utf8); }

std::wstring Utf8ToWideReplacing(std::string_view utf8) {
    const std::optional<std::wstring> wide = ToWide(CP_UTF8, 0, utf8);
    return wide ? *wide : std::wstring();
}

std::string WideToUtf8(std::wstring_view wide) {
    std::optional<std::string> utf8 = FromWide(CP_UTF8, 0, wide, nullptr);
    return utf8 ? *utf8 : std::string();
}

std::string AnsiToUtf8(std::string_view ansi) {
    const std::optional<std::wstring> wide = ToWide(CP_ACP, 0, ansi);
    return wide ? WideToUtf8(*wide) : std::string();
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    const std::optional<std::wstring> wide = Utf8ToWide(utf8);
    if (!wide) return std::nullopt;
    // A system set to UTF-8 as its ANSI code page: the text is already in it (and the call below
    // takes neither flags nor a default-character report for UTF-8).
    if (GetACP() == CP_UTF8) return std::string(utf8);
    BOOL usedDefault = FALSE;
    std::optional<std::string> ansi = FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, *wide, &usedDefault);
    if (!ansi || usedDefault) return std::nullopt;
    return ansi;
}

// The texts a database stores are in the ANSI code page here (base/text.h).
std::optional<std::string> StoredText(std::string_view utf8) { return Utf8ToAnsi(utf8); }

std::string StoredTextReplacing(std::string_view utf8) {
    if (std::optional<std::string> whole = Utf8ToAnsi(utf8)) return *whole;
    std::string stored;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::optional<std::string> one = Utf8ToAnsi(utf8.substr(i, length));
        stored += one ? *one : std::string("?");
        i += length;
    }
    return stored;
}

std::string ShownText(std::string_view stored) { return AnsiToUtf8(stored); }

}  // namespace korvane
