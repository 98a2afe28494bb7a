// What the program asks of the system beyond its windows: the current directory, the path
// separator and the sizes the desktop gives to icons.
#pragma once

#include <filesystem>
#include <string>

namespace korvane::platform {

// The system's own separator, as its file dialogs and the current directory write it: '\\' on
// Windows, '/' elsewhere.
inline constexpr char kPathSeparator = static_cast<char>(std::filesystem::path::preferred_separator);

// The current directory exactly as the system reports it (the root is "/" or "C:\", with its
// separator), in UTF-8.
// "." when the system cannot say where it is (the directory was removed, for example), so that
// names built on it stay relative to wherever the process is.
std::string GetCurrentDirectory();

inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;
inline constexpr int SM_CXSMICON = 49;
inline constexpr int SM_CYSMICON = 50;

int GetSystemMetrics(int index);

}  // namespace korvane::platform
