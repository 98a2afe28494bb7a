// Replacing a database on Windows. A target that cannot be replaced (held open by another program
// without sharing, or marked read-only) is refused with the message the Linux build gives; the old
// file keeps its bytes and no temporary file is left beside it.
#include <gtest/gtest.h>

#include <windows.h>

#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

size_t EntriesIn(const testing::fs::path& dir) {
    return static_cast<size_t>(std::distance(testing::fs::directory_iterator(dir), testing::fs::directory_iterator()));
}

void ExpectRefusedAndUnharmed(const std::string& out, const TempDir& dir) {
    CollectingReporter reporter;
    EXPECT_FALSE(WriteDatabase("n", "Text", testing::TextLikeBytes(5000), out, reporter));
    EXPECT_EQ(reporter.messages, std::vector<std::string>{"Unable to create output file"});
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(WriteDatabaseWin32, AFileHeldOpenWithoutSharingIsLeftAlone) {
    TempDir dir;
    const std::string out = dir / "open.hdb";
    const std::vector<uint8_t> old(3000, 0x5A);
    WriteBytes(out, old);
    const HANDLE held = CreateFileW(testing::fs::path(out).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ExpectRefusedAndUnharmed(out, dir);
    CloseHandle(held);
    EXPECT_EQ(ReadBytes(out), old);
}

TEST(WriteDatabaseWin32, AReadOnlyFileIsLeftAlone) {
    TempDir dir;
    const std::string out = dir / "read-only.hdb";
    const std::vector<uint8_t> old(3000, 0xA5);
    WriteBytes(out, old);
    const std::wstring wide = testing::fs::path(out).wstring();
    ASSERT_TRUE(SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectRefusedAndUnharmed(out, dir);
    SetFileAttributesW(wide.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can be removed
    EXPECT_EQ(ReadBytes(out), old);
}

}  // namespace
}  // namespace korvane
