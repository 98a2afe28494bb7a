// The text conversions between the core's UTF-8 and Windows's UTF-16 and ANSI code page, and the
// stored texts made with them.
#include <gtest/gtest.h>

#include <windows.h>

#include "base/text.h"
#include "base/text_win32.h"

namespace korvane {
namespace {

TEST(TextWin32, Utf8AndUtf16RoundTrip) {
    const struct {
        const char* utf8;
        std::wstring_view wide;
    } cases[] = {
        {"", L""},
        {"story.z5", L"story.z5"},
        {"Gr\xC3\xBC\xC3\x9F" "e", L"Gr\u00FC\u00DFe"},
        {"\xE6\x97\xA5\xE6\x9C\xAC", L"\u65E5\u672C"},
        {"\xF0\x9F\x98\x80", L"\xD83D\xDE00"},  // beyond 16 bits: a surrogate pair
    };
    for (const auto& c : cases) {
        const auto wide = Utf8ToWide(c.utf8);
        ASSERT_TRUE(wide) << c.utf8;
        EXPECT_EQ(*wide, c.wide) << c.utf8;
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(TextWin32, BytesThatAreNoUtf8AreRefused) {
    for (const char* bad : {"\xFF", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80"}) {
        EXPECT_FALSE(Utf8ToWide(bad)) << ::testing::PrintToString(std::string(bad));
        EXPECT_FALSE(Utf8ToAnsi(bad)) << ::testing::PrintToString(std::string(bad));
    }
    // A lone surrogate, which a Windows file name may hold, has no UTF-8 form: U+FFFD stands in.
    EXPECT_EQ(WideToUtf8(std::wstring(1, wchar_t{0xD800})), "\xEF\xBF\xBD");
}

TEST(TextWin32, AnsiCodePage1252) {
    if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
    const struct {
        const char* utf8;
        const char* ansi;
    } cases[] = {
        {"", ""},
        {"Notes", "Notes"},
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xE2\x82\xAC" "5", "\x80" "5"},  // the euro sign sits at 0x80 in this code page
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToAnsi(c.utf8), std::optional<std::string>(c.ansi)) << c.utf8;
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
    }
    // Characters the code page lacks are refused, look-alikes ("A" for U+0100) included.
    EXPECT_FALSE(Utf8ToAnsi("\xE6\x97\xA5"));
    EXPECT_FALSE(Utf8ToAnsi("\xC4\x80"));
}

// A database's name and type are stored in the ANSI code page; one taken from a file name keeps
// what the code page can hold, with "?" for each character it lacks.
TEST(TextWin32, StoredTextsAreInTheAnsiCodePage) {
    if (StoredText("\xC3\xA9") != std::optional<std::string>("\xE9")) GTEST_SKIP() << "a code page without \"\xC3\xA9\"";
    const std::string typed = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC";  // "Café 日本"
    EXPECT_EQ(StoredText("Caf\xC3\xA9"), std::optional<std::string>("Caf\xE9"));
    EXPECT_FALSE(StoredText(typed));
    EXPECT_EQ(StoredTextReplacing(typed), "Caf\xE9 ??");
    EXPECT_EQ(ShownText("Caf\xE9"), "Caf\xC3\xA9");
}

}  // namespace
}  // namespace korvane
