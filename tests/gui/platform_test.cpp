// The layer's own rules that hold on every backend: the archive's string record, the settings
// file, file filters, dialog units and XPM pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/settings.h"
#include "dialog_test_support.h"
#include "platform/archive.h"
#include "platform/dialog_template.h"
#include "platform/file_dialog.h"
#include "platform/icon.h"

namespace korvane::testing {
namespace {

using platform::DecodeStringRecord;
using platform::EncodeStringRecord;

// Takes int so that values such as 0xFF and character literals can stand in one braced list
// without a narrowing error; each value is then cut to a byte.
std::vector<uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<uint8_t> out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// ---- the string record ----

struct RecordHead {
    // Number of characters in the text; head holds the bytes expected in front of them.
    size_t length;
    std::vector<uint8_t> head;
};

// GoogleTest finds this function by its name and argument type. The suite below also uses the
// output as the test's name, so it has to be unique and hold only letters, digits or underscores,
// as in Length255.
void PrintTo(const RecordHead& c, std::ostream* os) { *os << "Length" << c.length; }

class StringRecord : public ::testing::TestWithParam<RecordHead> {};

// Encodes a text of the given length, compares the bytes before the text with the expected head,
// then decodes the whole record and a copy cut by one byte. For length 0 that copy is empty, and
// even this must give nullopt rather than an empty text.
TEST_P(StringRecord, LengthFormAndRoundTrip) {
    const std::string text(GetParam().length, 'p');
    const std::vector<uint8_t> record = EncodeStringRecord(text);
    const std::vector<uint8_t>& head = GetParam().head;
    ASSERT_EQ(record.size(), head.size() + text.size());
    // The size was asserted above, so the range of head.size() bytes lies inside the record.
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + static_cast<ptrdiff_t>(head.size())), head);
    EXPECT_EQ(DecodeStringRecord(record), text);
    // One byte short is no record at all.
    EXPECT_EQ(DecodeStringRecord(std::span(record).first(record.size() - 1)), std::nullopt);
}

// The lengths sit on both sides of each change of form. Up to 254 one byte is enough; from 255 on,
// 0xFF announces a 16-bit little-endian length, so 0x1234 gives FF 34 12. From 0xFFFE on, FF FF FF
// announces a 32-bit length: 0xFFFE itself cannot be a 16-bit length because that value marks the
// wide form.
INSTANTIATE_TEST_SUITE_P(Lengths, StringRecord,
                         ::testing::Values(RecordHead{0, Bytes({0x00})}, RecordHead{16, Bytes({0x10})},
                                           RecordHead{254, Bytes({0xFE})}, RecordHead{255, Bytes({0xFF, 0xFF, 0x00})},
                                           RecordHead{0x1234, Bytes({0xFF, 0x34, 0x12})},
                                           RecordHead{0xFFFD, Bytes({0xFF, 0xFD, 0xFF})},
                                           RecordHead{0xFFFE, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
                                           RecordHead{0x10000, Bytes({0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00})}),
                         [](const ::testing::TestParamInfo<RecordHead>& p) { return ::testing::PrintToString(p.param); });

TEST(StringRecordExample, ExactBytes) {
    EXPECT_EQ(EncodeStringRecord("D:\\out\\Story.hdb"), Bytes({16, 'D', ':', '\\', 'o', 'u', 't', '\\', 'S', 't', 'o', 'r', 'y', '.', 'h', 'd', 'b'}));
    // Bytes after the record are not part of it.
    EXPECT_EQ(DecodeStringRecord(Bytes({2, 'h', 'i', 'x', 'y'})), "hi");
    // A zero byte is ordinary text, since the length alone decides where the record ends. The
    // expected string needs its explicit size 3, or it would stop after the a.
    EXPECT_EQ(DecodeStringRecord(Bytes({3, 'a', 0, 'b'})), std::string("a\0b", 3));
}

// A text the ANSI code page cannot spell is stored in the archive's wide form: 0xFF 0xFFFE, the
// length in UTF-16 characters, the characters.
TEST(StringRecordExample, WideForm) {
    // The length is 4 for three characters, because the last one lies outside the 16-bit range and
    // takes two units, D83D and DE00. Every unit is stored low byte first, so D83D becomes 3D D8.
    const std::vector<uint8_t> wide = Bytes({0xFF, 0xFE, 0xFF, 4, 'h', 0, 0xA9, 0x03, 0x3D, 0xD8, 0x00, 0xDE});
    EXPECT_EQ(platform::EncodeWideStringRecord(u"h\u03A9\U0001F600"), wide);
    EXPECT_EQ(DecodeStringRecord(wide), "h\xCE\xA9\xF0\x9F\x98\x80");  // "hΩ😀"
    EXPECT_EQ(DecodeStringRecord(std::span(wide).first(wide.size() - 1)), std::nullopt);
    // A unit without its partner does not spoil the record: it decodes to the replacement
    // character U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(DecodeStringRecord(Bytes({0xFF, 0xFE, 0xFF, 1, 0x00, 0xD8})), "\xEF\xBF\xBD");  // a lone surrogate
    const std::vector<uint8_t> long_ = platform::EncodeWideStringRecord(std::u16string(300, u'x'));
    // After the wide marker the length uses the same forms as in a plain record: 300 is 0x012C,
    // too large for one byte, so it is written as FF 2C 01.
    EXPECT_EQ(std::vector<uint8_t>(long_.begin(), long_.begin() + 6), Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}));
    EXPECT_EQ(DecodeStringRecord(long_), std::string(300, 'x'));
}

// Cuts the record at different places: no bytes, a length without its text, a 16-bit length
// missing or halved, a 32-bit length missing or one byte short, and a complete 32-bit length of
// 4294967295 followed by only two characters.
TEST(StringRecordDamage, GivesNoText) {
    for (const std::vector<uint8_t>& bytes :
         {Bytes({}), Bytes({0x01}), Bytes({0xFF}), Bytes({0xFF, 0x01}), Bytes({0xFF, 0xFF, 0xFF}),
          Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'})}) {
        EXPECT_EQ(DecodeStringRecord(bytes), std::nullopt) << bytes.size();
    }
}

TEST(Archive, PromisedFourGigabytesInATinyFileIsNoText) {
    ScopedCurrentDirectory cwd;
    // The explicit size 10 covers seven length bytes and three of text. The literal is split
    // before abc because those letters are hex digits and would otherwise extend the last escape.
    const std::string path = cwd.WrittenFile("absurd", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF" "abc", 10));
    EXPECT_EQ(app::LoadSettings(path), std::nullopt);
}

TEST(Settings, SaveAndLoad) {
    ScopedCurrentDirectory cwd;
    const std::string path = cwd.File("Korvane GUI.cfg");
    // A missing file is reported in the same way as a damaged one, by nullopt.
    EXPECT_EQ(app::LoadSettings(path), std::nullopt);
    app::SaveSettings(path, "first");
    app::SaveSettings(path, "C:\\out\\second.hdb");  // replaces, never appends
    // The second path has 17 characters, hence the length byte 0x11. The literal is split because
    // the C after it would be read as another hex digit.
    EXPECT_EQ(ReadFileBytes(path), "\x11" "C:\\out\\second.hdb");
    EXPECT_EQ(app::LoadSettings(path), "C:\\out\\second.hdb");
    app::SaveSettings(cwd.File("no-such-folder/Korvane GUI.cfg"), "x");  // silently nothing
    EXPECT_FALSE(std::filesystem::exists(cwd.File("no-such-folder")));
}

// ---- file filters ----

TEST(FileFilter, ParsesTheDialogsFilters) {
    using platform::FileFilterEntry;
    // Bars separate labels from pattern lists and semicolons separate the patterns. The doubled
    // bar at the end adds no empty entry.
    EXPECT_EQ(platform::ParseFileFilter(
                  "Convertable Files|*.bas;*.pdb;*.bmp;*.jpg;*.hex;*.gam;*.z;*.z3;*.z5;*.txt;*.doc|All Files (*.*)|*.*||"),
              (std::vector<FileFilterEntry>{
                  {"Convertable Files", {"*.bas", "*.pdb", "*.bmp", "*.jpg", "*.hex", "*.gam", "*.z", "*.z3", "*.z5", "*.txt", "*.doc"}},
                  {"All Files (*.*)", {"*.*"}}}));
    EXPECT_EQ(platform::ParseFileFilter("Output Velt File (*.hdb)|*.hdb|All Files (*.*)|*.*||"),
              (std::vector<FileFilterEntry>{{"Output Velt File (*.hdb)", {"*.hdb"}}, {"All Files (*.*)", {"*.*"}}}));
    // A label without a pattern list after it is dropped, while the complete pair before it is
    // kept.
    EXPECT_EQ(platform::ParseFileFilter("Text|*.txt|Dangling"), (std::vector<FileFilterEntry>{{"Text", {"*.txt"}}}));
    EXPECT_TRUE(platform::ParseFileFilter("").empty());
}

struct MatchCase {
    const char* name;
    const char* pattern;
    bool matches;
};

void PrintTo(const MatchCase& c, std::ostream* os) {
    *os << '"' << c.name << "\" ~ \"" << c.pattern << '"' << (c.matches ? " matches" : " differs");
}

class PatternMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PatternMatch, IgnoresCase) {
    EXPECT_EQ(platform::MatchesPattern(GetParam().name, GetParam().pattern), GetParam().matches)
        << GetParam().name << " ~ " << GetParam().pattern;
}

// The whole name has to match, so *.z refuses story.z5. *.* accepts names without a dot, and ?
// stands for exactly one character. For abcabd against *abd the star must try again after the
// first ab is followed by c.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternMatch,
    ::testing::Values(MatchCase{"STORY.Z5", "*.z5", true}, MatchCase{"story.z5", "*.z", false},
                      MatchCase{"zork.Z", "*.z", true}, MatchCase{"photo.jpeg", "*.jpg", false},
                      MatchCase{"a.b.TXT", "*.txt", true}, MatchCase{"README", "*.*", true},
                      MatchCase{"README", "*.txt", false}, MatchCase{".hidden", "*.*", true},
                      MatchCase{"x.hdb", "?.HDB", true}, MatchCase{"xy.hdb", "?.hdb", false},
                      MatchCase{"notes.txt", "*", true}, MatchCase{"abcabd", "*abd", true},
                      MatchCase{"", "*.z", false}));

// The Qt dialog a request turns into, checked without showing it.
// ---- dialog units ----

TEST(DialogUnits, MapLikeTheSystemDoes) {
    // The classic 8-point dialog font: 52 letters 299 pixels wide, 13 pixels high.
    const platform::BaseUnits base = platform::BaseUnitsFromFont(299, 13);
    // The width is the average of upper and lower case letters, rounded in two integer steps: 299
    // / 26 = 11, then (11 + 1) / 2 = 6.
    EXPECT_EQ(base, (platform::BaseUnits{6, 13}));
    // Horizontal units are quarters of the base width and vertical ones eighths of the height,
    // rounded to nearest: 7 * 6 / 4 = 10.5 gives 11, 69 * 6 / 4 = 103.5 gives 104, and 21 * 13 / 8
    // = 34.125 gives 34.
    EXPECT_EQ(platform::MapDialogRect({7, 7, 69, 21}, base), (platform::Rect{11, 11, 104, 34}));
    EXPECT_EQ(platform::MapDialogRect({0, 0, 285, 106}, base), (platform::Rect{0, 0, 428, 172}));
    EXPECT_EQ(platform::BaseUnitsFromFont(338, 14), (platform::BaseUnits{7, 14}));  // 13.0 -> 7 (rounded)
    EXPECT_EQ(platform::BaseUnitsFromFont(311, 14), (platform::BaseUnits{6, 14}));  // 11.96 -> 6
    EXPECT_EQ(platform::MulDiv(-3, 1, 2), -2);  // halves away from zero
    EXPECT_EQ(platform::MulDiv(3, 1, 2), 2);
    // The product 6000000000 does not fit in 32 bits, so it must be formed in a wider type before
    // the division.
    EXPECT_EQ(platform::MulDiv(2000000000, 3, 4), 1500000000);  // no overflow in between
}

// ---- XPM pictures ----

TEST(Xpm, ReadsOneCharacterPerPixel) {
    // The header gives width 3, height 2, three colours and one character per pixel, so 1 + 3 + 2
    // = 6 strings follow from it. The space is a colour key here, not a gap.
    static const char* const picture[] = {"3 2 3 1", "  c None", "k c #000000", "r c #FF0000", "k r", "rrk"};
    const std::optional<platform::IconImage> image = platform::ParseXpm(picture, 6);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    // Pixels run row by row from the top. None becomes 0, and the hex colours get a full alpha of
    // 0xFF.
    EXPECT_EQ(image->argb, (std::vector<uint32_t>{0xFF000000, 0, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF000000}));
}

TEST(Xpm, RefusesMalformedPictures) {
    // Each picture breaks one rule: a row shorter than the width, a pixel without a colour entry,
    // a colour given by name instead of hex, and two characters per pixel.
    static const char* const shortRow[] = {"2 1 1 1", "k c #000000", "k"};
    static const char* const unknownColour[] = {"2 1 1 1", "k c #000000", "kx"};
    static const char* const badColour[] = {"1 1 1 1", "k c red", "k"};
    static const char* const twoCharsPerPixel[] = {"1 1 1 2", "kk c #000000", "kk"};
    EXPECT_FALSE(platform::ParseXpm(shortRow, 3));
    EXPECT_FALSE(platform::ParseXpm(unknownColour, 3));
    EXPECT_FALSE(platform::ParseXpm(badColour, 3));
    EXPECT_FALSE(platform::ParseXpm(twoCharsPerPixel, 3));
    EXPECT_FALSE(platform::ParseXpm(shortRow, 2));  // fewer lines than announced
}

}  // namespace
}  // namespace korvane::testing
