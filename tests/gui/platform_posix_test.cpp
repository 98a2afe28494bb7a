// The archive and the settings path on a POSIX system: UTF-8 texts stored as they are, and the
// directory's own "/" separator.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.h"
#include "dialog_test_support.h"
#include "platform/archive.h"

namespace korvane::testing {
namespace {

using platform::EncodeStringRecord;

// Through files, with an archive buffer smaller than the record so that it is refilled.
TEST(Archive, FileRoundTripAcrossBufferRefills) {
    ScopedCurrentDirectory cwd;
    const std::string path = cwd.File("record");
    const std::string text = std::string(300, 'a') + "\xC3\xA9nd";
    {
        platform::File file;
        ASSERT_TRUE(file.Open(path, platform::File::modeCreateWrite));
        platform::Archive archive(file, platform::Archive::store, 16);
        archive.WriteString(text);
        EXPECT_TRUE(archive.Close());
        EXPECT_TRUE(file.Close());
    }
    std::vector<uint8_t> expected = EncodeStringRecord(text);
    EXPECT_EQ(ReadFileBytes(path), std::string(expected.begin(), expected.end()));
    platform::File file;
    ASSERT_TRUE(file.Open(path, platform::File::modeRead));
    platform::Archive archive(file, platform::Archive::load, 16);
    EXPECT_EQ(archive.ReadString(), text);
    EXPECT_EQ(archive.ReadString(), std::nullopt);  // the file ends
}

TEST(Settings, PathIsTheCurrentDirectoryAndTheName) {
    ScopedCurrentDirectory cwd;
    EXPECT_EQ(app::SettingsPath(), std::filesystem::current_path().string() + "/Korvane GUI.cfg");
    std::filesystem::current_path("/");
    EXPECT_EQ(app::SettingsPath(), "//Korvane GUI.cfg");  // the root keeps its own separator
}

}  // namespace
}  // namespace korvane::testing
