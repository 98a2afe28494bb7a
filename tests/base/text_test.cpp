// The bottom folder's text helpers: ASCII letter case, and UTF-8 checks and cuts.
#include <gtest/gtest.h>

#include <string>

#include "base/text.h"

namespace korvane {
namespace {

TEST(Text, LetterCaseIsAsciiOnly) {
    EXPECT_TRUE(EqualsIgnoringCase(".JpG", ".jpg"));
    EXPECT_FALSE(EqualsIgnoringCase(".jpg", ".jpeg"));
    EXPECT_FALSE(EqualsIgnoringCase("\xC3\x84", "\xC3\xA4"));  // Ä and ä: not ASCII letters
    EXPECT_TRUE(EndsWithIgnoringCase("photo.HDB", ".hdb"));
    EXPECT_FALSE(EndsWithIgnoringCase("hdb", ".hdb"));
    EXPECT_LT(CompareIgnoringCase("basic", "FontPDB"), 0);
    EXPECT_LT(CompareIgnoringCase("Text", "text2"), 0);
    EXPECT_EQ(CompareIgnoringCase("TADS", "tads"), 0);
    EXPECT_GT(CompareIgnoringCase("\xE4", "z"), 0);  // bytes from 0x80 on sort after ASCII
}

TEST(Text, ValidUtf8) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", true},  // ä, €, an emoji: 2, 3 and 4 bytes
        {"\xF4\x8F\xBF\xBF", true},                      // U+10FFFF, the last code point
        {"\xC3", false},                                 // cut short
        {"\xA4", false},                                 // a continuation byte alone
        {"\xC0\xAF", false},                             // overlong '/'
        {"\xE0\x80\xAF", false},                         // overlong, three bytes
        {"\xED\xA0\x80", false},                         // a surrogate
        {"\xF4\x90\x80\x80", false},                     // beyond U+10FFFF
        {"\xFF", false},
        {"caf\xE9", false},                              // Latin-1
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidUtf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

// Text of unknown encoding shown where only UTF-8 may go: UTF-8 as it is, anything else byte by
// byte as Latin-1, so that no raw byte is ever passed on.
TEST(Text, Utf8OrLatin1) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain \t\x01\x7F", "plain \t\x01\x7F"},
        {"gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},  // UTF-8 kept
        {"caf\xE9", "caf\xC3\xA9"},                                               // Latin-1
        {"\xC3\xBC\xE9", "\xC3\x83\xC2\xBC\xC3\xA9"},  // one stray byte: every byte is taken as Latin-1
        {"\xC3", "\xC3\x83"},                                 // a character cut short
        {"\xFF\x80", "\xC3\xBF\xC2\x80"},
    };
    for (const auto& [text, shown] : cases) {
        EXPECT_EQ(Utf8OrLatin1(text), shown) << text;
        EXPECT_TRUE(IsValidUtf8(Utf8OrLatin1(text)));
    }
}

// Text shown between quotes on a terminal: no byte of it can reach the terminal as a control
// (an escape sequence in a stored name), and every escape reads back one way.
TEST(Text, VisibleTextEscapesEveryControl) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain caf\xC3\xA9 \xE2\x82\xAC", "plain caf\xC3\xA9 \xE2\x82\xAC"},
        {"caf\xE9\x1B[31mRED\x1B[0m", "caf\xC3\xA9\\x1B[31mRED\\x1B[0m"},  // Latin-1, then ESC
        {"tab\tnew\nline\rend", "tab\\tnew\\nline\\rend"},
        {std::string("nul\0\x01\x1F\x7F", 7), "nul\\x00\\x01\\x1F\\x7F"},
        {"c1 \xC2\x80\xC2\x9B\xC2\x9F \xC2\xA0", "c1 \\u0080\\u009B\\u009F \xC2\xA0"},  // NBSP is no control
        {"raw \x9B not UTF-8", "raw \\u009B not UTF-8"},                                    // its Latin-1 character
        {"say \"hi\" \\x1B", "say \\\"hi\\\" \\\\x1B"},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(VisibleText(text), shown) << text;
}

TEST(Text, CutsBetweenWholeCharacters) {
    const struct {
        std::string text;
        size_t limit;
        size_t kept;
    } cases[] = {
        {"abc", 5, 3},
        {"abcdef", 4, 4},
        {"ab\xC3\xA4", 3, 2},                 // ä would be split
        {"ab\xC3\xA4", 4, 4},
        {"a\xF0\x9F\x98\x80", 4, 1},          // the emoji needs bytes 2 to 5
        {"ab\xE4\xF6\xFC", 3, 3},             // Latin-1: cut where the limit falls
        {"\xC3\xA4\xC3\xA4", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CutLength(c.text, c.limit), c.kept) << ::testing::PrintToString(c.text) << " at " << c.limit;
    }
}

}  // namespace
}  // namespace korvane
