// The settings file: the last output path, kept as one archived string in "Korvane GUI.cfg" in
// the directory that is current when the main dialog opens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane::app {

inline constexpr std::string_view kSettingsFileName = "Korvane GUI.cfg";

// The current directory, the path separator and the file name. The directory is taken exactly as
// the system reports it, so at the root its own separator stays and two come in a row.
std::string SettingsPath();

// The stored text; nothing when the file cannot be opened or holds no complete string record.
std::optional<std::string> LoadSettings(const std::string& settingsPath);

// Replaces the file's contents with the text as one string record. A file that cannot be created
// is passed over silently.
void SaveSettings(const std::string& settingsPath, std::string_view text);

}  // namespace korvane::app
