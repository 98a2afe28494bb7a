#include "app/settings.h"

#include "platform/archive.h"
#include "platform/system.h"

namespace korvane::app {

namespace {
constexpr size_t kArchiveBufferSize = 4096;
}

std::string SettingsPath() {
    std::string path = platform::GetCurrentDirectory();
    path += platform::kPathSeparator;
    path += kSettingsFileName;
    return path;
}

std::optional<std::string> LoadSettings(const std::string& settingsPath) {
    platform::File file;
    if (!file.Open(settingsPath, platform::File::modeRead)) return std::nullopt;
    platform::Archive archive(file, platform::Archive::load, kArchiveBufferSize);
    std::optional<std::string> text = archive.ReadString();
    archive.Close();
    file.Close();
    return text;
}

void SaveSettings(const std::string& settingsPath, std::string_view text) {
    platform::File file;
    if (!file.Open(settingsPath, platform::File::modeCreateWrite)) return;
    platform::Archive archive(file, platform::Archive::store, kArchiveBufferSize);
    archive.WriteString(text);
    archive.Close();
    file.Close();
}

}  // namespace korvane::app
