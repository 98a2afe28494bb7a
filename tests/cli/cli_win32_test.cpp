// korvane.exe with what only Windows has: a command line in UTF-16, paths past 260 characters,
// and names and types stored in the ANSI code page.
#include <gtest/gtest.h>

#include <cstdlib>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "base/text_win32.h"
#include "tests/support/cli_support.h"
#include "hdb/database.h"
#include "tests/support/test_util.h"

namespace korvane {
namespace {

namespace fs = std::filesystem;
using testing::ReadBytes;
using testing::ReadText;
using testing::Result;
using testing::TempDir;
using testing::U8;

// Runs korvane.exe in `dir`; every argument reaches the program as the user typed it, whatever
// the code page.
Result KorvaneWide(const TempDir& dir, const std::vector<std::wstring>& args, const std::string& output = {}) {
    std::vector<std::string> utf8;
    for (const std::wstring& arg : args) utf8.push_back(WideToUtf8(arg));
    return testing::RunProgram(dir.path(), utf8, {}, output);
}

std::optional<DatabaseContents> Open(const fs::path& path) {
    CollectingReporter reporter;
    return ReadDatabase(U8(path), reporter);
}

// The NUL device is no console: a payload may be poured into it, as into /dev/null on Linux.
TEST(CliWin32, ExtractIntoTheNulDevice) {
    TempDir dir;
    testing::WriteBytes(dir.path() / "notes.txt", testing::TextLikeBytes(3000));
    ASSERT_EQ(KorvaneWide(dir, {L"convert", L"notes.txt"}).status, 0);
    const Result r = KorvaneWide(dir, {L"extract", L"notes.hdb"}, "NUL");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(CliWin32, UnicodeNamesAndLongPaths) {
    TempDir dir;
    const std::vector<uint8_t> text = testing::TextLikeBytes(5000);
    testing::WriteBytes(dir.path() / L"Gr\u00FC\u00DFe \u65E5\u672C.txt", text);
    Result r = KorvaneWide(dir, {L"convert", L"Gr\u00FC\u00DFe \u65E5\u672C.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto db = Open(dir.path() / L"Gr\u00FC\u00DFe \u65E5\u672C.hdb");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->payload, text);

    // Folders of more than 260 characters, made through the "\\?\" form.
    fs::path deep = dir.path();
    for (const char letter : {'d', 'e'}) {
        deep /= std::string(120, letter);
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep.wstring()).c_str(), nullptr));
    }
    const fs::path source = deep / "story.txt";
    ASSERT_GT(source.wstring().size(), 260u);
    const fs::path output = deep / "story.hdb";
    r = KorvaneWide(dir, {L"convert", L"Gr\u00FC\u00DFe \u65E5\u672C.txt", L"--output", output.wstring()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = KorvaneWide(dir, {L"extract", output.wstring(), L"--output", source.wstring()});
    ASSERT_EQ(r.status, 0) << r.err;
    r = KorvaneWide(dir, {L"convert", source.wstring(), L"--out-dir", deep.wstring(), L"--name", L"again"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto again = Open(output);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payload, text);
    EXPECT_EQ(again->name, "again");
}

TEST(CliWin32, NamesAreStoredInTheAnsiCodePage) {
    if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
    TempDir dir;
    testing::WriteBytes(dir.path() / "story.txt", testing::TextLikeBytes(100));
    Result r = KorvaneWide(dir, {L"convert", L"story.txt", L"--name", L"caf\u00E9", L"--type", L"Te\u00E9t"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto db = Open(dir.path() / "story.hdb");
    ASSERT_TRUE(db);
    EXPECT_EQ(db->name, "caf\xE9");  // one byte, as the code page has it
    EXPECT_EQ(db->type, "Te\xE9t");

    r = KorvaneWide(dir, {L"inspect", L"story.hdb"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("name:     \"caf\xC3\xA9\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("type:     \"Te\xC3\xA9t\""), std::string::npos) << r.out;
    r = KorvaneWide(dir, {L"inspect", L"--json", L"story.hdb"});
    const nlohmann::json parsed = nlohmann::json::parse(r.out);
    EXPECT_EQ(parsed.at(0).at("name"), "caf\xC3\xA9");
    EXPECT_EQ(parsed.at(0).at("type"), "Te\xC3\xA9t");

    // A name given that the code page cannot hold is refused; one taken from a file name keeps
    // what the code page can tell.
    r = KorvaneWide(dir, {L"convert", L"story.txt", L"--name", L"\u65E5\u672C", L"--output", L"refused.hdb"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "korvane: --name '\xE6\x97\xA5\xE6\x9C\xAC' has characters that this system's code page cannot store\n"
                     "Try 'korvane convert --help' for more information.\n");
    EXPECT_FALSE(fs::exists(dir.path() / "refused.hdb"));
    fs::copy_file(dir.path() / "story.txt", dir.path() / L"caf\u00E9 \u65E5.txt");
    r = KorvaneWide(dir, {L"convert", L"caf\u00E9 \u65E5.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto named = Open(dir.path() / L"caf\u00E9 \u65E5.hdb");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "caf\xE9 ?");
}

}  // namespace
}  // namespace korvane
