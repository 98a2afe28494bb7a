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

// True for a path that names another machine or the system's device space: one that starts with
// two separators of either kind (\\host\share, //host/share, \\?\UNC\host, \\.\pipe), except the
// long form of a local drive (\\?\C:\...). Following one makes the system reach out (on Windows,
// authenticate to the host with the user's credentials) before anything is written.
bool IsNetworkPath(std::string_view path);

// The output path remembered in the settings file, as the dialog takes it. A program started with
// a file ("Open with" from Explorer starts it in that file's folder) may be reading a settings
// file that came with the file (unpacked beside a download): a network path from it is not taken
// then, so that OK never sends the user's credentials to a host a stranger named. Without a file
// the settings file is the one in the folder the user started from, and is taken whole.
std::optional<std::string> RememberedOutput(const std::string& settingsPath, bool startedWithFile);

// Replaces the file's contents with the text as one string record. A file that cannot be created
// is passed over silently.
void SaveSettings(const std::string& settingsPath, std::string_view text);

}  // namespace korvane::app
